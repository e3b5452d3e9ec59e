#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang-14 with ASan + UBSan) and
# runs each one for a fixed time on a fresh corpus made by its seed script.
# Fails when a target does not build, has no seed script, or crashes (a crash
# input is kept under build/fuzz/artifacts/ for reproduction).
#
#   scripts/fuzz.sh [seconds per target, default 20] [target...]
#
# A target is the name of a fuzz/<target>_fuzz.cpp file; all of them when none
# is given. Reproduce a crash with build/fuzz/fuzz/<target>_fuzz <crash file>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" _fuzz.cpp)"); done
fi
for t in "${targets[@]}"; do
  if [[ ! -f fuzz/${t}_fuzz.cpp ]]; then
    echo "fuzz: no target \"$t\" (fuzz/${t}_fuzz.cpp)" >&2
    exit 2
  fi
  if [[ ! -x fuzz/seeds/$t.sh ]]; then
    echo "fuzz: no executable seed script fuzz/seeds/$t.sh" >&2
    exit 2
  fi
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$PWD/build/fuzz/artifacts"
mkdir -p "$artifacts"
status=0
for t in "${targets[@]}"; do
  corpus="$work/$t"
  fuzz/seeds/"$t".sh "$corpus"
  log="$work/$t.log"
  if UBSAN_OPTIONS=print_stacktrace=1 build/fuzz/fuzz/"${t}"_fuzz -max_total_time="$seconds" \
    -timeout=10 -artifact_prefix="$artifacts/$t-" "$corpus" >"$log" 2>&1; then
    echo "fuzz: $t: $(grep -E '^Done [0-9]+ runs' "$log" || echo done) ($(ls "$corpus" | wc -l) corpus entries)"
  else
    status=1
    tail -n 60 "$log"
    echo "fuzz: $t: FAILED (inputs kept in $artifacts)"
  fi
done
exit "$status"
