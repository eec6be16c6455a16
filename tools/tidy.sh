#!/usr/bin/env bash
# Runs clang-tidy 14 with the checks of .clang-tidy over the program's sources (engine/, db/,
# ui/, app/), with the compile commands of the build folder given (build/ by default, built
# first: the files Qt generates must be there). Any finding fails. Installs clang-tidy when it
# is missing (with apt-get, through sudo when not root).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
if ! command -v run-clang-tidy-14 >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        clang-tidy-14
fi
cd "$top"
# Only the sources of the repository itself, not what moc and rcc wrote into the build folder.
if ! run-clang-tidy-14 -quiet -p "$build" -j "$(nproc)" "^$top/(engine|db|ui|app)/.*\.cpp\$" \
    >"$build/tidy.log" 2>&1; then
    grep -E -A6 'warning:|error:' "$build/tidy.log" >&2 || cat "$build/tidy.log" >&2
    echo "clang-tidy: findings above (all of them in $build/tidy.log)." >&2
    exit 1
fi
echo "clang-tidy: no findings in engine/, db/, ui/ and app/."
