#!/usr/bin/env bash
# The whole launcher without a real server: makes a release key, a demo
# release, a synthetic client folder and the server's feeds with
# herald-publish, serves them with `herald-publish serve` on 127.0.0.1, and
# starts the launcher in developer mode against them. Patch in the Arena
# screen and the folder ends "verified"; Play starts a stand-in for the game.
#
# Usage:
#   scripts/demo.sh                   # the launcher in its window (or the browser)
#   scripts/demo.sh --serve --port N  # browser mode: open the printed address yourself
#   scripts/demo.sh --check           # no window: patch, play and stop over the bridge,
#                                     # failing unless the folder ends verified
#
# Everything lives in build/demo (HERALD_DEMO_DIR to move it), made afresh on
# every run; the per-user folder of the demo launcher is build/demo/settings,
# so the player's own settings are never touched. HERALD_DEMO_SKIP_BUILD=1
# uses the release build as it is (the test command builds it first).
#
# HERALD_DEMO_LAUNCHER and HERALD_DEMO_KEY run the demo with another launcher
# build and an existing private release key instead of a fresh one: the test
# command runs the check with a build that has the test key compiled in and
# needs signatures on loopback too, so every document is really checked.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

check=false
if [[ "${1:-}" == "--check" ]]; then
  check=true
  shift
fi

if [[ -z "${HERALD_DEMO_SKIP_BUILD:-}" ]]; then
  scripts/install-deps.sh
  scripts/build-frontend.sh
  cmake --preset release >/dev/null
  cmake --build --preset release --target TheGildedHerald herald-publish
fi
launcher=${HERALD_DEMO_LAUNCHER:-$root/build/release/src/TheGildedHerald}
publish=$root/build/release/tools/publish/herald-publish

