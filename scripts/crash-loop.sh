#!/usr/bin/env bash
# Crash consistency of the patch: starts the release launcher with --serve
# against a loopback patch server and a synthetic client folder, asks it to
# patch, kills it with SIGKILL, and checks the folder after every kill
# (scripts/crash_loop.py check): each placed path holds its content from
# before the run, its stock content or the release's content; every stock
# file the launcher replaced is in .herald/original, byte for byte; markers in
# .herald/added are empty; nothing else appears but temporary files.
#
# Most kills come after a random delay of up to the time the work left
# takes (measured by one full patch first); some rounds follow the event
# stream and kill within 5 ms of the start of the removal step or of the
# final verification, or at a random point of the downloads, so the short
# phases are hit too. Every tenth round
# (once the release is complete) switches between two releases: overwrites
# of the launcher's own files, retirements that put stock files back.
# Otherwise a round that finds the release complete first puts the stock
# files back, keeping or (at random) deleting .herald (only while release 1
# is served), so later kills land in real work. At the end one patch must
# run to "patch:done" verified and the launcher state must read "verified".
#
# Why switches wait for a complete release and release 2 never meets a
# folder without .herald: release 2 retires paths that have stock files. A
# retirement of a path the launcher never wrote moves the stock file itself
# to .herald/removed (it is the "current file"), and a later release that
# ships the path again marks it as added. That follows the backup rules
# and happens without any kill, so the loop keeps out of it.
#
# Usage: scripts/crash-loop.sh [kills, default 100]
# CRASH_MAX_MS: the longest random delay before a kill (default: the time one
#   uninterrupted patch of the fresh folder takes, measured first)
# CRASH_KEEP=1: keep the work folder (it is always kept after a violation)
set -euo pipefail
cd "$(dirname "$0")/.."

kills=${1:-100}
cmake --preset release >/dev/null
cmake --build --preset release --target TheGildedHerald >/dev/null
launcher=$PWD/build/release/src/TheGildedHerald
fixture=$PWD/scripts/crash_loop.py

