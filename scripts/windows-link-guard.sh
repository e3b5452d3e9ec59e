#!/usr/bin/env bash
# The Windows programs link with --allow-multiple-definition (the mingw-w64
# runtime and the objects of g++ 12 both define some inline runtime
# functions). That flag would also hide two definitions of one of our own
# functions among the Windows-only files, which the Linux build never links:
# this links the launcher once without it and fails on any duplicate that is
# not one of the known runtime ones.
#
#   scripts/windows-link-guard.sh [windows build folder, default build/windows]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
target=src/TheGildedHerald.exe

link=$(ninja -C "$build" -t commands "$target" | tail -n 1)
if [[ $link != *--allow-multiple-definition* ]]; then
  echo "windows-link-guard: the link of $target has no --allow-multiple-definition" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
guarded=${link//-Wl,--allow-multiple-definition/}
guarded=${guarded//-o $target/-o $out/guard.exe}
log=$out/link.log
(cd "$build" && eval "$guarded") >"$log" 2>&1 || true

# The known runtime duplicates: the C++23 inline std::type_info::operator==
# that g++ 12 emits into objects comparing types, also in static libstdc++.
duplicates=$(grep -E 'multiple definition of' "$log" |
  grep -vE "multiple definition of \`std::type_info::operator==\(std::type_info const&\) const'" || true)
if [[ -n $duplicates ]]; then
  echo "windows-link-guard: duplicate definitions in $target:" >&2
  echo "$duplicates" >&2
  exit 1
fi
if ! grep -q 'multiple definition of' "$log" && [[ ! -s $out/guard.exe ]]; then
  echo "windows-link-guard: the guarded link failed for another reason:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
echo "windows-link-guard: no duplicate definitions besides the known runtime ones"
