#!/usr/bin/env bash
# Builds Country Sum and starts it on the embedded default database.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$top/build/app/countrysum"
