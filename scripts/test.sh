#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a
# normal debug build, once under AddressSanitizer + UndefinedBehaviorSanitizer,
# and once cross-compiled for Windows x64 with the tests run under wine.
# The exit status is non-zero when any build or suite fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The interface is embedded into the launcher: build it before configuring.
scripts/build-frontend.sh

jobs=$(nproc)
status=0
summary=()

echo "=== format"
if git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  summary+=("format: clean")
else
  status=1
  summary+=("format: FAILED (run clang-format -i on the files above)")
fi
for preset in debug asan; do
  echo "=== ${preset}: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset" -j "$jobs"; then
    summary+=("${preset}: passed")
  else
    status=1
    summary+=("${preset}: FAILED")
  fi
done

# The interface: its pure logic under vitest, then the page in headless
# Chromium against the debug launcher in browser mode (screenshots and the
# paint timing are printed; they land in frontend/e2e-output/).
echo "=== interface: vitest"
if (cd frontend && npx vitest run); then
  summary+=("interface vitest: passed")
else
  status=1
  summary+=("interface vitest: FAILED")
fi
echo "=== interface: end-to-end in Chromium"
if (cd frontend && HERALD_LAUNCHER="$PWD/../build/debug/src/TheGildedHerald" node --test e2e/run.mjs); then
  summary+=("interface e2e: passed")
else
  status=1
  summary+=("interface e2e: FAILED")
fi

# The README's run command configures the release preset and builds the
# launcher: do the same and start it once over its bridge, so a broken run
# command shows here.
echo "=== release: build and smoke run"
if cmake --preset release >/dev/null &&
  cmake --build --preset release -j "$jobs" --target TheGildedHerald herald-publish &&
  scripts/smoke-run.sh build/release/src/TheGildedHerald; then
  summary+=("release: built, GetVersion answered over the bridge")
else
  status=1
  summary+=("release: FAILED")
fi

# The README's demo: a release made and served by herald-publish, patched to
# "verified" and played by the release launcher over its bridge.
echo "=== release: demo"
if HERALD_DEMO_SKIP_BUILD=1 HERALD_DEMO_DIR="$PWD/build/demo-check" scripts/demo.sh --check; then
  summary+=("demo: patched to verified and played")
else
  status=1
  summary+=("demo: FAILED")
fi

# The launcher in its own window on a private Xvfb display: placement saved
# on close and restored on the next start, and a screenshot of it.
echo "=== release: window under Xvfb"
if scripts/window-test.sh build/release/src/TheGildedHerald build/window-test/screenshot.png; then
  summary+=("window: opened, placement saved and restored (screenshot build/window-test/screenshot.png)")
else
  status=1
  summary+=("window: FAILED")
fi

# The launcher killed with SIGKILL in the middle of a patch a few times, the
# client folder checked after every kill (scripts/crash-loop.sh 100 for the
# long run).
echo "=== release: crash loop (5 kills)"
if scripts/crash-loop.sh 5; then
  summary+=("crash loop: 5 kills, folder consistent after each, final patch verified")
else
  status=1
  summary+=("crash loop: FAILED")
fi

# The parsers' fuzz targets, briefly (scripts/fuzz.sh runs them longer).
echo "=== fuzz: short run"
if scripts/fuzz.sh 15; then
  summary+=("fuzz: no crash in 15 s per target")
else
  status=1
  summary+=("fuzz: FAILED (crash inputs under build/fuzz/artifacts)")
fi

# Windows: the test programs run through scripts/wine-run.sh (the preset's
# CMAKE_CROSSCOMPILING_EMULATOR), headless, in a prefix made fresh for this run.
windows_start=$SECONDS
echo "=== windows: build"
if cmake --preset windows >/dev/null && cmake --build --preset windows -j "$jobs"; then
  echo "=== windows: test (wine)"
  prefix="$PWD/build/windows/wineprefix"
  rm -rf "$prefix" "$prefix.lock"
  if HERALD_WINEPREFIX="$prefix" ctest --preset windows -j "$jobs"; then
    summary+=("windows: passed")
  else
    status=1
    summary+=("windows: FAILED")
  fi
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
else
  status=1
  summary+=("windows: BUILD FAILED")
fi
summary+=("windows part took $((SECONDS - windows_start)) s")

echo "=== summary"
printf '%s\n' "${summary[@]}"
exit "$status"
