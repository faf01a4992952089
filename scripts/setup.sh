#!/usr/bin/env bash
# Installs what building and running Brivan desktop needs on Debian 12, as root or with sudo:
#   scripts/setup.sh           the compiler, the libraries, and what the Debian package needs
#   scripts/setup.sh --tests   also the test tooling (scripts/test.sh runs it so)
# Installs only what is missing; safe to run again.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libayatana-appindicator3-1 libunity9
  libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev
  nlohmann-json3-dev libasio-dev libicu-dev libpcre2-dev ca-certificates
  # The Debian package: dpkg-shlibdeps (which needs `file`) and Debian's tools.
  dpkg-dev file
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev
  xvfb xauth dbus dbus-x11 x11-utils xdotool iproute2 libx11-dev jwm
  minisign openssl desktop-file-utils curl brotli lintian
)
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "scripts/setup.sh: needs root or sudo; as root run: apt-get install ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
