#!/usr/bin/env bash
# Builds and runs bench/render/vips_compare: our blur, shrink, sharpen, morphology (also through the
# component's realizers) and blend beside libvips on one image.
# libvips is for this comparison only, so it is installed here rather than by scripts/setup.sh.
# Usage: bench/render/run_vips_compare.sh [build dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="${1:-${TMPDIR:-/tmp}/orv-vips-compare}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! pkg-config --exists vips; then
  $sudo apt-get install -y libvips-dev || { $sudo apt-get update && $sudo apt-get install -y libvips-dev; }
fi
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(nproc)" --target vips_compare
"$dir/bench/render/vips_compare"
