#!/usr/bin/env bash
# Draws the program's hicolor icons (48, 64 and 128 px) into data/icons/ with ImageMagick, from
# the same shapes as data/icons/countrysum.svg, drawn at four times the size and scaled down.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../data/icons"
for size in 48 64 128; do
    convert -size 512x512 xc:none \
        -fill white -stroke '#000080' -strokewidth 16 -draw 'rectangle 32,64 480,448' \
        -stroke none -fill '#000080' -draw 'rectangle 32,64 480,152' \
        -stroke '#808080' -strokewidth 16 -draw 'line 40,248 472,248' \
        -draw 'line 40,344 472,344' -draw 'line 184,152 184,440' \
        -stroke none -fill '#800000' \
        -draw 'polygon 232,184 432,184 432,232 304,232 376,296 304,360 432,360 432,408 232,408 232,368 304,296 232,224' \
        -resize "${size}x${size}" -depth 8 -strip "countrysum-$size.png"
done
