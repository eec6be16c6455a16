#!/usr/bin/env bash
# The main window's actions on a PostgreSQL server across a distant network: starts a throwaway
# cluster on loopback holding the program's 240 countries, and runs bench_roundtrips through the
# turn-counting proxy of the tests (tests/support/turnproxy.py), once passing packets on at
# once and once delaying every packet 25 ms each way (50 ms a round trip); beside it, psql doing
# the least each action needs on the same proxy (\timing, one round trip each, and its own
# whole run with one statement). Prints the figures that docs/benchmarks.md keeps.
#
#   bash bench/run-roundtrips.sh
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources, RelWithDebInfo)
# BENCH_ROUNDTRIP_RUNS   repetitions of every action (default 7); the median is reported
# BENCH_DELAY            the delay each way, in seconds (default 0.025)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
runs=${BENCH_ROUNDTRIP_RUNS:-7}
delay=${BENCH_DELAY:-0.025}

for tool in psql python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is needed (apt-get install postgresql python3)" >&2
        exit 1
    fi
done

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCOUNTRYSUM_BUILD_BENCH=ON
fi
cmake --build "$build" --target bench_roundtrips -j"$(nproc)"

scratch=$(mktemp -d)
pgdir=$(mktemp -d /tmp/countrysum-pg.XXXXXX)
proxy_pids=()
cleanup() {
    for pid in "${proxy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    bash "$root/tests/servers/pg-test-server.sh" stop "$pgdir" >/dev/null 2>&1 || true
    rm -rf "$scratch" "$pgdir"
}
trap cleanup EXIT
settings=$(bash "$root/tests/servers/pg-test-server.sh" start "$pgdir" free)
port=$(sed 's/.*;port=\([0-9]*\);.*/\1/' <<<"$settings")
export PGUSER=postgres
psql -X -q -h 127.0.0.1 -p "$port" -d postgres -c 'CREATE DATABASE countries'
psql -X -q -h 127.0.0.1 -p "$port" -d countries -v ON_ERROR_STOP=1 <<SQL
CREATE TABLE country (Name TEXT NOT NULL PRIMARY KEY, Capital TEXT, Area DOUBLE PRECISION,
    Population DOUBLE PRECISION);
\copy country FROM '$root/data/countries.csv' CSV HEADER
VACUUM ANALYZE country;
SQL

# A proxy with that delay, its port written to proxy-<name>.out; its commands come through a
# pipe kept open to the end.
start_proxy() {
    local fifo=$scratch/proxy-$1.in out=$scratch/proxy-$1.out
    mkfifo "$fifo"
    python3 "$root/tests/support/turnproxy.py" "$port" --delay "$2" <"$fifo" >"$out" &
    proxy_pids+=($!)
    exec {keep}>"$fifo"
    until [[ -s $out ]]; do sleep 0.05; done
}
start_proxy fast 0
start_proxy slow "$delay"
fast=$(head -n 1 "$scratch/proxy-fast.out")
slow=$(head -n 1 "$scratch/proxy-slow.out")

# --- the program's actions ---------------------------------------------------------------------
measure() {
    cat >"$scratch/aliases.ini" <<INI
[DBDEMOS]
DRIVER = POSTGRES
HOST = 127.0.0.1
PORT = $1
DATABASE = countries
SSLMODE = disable
CONNECTION = gssencmode=disable
INI
    DBENGINE_CONFIG=$scratch/aliases.ini QT_QPA_PLATFORM=offscreen \
        "$build/bench/bench_roundtrips" "$runs" >"$2"
}
measure "$fast" "$scratch/fast.txt"
measure "$slow" "$scratch/slow.txt"

# --- psql doing the least each action needs, through the delayed proxy --------------------------
least() {
    psql -X -q -h 127.0.0.1 -p "$slow" -d countries -c '\timing on' -c "$1" |
        sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' | tail -n 1
}
first_rows="SELECT name, capital, area, population, (SELECT count(*) FROM country) FROM country ORDER BY name LIMIT 32"
declare -A psql_ms
psql_ms[move]=$(least "SELECT name, capital, area, population FROM country WHERE name > 'M' ORDER BY name LIMIT 64")
psql_ms[change]=$(least "UPDATE country SET capital = capital WHERE name = 'Chile'; SELECT name, capital, area, population, (SELECT count(*) FROM country WHERE name < 'Chile'), (SELECT count(*) FROM country) FROM country WHERE name >= 'Chile' ORDER BY name LIMIT 64")
psql_ms[calculate]=$(least "SELECT count(*), sum(area), sum(population) FROM country; SELECT name, area, population FROM country ORDER BY name")
# psql's whole run, start and goodbye included: the median of the runs, after one warming up.
read -r psql_bare psql_start < <(python3 - "$runs" "$slow" "$first_rows" <<'PY'
import statistics, subprocess, sys, time
runs, port, first_rows = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def median(sql):
    command = ["psql", "-X", "-q", "-h", "127.0.0.1", "-p", port, "-d", "countries", "-c", sql]
    times = []
    for i in range(runs + 1):
        start = time.monotonic()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append((time.monotonic() - start) * 1000)
    return statistics.median(times[1:])
print("%.0f %.0f" % (median("SELECT 1"), median(first_rows)))
PY
)

echo
echo "| action | no delay (ms) | 50 ms a round trip (ms) | psql, least work, 50 ms a round trip (ms) |"
echo "|---|---:|---:|---:|"
paste "$scratch/fast.txt" "$scratch/slow.txt" | while IFS=$'\t' read -r name fast_ms _ slow_ms; do
    case $name in
    start-up*) theirs="$psql_start (psql -c 'SELECT 1': $psql_bare)" ;;
    Down* | "PgDn within"*) theirs="—" ;;
    PgDn* | Ctrl*) theirs=${psql_ms[move]} ;;
    an\ edit* | a\ row*) theirs=${psql_ms[change]} ;;
    Calculate) theirs=${psql_ms[calculate]} ;;
    Quit) theirs="0 (the goodbye waits for nothing)" ;;
    esac
    echo "| $name | $fast_ms | $slow_ms | $theirs |"
done
