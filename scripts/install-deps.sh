#!/usr/bin/env bash
# Installs the Debian packages the launcher needs to build and test, only when
# something is missing. Run as root (or with sudo available).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git clang-format ccache
  nlohmann-json3-dev libfmt-dev libgcrypt20-dev libcurl4-openssl-dev libcpp-httplib-dev
  libssl-dev zlib1g-dev libbrotli-dev libsecret-1-dev libx11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openssl ca-certificates xdg-utils curl
  # The launcher's own window on Linux: GTK 3 and WebKitGTK.
  libwebkit2gtk-4.1-dev
  # A virtual X display for the window tests, a way to find and move windows
  # on it, and screenshots of it (import).
  xvfb xdotool imagemagick
  # The Windows build (cross-compiled, tests under wine).
  g++-mingw-w64-x86-64 libgcrypt-mingw-w64-dev wine wine64 xz-utils patch
  # The fuzz targets (libFuzzer comes with clang's runtime libraries).
  clang-14 libclang-rt-14-dev
  # The interface's build (esbuild, vitest) and its end-to-end run in Chromium.
  chromium
  # The profile store against a real keyring daemon on a private session bus.
  gnome-keyring dbus libglib2.0-bin
)
# Node.js and npm: Debian's, unless a Node.js that brings its own npm is
# already installed (such a package conflicts with Debian's npm).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The single-header httplib for the Windows build (cached under build/deps).
scripts/fetch-httplib-header.sh >/dev/null
