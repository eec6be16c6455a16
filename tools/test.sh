#!/usr/bin/env bash
# Builds Country Sum and runs the whole test suite through CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$top/build"
ctest --output-on-failure -j"$(nproc)" "$@"
