#!/usr/bin/env bash
# Crash consistency of the patch: starts the release launcher with --serve
# against a loopback patch server and a synthetic client folder, asks it to
# patch, kills it with SIGKILL after a random delay, and checks the folder
# after every kill (scripts/crash_loop.py check): each placed path holds its
# content from before the run, its stock content or the release's content;
# every stock backup in .herald/original equals the stock file; markers in
# .herald/added are empty. Every tenth round switches between two releases;
# a round that finds the release complete first puts the stock files back
# (alternately keeping and deleting .herald) so later kills land in real work.
# At the end one patch must run to "patch:done" verified.
#
# Usage: scripts/crash-loop.sh [kills, default 100]
# CRASH_MAX_MS: the longest delay before a kill (default 2500)
# CRASH_KEEP=1: keep the work folder (it is always kept after a violation)
set -euo pipefail
cd "$(dirname "$0")/.."

kills=${1:-100}
max_ms=${CRASH_MAX_MS:-2500}
cmake --preset release >/dev/null
cmake --build --preset release --target TheGildedHerald >/dev/null
launcher=$PWD/build/release/src/TheGildedHerald
fixture=$PWD/scripts/crash_loop.py

work=$(mktemp -d)
server=
pid=
events_pid=
keep=${CRASH_KEEP:-0}
cleanup() {
  for p in $events_pid $pid $server; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ $keep == 1 ]]; then echo "crash-loop: work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "crash-loop: $*" >&2
  keep=1
  exit 1
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$fixture" setup "$work" "$port"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/serve" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/launcher_config.json" && break
  sleep 0.1
done

# Starts the launcher and reads its port and token into lport and token.
start_launcher() {
  : >"$work/stdout"
  HERALD_SETTINGS_DIR="$work/settings" XDG_CONFIG_HOME="$work/xdg" \
    HERALD_CONFIG_URL="http://127.0.0.1:$port/launcher_config.json" \
    "$launcher" --serve >"$work/stdout" 2>>"$work/launcher.log" &
  pid=$!
  for _ in $(seq 200); do
    [[ -s "$work/stdout" ]] && break
    sleep 0.05
  done
  local line
  line=$(head -n1 "$work/stdout")
  [[ $line =~ ^listening\ on\ http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]+)$ ]] ||
    fail "no listening line: '$line' (see $work/launcher.log)"
  lport=${BASH_REMATCH[1]}
  token=${BASH_REMATCH[2]}
}

call() {
  curl -sS -m 60 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"method\":\"$1\",\"args\":[]}" "http://127.0.0.1:$lport/api/call"
}

# Subscribes to the launcher's events (into $work/events) and starts a patch.
start_patch() {
  call RefreshConfig >/dev/null
  : >"$work/events.head"
  curl -sN -H "Authorization: Bearer $token" -D "$work/events.head" -o "$work/events" \
    "http://127.0.0.1:$lport/api/events" &
  events_pid=$!
  for _ in $(seq 200); do
    [[ -s "$work/events.head" ]] && break
    sleep 0.01
  done
  local answer
  answer=$(call Patch)
  [[ $answer =~ ^\{\"result\":\"[0-9a-f]+\"\}$ ]] || fail "Patch answered $answer"
}

stop_events() {
  kill "$events_pid" 2>/dev/null || true
  wait "$events_pid" 2>/dev/null || true
  events_pid=
}

declare -A phases=()
served=1
leftovers=0
started=$SECONDS
complete=0
for ((round = 1; round <= kills; round++)); do
  if ((round % 10 == 0)); then
    served=$((3 - served))
    python3 "$fixture" serve "$work" "$served"
  elif ((complete)); then
    if ((round % 2)); then kind=reinstall; else kind=fresh; fi
    python3 "$fixture" perturb "$work" "$kind"
  fi
  start_launcher
  start_patch
  delay=$(((RANDOM * 32768 + RANDOM) % (max_ms + 1)))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  stop_events
  if ! result=$(python3 "$fixture" check "$work" --events "$work/events"); then
    fail "round $round (release $served, killed after $delay ms): consistency violated (above)"
  fi
  read -r phase complete left <<<"$result"
  phases[$phase]=$((${phases[$phase]:-0} + 1))
  leftovers=$((leftovers + left))
  printf 'round %3d: release %d, killed after %4d ms in %-11s %s\n' "$round" "$served" "$delay" \
    "$phase" "$( ((complete)) && echo "(release complete)" || echo "")"
done
loop_seconds=$((SECONDS - started))

# The final run: the patch must end verified, and the launcher state say so.
start_launcher
start_patch
for _ in $(seq 600); do
  grep -q '^event: patch:done' "$work/events" && break
  sleep 0.2
done
done_line=$(grep -A1 '^event: patch:done' "$work/events" | tail -n1 || true)
[[ $done_line == *'"verified":true'* ]] || fail "final patch: $done_line"
state=
for _ in $(seq 100); do
  state=$(call GetLauncherState)
  [[ $state == *'"state":"patching"'* ]] || break
  sleep 0.1
done
[[ $state == *'"state":"verified"'* ]] || fail "final launcher state: $state"
stop_events
python3 "$fixture" check "$work" --final >/dev/null || fail "final folder check failed (above)"
kill -TERM "$pid"
wait "$pid" || fail "the launcher did not stop cleanly on SIGTERM"
pid=

echo "crash-loop: $kills kills in ${loop_seconds} s; every check passed"
printf 'crash-loop: kills by the last patch event seen:'
for phase in "${!phases[@]}"; do printf ' %s=%d' "$phase" "${phases[$phase]}"; done
echo
echo "crash-loop: temporary files left by kills (reported, allowed): $leftovers"
echo "crash-loop: final patch verified; launcher state: $state"
