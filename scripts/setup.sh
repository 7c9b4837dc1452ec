#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any named as arguments (the
# benchmarks' own tools); quick when all are present.
set -euo pipefail
# Everything it prints goes to stderr, so that callers keep stdout for what they print.
exec >&2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <({ grep -v '^\s*#' "$here/packages.txt"; printf '%s\n' "$@"; } | sed 's/\s*#.*//' | awk 'NF' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
