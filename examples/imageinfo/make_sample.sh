#!/usr/bin/env bash
# Regenerates examples/imageinfo/sample.jpg, the picture orv-imageinfo shows with no path: a
# photo-like 800x600 landscape (a sky over fractal hills) stored turned a quarter left, 600x800,
# with EXIF orientation 6 to show it upright again, and tagged with a wide-gamut ICC profile of our
# own.
# Tools (Debian): apt-get install -y imagemagick libimage-exiftool-perl gcc liblcms2-dev
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gcc -O1 -o "$work/make_sample_profile" "$here/make_sample_profile.c" $(pkg-config --cflags --libs lcms2)
"$work/make_sample_profile" "$work/sample.icc"

convert -size 800x260 gradient:'#3d6fb8-#cfe0f0' "$work/sky.png"
convert -size 800x340 -seed 12 plasma:'#4f7a2c-#8a6a3a' -blur 0x1.2 -modulate 100,140 "$work/land.png"
convert "$work/sky.png" "$work/land.png" -append -seed 3 -attenuate 0.6 +noise Gaussian \
    -rotate -90 -strip -quality 88 -sampling-factor 2x2 "$work/sample.jpg"
exiftool -q -overwrite_original -Orientation#=6 -ColorSpace#=65535 "-ICC_Profile<=$work/sample.icc" "$work/sample.jpg"
cp "$work/sample.jpg" "$here/sample.jpg"
