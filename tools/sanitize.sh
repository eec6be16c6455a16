#!/usr/bin/env bash
# Builds Country Sum with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and
# runs the whole test suite there, on SQLite and on a throwaway PostgreSQL server, so that a
# memory error, a leak or undefined behaviour fails the run. Installs what is missing first,
# as test.sh does. Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing "${build_packages[@]}" "${test_packages[@]}"

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCOUNTRYSUM_BUILD_BENCH=OFF -DCOUNTRYSUM_ASSERTIONS=ON \
    -DCOUNTRYSUM_WERROR="${COUNTRYSUM_WERROR:-OFF}" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$top/build-asan" -j"$(nproc)"

# Every report fails its test: leaks and undefined behaviour end the process with an error.
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

start_test_server

cd "$top/build-asan"
ctest --output-on-failure -j"$(nproc)" "$@"
