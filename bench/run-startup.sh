#!/usr/bin/env bash
# The start-up of the real program, measured from outside: builds countrysum and
# countrysum-firstpaint, starts the program on a virtual X server again and again and prints how
# long it took to show its painted window, on the embedded default database (made on first use,
# and already there) and on the 10,000,000-row table, and the resident memory of its idle
# window against a bare Qt window of the same shape (countrysum-barewindow); then the figures
# that docs/benchmarks.md keeps. bench/run.sh runs it.
#
#   bash bench/run-startup.sh
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources, RelWithDebInfo)
# COUNTRYSUM_BENCH_DATA  folder of the generated tables (default: <build folder>/bench-data)
# BENCH_STARTUP_RUNS     starts of each kind (default 11), interleaved; the median is reported
# BENCH_STARTUP_ROWS     rows of the generated table started on (default 10000000)
# BENCH_STARTUP_BEFORE   another build of countrysum (a copy of an earlier one, say) to start on
#                        the existing default database too, interleaved with the rest
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
export COUNTRYSUM_BENCH_DATA=${COUNTRYSUM_BENCH_DATA:-$build/bench-data}
runs=${BENCH_STARTUP_RUNS:-11}
large=${BENCH_STARTUP_ROWS:-10000000}

if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is needed (apt-get install xvfb)" >&2
    exit 1
fi

# --- build -----------------------------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCOUNTRYSUM_BUILD_BENCH=ON
fi
cmake --build "$build" --target countrysum countrysum-generate bench_grid countrysum-firstpaint \
    countrysum-barewindow -j"$(nproc)"
program=$build/app/countrysum
bare=$build/bench/countrysum-barewindow
before=${BENCH_STARTUP_BEFORE:-}
probe=$build/bench/countrysum-firstpaint
table=$("$build/bench/bench_grid" --table $large)
[[ -f $table ]] || "$build/bench/countrysum-generate" "$table" $large
# The program changes nothing when it is only started and closed; the grid benchmark's working
# copy is used all the same, so that the shared table is never opened for writing.
copy=$("$build/bench/bench_grid" --work-copy $large)

# --- a virtual X server and homes of our own ----------------------------------------------------
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$scratch/display" 2>/dev/null &
xvfb_pid=$!
for ((i = 0; i < 100; ++i)); do
    [[ -s $scratch/display ]] && break
    sleep 0.1
done
display=:$(head -n 1 "$scratch/display")
printf '[DBDEMOS]\nDRIVER = SQLITE\nPATH = %s\n' "$copy" >"$scratch/large.ini"

# A fresh home: configuration, data and runtime folders, no alias file.
new_home() {
    local home
    home=$(mktemp -d "$scratch/home.XXXXXX")
    mkdir -p "$home/config" "$home/data" "$home/runtime"
    chmod 700 "$home/runtime"
    echo "$home"
}
# Starts the program (or the one given third) in that home (with the alias file, when given)
# and prints the probe's line.
start() {
    local home=$1 aliases=${2:-} executable=${3:-$program}
    env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_FONT_DPI=120 \
        ${aliases:+DBENGINE_CONFIG="$aliases"} "$probe" -- "$executable"
}

kept=$(new_home)
start "$kept" >/dev/null # makes the default database, which the "existing" starts find
if [[ ! -f $kept/data/countrysum/dbdemos.sqlite ]]; then
    echo "the first start did not make the default database" >&2
    exit 1
fi

declare -A mapped painted closed resident peak
kinds=(default-new default-existing table-$large)
timed=${#kinds[@]} # the kinds whose times are held against each other
[[ -n $before ]] && kinds+=(before-default-existing)
kinds+=(bare-window)
for ((run = 0; run < runs; ++run)); do
    for kind in "${kinds[@]}"; do
        case $kind in
        default-new)
            home=$(new_home)
            line=$(start "$home")
            [[ -f $home/data/countrysum/dbdemos.sqlite ]] || {
                echo "no default database was made" >&2
                exit 1
            }
            rm -rf "$home"
            ;;
        default-existing) line=$(start "$kept") ;;
        before-default-existing) line=$(start "$kept" "" "$before") ;;
        bare-window) line=$(start "$kept" "" "$bare") ;;
        *) line=$(start "$kept" "$scratch/large.ini") ;;
        esac
        echo "$kind: $line"
        read -r m p r h c < <(sed -E 's/.*mapped ([0-9.]+) ms, painted ([0-9.]+) ms,.* resident ([0-9]+) KiB, peak ([0-9]+) KiB, closed in ([0-9.]+) ms.*/\1 \2 \3 \4 \5/' <<<"$line")
        mapped[$kind]+=" $m" painted[$kind]+=" $p" closed[$kind]+=" $c"
        resident[$kind]+=" $r" peak[$kind]+=" $h"
    done
done

# --- summary -----------------------------------------------------------------------------------
median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "Start-up of countrysum to its first painted window, Xvfb, 120 ppi (median of $runs starts):"
printf '| database | window shown | window painted | closing to exit |\n|---|---:|---:|---:|\n'
lowest= highest=
for i in "${!kinds[@]}"; do
    kind=${kinds[$i]}
    p=$(median "${painted[$kind]}")
    printf '| %s | %.1f ms | %.1f ms | %.1f ms |\n' "$kind" "$(median "${mapped[$kind]}")" "$p" \
        "$(median "${closed[$kind]}")"
    ((i < timed)) || continue
    lowest=$(awk -v a="${lowest:-$p}" -v b="$p" 'BEGIN { print (b < a) ? b : a }')
    highest=$(awk -v a="${highest:-$p}" -v b="$p" 'BEGIN { print (b > a) ? b : a }')
done
awk -v lo="$lowest" -v hi="$highest" 'BEGIN {
    r = hi / lo
    printf "slowest against fastest: %.2fx; goal (within 1.2x): %s\n", r, (r <= 1.2) ? "holds" : "FAILS"
}'

echo
echo "Resident memory of the idle window, 200 ms after its first paint, and the peak until then"
echo "(median of $runs starts), against the bare Qt window of the same shape:"
printf '| start | resident | against bare | peak | against bare |\n|---|---:|---:|---:|---:|\n'
bare_resident=$(median "${resident[bare-window]}")
bare_peak=$(median "${peak[bare-window]}")
for kind in "${kinds[@]}"; do
    r=$(median "${resident[$kind]}") h=$(median "${peak[$kind]}")
    awk -v k="$kind" -v r="$r" -v h="$h" -v br="$bare_resident" -v bh="$bare_peak" \
        'BEGIN { printf "| %s | %d KiB | %.2fx | %d KiB | %.2fx |\n", k, r, r / br, h, h / bh }'
done
awk -v r="$(median "${resident[default-existing]}")" -v b="$bare_resident" 'BEGIN {
    printf "default database against the bare window: %.2fx; goal (within 1.25x): %s\n", r / b,
        (r / b <= 1.25) ? "holds" : "FAILS"
}'
