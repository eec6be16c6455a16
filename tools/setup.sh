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

# Starts the throwaway servers of the tests, each on a free loopback port: one per section of
# tests/engines.ini that names a script (a PostgreSQL server with a pgbouncer of their own in
# front of it, in transaction mode, a MariaDB server and a Galera cluster of three MariaDB
# nodes), each in a folder of its own; exports each one's description in the variable its
# section names (COUNTRYSUM_TEST_PG, COUNTRYSUM_TEST_POOLER, COUNTRYSUM_TEST_MARIADB,
# COUNTRYSUM_TEST_GALERA), and stops and removes them all, the last
# started first, when the calling script exits.
start_test_server() {
    local line section="" key value name
    local -A script variable front
    local sections=()
    while IFS= read -r line; do
        [[ $line =~ ^\[([a-z0-9_]+)\]$ ]] && { section=${BASH_REMATCH[1]}; sections+=("$section"); continue; }
        [[ $line =~ ^([a-z][a-z ]*[a-z])\ *=\ *(.*)$ ]] || continue
        key=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
        case $key in
        script) script[$section]=$value ;;
        settings | through | cluster) variable[$section]=$value ;;
        "in front of") front[$section]=$value ;;
        esac
    done <"$top/tests/engines.ini"
    test_server_stops=()
    trap 'for ((i = ${#test_server_stops[@]} - 1; i >= 0; i--)); do eval "${test_server_stops[i]}"; done' EXIT
    local -A port
    local dir description setting
    for name in "${sections[@]}"; do
        [ -n "${script[$name]:-}" ] || continue
        dir=$(mktemp -d "/tmp/countrysum-$name.XXXXXX")
        test_server_stops+=("bash '$top/${script[$name]}' stop '$dir'; rm -rf '$dir'")
        # A server in front of another is given the other's port; one that prints its port
        # alone is described by it.
        description=$(bash "$top/${script[$name]}" start "$dir" free ${front[$name]:+"${port[${front[$name]}]}"})
        [[ $description == *=* ]] || description="host=127.0.0.1;port=$description;dir=$dir"
        for setting in ${description//;/ }; do
            [[ $setting == port=* ]] && port[$name]=${setting#port=}
        done
        export "${variable[$name]}=$description"
    done
}
