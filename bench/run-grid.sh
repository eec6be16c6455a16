#!/usr/bin/env bash
# The benchmarks of the country grid on SQLite: builds bench_grid, runs it on the 200-row and the
# 10,000,000-row table, offscreen and on a virtual X server, and prints the figures that
# docs/benchmarks.md keeps. bench/run.sh runs it.
#
#   bash bench/run-grid.sh
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources, RelWithDebInfo)
# COUNTRYSUM_BENCH_DATA  folder of the generated tables (default: <build folder>/bench-data)
# BENCH_GRID_RUNS        processes per table and platform (default 3)
# BENCH_REPETITIONS      repetitions of every action in a process (default 9)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
export COUNTRYSUM_BENCH_DATA=${COUNTRYSUM_BENCH_DATA:-$build/bench-data}
runs=${BENCH_GRID_RUNS:-3}
repetitions=${BENCH_REPETITIONS:-9}
small=200
large=10000000

for tool in xvfb-run python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is needed (apt-get install xvfb python3)" >&2
        exit 1
    fi
done

# --- build -----------------------------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCOUNTRYSUM_BUILD_BENCH=ON
fi
cmake --build "$build" --target countrysum-generate bench_grid -j"$(nproc)"
bench=$build/bench/bench_grid
mkdir -p "$COUNTRYSUM_BENCH_DATA"
for rows in $small $large; do
    table=$("$bench" --table "$rows")
    [[ -f $table ]] || "$build/bench/countrysum-generate" "$table" "$rows"
    "$bench" --work-copy "$rows" >/dev/null
done

# --- the actions: the sizes interleaved, each process on its own --------------------------------
log=$COUNTRYSUM_BENCH_DATA/grid-sqlite.log
errors=$COUNTRYSUM_BENCH_DATA/grid-sqlite.errors
: >"$log"
: >"$errors"
# Runs one process, adding its figures to the log; stops the script when it fails.
measure() {
    if ! "$@" 2>>"$errors" | tee -a "$log"; then
        echo "failed: $* (see $errors)" >&2
        exit 1
    fi
}
export QT_FONT_DPI=120
for ((run = 0; run < runs; ++run)); do
    for rows in $small $large; do
        measure env QT_QPA_PLATFORM=offscreen "$bench" --moves "$rows" "$repetitions"
        measure env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
            "$bench" --moves "$rows" "$repetitions"
    done
done
unset QT_FONT_DPI

# --- summary -----------------------------------------------------------------------------------
python3 "$root/bench/summarize-grid.py" "$log" --small sqlite-$small --large sqlite-$large --goal 50
