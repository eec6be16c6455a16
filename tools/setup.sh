#!/usr/bin/env bash
# What run.sh and test.sh share: the packages that building and running need, the packages
# that only the tests and benchmarks need, and installing those missing on Debian 12 (with
# apt-get, through sudo when not root). Sourced by run.sh and test.sh.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tools/drivers.sh"

# Building the program, and running it (with the font its window asks for, and Qt's
# translations of its standard buttons); each driver's own, its folder's driver.txt names
# ("build-packages": its client library, say).
build_packages=(
    g++ cmake make pkg-config
    qt6-base-dev qt6-qpa-plugins libinih-dev
    fonts-dejavu-extra qt6-translations-l10n
)
mapfile -t -O "${#build_packages[@]}" build_packages < <(driver_values build-packages)
# The tests and benchmarks: each driver's own, its folder's driver.txt names ("test-packages":
# its server, say), a virtual X server with tools to drive and read it, the accessibility
# stack, more fonts, gdb (whose gcore takes a core of the running program), and Google
# Benchmark.
test_packages=(
    git python3 libxcb1-dev libxcb-xfixes0-dev libxcb-damage0-dev
    xvfb xauth xdotool x11-utils imagemagick gdb
    at-spi2-core python3-pyatspi dbus dbus-x11
    fonts-liberation fonts-dejavu-core
    libbenchmark-dev
)
mapfile -t -O "${#test_packages[@]}" test_packages < <(driver_values test-packages)

# Installs those of the packages named that are missing.
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Starts the throwaway servers of the tests, each on a free loopback port: a PostgreSQL server
# with a pgbouncer of their own in front of it (in transaction mode), a MariaDB server and a
# Galera cluster of three MariaDB nodes (started meanwhile); exports their descriptions in
# COUNTRYSUM_TEST_PG, COUNTRYSUM_TEST_POOLER, COUNTRYSUM_TEST_MARIADB and COUNTRYSUM_TEST_GALERA,
# and stops and removes them all when the calling script exits.
start_test_server() {
    pgdir=$(mktemp -d /tmp/countrysum-pg.XXXXXX)
    mariadbdir=$(mktemp -d /tmp/countrysum-mariadb.XXXXXX)
    galeradir=$(mktemp -d /tmp/countrysum-galera.XXXXXX)
    trap 'bash "$top/tools/pgbouncer-test.sh" stop "$pgdir/pooler";
          bash "$top/tools/pg-test-server.sh" stop "$pgdir"; rm -rf "$pgdir";
          bash "$top/tools/mariadb-test-server.sh" stop "$mariadbdir"; rm -rf "$mariadbdir";
          bash "$top/tools/galera-test-cluster.sh" stop "$galeradir"; rm -rf "$galeradir"' EXIT
    bash "$top/tools/galera-test-cluster.sh" start "$galeradir" >"$galeradir/env" &
    local galera=$!
    COUNTRYSUM_TEST_PG=$(bash "$top/tools/pg-test-server.sh" start "$pgdir" free)
    export COUNTRYSUM_TEST_PG
    local setting server_port pooler_port
    for setting in ${COUNTRYSUM_TEST_PG//;/ }; do
        [[ $setting == port=* ]] && server_port=${setting#port=}
    done
    pooler_port=$(bash "$top/tools/pgbouncer-test.sh" start "$pgdir/pooler" free "$server_port")
    COUNTRYSUM_TEST_POOLER="host=127.0.0.1;port=$pooler_port;dir=$pgdir/pooler"
    export COUNTRYSUM_TEST_POOLER
    COUNTRYSUM_TEST_MARIADB=$(bash "$top/tools/mariadb-test-server.sh" start "$mariadbdir" free)
    export COUNTRYSUM_TEST_MARIADB
    wait "$galera"
    COUNTRYSUM_TEST_GALERA=$(cat "$galeradir/env")
    rm -f "$galeradir/env"
    export COUNTRYSUM_TEST_GALERA
}
