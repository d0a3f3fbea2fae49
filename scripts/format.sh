#!/usr/bin/env bash
# Formats the tree's C and C++ sources by .clang-format, or with --check lists those that differ
# and fails. Recorded fixtures are data, not code, and are left as recorded.
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-16}
command -v "$format" >/dev/null || { echo "format: $format is not installed (make deps)" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.c' '*.h' ':!tests/fixtures/**')
if [ "${1:-}" = --check ]; then
  differ=0
  for f in "${files[@]}"; do
    "$format" "$f" | cmp -s - "$f" || { echo "format: $f differs from .clang-format (make format)"; differ=1; }
  done
  exit $differ
fi
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$format" -i
