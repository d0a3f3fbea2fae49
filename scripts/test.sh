#!/usr/bin/env bash
# Runs every suite through CTest: unit tests, page tests and the end-to-end tests against the
# real program, under a virtual X server and a private session bus. The session bus's own
# activation notes are left out, so that CTest's summary closes the output. Arguments after the
# build folder go to CTest: `scripts/test.sh build -L unit`, `scripts/test.sh build -LE real`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift $(($# > 0 ? 1 : 0))
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" 2>&1 |
  grep --line-buffered -v -E '^(dbus-daemon\[[0-9]+\]: |SpiRegistry daemon is running|CRITICAL: \[dbus_cb_name_lost)'
