#!/usr/bin/env bash
# Fails when a test of the build folder given (build/ by default) has none of the labels that
# tests/CMakeLists.txt names (unit, server, e2e), so that `ctest -L unit` never misses one.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
unlabelled=$(ctest --test-dir "$build" -N -LE '^(unit|server|e2e)$' | grep -E '^ *Test +#' || true)
if [ -n "$unlabelled" ]; then
    echo "Tests without a label (see tests/CMakeLists.txt):" >&2
    echo "$unlabelled" >&2
    exit 1
fi
echo "Labels: every test is unit, server or e2e."
