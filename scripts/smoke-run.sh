#!/usr/bin/env bash
# Starts a built launcher with --serve in a throwaway settings folder, calls
# GetVersion through its bridge and stops it with SIGTERM.
# Usage: scripts/smoke-run.sh <path of the launcher>
set -euo pipefail
launcher=$1
work=$(mktemp -d)
out="$work/stdout"
pid=
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

HERALD_SETTINGS_DIR="$work/settings" XDG_CONFIG_HOME="$work/xdg" \
  HERALD_CONFIG_URL="file://$work/none.json" "$launcher" --serve >"$out" 2>"$work/stderr" &
pid=$!
for _ in $(seq 100); do
  [[ -s "$out" ]] && break
  sleep 0.1
done
line=$(head -n1 "$out")
if [[ ! "$line" =~ ^listening\ on\ http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]+)$ ]]; then
  echo "smoke-run: no listening line: '$line'" >&2
  cat "$work/stderr" >&2
  exit 1
fi
port=${BASH_REMATCH[1]}
token=${BASH_REMATCH[2]}
answer=$(curl -sS -m 10 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"method":"GetVersion","args":[]}' "http://127.0.0.1:$port/api/call")
echo "smoke-run: GetVersion -> $answer"
if [[ ! "$answer" =~ ^\{\"result\":\".+\"\}$ ]]; then exit 1; fi
kill -TERM "$pid"
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "smoke-run: the launcher did not stop on SIGTERM" >&2
  exit 1
fi
wait "$pid" || { echo "smoke-run: non-zero exit status" >&2; exit 1; }
pid=
echo "smoke-run: stopped cleanly"
