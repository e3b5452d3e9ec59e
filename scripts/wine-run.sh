#!/usr/bin/env bash
# Runs a Windows program under wine, headless and in a throwaway prefix:
# the CTest emulator of the windows preset (CMAKE_CROSSCOMPILING_EMULATOR).
#
# Usage: scripts/wine-run.sh program.exe [args...]
# HERALD_WINEPREFIX names the prefix (default: build/windows/wineprefix). The
# prefix is made on first use, once, even when several tests start together.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

export WINEPREFIX="${HERALD_WINEPREFIX:-$root/build/windows/wineprefix}"
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer dialogs; no graphical desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wine="$(command -v wine64 || true)"
[[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine="$(command -v wine)"

if [[ ! -f "$WINEPREFIX/.herald-ready" || ! -f "$WINEPREFIX/.herald-null-graphics" ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f "$WINEPREFIX/.herald-ready" ]]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
      touch "$WINEPREFIX/.herald-ready"
    fi
    # With no X display, the null display driver still lets programs make
    # windows, which exist, move and enumerate without being drawn (the
    # launch tests place a stand-in game's window).
    if [[ ! -f "$WINEPREFIX/.herald-null-graphics" ]]; then
      "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
      touch "$WINEPREFIX/.herald-null-graphics"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

export WINELOADER="${WINELOADER:-$wine}"
# A wine server that a test program's start brings up keeps that program's
# output open for as long as it runs (while any other test still runs), so
# the test seems to last the whole suite: the server starts here, apart from
# every test's output (when one runs already, this one ends at once).
"$(dirname "$wine")/wineserver" -p3 </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
