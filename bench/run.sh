#!/usr/bin/env bash
# Runs the benchmarks in a release build and prints each figure beside its
# reference tool, measured in the same run on the same input.
#
# Usage: bench/run.sh [size in MiB of the hashed file, default 1024]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

mib=${1:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/payload.bin"
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

# Throughput in MiB/s of a command hashing the file, best of three.
best_rate() {
  local best=0 t start
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null
    t=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
    best=$(awk -v b="$best" -v m="$mib" -v t="$t" 'BEGIN { r = (t > 0) ? m / t : 0; print (r > b) ? r : b }')
  done
  echo "$best"
}

echo "=== SHA256File over ${mib} MiB (page cache)"
ours_json=$(HERALD_BENCH_FILE="$file" build/release/bench/crypto_bench --benchmark_format=json 2>/dev/null)
ours=$(printf '%s' "$ours_json" | awk -F': ' '/"bytes_per_second"/ { gsub(/[,]/, "", $2); printf "%.1f", $2 / 1048576; exit }')
ref=$(best_rate openssl dgst -sha256 "$file")
awk -v o="$ours" -v r="$ref" 'BEGIN { printf "SHA256File: %.1f MiB/s   openssl dgst -sha256: %.1f MiB/s   ratio %.2f (target >= 0.90)\n", o, r, o / r }'
