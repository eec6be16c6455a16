#!/usr/bin/env bash
# The benchmarks of the Calculate command: builds bench_calculate, runs each part in processes of
# its own and prints the figures that docs/benchmarks.md keeps. bench/run.sh runs it last.
#
#   bash bench/run-calculate.sh
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources, RelWithDebInfo)
# COUNTRYSUM_BENCH_DATA  folder of the generated tables (default: <build folder>/bench-data)
# BENCH_RUNS             processes per figure (default 5); the median is reported
# BENCH_VISIBLE_ROWS     rows of the visible walk (default 20000)
# BENCH_VISIBLE_RUNS     processes of the visible walk per platform (default 3)
# BENCH_BEFORE           a bench_calculate built from an older commit: its visible walk and click
#                        run interleaved with this one's, for a before and after in one run
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
export COUNTRYSUM_BENCH_DATA=${COUNTRYSUM_BENCH_DATA:-$build/bench-data}
runs=${BENCH_RUNS:-5}
visible_rows=${BENCH_VISIBLE_ROWS:-20000}
visible_runs=${BENCH_VISIBLE_RUNS:-3}
small=200
middle=1000000
large=10000000

for tool in hyperfine sqlite3 xvfb-run python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is needed (apt-get install hyperfine sqlite3 xvfb python3)" >&2
        exit 1
    fi
done

# --- build -----------------------------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCOUNTRYSUM_BUILD_BENCH=ON
fi
cmake --build "$build" --target countrysum-generate bench_calculate -j"$(nproc)"
bench=$build/bench/bench_calculate
mkdir -p "$COUNTRYSUM_BENCH_DATA"
for rows in $small $middle $large; do
    table=$("$bench" --table "$rows")
    [[ -f $table ]] || "$build/bench/countrysum-generate" "$table" "$rows"
done
table=$("$bench" --table $large)

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# One figure of a walk's line: ms, rows/s, peak or growth.
figure() {
    case $1 in
    ms) sed -E 's/.* ([0-9.]+) ms,.*/\1/' ;;
    rate) sed -E 's/.* ([0-9.]+) rows\/s,.*/\1/' ;;
    peak) sed -E 's/.* peak ([0-9]+) KiB,.*/\1/' ;;
    growth) sed -E 's/.* growth ([0-9]+) KiB.*/\1/' ;;
    totals) sed -E 's/.*(area [0-9-]+, population [0-9-]+).*/\1/' ;;
    paints) sed -E 's/.*, ([0-9]+) grid paintings.*/\1/' ;;
    click) sed -E 's/.*: ([0-9.]+) ms,.*/\1/' ;;
    esac
}
declare -A ms rate peak growth totals paints lines
# Runs one process of a walk and keeps its line under its kind and size.
walk_once() {
    local key=$1 line
    shift
    line=$("$@" 2>/dev/null)
    echo "$line"
    lines[$key]+="$line"$'\n'
}
# The medians of the lines kept for a kind and size, and the totals they found.
summarize() {
    local key=$1 m=() r=() p=() g=() line
    while IFS= read -r line; do
        [[ -n $line ]] || continue
        m+=("$(figure ms <<<"$line")") r+=("$(figure rate <<<"$line")")
        p+=("$(figure peak <<<"$line")") g+=("$(figure growth <<<"$line")")
        totals[$key]=$(figure totals <<<"$line")
        paints[$key]=$(figure paints <<<"$line")
    done <<<"${lines[$key]}"
    ms[$key]=$(median "${m[@]}")
    rate[$key]=$(median "${r[@]}")
    peak[$key]=$(median "${p[@]}")
    growth[$key]=$(median "${g[@]}")
}

# --- (a) SQL totals: the engine through db::TQuery against the sqlite3 shell ------------------
sql_json=$COUNTRYSUM_BENCH_DATA/calculate-sql.json
hyperfine --warmup 1 --runs "$runs" --export-json "$sql_json" \
    -n engine "$bench --sql $large" \
    -n sqlite3 "sqlite3 $table 'SELECT SUM(area), SUM(population) FROM COUNTRY'"
read -r sql_engine sql_shell < <(python3 -c '
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["engine"], r["sqlite3"])' "$sql_json")

# --- (b) the walk with the grid hidden, against SQLite on its own ------------------------------
# Each round runs every kind once, so that a burst of load elsewhere on the machine does not fall
# on one kind only.
kinds=(walk bare capi qtsql)
for ((i = 0; i < runs; ++i)); do
    for kind in "${kinds[@]}"; do
        walk_once $kind/$large "$bench" --$kind $large
    done
done
for kind in "${kinds[@]}"; do
    summarize $kind/$large
done
for kind in "${kinds[@]}"; do
    if [[ ${totals[$kind/$large]} != "${totals[bare/$large]}" ]]; then
        echo "the $kind walk found ${totals[$kind/$large]}, the bare loop ${totals[bare/$large]}" >&2
        exit 1
    fi
done

