#!/usr/bin/env bash
# Fails when clang-format would change a C++ source or header of the repository. The version is
# pinned (clang-format 14, Debian 12's), for another version formats some lines differently;
# it is installed first when missing (with apt-get, through sudo when not root).
# With --fix, formats the files in place instead.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tools/clang-format-version.sh"
cd "$top"
if [ "${1:-}" = --fix ]; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 "$clang_format" -i
    echo "Formatting: every C++ file written as $clang_format writes it."
else
    git ls-files -z '*.cpp' '*.h' | xargs -0 "$clang_format" --dry-run --Werror
    echo "Formatting: every C++ file as $clang_format writes it."
fi
