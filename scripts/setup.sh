#!/usr/bin/env bash
# Installs what building and testing Brivan desktop needs on Debian 12. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libayatana-appindicator3-1 libunity9
  libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev brotli
  nlohmann-json3-dev libasio-dev libicu-dev libpcre2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev
  xvfb xauth dbus dbus-x11 x11-utils xdotool iproute2 libx11-dev jwm
  minisign openssl desktop-file-utils ca-certificates curl
  dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