# --- (c) the visible walk against a bare scrolling widget, and one whole click ----------------
# Each round runs every kind on both platforms, the bare widget right beside the grid. The click
# is on the program's default database (240 rows), made afresh in an empty data folder.
export QT_FONT_DPI=120
before=${BENCH_BEFORE:-}
visible_kinds=(visible bare-widget)
[[ -n $before ]] && visible_kinds+=(before)
declare -A clicks
click_once() {
    local key=$1 program=$2 home line
    home=$(mktemp -d)
    line=$(env -u DBENGINE_CONFIG XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        QT_QPA_PLATFORM=offscreen "$program" --click-default 2>/dev/null)
    rm -rf "$home"
    echo "$key: $line"
    clicks[$key]+="$(figure click <<<"$line") "
}
for ((i = 0; i < visible_runs; ++i)); do
    for platform in offscreen xcb; do
        run=(env QT_QPA_PLATFORM=$platform)
        [[ $platform == xcb ]] && run+=(xvfb-run -a -s "-screen 0 1280x1024x24")
        for kind in "${visible_kinds[@]}"; do
            case $kind in
            before) walk_once $kind-$platform/$large "${run[@]}" "$before" --visible $large "$visible_rows" ;;
            *) walk_once $kind-$platform/$large "${run[@]}" "$bench" --$kind $large "$visible_rows" ;;
            esac
        done
    done
    click_once after "$bench"
    [[ -n $before ]] && click_once before "$before"
done
unset QT_FONT_DPI
for platform in offscreen xcb; do
    for kind in "${visible_kinds[@]}"; do
        summarize $kind-$platform/$large
    done
done

# --- (d) memory of the walk at each size; the largest comes from (b) --------------------------
for ((i = 0; i < runs; ++i)); do
    walk_once walk/$small "$bench" --walk $small
    walk_once walk/$middle "$bench" --walk $middle
done
summarize walk/$small
summarize walk/$middle

# --- summary -----------------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v goal="$2" 'BEGIN { print (r <= goal) ? "holds" : "FAILS" }'; }
echo
echo "SQL totals at $large rows, whole process (median of $runs, hyperfine):"
printf '| engine (bench_calculate --sql) | sqlite3 shell | ratio | goal 1.2x |\n|---:|---:|---:|---|\n'
r=$(ratio "$sql_engine" "$sql_shell")
printf '| %.3f s | %.3f s | %sx | %s |\n' "$sql_engine" "$sql_shell" "$r" "$(verdict "$r" 1.2)"
echo
echo "The walk with the grid hidden at $large rows (median of $runs processes):"
printf '| walk | time | rows/s | against bare |\n|---|---:|---:|---:|\n'
for kind in bare capi qtsql walk; do
    printf '| %s | %.0f ms | %.0f | %sx |\n' "$kind" "${ms[$kind/$large]}" "${rate[$kind/$large]}" \
        "$(ratio "${ms[$kind/$large]}" "${ms[bare/$large]}")"
done
r=$(ratio "${ms[walk/$large]}" "${ms[bare/$large]}")
echo "goal (walk within 3x of bare): ${r}x, $(verdict "$r" 3); within 1.5x: $(verdict "$r" 1.5)"
echo
echo "The visible walk of the first $visible_rows rows at $large rows against the bare widget (median of $visible_runs):"
printf '| platform | walk | time | rows/s | against the bare widget | paintings |\n|---|---|---:|---:|---:|---:|\n'
for platform in offscreen xcb; do
    for kind in "${visible_kinds[@]}"; do
        printf '| %s | %s | %.0f ms | %.0f | %sx | %s |\n' "$platform" "$kind" \
            "${ms[$kind-$platform/$large]}" "${rate[$kind-$platform/$large]}" \
            "$(ratio "${rate[$kind-$platform/$large]}" "${rate[bare-widget-$platform/$large]}")" \
            "${paints[$kind-$platform/$large]}"
    done
done
r=$(ratio "${rate[visible-xcb/$large]}" "${rate[bare-widget-xcb/$large]}")
echo "goal (visible walk at 0.8x or more of the bare widget's rows/s on xcb): ${r}x," \
    "$(awk -v r="$r" 'BEGIN { print (r >= 0.8) ? "holds" : "FAILS" }')"
for key in after before; do
    [[ -n ${clicks[$key]:-} ]] || continue
    # shellcheck disable=SC2086
    printf 'one click on Calculate on the default database, %s (offscreen, median of %s): %s ms\n' \
        $key "$visible_runs" "$(median ${clicks[$key]})"
done
echo
echo "Memory of the hidden walk (median of $runs processes):"
printf '| rows | peak RSS of the process | peak RSS growth during the walk |\n|---:|---:|---:|\n'
for rows in $small $middle $large; do
    printf '| %s | %s KiB | %s KiB |\n' "$rows" "${peak[walk/$rows]}" "${growth[walk/$rows]}"
done
r=$(ratio "${peak[walk/$large]}" "${peak[walk/$small]}")
echo "goal (peak RSS at $large within 1.2x of $small): ${r}x, $(verdict "$r" 1.2)"
