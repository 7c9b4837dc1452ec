#!/usr/bin/env bash
# The main job: set up, build, and run the example application against the component.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
"$root/build/examples/activate/activate" "$root/build/component/libOrvinellComponent.so"
