#!/usr/bin/env bash
# Side-by-side benchmark of the main job: a 24-megapixel JPEG (6000x4000, EXIF orientation 6) in,
# the upright image out as PNG, and the same with a JPEG out; orv-imageinfo against libvips'
# `vips autorot` and ImageMagick's `convert -auto-orient`, in one run on the same machine.
# Wall time and peak resident memory come from /usr/bin/time -v; each command runs RUNS times
# (default 3) and the median is kept. orv-imageinfo runs with --no-thumbnail --no-json, as the
# other two write only the image; one more row shows it with the JSON facts and the thumbnail.
#   bash bench/compare/run.sh [BUILD_DIR]     (default build-bench, a Release build; JOBS=N builds
#                                             with N jobs, RUNS=N times each command N times)
# vips, ImageMagick, exiftool and time are installed from Debian when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-bench}"
runs="${RUNS:-3}"

# The compared tools are for this benchmark only, so they are named here, not in packages.txt.
"$root/scripts/setup.sh" libvips-tools imagemagick libimage-exiftool-perl time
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

# Runs one command RUNS times; prints "seconds kilobytes bytes-written" of the median run.
measure() {
  local out="$1"
  shift
  local results=()
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
      echo "failed: $*" >&2
      cat "$work/stderr.txt" >&2
      exit 1
    }
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    results+=("$wall $rss $(stat -c %s "$out")")
  done
  printf '%s\n' "${results[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

declare -A wall rss size
row() {  # key output command...
  local key="$1" out="$2"
  shift 2
  read -r wall[$key] rss[$key] size[$key] < <(measure "$out" "$@")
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
row "full.png" "$work/full/photo24mp.png" "$ours" "$input" -o "$work/full"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "24-MP JPEG (6000x4000, orientation 6) in, upright 4000x6000 image out (PNG: each program's default"
echo "compression; JPEG: quality 90, 4:2:0); median of $runs runs on $(nproc) hardware threads"
printf '%-34s %9s %12s %10s %14s %13s\n' "job / program" "wall s" "peak RSS MB" "out MB" "time ours/it" "RSS ours/it"
for format in png jpg; do
  for tool in ours vips magick; do
    key="$tool.$format"
    case $tool in
      ours) name="orv-imageinfo" ;;
      vips) name="vips autorot" ;;
      magick) name="convert -auto-orient" ;;
    esac
    t="-" m="-"
    if [ "$tool" != ours ]; then
      t=$(ratio "${wall[ours.$format]}" "${wall[$key]}")
      m=$(ratio "${rss[ours.$format]}" "${rss[$key]}")
    fi
    printf '%-34s %9.2f %12.0f %10.1f %14s %13s\n' "${format^^} out: $name" "${wall[$key]}" "$(ratio "${rss[$key]}" 1024)" \
      "$(ratio "${size[$key]}" 1000000)" "$t" "$m"
  done
done
printf '%-34s %9.2f %12.0f %10.1f %14s %13s\n' "PNG out: orv-imageinfo, JSON+thumb" "${wall[full.png]}" "$(ratio "${rss[full.png]}" 1024)" \
  "$(ratio "${size[full.png]}" 1000000)" "-" "-"
