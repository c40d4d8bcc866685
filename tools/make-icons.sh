#!/usr/bin/env bash
# Draws the desktop icons in packaging/linux/icons from Resources/kestrix_icon.png, at every size
# the hicolor theme looks for. Run it after the artwork changes; it needs ImageMagick, which the
# application's own build then does not.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p packaging/linux/icons

source_icon=Resources/kestrix_icon.png
convert=$(command -v magick || command -v convert-im6.q16 || command -v convert)

# The artwork is not quite square; pad it onto a transparent square before scaling.
for size in 16 24 32 48 64 128 256 512; do
    "$convert" "$source_icon" -background none -gravity center -resize "${size}x${size}" -extent "${size}x${size}" \
        -strip "PNG32:packaging/linux/icons/kestrix-$size.png"
done
