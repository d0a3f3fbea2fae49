#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the program's own translation units, those of src/ and
# tools/ (the headers of src/ are checked through them), several at once, and fails on any
# finding. Each file's flags come from the build folder's compile_commands.json, which
# configuring writes (`make configure`). Usage: scripts/tidy.sh [build-folder [file...]]
#
# A unit that passed is stamped (build/tidy-stamps/, scripts/tidy_units.mjs); a run checks only
# the units changed since their stamp: the unit, a header of this tree it includes, its compile
# command, .clang-tidy or clang-tidy itself. TIDY_ALL=1, or CI, checks every unit; files named on
# the command line are always checked.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift $(($# > 0 ? 1 : 0))
tidy=${CLANG_TIDY:-clang-tidy-16}
jobs=${TIDY_JOBS:-$(nproc)}
db=$build/compile_commands.json
command -v "$tidy" >/dev/null || { echo "tidy: $tidy is not installed (make deps)" >&2; exit 1; }
[ -f "$db" ] || { echo "tidy: $db is missing (make configure)" >&2; exit 1; }

root=$PWD
# What a stamp was made under, besides the files: the checks and the checker.
setup_key=$( (cat .clang-tidy; "$tidy" --version) | md5sum | cut -d' ' -f1)
if [ $# -gt 0 ]; then
  mapfile -t files < <(realpath "$@")
else
  all=0
  [ -z "${TIDY_ALL:-}" ] && [ -z "${CI:-}" ] || all=1
  total=$(mktemp)
  mapfile -t files < <(node scripts/tidy_units.mjs select "$build" "$root" "$setup_key" "$all" 2>"$total")
  total=$(cat "$total" && rm -f "$total")
  if [ ${#files[@]} -eq 0 ]; then
    echo "clang-tidy: all $total files unchanged since their last clean run"
    exit 0
  fi
  # The largest first, so that no long file starts last.
  mapfile -t files < <(ls -S "${files[@]}")
  echo "clang-tidy: checking ${#files[@]} of $total files (the others unchanged since their last clean run)"
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
start=$SECONDS
# Niced: under CTest the other suites run alongside, and their timings come first.
printf '%s\n' "${files[@]}" | xargs -d '\n' -P "$jobs" -I{} sh -c \
  'nice -n 19 "$0" -p "$1" --quiet "$2" >"$3/$(printf %s "$2" | tr / _).log" 2>&1 || : >"$3/$(printf %s "$2" | tr / _).failed"' \
  "$tidy" "$build" {} "$logs"

# Each unit that passed is stamped, so that the next run skips it until it changes.
passed=()
for file in "${files[@]}"; do
  [ -f "$logs/${file//\//_}.failed" ] || passed+=("$file")
done
node scripts/tidy_units.mjs stamp "$build" "$setup_key" "${passed[@]}"

# A finding in a header is reported by every file that includes it: each is shown once.
failed=$(find "$logs" -name '*.failed' | wc -l)
if [ "$failed" -gt 0 ]; then
  awk '
    FNR == 1 { shown = 1 }
    /^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$/ { next }
    /^[^ ].*:[0-9]+:[0-9]+: (warning|error): / { shown = !seen[$0]++; if (shown) findings++ }
    shown { print }
    END { printf "clang-tidy: %d finding(s)\n", findings }' "$logs"/*.log
  echo "clang-tidy: $failed of ${#files[@]} files fail, in $((SECONDS - start)) s"
  exit 1
fi
echo "clang-tidy: ${#files[@]} files clean, in $((SECONDS - start)) s"
