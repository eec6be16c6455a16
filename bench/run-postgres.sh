#!/usr/bin/env bash
# The benchmarks on a PostgreSQL server: starts a throwaway cluster on loopback holding the
# 200-row and the 10,000,000-row country tables (loaded on first use, then kept; see
# bench/postgres-tables.sh), runs the grid benchmark on both, times the Calculate command's SQL
# totals through db::TQuery against psql running the same statement, stops the cluster and
# prints the figures that docs/benchmarks.md keeps. bench/run.sh runs it when
# COUNTRYSUM_BENCH_POSTGRES=1.
#
#   bash bench/run-postgres.sh
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources, RelWithDebInfo)
# COUNTRYSUM_BENCH_DATA  folder of the generated tables and the cluster (default:
#                        <build folder>/bench-data); the cluster takes about 1.7 GB
# BENCH_GRID_RUNS        grid processes per table and platform (default 3)
# BENCH_REPETITIONS      repetitions of every grid action in a process (default 9)
# BENCH_RUNS             runs of each SQL totals command (default 5)
# BENCH_PG_PORT          port of a new cluster (default 55490)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
export COUNTRYSUM_BUILD_DIR=$build
export COUNTRYSUM_BENCH_DATA=${COUNTRYSUM_BENCH_DATA:-$build/bench-data}
grid_runs=${BENCH_GRID_RUNS:-3}
repetitions=${BENCH_REPETITIONS:-9}
runs=${BENCH_RUNS:-5}
small=200
large=10000000

for tool in hyperfine sqlite3 psql xvfb-run python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is needed (apt-get install hyperfine sqlite3 postgresql xvfb python3)" >&2
        exit 1
    fi
done

# --- build and the cluster -----------------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCOUNTRYSUM_BUILD_BENCH=ON
fi
cmake --build "$build" --target countrysum-generate bench_grid -j"$(nproc)"
bench=$build/bench/bench_grid
trap 'bash "$root/bench/postgres-tables.sh" stop' EXIT
declare -A aliases
while read -r rows file; do
    aliases[$rows]=$file
done < <(bash "$root/bench/postgres-tables.sh" start $small $large)
export PGUSER=postgres
port=$(sed -n 's/^PORT = //p' "${aliases[$large]}")
database=$(sed -n 's/^DATABASE = //p' "${aliases[$large]}")

# --- the grid: the sizes interleaved, each process on its own -------------------------------------
log=$COUNTRYSUM_BENCH_DATA/grid-postgres.log
errors=$COUNTRYSUM_BENCH_DATA/grid-postgres.errors
: >"$log"
: >"$errors"
measure() {
    if ! "$@" 2>>"$errors" | tee -a "$log"; then
        echo "failed: $* (see $errors)" >&2
        exit 1
    fi
}
export QT_FONT_DPI=120
for ((run = 0; run < grid_runs; ++run)); do
    for rows in $small $large; do
        export DBENGINE_CONFIG=${aliases[$rows]}
        measure env QT_QPA_PLATFORM=offscreen "$bench" --moves-alias postgres-$rows "$repetitions"
        measure env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
            "$bench" --moves-alias postgres-$rows "$repetitions"
    done
done
unset QT_FONT_DPI

# --- SQL totals: the engine through db::TQuery against psql ----------------------------------------
export DBENGINE_CONFIG=${aliases[$large]}
statement='SELECT SUM(area), SUM(population) FROM COUNTRY'
"$bench" --sql
psql -X -h 127.0.0.1 -p "$port" -d "$database" -c "$statement"
sql_json=$COUNTRYSUM_BENCH_DATA/postgres-sql.json
hyperfine -N --warmup 1 --runs "$runs" --export-json "$sql_json" \
    -n engine "$bench --sql" \
    -n psql "psql -X -h 127.0.0.1 -p $port -d $database -c '$statement'"

# --- summary -----------------------------------------------------------------------------------
python3 "$root/bench/summarize-grid.py" "$log" --small postgres-$small --large postgres-$large \
    --goal 100
python3 - "$sql_json" "$large" <<'PYTHON'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
engine, psql = results["engine"]["median"], results["psql"]["median"]
ratio = engine / psql
print(f"\nSQL totals at {int(sys.argv[2]):,} rows on PostgreSQL, whole process "
      f"(median of {len(results['engine']['times'])}, hyperfine):")
print("| engine (bench_grid --sql) | psql -c | ratio | goal 1.2x |\n|---:|---:|---:|---|")
print(f"| {engine:.3f} s | {psql:.3f} s | {ratio:.2f}x | {'holds' if ratio <= 1.2 else 'FAILS'} |")
PYTHON
