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
  # One run over every file: clang-format names each place that differs from the layout.
  if report=$("$format" --dry-run --Werror "${files[@]}" 2>&1); then exit 0; fi
  differ=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
  # Anything else it said (a file it could not read, a bad .clang-format) is shown as it said it.
  [ -n "$differ" ] || { printf '%s\n' "$report" >&2; exit 1; }
  while IFS= read -r f; do echo "format: $f differs from .clang-format (make format)"; done <<<"$differ"
  exit 1
fi
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$format" -i
