#!/usr/bin/env bash
# Fails when an include breaks the layering that docs/architecture.md draws: engine/ -> db/ ->
# ui/ -> app/, each layer using only the ones before it; libpq only inside the PostgreSQL
# driver module (engine/postgres/), and MariaDB's client library only inside the MariaDB one
# (engine/mariadb/), which nothing outside them includes; and SQLite's own
# interface only in the engine; inside the grid, its parts include nothing of the grid.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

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
refuse '#include "(engine/)?postgres/' engine/ db/ ui/ app/ ':!engine/postgres/' \
    'a part outside the PostgreSQL driver module includes one of its headers'
refuse '#include <libpq' engine/ db/ ui/ app/ ':!engine/postgres/' \
    'libpq is used outside the PostgreSQL driver module'
refuse '#include <(mysql|mariadb|errmsg|mysqld_error)' engine/ db/ ui/ app/ ':!engine/mariadb/' \
    'the MariaDB client library is used outside the MariaDB driver module'
refuse '#include "(engine/)?mariadb/' engine/ db/ ui/ app/ ':!engine/mariadb/' \
    'a part outside the MariaDB driver module includes one of its headers'
refuse '#include <sqlite3' db/ ui/ app/ 'SQLite is used outside the engine'
refuse '#include "(ui/grid/)?dbgrid.h"' ui/grid/ ':!ui/grid/dbgrid*' \
    'a part of the grid includes the grid itself'

if [ "$failed" -ne 0 ]; then
    echo "See docs/architecture.md: the layers and who may include whom." >&2
    exit 1
fi
echo "Layering: every include points down."
