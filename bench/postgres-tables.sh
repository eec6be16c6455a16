#!/usr/bin/env bash
# A PostgreSQL cluster on loopback holding the generated country tables, for the benchmarks.
#
#   bash bench/postgres-tables.sh start <rows>...   starts the cluster (made on first use with
#                                                   tests/servers/pg-test-server.sh), loads each table
#                                                   that is not there yet from the generated
#                                                   SQLite table of that size and writes an
#                                                   alias file for it; prints "<rows> <alias file>"
#                                                   per table
#   bash bench/postgres-tables.sh stop              stops the cluster
#
# The cluster lives in <data folder>/postgres-g<generator version> and is kept between runs,
# since loading ten million rows takes minutes; a table is the database country_<rows> with the
# table country, filled from the SQLite table through COPY, its key added afterwards. The
# programs reach it as the user postgres: export PGUSER=postgres.
#
# COUNTRYSUM_BUILD_DIR   build folder (default: build-bench beside the sources)
# COUNTRYSUM_BENCH_DATA  folder of the generated tables (default: <build folder>/bench-data)
# BENCH_PG_PORT          the port of a new cluster (default 55490); a kept cluster keeps its own
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COUNTRYSUM_BUILD_DIR:-$root/build-bench}
export COUNTRYSUM_BENCH_DATA=${COUNTRYSUM_BENCH_DATA:-$build/bench-data}
generate=$build/bench/countrysum-generate
bench_grid=$build/bench/bench_grid
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres=()
[[ $(id -u) -eq 0 ]] && as_postgres=(runuser -u postgres --)
version=$(sed -n 's/.*CountryGeneratorVersion = \([0-9]*\);.*/\1/p' "$root/bench/countrygenerator.h")
cluster=$COUNTRYSUM_BENCH_DATA/postgres-g$version

# A real column as text that reads back as the same double; NULL stays NULL.
exact() { echo "CASE WHEN $1 IS NULL THEN NULL ELSE printf('%!.17g', $1) END"; }

case ${1:-} in
start)
    shift
    if [[ ! -f $cluster/data/PG_VERSION ]]; then
        rm -rf "$cluster"
        bash "$root/tests/servers/pg-test-server.sh" start "$cluster" "${BENCH_PG_PORT:-55490}" >/dev/null
    elif ! "${as_postgres[@]}" "$bin/pg_ctl" -D "$cluster/data" status >/dev/null; then
        "${as_postgres[@]}" "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w start \
            >/dev/null
    fi
    port=$(sed -n 's/^port = \([0-9]*\)$/\1/p' "$cluster/data/postgresql.conf" | tail -n 1)
    psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres)
    for rows in "$@"; do
        database=country_$rows
        if [[ ! -f $cluster/loaded-$rows ]]; then
            table=$("$bench_grid" --table "$rows")
            [[ -f $table ]] || "$generate" "$table" "$rows" >&2
            echo "loading $rows rows into $database" >&2
            "${psql[@]}" -d postgres -c "DROP DATABASE IF EXISTS $database" \
                -c "CREATE DATABASE $database"
            "${psql[@]}" -d "$database" -c "CREATE TABLE country (Name TEXT NOT NULL,
                Capital TEXT, Area DOUBLE PRECISION, Population DOUBLE PRECISION)"
            # Reals as 17 significant digits, so that they arrive exactly; NULL as an empty
            # unquoted field, which COPY's CSV reads as NULL.
            sqlite3 -csv "$table" "SELECT Name, Capital, $(exact Area), $(exact Population)
                FROM country" |
                "${psql[@]}" -d "$database" -c "COPY country FROM STDIN WITH (FORMAT csv)"
            "${psql[@]}" -d "$database" -c "ALTER TABLE country ADD PRIMARY KEY (Name)" \
                -c "VACUUM ANALYZE country"
            touch "$cluster/loaded-$rows"
        fi
        aliases=$cluster/country-$rows.ini
        printf '[DBDEMOS]\nDRIVER = POSTGRES\nHOST = 127.0.0.1\nPORT = %s\nDATABASE = %s\n' \
            "$port" "$database" >"$aliases"
        echo "$rows $aliases"
    done
    ;;
stop)
    [[ -f $cluster/data/PG_VERSION ]] && bash "$root/tests/servers/pg-test-server.sh" stop "$cluster"
    ;;
*)
    echo "usage: bash bench/postgres-tables.sh start <rows>... | stop" >&2
    exit 2
    ;;
esac
