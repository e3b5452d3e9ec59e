#!/usr/bin/env bash
# Kills the launcher at many moments of a self-update installation and checks
# each time that a whole build is in place and starts
# (SelfUpdate.AKillAtAnyMomentLeavesALauncherThatStarts in
# tests/e2e/update_posix_test.cpp). The test command runs 3.
#
#   scripts/update-kill-loop.sh [kills, default 40] [build folder, default build/asan]
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-40}
build=${2:-build/asan}
cmake --build "$build" --target e2e_tests
HERALD_UPDATE_KILLS=$kills "$build/tests/e2e_tests" \
  --gtest_filter='SelfUpdate.AKillAtAnyMomentLeavesALauncherThatStarts'
