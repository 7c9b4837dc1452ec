#!/usr/bin/env bash
# Configures and builds one configuration:
#   scripts/build.sh <build dir> [sanitizer: address|thread|""] [targets...]
# With no targets it builds everything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"
sanitize="${2:-}"
targets=("${@:3}")
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
