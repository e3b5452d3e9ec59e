#!/usr/bin/env bash
# Installs what is missing, builds the launcher (release) and runs it.
# Arguments are passed to the launcher, for example: scripts/run.sh --serve --port 8765
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build-frontend.sh
# A build without release keys accepts unsigned documents from this machine only.
cmake --preset release ${HERALD_RELEASE_KEYS:+"-DHERALD_RELEASE_KEYS=$HERALD_RELEASE_KEYS"} >/dev/null
cmake --build --preset release --target TheGildedHerald
exec build/release/src/TheGildedHerald "$@"
