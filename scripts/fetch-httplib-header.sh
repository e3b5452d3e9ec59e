#!/usr/bin/env bash
# Provides the single-header cpp-httplib for the Windows build.
#
# Debian's libcpp-httplib-dev ships a split header that needs its compiled
# Linux library, so the Windows build takes the complete header-only httplib.h
# from Debian's source package instead. The result is cached under
# build/deps/, so the download happens once.
#
# Usage: scripts/fetch-httplib-header.sh   (prints the folder holding httplib.h)
set -euo pipefail
cd "$(dirname "$0")/.."

version="0.11.4+ds"
cache="$PWD/build/deps/cpp-httplib"
out="$cache/include"
if [[ -s "$out/httplib.h" ]]; then
  echo "$out"
  exit 0
fi
mkdir -p "$cache" "$out"

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

orig="$cache/cpp-httplib_${version}.orig.tar.xz"
if [[ ! -s "$orig" ]]; then
  # apt-get source needs deb-src entries. They are made from the system's own
  # binary sources (same mirrors, suites and keys) in a file of their own, so
  # the system's sources stay as they are.
  if ! apt-get source --print-uris cpp-httplib >/dev/null 2>&1; then
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
      src_list=/etc/apt/sources.list.d/herald-deb-src.sources
      for f in /etc/apt/sources.list.d/*.sources; do
        [[ "$f" == "$src_list" ]] && continue
        sed 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$f"
        echo  # stanzas of different files must stay apart
      done | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    else
      src_list=/etc/apt/sources.list.d/herald-deb-src.list
      sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list |
        "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    fi
    echo "Enabled Debian source packages in $src_list" >&2
    "${sudo_cmd[@]}" apt-get update -qq >&2
  fi
  # Only the upstream tarball is needed; nothing is built or unpacked by apt.
  (cd "$cache" && apt-get source --download-only -qq "cpp-httplib=${version}-1+deb12u1" >&2 ||
    apt-get source --download-only -qq cpp-httplib >&2)
fi
if [[ ! -s "$orig" ]]; then
  echo "fetch-httplib-header: $orig was not downloaded" >&2
  exit 1
fi

# The upstream header plus Debian's own patches (security fixes), so the
# Windows build serves with the same code as the Linux library.
work="$cache/work"
rm -rf "$work"
mkdir -p "$work"
member=$(tar -tJf "$orig" | grep -E '^[^/]+/httplib\.h$' | head -n1)
if [[ -z "$member" ]]; then
  echo "fetch-httplib-header: no httplib.h in $orig" >&2
  exit 1
fi
tar -xJf "$orig" -C "$work" --strip-components=1
debian=$(ls "$cache"/cpp-httplib_*.debian.tar.xz 2>/dev/null | head -n1 || true)
if [[ -n "$debian" ]]; then
  tar -xJf "$debian" -C "$work" debian/patches
  if [[ -f "$work/debian/patches/series" ]]; then
    while read -r p; do
      [[ -z "$p" || "$p" == \#* ]] && continue
      patch -s -p1 -d "$work" <"$work/debian/patches/$p" >&2
    done <"$work/debian/patches/series"
  fi
fi
if ! grep -q 'CPPHTTPLIB_VERSION "0.11.4"' "$work/httplib.h"; then
  echo "fetch-httplib-header: unexpected httplib.h version" >&2
  exit 1
fi
mv "$work/httplib.h" "$out/httplib.h"
rm -rf "$work"
echo "$out"
