#!/usr/bin/env bash
# Side-by-side benchmark of the main job: a 24-megapixel JPEG (6000x4000, EXIF orientation 6) in,
# the upright image out as PNG, and the same with a JPEG out, and a 96-megapixel one to JPEG;
# orv-imageinfo against libvips' `vips autorot` and ImageMagick's `convert -auto-orient`, in one
# run on the same machine. Wall time and peak resident memory come from /usr/bin/time -v; the
# commands take turns for RUNS rounds (default 3) and each one's median is kept. orv-imageinfo
# runs with --no-thumbnail --no-json, as the other two write only the image; more rows show it
# with the JSON facts and the thumbnail, on one core, and converting an Adobe RGB file to sRGB.
#   bash bench/compare/run.sh [BUILD_DIR]     (default build-bench, a Release build; JOBS=N builds
#                                             with N jobs, RUNS=N times each command N times,
#                                             BEFORE=PROGRAM adds rows for another orv-imageinfo)
# vips, ImageMagick, exiftool, time and Ghostscript's sRGB profile are installed from Debian when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-bench}"
runs="${RUNS:-3}"

# The compared tools are for this benchmark only, so they are named here, not in packages.txt.
"$root/scripts/setup.sh" libvips-tools imagemagick libimage-exiftool-perl time libgs-common
# Debian's own ImageMagick 6 binary, whatever else is called convert on the PATH.
magick=/usr/bin/convert-im6.q16

mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
  cmake --build "$build" --target orv-imageinfo -j "${JOBS:-$(nproc)}"; } >"$build/bench-build.log" 2>&1; then
  tail -40 "$build/bench-build.log" >&2
  exit 1
fi
ours="$build/examples/imageinfo/orv-imageinfo"

work="$build/bench-compare"
mkdir -p "$work"
input="$work/photo24mp.jpg"
if [ ! -f "$input" ]; then
  echo "Making $input (6000x4000 fractal plasma, quality 90, orientation 6)" >&2
  "$magick" -size 6000x4000 -seed 7 plasma:fractal -quality 90 "$input"
  exiftool -q -overwrite_original -Orientation#=6 "$input"
fi

# 96 MP (12000x8000): the same picture at twice the size, for how memory grows with the image.
# Debian's ImageMagick policy refuses images this large (cache resources exhausted), so it has no
# 96-MP rows.
input96="$work/photo96mp.jpg"
if [ ! -f "$input96" ]; then
  echo "Making $input96 (the 24-MP picture doubled, quality 90, orientation 6)" >&2
  vips resize "$input" "$input96[Q=90]" 2
  exiftool -q -overwrite_original -Orientation#=6 "$input96"
fi

# The same picture with 4:2:0 chroma, as cameras and phones mostly write it (ImageMagick keeps
# full chroma at quality 90 and above, so the pictures above are 4:4:4).
input420="$work/photo24mp-420.jpg"
if [ ! -f "$input420" ]; then
  "$magick" "$input" -sampling-factor 2x2 -quality 90 "$input420"
  exiftool -q -overwrite_original -Orientation#=6 "$input420"
fi

# An Adobe RGB copy of the 24-MP picture: its pixels taken as Adobe RGB (1998) values, the profile
# (those primaries and gamma 563/256, made with lcms2 by the example's own tool) embedded, for the
# colour-managed job: orv-imageinfo converts to sRGB on its own, vips takes `icc_transform` first.
adobe="$work/adobe24mp.jpg"
if [ ! -f "$adobe" ]; then
  gcc -O1 -o "$work/make_profile" "$root/examples/imageinfo/make_sample_profile.c" $(pkg-config --cflags --libs lcms2)
  "$work/make_profile" "$work/adobergb.icc"
  cp "$input" "$adobe"
  exiftool -q -overwrite_original -ColorSpace#=65535 "-ICC_Profile<=$work/adobergb.icc" "$adobe"
fi
# ImageMagick converts through an sRGB profile file; Debian's Ghostscript data has one.
srgb=/usr/share/color/icc/ghostscript/srgb.icc

