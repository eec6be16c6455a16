#!/usr/bin/env bash
# Builds the benchmarks, generates their tables when missing, runs them and prints the figures
# that docs/benchmarks.md keeps.
#
#   bash bench/run.sh
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources, RelWithDebInfo)
# COUNTRYSUM_BENCH_DATA  folder of the generated tables (default: <build folder>/bench-data);
#                        ten million rows take about 600 MB
# BENCH_REPETITIONS      repetitions of each timing (default 9); the median is reported
# COUNTRYSUM_BENCH_POSTGRES=1  also the benchmarks on a throwaway PostgreSQL cluster (the first
#                        run loads ten million rows into it: about a minute, 1.7 GB)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
export COUNTRYSUM_BENCH_DATA=${COUNTRYSUM_BENCH_DATA:-$build/bench-data}
repetitions=${BENCH_REPETITIONS:-9}
sizes=(200 1000000 10000000)

# --- build -----------------------------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCOUNTRYSUM_BUILD_BENCH=ON
fi
cmake --build "$build" --target countrysum-generate bench_open -j"$(nproc)"
generate=$build/bench/countrysum-generate
bench_open=$build/bench/bench_open
if [[ ! -x $bench_open ]]; then
    echo "bench_open was not built: install Google Benchmark (libbenchmark-dev)" >&2
    exit 1
fi

# --- tables ----------------------------------------------------------------------------------
mkdir -p "$COUNTRYSUM_BENCH_DATA"
for rows in "${sizes[@]}"; do
    table=$("$bench_open" --table "$rows")
    if [[ -f $table ]]; then
        echo "reusing $table"
    else
        "$generate" "$table" "$rows"
    fi
done

# --- time ------------------------------------------------------------------------------------
results=$COUNTRYSUM_BENCH_DATA/bench_open.json
# Repetitions of the sizes are interleaved at random, so that a burst of load elsewhere on the
# machine does not fall on one size only.
"$bench_open" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json

# The median real time, in microseconds, of the timing of that size.
median_us() {
    awk -v want="\"BM_OpenTable/$1/manual_time_median\"" '
        /"name":/ { name = $2; sub(/,$/, "", name) }
        /"real_time":/ && name == want { t = $2; sub(/,$/, "", t); printf "%.0f", t }
    ' "$results"
}

# --- memory and first openings: each size in processes of its own ---------------------------
# Three runs each with the table in the system's file cache and dropped from it; the median of
# each figure on its own.
declare -A growth peak first cold
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
figures() {
    sed -E 's/.*first opening ([0-9.]+) ms.* peak ([0-9]+) KiB, growth ([0-9]+) KiB;.*/\1 \2 \3/'
}
for rows in "${sizes[@]}"; do
    g=() p=() f=() c=()
    for run in 1 2 3; do
        line=$("$bench_open" --peak "$rows")
        echo "$line"
        read -r ms kib growth_kib < <(figures <<<"$line")
        g+=("$growth_kib") p+=("$kib") f+=("$ms")
        line=$("$bench_open" --peak "$rows" --cold)
        echo "$line (cold)"
        read -r ms kib growth_kib < <(figures <<<"$line")
        c+=("$ms")
    done
    growth[$rows]=$(median3 "${g[@]}")
    peak[$rows]=$(median3 "${p[@]}")
    first[$rows]=$(median3 "${f[@]}")
    cold[$rows]=$(median3 "${c[@]}")
done

# --- summary ---------------------------------------------------------------------------------
echo
echo "| rows | open + first screenful (median of $repetitions) | first opening in a new process" \
    "| same, file not cached | peak RSS growth of the first opening | peak RSS |"
echo "|---:|---:|---:|---:|---:|---:|"
for rows in "${sizes[@]}"; do
    printf '| %s | %s µs | %s ms | %s ms | %s KiB | %s KiB |\n' "$rows" "$(median_us "$rows")" \
        "${first[$rows]}" "${cold[$rows]}" "${growth[$rows]}" "${peak[$rows]}"
done
small=${sizes[0]}
large=${sizes[-1]}
awk -v t0="$(median_us "$small")" -v t1="$(median_us "$large")" \
    -v m0="${growth[$small]}" -v m1="${growth[$large]}" \
    -v p0="${peak[$small]}" -v p1="${peak[$large]}" 'BEGIN {
    time = t1 / t0; growth = m1 / m0; peak = p1 / p0
    printf "\n%d rows against %d: time %.2fx, peak RSS growth %.2fx, peak RSS %.2fx\n", \
        '"$large"', '"$small"', time, growth, peak
    printf "goal (within 1.2x): %s\n", (time <= 1.2 && growth <= 1.2 && peak <= 1.2) ? "holds" : "FAILS"
}'

# --- the Calculate command: SQL totals, the walk hidden and shown, its memory ------------------
echo
COUNTRYSUM_BUILD_DIR=$build bash "$root/bench/run-calculate.sh"

# --- the grid's actions, the program's start-up and, when asked for, PostgreSQL -----------------
echo
COUNTRYSUM_BUILD_DIR=$build bash "$root/bench/run-grid.sh"
echo
COUNTRYSUM_BUILD_DIR=$build bash "$root/bench/run-startup.sh"
if [[ ${COUNTRYSUM_BENCH_POSTGRES:-0} == 1 ]]; then
    echo
    COUNTRYSUM_BUILD_DIR=$build bash "$root/bench/run-postgres.sh"
fi
