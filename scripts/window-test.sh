#!/usr/bin/env bash
# Starts a built launcher in its own window on a private Xvfb display, in a
# throwaway settings folder: waits for the window, takes a screenshot, moves
# the window, ends the launcher with SIGTERM (which closes the window like its
# close button) and checks the placement saved in settings.json; then starts
# it again and checks that the window opens where it was left.
# Usage: scripts/window-test.sh <path of the launcher> [screenshot path]
set -euo pipefail
launcher=$(realpath "$1")
shot=${2:-build/window-test/screenshot.png}
mkdir -p "$(dirname "$shot")"
work=$(mktemp -d)
xvfb= pid=
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; fi
  if [[ -n "$xvfb" ]]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "window-test: $*" >&2
  [[ -f "$work/stderr" ]] && tail -n 20 "$work/stderr" >&2
  exit 1
}

# The first free display number from 150.
for n in $(seq 150 199); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$n ]] && break
    sleep 0.05
  done
  if [[ -e /tmp/.X11-unix/X$n ]] && kill -0 "$xvfb" 2>/dev/null; then break; fi
  xvfb=
done
[[ -n "$xvfb" ]] || fail "no Xvfb display could start"
export DISPLAY=":$n"
unset WAYLAND_DISPLAY

# A copy of the launcher, its per-user files in the work folder, and an
# xdg-open that records any attempt to open a browser (a window must not).
cp "$launcher" "$work/TheGildedHerald"
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >> %q\n' "$work/xdg-open.txt" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
start() {
  HOME="$work/home" XDG_CONFIG_HOME="$work/xdg" XDG_CACHE_HOME="$work/cache" \
    XDG_DATA_HOME="$work/data" GSETTINGS_BACKEND=memory HERALD_SETTINGS_DIR="$work/settings" \
    HERALD_CONFIG_URL=file:///nonexistent/x.json PATH="$work/bin:$PATH" \
    "$work/TheGildedHerald" >>"$work/stdout" 2>>"$work/stderr" &
  pid=$!
  # Windows come and go while the web view starts, which a waiting search
  # trips over: look again until the window shows.
  wid=
  for _ in $(seq 150); do
    wid=$(xdotool search --onlyvisible --name '^The Gilded Herald$' 2>/dev/null | head -n1) || true
    [[ -n "$wid" ]] && break
    sleep 0.2
  done
  [[ -n "$wid" ]] || fail "no window appeared"
}
stop() {
  kill -TERM "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the launcher did not end after SIGTERM"
  wait "$pid" || true
  pid=
}
geometry() { xdotool getwindowgeometry "$wid" | tr '\n' ' '; }

start
sleep 2  # let the page paint
import -window root "$shot"
echo "window-test: screenshot $shot"
echo "window-test: first start: $(geometry)"
[[ "$(geometry)" == *"Geometry: 1100x720"* ]] || fail "the window is not 1100x720: $(geometry)"
xdotool windowmove --sync "$wid" 310 170
stop
saved=$(python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])).get("window")))' \
  "$work/settings/settings.json")
echo "window-test: saved placement $saved"
[[ "$saved" == '{"x": 310, "y": 170, "width": 1100, "height": 720, "maximised": false}' ]] ||
  fail "unexpected saved placement"

start
sleep 1
echo "window-test: second start: $(geometry)"
[[ "$(geometry)" == *"Position: 310,170 "* ]] || fail "the window did not reopen where it was left"
# A further start hands over to the running window and ends.
HERALD_SETTINGS_DIR="$work/settings" XDG_CONFIG_HOME="$work/xdg" PATH="$work/bin:$PATH" \
  timeout 20 "$work/TheGildedHerald" 2>>"$work/stderr" || fail "a further start did not hand over"
kill -0 "$pid" || fail "the window ended on a further start"
stop
[[ ! -e "$work/xdg-open.txt" ]] || fail "a browser was opened: $(cat "$work/xdg-open.txt")"

# A display that cannot be opened: one line says so and the browser shows the
# interface instead.
HERALD_SETTINGS_DIR="$work/settings" XDG_CONFIG_HOME="$work/xdg" PATH="$work/bin:$PATH" \
  DISPLAY=":$((n + 1000))" "$work/TheGildedHerald" 2>"$work/fallback.txt" &
pid=$!
for _ in $(seq 100); do
  [[ -e "$work/xdg-open.txt" ]] && break
  sleep 0.1
done
stop
grep -q '^startup: the launcher window cannot open (.*); showing the interface in the browser$' \
  "$work/fallback.txt" || fail "no fallback line: $(cat "$work/fallback.txt")"
[[ -e "$work/xdg-open.txt" ]] || fail "the fallback did not open the browser"
echo "window-test: fallback: $(grep '^startup:' "$work/fallback.txt")"
echo "window-test: passed"
