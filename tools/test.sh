#!/usr/bin/env bash
# Installs what building, the tests and the benchmarks need, builds everything into build/
# (the benchmarks too, so that they keep building) and runs the whole test suite through
# CTest, on SQLite and on a throwaway PostgreSQL server started here on loopback and stopped
# afterwards.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing "${build_packages[@]}" "${test_packages[@]}"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DCOUNTRYSUM_ASSERTIONS=ON -DCOUNTRYSUM_WERROR="${COUNTRYSUM_WERROR:-OFF}" \
    -DCOUNTRYSUM_BUILD_BENCH=ON >/dev/null
cmake --build "$top/build" -j"$(nproc)"

start_test_server

cd "$top/build"
ctest --output-on-failure -j"$(nproc)" "$@"
