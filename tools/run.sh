#!/usr/bin/env bash
# Installs what building and running need, builds the program alone (no tests, no
# benchmarks) into build-run/ and starts it, on the embedded default database or on the SQLite
# file given. It keeps a folder apart from the test build's (build/), whose options differ, so
# that switching between the two rebuilds nothing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing "${build_packages[@]}"
cmake -S "$top" -B "$top/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCOUNTRYSUM_ASSERTIONS=OFF >/dev/null
cmake --build "$top/build-run" -j"$(nproc)" --target countrysum
exec "$top/build-run/app/countrysum" "$@"
