#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (through sudo when not root), then
# configures and builds into build/. Sourced by run.sh and test.sh.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
packages=(
    g++ cmake make pkg-config git python3 libxcb1-dev
    qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libinih-dev libsqlite3-dev libpq-dev sqlite3
    libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick
    at-spi2-core python3-pyatspi dbus dbus-x11
    fonts-liberation fonts-dejavu-core fonts-dejavu-extra
    postgresql
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)"
