#!/usr/bin/env bash
# Times GetLauncherState through the bridge of a release launcher on a client
# folder that matches its manifest and has not changed since the last answer.
#
# Usage: bench/launcher_state.sh FOLDER MANIFEST
# FOLDER holds the shipped files that MANIFEST (a "local" manifest) lists; a
# synthetic eqgame.exe is added. Prints the cold answer and the best and median
# of ten warm answers.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
manifest=$2
work=$(mktemp -d)
echo "work: $work" >&2
server=
launcher=
cleanup() {
  for pid in $launcher $server; do kill "$pid" 2>/dev/null || true; done
  [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

python3 -c 'import sys; sys.path.insert(0, "scripts"); import crash_loop
open(sys.argv[1], "wb").write(crash_loop.pe32_image())' "$folder/eqgame.exe"
mkdir -p "$folder/Resources" "$work/serve" "$work/exe" "$work/settings"
cp "$manifest" "$work/serve/manifest.json"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/serve" >/dev/null 2>&1 &
server=$!
cat >"$work/serve/launcher_config.json" <<EOF
{"server": {"local": {"enabled": true, "name": "Bench", "host": "127.0.0.1:5999",
  "manifestUrl": "http://127.0.0.1:$port/manifest.json"}}}
EOF
cat >"$work/settings/settings.json" <<EOF
{"environment": "local", "clientRoots": {"local": "$folder"}}
EOF
# A copy of the launcher in developer mode, so "local" is served over loopback http.
cp build/release/src/TheGildedHerald "$work/exe/"
echo '{}' >"$work/exe/local.json"
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/manifest.json" && break
  sleep 0.1
done

HERALD_SETTINGS_DIR="$work/settings" XDG_CONFIG_HOME="$work/xdg" \
  HERALD_CONFIG_URL="http://127.0.0.1:$port/launcher_config.json" \
  "$work/exe/TheGildedHerald" --serve >"$work/out" 2>/dev/null &
launcher=$!
for _ in $(seq 200); do
  grep -q '^listening on' "$work/out" 2>/dev/null && break
  sleep 0.05
done
line=$(head -n1 "$work/out")
base=${line#listening on }
base=${base%%/\?token=*}
token=${line##*token=}

call() {
  curl -s -o "$work/answer" -w '%{time_total}' -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -d "{\"method\":\"$1\",\"args\":[]}" "$base/api/call"
}
# The start-up configuration load comes first, as the interface waits for it.
for _ in $(seq 100); do
  call GetConfigStatus >/dev/null
  grep -q '"source":"remote"' "$work/answer" && break
  sleep 0.1
done

cold=$(call GetLauncherState)
grep -q '"state":"verified"' "$work/answer" || {
  echo "launcher_state.sh: the folder is not verified: $(cat "$work/answer")" >&2
  exit 1
}
times=()
for _ in $(seq 10); do times+=("$(call GetLauncherState)"); done
grep -q '"state":"verified"' "$work/answer" || { echo "launcher_state.sh: $(cat "$work/answer")" >&2; exit 1; }
printf '%s\n' "${times[@]}" | sort -n | awk -v c="$cold" '
  { t[NR] = $1 }
  END { printf "GetLauncherState over the bridge: first answer %.0f ms (hashes every file), then best %.1f ms, median %.1f ms (target < 100)\n", c * 1000, t[1] * 1000, (t[5] + t[6]) / 2 * 1000 }'