work=$(mktemp -d)
server=
pid=
job=
events_pid=
keep=${CRASH_KEEP:-0}
cleanup() {
  for p in $events_pid $pid $job $server; do kill -9 "$p" 2>/dev/null || true; done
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

# Starts the launcher (pid) and reads its port and token into lport and
# token. A subshell (job) waits for it and keeps its exit status in
# $work/status, so the shell prints no notice for a killed job.
start_launcher() {
  : >"$work/stdout"
  rm -f "$work/pid" "$work/status"
  (
    HERALD_SETTINGS_DIR="$work/settings" XDG_CONFIG_HOME="$work/xdg" \
      HERALD_CONFIG_URL="http://127.0.0.1:$port/launcher_config.json" \
      "$launcher" --serve >"$work/stdout" 2>>"$work/launcher.log" &
    echo $! >"$work/pid.new"
    mv "$work/pid.new" "$work/pid"
    status=0
    wait $! 2>/dev/null || status=$?
    echo "$status" >"$work/status"
  ) &
  job=$!
  for _ in $(seq 200); do
    [[ -s "$work/pid" ]] && break
    sleep 0.01
  done
  pid=$(<"$work/pid")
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
  patch_start=$(date +%s%N)
  answer=$(call Patch)
  [[ $answer =~ ^\{\"result\":\"[0-9a-f]+\"\}$ ]] || fail "Patch answered $answer"
}

stop_events() {
  kill "$events_pid" 2>/dev/null || true
  wait "$events_pid" 2>/dev/null || true
  events_pid=
}

# Waits for "patch:done" and requires it verified; sets patch_ms to the time
# since the patch was asked for.
wait_verified() {
  for _ in $(seq 3000); do
    grep -q '^event: patch:done' "$work/events" && break
    sleep 0.02
  done
  patch_ms=$((($(date +%s%N) - patch_start) / 1000000))
  local done_line
  done_line=$(grep -A1 '^event: patch:done' "$work/events" | tail -n1 || true)
  [[ $done_line == *'"verified":true'* ]] || fail "$1: $done_line"
}

stop_launcher() {
  kill -TERM "$pid"
  wait "$job"
  pid=
  [[ $(<"$work/status") == 0 ]] || fail "the launcher did not stop cleanly on SIGTERM"
}

# One uninterrupted patch of the fresh folder: proves the fixture, and its
# duration sets the longest delay before a kill unless CRASH_MAX_MS does.
start_launcher
start_patch
wait_verified "first patch"
stop_launcher
stop_events
python3 "$fixture" check "$work" >/dev/null || fail "first patch: folder check failed (above)"
left=$(python3 "$fixture" perturb "$work" fresh)
max_ms=${CRASH_MAX_MS:-$patch_ms}
echo "crash-loop: one full patch took $patch_ms ms; random kills come up to $max_ms ms after" \
  "Patch, scaled to the work left"

declare -A phases=()
served=1
started=$SECONDS
complete=0
switch_due=0
for ((round = 1; round <= kills; round++)); do
  ((round % 10)) || switch_due=1
  renewed=1
  if ((complete && switch_due)); then
    served=$((3 - served))
    left=$(python3 "$fixture" serve "$work" "$served")
    switch_due=0
  elif ((complete)); then
    kind=reinstall
    ((served == 2 || RANDOM % 2)) || kind=fresh
    left=$(python3 "$fixture" perturb "$work" "$kind")
  else
    renewed=$((round == 1))
  fi
  start_launcher
  start_patch
  # Downloads and removals happen in runs that start on renewed work; a run
  # that resumes a killed one has a long final verification of the files
  # already placed.
  aim=
  if ((renewed)); then
    case $((RANDOM % 4)) in
      0) aim=removing ;;
      1) aim=downloading ;;
    esac
  elif ((RANDOM % 4 == 0)); then
    aim=hashing
  fi
  if [[ -n $aim ]]; then
    python3 "$fixture" kill-in-phase "$work/events" "$pid" "$aim" $((max_ms * 2))
  else
    # Up to the time the work left takes: a sixth of a full patch for start-up,
    # manifest, plan and verification, the rest in proportion.
    span=$(awk -v m="$max_ms" -v l="$left" 'BEGIN { printf "%d", m / 6 + m * 5 / 6 * l }')
    delay=$(((RANDOM * 32768 + RANDOM) % (span + 1)))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -9 "$pid"
  fi
  delay=$((($(date +%s%N) - patch_start) / 1000000))
  wait "$job"
  pid=
  stop_events
  if ! result=$(python3 "$fixture" check "$work" --events "$work/events"); then
    fail "round $round (release $served, killed after $delay ms): consistency violated (above)"
  fi
  read -r phase complete _ left <<<"$result"
  phases[$phase]=$((${phases[$phase]:-0} + 1))
  printf 'round %3d: release %d, killed after %4d ms in %-11s %s\n' "$round" "$served" "$delay" \
    "$phase" "$( ((complete)) && echo "(release complete)" || echo "")"
done
loop_seconds=$((SECONDS - started))

# The final run: the patch must end verified, and the launcher state say so.
start_launcher
start_patch
wait_verified "final patch"
state=
for _ in $(seq 100); do
  state=$(call GetLauncherState)
  [[ $state == *'"state":"patching"'* ]] || break
  sleep 0.1
done
[[ $state == *'"state":"verified"'* ]] || fail "final launcher state: $state"
stop_events
final=$(python3 "$fixture" check "$work" --final) || fail "final folder check failed (above)"
read -r _ _ remaining _ <<<"$final"
stop_launcher

echo "crash-loop: $kills kills in ${loop_seconds} s; every check passed"
printf 'crash-loop: kills by the last patch event seen:'
for phase in "${!phases[@]}"; do printf ' %s=%d' "$phase" "${phases[$phase]}"; done
echo
echo "crash-loop: temporary files left by kills (allowed): $(sort -u "$work/leftovers.log" | wc -l)" \
  "distinct, $remaining still there after the final patch"
echo "crash-loop: final patch verified; launcher state: $state"
