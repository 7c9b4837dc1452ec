#!/usr/bin/env bash
# The main job: set up, build, and run the example application orv-imageinfo against the component.
#   bash scripts/run.sh [IMAGE] [orv-imageinfo options]
# With no IMAGE it shows the sample picture examples/imageinfo/sample.jpg. The facts go to stdout
# as JSON, everything else (set-up, build, progress) to stderr; the upright image and its
# thumbnail go to build/imageinfo-output/ (or -o DIR). ORV_BUILD_DIR picks another build folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORV_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" >&2
# Only the program and the component it loads, not the tests and benchmarks.
"$root/scripts/build.sh" "$build" "" orv-imageinfo OrvinellComponent >&2
out="$build/imageinfo-output"
"$build/examples/imageinfo/orv-imageinfo" -o "$out" "$@"
echo "Outputs (the upright image and its thumbnail) are in $out unless -o said otherwise." >&2
