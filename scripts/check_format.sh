#!/usr/bin/env bash
# Checks the C and C++ files changed since .clang-format came in against it, so the tree is
# formatted file by file as it is worked on rather than in one commit that collides with everyone.
# --fix formats them in place instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
base=9a0c0e810f9186efdedaf2d241f011794f2e1321  # the commit that added .clang-format

fix=0
[[ "${1:-}" == "--fix" ]] && fix=1

if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  echo "check_format: $root is not a git checkout; skipped"
  exit 0
fi
if ! git -C "$root" cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "check_format: base commit $base is not in this clone (shallow?); skipped"
  exit 0
fi
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed" >&2; exit 1; }

files=()
while IFS= read -r -d '' file; do
  [[ -f "$root/$file" ]] && files+=("$root/$file")
done < <({
  git -C "$root" diff -z --name-only --diff-filter=d "$base" --
  git -C "$root" ls-files -z --others --exclude-standard
} | sort -zu | grep -zE '\.(c|cc|cpp|h|hpp)$' || true)

if ((${#files[@]} == 0)); then
  echo "check_format: no C or C++ file changed since $base"
  exit 0
fi
if ((fix)); then
  clang-format -i --style=file "${files[@]}"
  echo "check_format: formatted ${#files[@]} files"
else
  clang-format --dry-run -Werror --style=file "${files[@]}"
  echo "check_format: ${#files[@]} changed files are formatted"
fi