demo=${HERALD_DEMO_DIR:-$root/build/demo}
rm -rf "$demo"
mkdir -p "$demo"/{exe,settings,client/Resources,web,release/Resources,release/uifiles/default}
serve_pid=
launcher_pid=
cleanup() {
  [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null || true
  [[ -n "$serve_pid" ]] && kill "$serve_pid" 2>/dev/null || true
  if [[ -f "$demo/games.pid" ]]; then
    xargs kill 2>/dev/null <"$demo/games.pid" || true
  fi
  wait 2>/dev/null || true
}
trap cleanup EXIT

say() { echo "demo: $*"; }

# The release server first: the release's addresses carry its port. It reads
# files when they are asked for, so they may be written after it starts.
"$publish" serve "$demo/web" --port 0 >"$demo/serve.log" 2>&1 &
serve_pid=$!
for _ in $(seq 100); do
  [[ -s "$demo/serve.log" ]] && break
  sleep 0.1
done
line=$(head -n1 "$demo/serve.log")
if [[ ! "$line" =~ http://127\.0\.0\.1:([0-9]+)/ ]]; then
  echo "demo: herald-publish serve did not start: $line" >&2
  exit 1
fi
base="http://127.0.0.1:${BASH_REMATCH[1]}"
say "release server $base (log: $demo/serve.log)"

# The release key. A loopback address needs no signature in a development
# build, but the demo signs everything the way an operator signs a real release.
if [[ -n "${HERALD_DEMO_KEY:-}" ]]; then
  key=$HERALD_DEMO_KEY
else
  key=$demo/release.key
  "$publish" keygen "$key" >/dev/null
fi

# The release: a folder laid out as the client folder should end up.
printf 'demo input hook\n' >"$demo/release/dinput8.dll"
for name in spells_us.txt dbstr_us.txt SkillCaps.txt BaseData.txt; do
  printf '%s of the Carvossa demo release\n' "$name" | tee "$demo/release/$name" >"$demo/release/Resources/$name"
done
printf '<Window name="DemoArenaWnd"/>\n' >"$demo/release/uifiles/default/EQUI_ArenaWnd.xml"
printf 'Welcome to the Carvossa demo.\n' >"$demo/release/Resources/motd.txt"
cat >"$demo/rules.json" <<'EOF'
{"optional": ["Resources/motd.txt"], "protected": ["userdata/**"]}
EOF
"$publish" manifest --env local --base-url "$base/local/" \
  --source-repo https://git.carvossa.example/carvossa/client.git \
  --commit 0123456789abcdef0123456789abcdef01234567 \
  --rules "$demo/rules.json" "$demo/release" "$demo/web/local"
"$publish" sign "$key" "$demo/web/local/manifest.json"
"$publish" verify "$key.pub" "$demo/web/local/manifest.json"

# The server's feeds and the launcher configuration.
cat >"$demo/web/status.json" <<'EOF'
{"server": "Carvossa (demo)", "status": "online", "playersOnline": 42, "uptime": "3d 4h",
 "pingMs": 23, "announcement": "This is the demo release server on your own machine."}
EOF
cat >"$demo/web/leaderboard.json" <<EOF
{"lastUpdated": "$(date -u +%Y-%m-%dT%H:%M:%SZ)", "topGladiators": [
  {"rank": 1, "name": "Sevrin Ashcloak", "classes": ["Warrior", "Cleric", "Rogue", "Wizard"],
   "classShort": "WAR/CLR/ROG/WIZ", "level": 65, "triumphScore": 1234567, "isOnline": true},
  {"rank": 2, "name": "Marrow Vell", "classes": ["Shaman", "Monk", "Bard", "Necromancer"],
   "classShort": "SHM/MNK/BRD/NEC", "level": 64, "triumphScore": 98234, "isOnline": false},
  {"rank": 3, "name": "Ilse Brightwater", "classes": ["Ranger", "Paladin", "Druid", "Enchanter"],
   "classShort": "RNG/PAL/DRU/ENC", "level": 60, "triumphScore": 50000, "isOnline": true}]}
EOF
cat >"$demo/web/changelog.md" <<'EOF'
# Chronicles of Carvossa

# Update [1.0.0] (2026-12-01): The demo arena
- [Arena] A release made with herald-publish, served from your own machine.
- [Launcher] Patch the synthetic client folder, then press Play.

## 0.9.0 - 2026-11-01
- First trial.
EOF
cat >"$demo/web/launcher_config.json" <<EOF
{
  "server": {
    "statusApi": "$base/status.json",
    "leaderboardApi": "$base/leaderboard.json",
    "local": {"enabled": true, "name": "Carvossa Demo", "host": "127.0.0.1:5999",
              "manifestUrl": "$base/local/manifest.json"}
  },
  "links": {"changelogUrl": "$base/changelog.md", "website": "https://www.carvossa.example/"},
  "tips": ["This demo patches build/demo/client; nothing else on your machine is touched."]
}
EOF
"$publish" sign "$key" "$demo/web/launcher_config.json"

# The synthetic client: a 32-bit PE image named eqgame.exe, a Resources
# folder and a client INI, in a folder chosen for the local environment.
node scripts/demo-client.mjs "$demo/client"
cat >"$demo/settings/settings.json" <<EOF
{"environment": "local", "clientRoots": {"local": "$demo/client"}}
EOF
# Stands in for Wine and the game: stays up, as eqgame.exe, until closed
# (or until the demo ends).
cat >"$demo/game-stand-in.sh" <<EOF
#!/bin/bash
echo \$\$ >>"$demo/games.pid"
exec -a eqgame.exe sleep 3600
EOF
chmod +x "$demo/game-stand-in.sh"

# A copy of the launcher in developer mode (local.json beside it).
cp "$launcher" "$demo/exe/TheGildedHerald"
echo '{}' >"$demo/exe/local.json"
export HERALD_SETTINGS_DIR=$demo/settings
export HERALD_CONFIG_URL=$base/launcher_config.json
export WINE=$demo/game-stand-in.sh
# The user-layer configuration lives in the configuration folder: keep the
# demo's apart from the player's.
export XDG_CONFIG_HOME=$demo/xdg

if ! $check; then
  say "starting the launcher; patch in the Arena screen, then Play"
  "$demo/exe/TheGildedHerald" "$@"
  exit $?
fi

# --check: the same demo driven over the bridge, as the interface drives it.
"$demo/exe/TheGildedHerald" --serve >"$demo/launcher.out" 2>"$demo/launcher.err" &
launcher_pid=$!
for _ in $(seq 100); do
  [[ -s "$demo/launcher.out" ]] && break
  sleep 0.1
done
line=$(head -n1 "$demo/launcher.out")
if [[ ! "$line" =~ ^listening\ on\ (http://127\.0\.0\.1:[0-9]+)/\?token=([0-9a-f]+)$ ]]; then
  echo "demo: the launcher did not start: $line" >&2
  cat "$demo/launcher.err" >&2
  exit 1
fi
bridge=${BASH_REMATCH[1]}
token=${BASH_REMATCH[2]}
call() {
  curl -sS -m 20 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"method\":\"$1\",\"args\":${2:-[]}}" "$bridge/api/call"
}
state() { call GetLauncherState | sed -n 's/.*"state":"\([a-z-]*\)".*/\1/p'; }
wait_state() {
  local want=$1 got=
  for _ in $(seq 300); do
    got=$(state)
    [[ "$got" == "$want" ]] && return 0
    sleep 0.2
  done
  echo "demo: the launcher state stayed '$got', not '$want'" >&2
  return 1
}

# Every value of the client INI editor is in the demo's eqclient.ini.
if ! call GetClientIniSettings | grep -q '"available":true.*"missing":\[\]'; then
  echo "demo: the client INI editor is not fully available: $(call GetClientIniSettings)" >&2
  exit 1
fi

wait_state unverified
say "before the patch: unverified"
call Patch >/dev/null
wait_state verified
say "after the patch: verified"
for placed in dinput8.dll spells_us.txt Resources/spells_us.txt uifiles/default/EQUI_ArenaWnd.xml \
  Resources/motd.txt; do
  cmp -s "$demo/release/$placed" "$demo/client/$placed" || {
    echo "demo: $placed was not placed" >&2
    exit 1
  }
done
call Launch >/dev/null
for _ in $(seq 50); do
  call RunningClients | grep -q '"alive":true' && break
  sleep 0.2
done
call RunningClients | grep -q '"alive":true' || {
  echo "demo: the stand-in game did not start" >&2
  exit 1
}
say "played: $(call RunningClients)"
kill -TERM "$launcher_pid"
wait "$launcher_pid" || true
launcher_pid=
say "check passed"
