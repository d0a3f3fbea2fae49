#!/usr/bin/env bash
# Runs every suite through CTest: unit tests, page tests and the end-to-end tests against the
# real program, under a virtual X server and a private session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
