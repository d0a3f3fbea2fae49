#!/usr/bin/env bash
# Starts the built IDE.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exec "$build/varnolt-ide"
