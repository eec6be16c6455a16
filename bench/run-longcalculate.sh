#!/usr/bin/env bash
# Calculate on large tables, shown on Xvfb as a user would see it: prints the figures of the
# goals that docs/benchmarks.md keeps under "Calculate at any size".
#
#   bash bench/run-longcalculate.sh
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources, RelWithDebInfo)
# COUNTRYSUM_BENCH_DATA  folder of the generated tables (default: <build folder>/bench-data)
# BENCH_RUNS             processes per figure (default 3), each printed
# BENCH_BEFORE           a bench_calculate built from an older commit: its click on 20,000 and
#                        100,000 rows and its visible walk of 20,000 rows, beside this one's
# BENCH_PING_BEFORE      a bench_calculate with --click-pinged built on an older program (the
#                        benchmark's commit taken onto it): its answers to the ping beside these
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
export COUNTRYSUM_BENCH_DATA=${COUNTRYSUM_BENCH_DATA:-$build/bench-data}
runs=${BENCH_RUNS:-3}

for tool in sqlite3 xvfb-run; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is needed (apt-get install sqlite3 xvfb)" >&2
        exit 1
    fi
done
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCOUNTRYSUM_BUILD_BENCH=ON
fi
cmake --build "$build" --target countrysum-generate bench_calculate -j"$(nproc)"
bench=$build/bench/bench_calculate
mkdir -p "$COUNTRYSUM_BENCH_DATA"
for rows in 200 20000 100000 1000000 10000000; do
    table=$("$bench" --table $rows)
    [[ -f $table ]] || "$build/bench/countrysum-generate" "$table" $rows
done

# The program's window on a virtual screen at the designed density; the process's peak
# resident set after it.
shown() {
    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/time -f "  peak resident %M KiB" \
        env QT_QPA_PLATFORM=xcb QT_FONT_DPI=120 "$@" 2>&1 | grep -v XDG_RUNTIME_DIR
}

million=$("$bench" --table 1000000)
echo "== 1,000,000 rows: the sqlite3 shell's count, sums and ordered read of every row, then a click"
for ((i = 0; i < runs; ++i)); do
    /usr/bin/time -f "sqlite3 %e s" sqlite3 "$million" "SELECT COUNT(*) FROM country;" \
        "SELECT SUM(area), SUM(population) FROM country;" \
        "SELECT Area, Population FROM country ORDER BY Name" >/dev/null
    shown "$bench" --click 1000000
done

echo "== 10,000,000 rows: the visible walk, then the same with the window hidden"
for ((i = 0; i < runs; ++i)); do
    shown "$bench" --visible 10000000 10000000
    shown "$bench" --window-hidden 10000000 10000000
done

echo "== 10,000,000 rows: the wait for the answer to the desktop's ping during a click"
for ((i = 0; i < runs; ++i)); do
    if [[ -n ${BENCH_PING_BEFORE:-} ]]; then
        shown "$BENCH_PING_BEFORE" --click-pinged 10000000
    fi
    shown "$bench" --click-pinged 10000000
done

echo "== memory: a click on 200 rows, then on 10,000,000"
for ((i = 0; i < runs; ++i)); do
    shown "$bench" --click 200
    shown "$bench" --click 10000000
done

if [[ -n ${BENCH_BEFORE:-} ]]; then
    echo "== before and after: a click on 20,000 and 100,000 rows, the visible walk of 20,000"
    for rows in 20000 100000; do
        shown "$BENCH_BEFORE" --click $rows
        shown "$bench" --click $rows
    done
    shown "$BENCH_BEFORE" --visible 10000000 20000
    shown "$bench" --visible 10000000 20000
fi
