#!/usr/bin/env bash
# Fails when an include breaks the layering that docs/architecture.md draws: engine/ -> db/ ->
# ui/ -> app/, each layer using only the ones before it; each driver's headers, and the client
# library its folder's driver.txt names (its "headers"), only inside its folder (engine/<folder>/);
# inside the grid, its parts include nothing of the grid.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/drivers.sh

failed=0
# refuse PATTERN WHERE WHY: lists every include in WHERE matching PATTERN, and fails if any.
refuse() {
    local found
    found=$(git grep --untracked -n -E "$1" -- "${@:2:$#-2}" ':!*.md' || true)
    if [ -n "$found" ]; then
        echo "Layering: ${*: -1}:" >&2
        echo "$found" >&2
        failed=1
    fi
}

refuse '#include "(db|ui|app)/' engine/ 'the engine includes a header of a layer above it'
refuse '#include "(ui|app)/' db/ 'the data layer includes a header of a layer above it'
refuse '#include "app/' ui/ 'the user interface includes a header of the program'
while IFS=$'\t' read -r name folder headers; do
    refuse "#include \"(engine/)?${folder#engine/}/" engine/ db/ ui/ app/ ":!$folder/" \
        "a part outside the $name driver's folder includes one of its headers"
    if [ -n "$headers" ]; then
        refuse "#include <($headers)" engine/ db/ ui/ app/ ":!$folder/" \
            "the $name driver's client library is used outside its folder, $folder/"
    fi
done < <(drivers name folder headers)
refuse '#include "(ui/grid/)?dbgrid.h"' ui/grid/ ':!ui/grid/dbgrid*' \
    'a part of the grid includes the grid itself'

if [ "$failed" -ne 0 ]; then
    echo "See docs/architecture.md: the layers and who may include whom." >&2
    exit 1
fi
echo "Layering: every include points down."
