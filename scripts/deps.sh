#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the IDE. Idempotent:
# apt runs only when a package is missing, npm ci only when node_modules is stale.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev libre2-dev libnotify-dev
  libgdk-pixbuf-2.0-dev libicu-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev clang-tidy-16
  xvfb xauth webkit2gtk-driver dbus dbus-x11 dunst xclip xdotool
  fonts-noto-color-emoji fonts-symbola fonts-wqy-microhei
)

# Node.js may come from another packaging with npm inside; Debian's splits them.
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

stamp=node_modules/.package-lock.stamp
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch "$stamp"
fi
