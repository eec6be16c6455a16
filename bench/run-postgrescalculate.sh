#!/usr/bin/env bash
# Calculate on a PostgreSQL server across a distant network: the generated table of 1,000,000
# rows in the benchmarks' cluster (bench/postgres-tables.sh), reached through the turn-counting
# proxy of the tests (tests/support/turnproxy.py) delaying every packet 25 ms each way (50 ms a
# round trip). Clicks Calculate in the shown main window on Xvfb at 120 ppi (bench_calculate
# --click-default), timed from the click to the totals shown, and counts the round trips of the
# whole process (start-up and goodbye included); beside it, psql on the same proxy doing the
# least the command needs: the count, the sums and one SELECT of the walked columns in key
# order, as one statement string (\timing); and the peak resident memory of the process
# (/usr/bin/time -f %M) clicking on that table and on the generated table of 200 rows. Prints
# one line per figure and run.
#
#   bash bench/run-postgrescalculate.sh
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources, RelWithDebInfo)
# COUNTRYSUM_BENCH_DATA  folder of the generated tables (default: <build folder>/bench-data)
# BENCH_BEFORE           a bench_calculate built from an earlier commit, run beside this one
# BENCH_ROWS             the table's rows (default 1000000)
# BENCH_RUNS             processes of each (default 3)
# BENCH_DELAY            the delay each way, in seconds (default 0.025)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
export COUNTRYSUM_BUILD_DIR=$build
rows=${BENCH_ROWS:-1000000}
runs=${BENCH_RUNS:-3}
delay=${BENCH_DELAY:-0.025}

for tool in psql python3 sqlite3 xvfb-run; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is needed (apt-get install postgresql python3 sqlite3 xvfb)" >&2
        exit 1
    fi
done

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCOUNTRYSUM_BUILD_BENCH=ON
fi
cmake --build "$build" --target bench_calculate bench_grid countrysum-generate -j"$(nproc)"

{
    read -r _ tables
    read -r _ small
} < <(bash "$root/bench/postgres-tables.sh" start "$rows" 200)
port=$(sed -n 's/^PORT = //p' "$tables")
database=$(sed -n 's/^DATABASE = //p' "$tables")
small_database=$(sed -n 's/^DATABASE = //p' "$small")
export PGUSER=postgres

scratch=$(mktemp -d)
proxy_pid=
cleanup() {
    [[ -n $proxy_pid ]] && kill "$proxy_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
mkfifo "$scratch/proxy.in"
python3 "$root/tests/support/turnproxy.py" "$port" --delay "$delay" <"$scratch/proxy.in" \
    >"$scratch/proxy.out" &
proxy_pid=$!
exec {keep}>"$scratch/proxy.in"
until [[ -s $scratch/proxy.out ]]; do sleep 0.05; done
slow=$(head -n 1 "$scratch/proxy.out")
# The proxy's answer to a command.
ask() {
    local lines
    lines=$(wc -l <"$scratch/proxy.out")
    echo "$1" >&"$keep"
    until [[ $(wc -l <"$scratch/proxy.out") -gt $lines ]]; do sleep 0.05; done
    tail -n 1 "$scratch/proxy.out"
}

cat >"$scratch/aliases.ini" <<INI
[DBDEMOS]
DRIVER = POSTGRES
HOST = 127.0.0.1
PORT = $slow
DATABASE = $database
SSLMODE = disable
CONNECTION = gssencmode=disable
INI

sed "s/^DATABASE = .*/DATABASE = $small_database/" "$scratch/aliases.ini" >"$scratch/small.ini"

click() {
    ask reset >/dev/null
    DBENGINE_CONFIG=$scratch/aliases.ini xvfb-run -a -s "-screen 0 1280x1024x24" \
        env QT_QPA_PLATFORM=xcb QT_FONT_DPI=120 "$1" --click-default 2>&1 |
        grep -v XDG_RUNTIME_DIR | tr -d '\n'
    echo "; round trips of the process: $(ask idle)"
}

# The peak resident memory of a click's process on the aliases of $2, in KiB.
memory() {
    DBENGINE_CONFIG=$2 xvfb-run -a -s "-screen 0 1280x1024x24" \
        env QT_QPA_PLATFORM=xcb QT_FONT_DPI=120 /usr/bin/time -f "%M" "$1" --click-default 2>&1 |
        grep -v XDG_RUNTIME_DIR | tail -n 1
    ask idle >/dev/null
}

least() {
    psql -X -q -h 127.0.0.1 -p "$slow" -d "$database" -c '\timing on' -c '\o /dev/null' \
        -c "$1" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1 ms/p' | tail -n 1
}

echo "PostgreSQL, $rows rows, $(python3 -c "print(round(2 * $delay * 1000))") ms a round trip"
for run in $(seq "$runs"); do
    echo "run $run"
    if [[ -n ${BENCH_BEFORE:-} ]]; then
        echo -n "  before: "
        click "$BENCH_BEFORE"
    fi
    echo -n "  after: "
    click "$build/bench/bench_calculate"
    for program in ${BENCH_BEFORE:+before} after; do
        binary=$build/bench/bench_calculate
        [[ $program == before ]] && binary=$BENCH_BEFORE
        echo "  $program, peak memory: $(memory "$binary" "$scratch/aliases.ini") KiB on $rows rows," \
            "$(memory "$binary" "$scratch/small.ini") KiB on 200 rows"
    done
    echo "  psql, count, sums and the walk's four columns: $(least "SELECT count(*), sum(area), sum(population) FROM country; SELECT name, capital, area, population FROM country ORDER BY name")"
    echo "  psql, count, sums and Name, Area, Population: $(least "SELECT count(*), sum(area), sum(population) FROM country; SELECT name, area, population FROM country ORDER BY name")"
done
