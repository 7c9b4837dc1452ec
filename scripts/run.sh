#!/usr/bin/env bash
# The main job: set up, build, and run the example application orv-imageinfo against the component.
#   bash scripts/run.sh [IMAGE] [orv-imageinfo options]
# With no IMAGE it shows the sample picture examples/imageinfo/sample.jpg. The facts go to stdout
# as JSON; the upright image and its thumbnail go to build/imageinfo-output/ (or -o DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
out="$root/build/imageinfo-output"
"$root/build/examples/imageinfo/orv-imageinfo" -o "$out" "$@"
echo "Outputs (the upright image and its thumbnail) are in $out unless -o said otherwise." >&2