# Every row is a command; the rows take turns, run after run (RUNS rounds), so that the load of
# the machine, which other work changes, falls alike on each. For each row the median run's wall
# time, peak RSS and output size are kept, with the one-minute load average before that run.
keys=()
declare -A command output
row() {  # key output command...
  local key="$1"
  keys+=("$key")
  output[$key]="$2"
  shift 2
  command[$key]="$(printf '%q ' "$@")"
}
for format in png jpg; do
  flag=()
  [ "$format" = jpg ] && flag=(--jpeg)
  row "ours.$format" "$work/ours/photo24mp.$format" "$ours" "$input" -o "$work/ours" --no-thumbnail --no-json "${flag[@]}"
  if [ "$format" = jpg ]; then
    # Quality 90 and 4:2:0 chroma for all three, the WIC encoder's default subsampling.
    row vips.jpg "$work/vips.jpg" vips autorot "$input" "$work/vips.jpg[Q=90,subsample-mode=on]"
    row magick.jpg "$work/magick.jpg" "$magick" "$input" -auto-orient -quality 90 -sampling-factor 2x2 "$work/magick.jpg"
  else
    row vips.png "$work/vips.png" vips autorot "$input" "$work/vips.png"
    row magick.png "$work/magick.png" "$magick" "$input" -auto-orient "$work/magick.png"
  fi
done
row ours.jpg96 "$work/ours/photo96mp.jpg" "$ours" "$input96" -o "$work/ours" --no-thumbnail --no-json --jpeg
row vips.jpg96 "$work/vips96.jpg" vips autorot "$input96" "$work/vips96.jpg[Q=90,subsample-mode=on]"
# vips holds a decoded image above its disc threshold (100 MB) in a temporary file, whose pages
# are not in its resident set; this row holds it in memory, as orv-imageinfo does.
row vips.jpg96mem "$work/vips96mem.jpg" vips --vips-disc-threshold=2g autorot "$input96" "$work/vips96mem.jpg[Q=90,subsample-mode=on]"
row ours.jpg420 "$work/ours/photo24mp-420.jpg" "$ours" "$input420" -o "$work/ours" --no-thumbnail --no-json --jpeg
row vips.jpg420 "$work/vips420.jpg" vips autorot "$input420" "$work/vips420.jpg[Q=90,subsample-mode=on]"
# One core: every thread of each program on CPU 0 (oneTBB and vips both size their pools from the
# affinity mask).
row ours.jpg1 "$work/ours1/photo24mp.jpg" taskset -c 0 "$ours" "$input" -o "$work/ours1" --no-thumbnail --no-json --jpeg
row vips.jpg1 "$work/vips1.jpg" taskset -c 0 vips autorot "$input" "$work/vips1.jpg[Q=90,subsample-mode=on]"
row ours.jpg96c1 "$work/ours1/photo96mp.jpg" taskset -c 0 "$ours" "$input96" -o "$work/ours1" --no-thumbnail --no-json --jpeg
row vips.jpg96c1 "$work/vips96c1.jpg" taskset -c 0 vips autorot "$input96" "$work/vips96c1.jpg[Q=90,subsample-mode=on]"
# Adobe RGB to sRGB: vips' two steps run one after the other (time adds up, the peak is the larger).
row ours.adobe "$work/ours/adobe24mp.jpg" "$ours" "$adobe" -o "$work/ours" --no-thumbnail --no-json --jpeg
row vips.adobe "$work/vips-adobe.jpg" bash -c 'vips icc_transform --embedded "$1" "$2/adobe.v" srgb && vips autorot "$2/adobe.v" "$2/vips-adobe.jpg[Q=90,subsample-mode=on]"' _ "$adobe" "$work"
[ -f "$srgb" ] && row magick.adobe "$work/magick-adobe.jpg" "$magick" "$adobe" -profile "$srgb" -auto-orient -quality 90 -sampling-factor 2x2 "$work/magick-adobe.jpg"
# The default run (JSON facts and a thumbnail), against vips' autorot followed by `vips thumbnail`.
row "full.png" "$work/full/photo24mp.png" "$ours" "$input" -o "$work/full"
row "full.jpg" "$work/full/photo24mp.jpg" "$ours" "$input" -o "$work/full" --jpeg
row vips.full.jpg "$work/vips-full.jpg" bash -c 'vips autorot "$1" "$2/vips-full.jpg[Q=90,subsample-mode=on]" && vips thumbnail "$1" "$2/vips-thumb.png" 256' _ "$input" "$work"
# BEFORE=PROGRAM: another build of orv-imageinfo (an earlier commit, say) takes its turns too.
before="${BEFORE:-}"
if [ -n "$before" ]; then
  row before.png "$work/before/photo24mp.png" "$before" "$input" -o "$work/before" --no-thumbnail --no-json
  row before.jpg "$work/before/photo24mp.jpg" "$before" "$input" -o "$work/before" --no-thumbnail --no-json --jpeg
  row before.jpg96 "$work/before/photo96mp.jpg" "$before" "$input96" -o "$work/before" --no-thumbnail --no-json --jpeg
  row before.full "$work/before-full/photo24mp.png" "$before" "$input" -o "$work/before-full"
