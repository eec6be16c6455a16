#!/usr/bin/env bash
# Reads the driver folders' declarations: each engine/<folder>/driver.txt says in "key = value"
# lines what the build and the tools need of its driver (see docs/architecture.md, "Adding an
# engine"). Sourced by the tools; debian/rules runs it as
#   tools/drivers.sh KEY...   prints a line for each driver: its values of the keys given,
#                             separated by tabs (an empty field where it has none; "folder"
#                             gives its folder)

drivers_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# driver_field FILE KEY: the value of KEY in the declaration FILE, empty when it has none.
driver_field() {
    sed -n "s/^$2 *= *//p" "$1"
}

# drivers KEY...: a line for each driver, in the folders' order: its values of the keys given,
# separated by tabs; the key "folder" gives its folder (engine/<folder>).
drivers() {
    local file key line
    for file in "$drivers_top"/engine/*/driver.txt; do
        line=
        for key in "$@"; do
            if [ "$key" = folder ]; then
                line+="engine/$(basename "$(dirname "$file")")"$'\t'
            else
                line+="$(driver_field "$file" "$key")"$'\t'
            fi
        done
        echo "${line%$'\t'}"
    done
}

# driver_values KEY: the words of KEY's values of every driver, one a line (for lists of
# packages).
driver_values() {
    local file
    for file in "$drivers_top"/engine/*/driver.txt; do
        driver_field "$file" "$1" | tr -s ' ' '\n' | sed '/^$/d'
    done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    drivers "$@"
fi
