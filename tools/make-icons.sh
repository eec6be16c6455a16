#!/usr/bin/env bash
# Renders the program's PNG icons from data/icons/countrysum.svg, the one drawing of the icon:
# the hicolor icons (48, 64 and 128 px) into data/icons/, and the window icon (32 px) that is
# compiled into the program into app/countrysum.png. Run it after changing the drawing and
# commit the PNGs with it. Needs rsvg-convert (package librsvg2-bin).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
svg="$top/data/icons/countrysum.svg"
render() {
    rsvg-convert --width "$1" --height "$1" --format png --output "$2" "$svg"
}
for size in 48 64 128; do
    render "$size" "$top/data/icons/countrysum-$size.png"
done
render 32 "$top/app/countrysum.png"