fi

declare -A results
for ((i = 0; i < runs; i++)); do
  for key in "${keys[@]}"; do
    rm -f "${output[$key]}"
    load=$(cut -d' ' -f1 /proc/loadavg)
    eval "/usr/bin/time -v -o $(printf '%q' "$work/time.txt") ${command[$key]}" >/dev/null 2>"$work/stderr.txt" || {
      echo "failed: ${command[$key]}" >&2
      cat "$work/stderr.txt" >&2
      exit 1
    }
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    results[$key]+="$wall $rss $(stat -c %s "${output[$key]}") $load"$'\n'
  done
done
declare -A wall rss size load
for key in "${keys[@]}"; do
  read -r wall[$key] rss[$key] size[$key] load[$key] < <(printf '%s' "${results[$key]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() {  # label key [ours-key to compare]
  local t="-" m="-"
  if [ -n "${3:-}" ]; then
    t=$(ratio "${wall[$3]}" "${wall[$2]}")
    m=$(ratio "${rss[$3]}" "${rss[$2]}")
  fi
  printf '%-34s %9.2f %12.0f %10.1f %14s %13s %6s\n' "$1" "${wall[$2]}" "$(ratio "${rss[$2]}" 1024)" \
    "$(ratio "${size[$2]}" 1000000)" "$t" "$m" "${load[$2]}"
}
echo
echo "24-MP JPEG (6000x4000, orientation 6, full chroma) in, upright 4000x6000 image out (PNG: each program's default"
echo "compression; JPEG: quality 90, 4:2:0), and the 96-MP one to JPEG; median of $runs rounds taken in"
echo "turns on $(nproc) hardware threads; load: the one-minute load average before the median run"
printf '%-34s %9s %12s %10s %14s %13s %6s\n' "job / program" "wall s" "peak RSS MB" "out MB" "time ours/it" "RSS ours/it" "load"
for format in png jpg; do
  line "${format^^} out: orv-imageinfo" "ours.$format"
  line "${format^^} out: vips autorot" "vips.$format" "ours.$format"
  line "${format^^} out: convert -auto-orient" "magick.$format" "ours.$format"
done
line "96 MP JPEG out: orv-imageinfo" ours.jpg96
line "96 MP JPEG out: vips autorot" vips.jpg96 ours.jpg96
line "96 MP: vips, image in memory" vips.jpg96mem ours.jpg96
line "4:2:0 in, JPEG out: orv-imageinfo" ours.jpg420
line "4:2:0 in, JPEG out: vips autorot" vips.jpg420 ours.jpg420
line "1 core, JPEG out: orv-imageinfo" ours.jpg1
line "1 core, JPEG out: vips autorot" vips.jpg1 ours.jpg1
line "1 core, 96 MP: orv-imageinfo" ours.jpg96c1
line "1 core, 96 MP: vips autorot" vips.jpg96c1 ours.jpg96c1
line "Adobe RGB to sRGB: orv-imageinfo" ours.adobe
line "Adobe RGB: vips icc_transform+rot" vips.adobe ours.adobe
[ -n "${command[magick.adobe]:-}" ] && line "Adobe RGB: convert -profile" magick.adobe ours.adobe
line "PNG out: orv-imageinfo, JSON+thumb" full.png
line "JPEG out: orv-imageinfo, JSON+thumb" full.jpg
line "JPEG out: vips autorot + thumbnail" vips.full.jpg full.jpg
line "JPEG bare; ratio default/bare" ours.jpg full.jpg
if [ -n "$before" ]; then
  line "before: PNG out" before.png ours.png
  line "before: JPEG out" before.jpg ours.jpg
  line "before: 96 MP JPEG out" before.jpg96 ours.jpg96
  line "before: PNG out, JSON+thumb" before.full full.png
fi
