#!/usr/bin/env bash
# What run.sh and test.sh share: the packages that building and running need, the packages
# that only the tests and benchmarks need, and installing those missing on Debian 12 (with
# apt-get, through sudo when not root). Sourced by run.sh and test.sh.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Building the program, and running it on SQLite (with the font its window asks for, and Qt's
# translations of its standard buttons).
build_packages=(
    g++ cmake make pkg-config
    qt6-base-dev qt6-qpa-plugins libqt6sql6-sqlite libinih-dev libsqlite3-dev libpq-dev
    fonts-dejavu-extra qt6-translations-l10n
)
# The tests and benchmarks: the PostgreSQL driver and server, a virtual X server with tools to
# drive and read it, the accessibility stack, more fonts, and Google Benchmark.
test_packages=(
    libqt6sql6-psql postgresql
    git python3 sqlite3 libxcb1-dev libxcb-xfixes0-dev libxcb-damage0-dev
    xvfb xauth xdotool x11-utils imagemagick
    at-spi2-core python3-pyatspi dbus dbus-x11
    fonts-liberation fonts-dejavu-core
    libbenchmark-dev
)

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

# Starts a throwaway PostgreSQL server on a free loopback port for the tests, exports its
# description in COUNTRYSUM_TEST_PG, and stops and removes it when the calling script exits.
start_test_server() {
    pgdir=$(mktemp -d /tmp/countrysum-pg.XXXXXX)
    trap 'bash "$top/tools/pg-test-server.sh" stop "$pgdir"; rm -rf "$pgdir"' EXIT
    COUNTRYSUM_TEST_PG=$(bash "$top/tools/pg-test-server.sh" start "$pgdir" free)
    export COUNTRYSUM_TEST_PG
}
