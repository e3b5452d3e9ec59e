#!/usr/bin/env bash
# The model-based release-history test, long: N seeded histories (default
# 2000) of releases and player actions, each patch checked against the model
# (tests/publish/release_history_test.cpp). The test command runs 12.
#
#   scripts/release-history.sh [histories] [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=${1:-2000}
build=${2:-build/release}
cmake --build "$build" --target publish_tests
HERALD_HISTORY_SEEDS=$seeds "$build/tests/publish_tests" --gtest_filter='ReleaseHistory.*'
