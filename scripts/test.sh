#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# and end-to-end suites under AddressSanitizer + UndefinedBehaviorSanitizer,
# the interface in Chromium, the release build (smoke run, demo, a build with
# release keys compiled in, window, crash loop), a short fuzz run, and the
# Windows x64 cross build with its suites under wine. Prints the time of every
# stage; the exit status is non-zero when any build or suite fails.
#
# The Windows build starts in the background at the lowest priority as soon as
# the sources are ready, so it takes the processor time the Linux stages leave
# idle; its suites run last, never beside the Linux suites that start game
# stand-ins. Compiler results are cached with ccache (CCACHE_BASEDIR is the
# checkout, so another checkout of the same sources hits the cache).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
status=0
summary=()
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

# stage <name> <command...>: runs the command, records its outcome and time.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  if "$@"; then
    summary+=("$(printf '%-34s passed  %5d s' "$name" $((SECONDS - start)))")
  else
    status=1
    summary+=("$(printf '%-34s FAILED  %5d s' "$name" $((SECONDS - start)))")
  fi
}

# Stages that cannot go on without a dependency stop the run.
stage "dependencies" scripts/install-deps.sh
# The interface is embedded into the launcher: build it before configuring.
stage "interface: build" scripts/build-frontend.sh
((status == 0)) || {
  printf '%s\n' "${summary[@]}"
  exit 1
}

windows_log=$root/build/windows-build.log
windows_status=$root/build/windows-build.status
mkdir -p build
rm -f "$windows_status"
windows_start=$SECONDS
(
  if cmake --preset windows >"$windows_log" 2>&1 &&
    nice -n 19 cmake --build --preset windows -j "$jobs" >>"$windows_log" 2>&1; then
    echo 0 >"$windows_status"
  else
    echo 1 >"$windows_status"
  fi
) &
windows_pid=$!

format() { git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; }
stage "format" format

# Line tables only (-g1): sanitizer reports keep their files and lines, and
# the objects compile faster than with full debug information.
asan_build() {
  cmake --preset asan -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null && cmake --build --preset asan -j "$jobs"
}
asan_test() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset asan -j "$jobs"
}
stage "asan: build" asan_build
stage "asan: test" asan_test

# The README's run command configures the release preset and builds the
# launcher: do the same and start it once over its bridge. The build with the
# test release key compiled in (keyed_launcher) checks every signature.
release_build() {
  cmake --preset release >/dev/null &&
    cmake --build --preset release -j "$jobs" --target TheGildedHerald herald-publish keyed_launcher
}
stage "release: build" release_build
stage "release: smoke run" scripts/smoke-run.sh build/release/src/TheGildedHerald

# The interface: its pure logic under vitest, then the page in headless
# Chromium against the release launcher in browser mode (screenshots and the
# paint timing are printed; they land in frontend/e2e-output/).
stage "interface: vitest" bash -c 'cd frontend && npx vitest run'
stage "interface: Chromium" bash -c \
  "cd frontend && HERALD_LAUNCHER='$root/build/release/src/TheGildedHerald' node --test e2e/run.mjs"

# The README's demo: a release made and served by herald-publish, patched to
# "verified" and played over the bridge; then the same with the build that has
# the test release key compiled in, where every document is really checked.
stage "demo: development build" env HERALD_DEMO_SKIP_BUILD=1 \
  HERALD_DEMO_DIR="$root/build/demo-check" scripts/demo.sh --check
stage "demo: release key compiled in" env HERALD_DEMO_SKIP_BUILD=1 \
  HERALD_DEMO_DIR="$root/build/demo-keyed" HERALD_DEMO_LAUNCHER="$root/build/release/tests/keyed_launcher" \
  HERALD_DEMO_KEY="$root/tests/keys/release-test.key" scripts/demo.sh --check

# The launcher in its own window on a private Xvfb display: placement saved
# on close and restored on the next start, and a screenshot of it.
stage "window under Xvfb" scripts/window-test.sh build/release/src/TheGildedHerald \
  build/window-test/screenshot.png

# The launcher killed with SIGKILL in the middle of a patch a few times, the
# client folder checked after every kill (scripts/crash-loop.sh 100 for the
# long run).
stage "crash loop (5 kills)" scripts/crash-loop.sh 5

# The fuzz targets, briefly (scripts/fuzz.sh runs them longer).
stage "fuzz (15 s per target)" scripts/fuzz.sh 15

# Windows: the test programs run through scripts/wine-run.sh (the preset's
# CMAKE_CROSSCOMPILING_EMULATOR), headless, in a prefix made fresh for this run.
echo "=== windows: waiting for the build"
wait "$windows_pid" || true
windows_build_status=$(cat "$windows_status" 2>/dev/null || echo 1)
if [[ $windows_build_status == 0 ]]; then
  summary+=("$(printf '%-34s passed  %5d s (in the background)' "windows: build" \
    $((SECONDS - windows_start)))")
  # The guard's single-threaded link runs beside the suites.
  guard_log=$root/build/windows-link-guard.log
  scripts/windows-link-guard.sh build/windows >"$guard_log" 2>&1 &
  guard_pid=$!
  windows_test() {
    local prefix=$root/build/windows/wineprefix
    rm -rf "$prefix" "$prefix.lock"
    HERALD_WINEPREFIX="$prefix" ctest --preset windows -j "$jobs"
    local result=$?
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    return "$result"
  }
  stage "windows: test (wine)" windows_test
  windows_link_guard() {
    local result=0
    wait "$guard_pid" || result=$?
    cat "$guard_log"
    return "$result"
  }
  stage "windows: duplicate definitions" windows_link_guard
else
  tail -n 60 "$windows_log"
  status=1
  summary+=("windows: build FAILED (log: $windows_log)")
fi

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "total: $SECONDS s"
exit "$status"
