#!/usr/bin/env bash
# Runs every benchmark program of bench/ and prints their figures and ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

# What the benchmarks alone need, installed when missing: urxvt, the native terminal that the page
# terminal is raced against.
BENCH_PACKAGES=(rxvt-unicode)
. scripts/apt_missing.sh
install_missing_debs "${BENCH_PACKAGES[@]}"
shopt -s nullglob
# Every benchmark runs even when one fails; the run fails at the end, naming those that did.
failed=()
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    bench_host*) run=(xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$b") ;;
    *) run=("$b") ;;
  esac
  "${run[@]}" || failed+=("$(basename "$b")")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
