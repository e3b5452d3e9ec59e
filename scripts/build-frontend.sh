#!/usr/bin/env bash
# Installs the interface's npm packages exactly as locked and builds it into
# frontend/build, which the launcher embeds when it is compiled.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
npm ci --no-audit --no-fund --loglevel=error
npm run --silent build
