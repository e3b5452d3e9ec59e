#!/usr/bin/env bash
# Runs the benchmarks in a release build and prints each figure beside its
# reference tool, measured in the same run on the same input.
#
# Usage: bench/run.sh [size in MiB of the payload, default 1024]
# The planning benchmark's folder: HERALD_BENCH_PATCH_MIB (default 2048) in
# HERALD_BENCH_PATCH_FILES files (default 3000). The transfer benchmark's
# overrides are described in bench/patch_transfer.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
for tool in curl python3 openssl; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 1; }
done
cmake --preset release >/dev/null
benches=()
for src in bench/*_bench.cpp; do benches+=("$(basename "$src" .cpp)"); done
cmake --build --preset release --target "${benches[@]}" >/dev/null

mib=${1:-1024}
work=$(mktemp -d)
server=
cleanup() {
  if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
file="$work/payload.bin"
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

# Throughput in MiB/s of a command that processes the payload, best of three.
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

# The largest value of a field in a Google Benchmark JSON report (over its
# repetitions), so that the best run is set against curl's best run.
bench_max() {
  awk -F': ' -v f="\"$1\"" '$1 ~ f { gsub(/[,]/, "", $2); if ($2 + 0 > m) m = $2 + 0 } END { print m }'
}

echo "=== download::Fetch of ${mib} MiB from a loopback HTTP server (python3 -m http.server)"
payload="$work/serve/payload.bin"
mkdir -p "$work/serve"
ln "$file" "$payload"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/serve" >/dev/null 2>&1 &
server=$!
url="http://127.0.0.1:$port/payload.bin"
for _ in $(seq 100); do
  curl -sf -I -o /dev/null "$url" && break
  sleep 0.1
done
sha=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
fetch_json=$(HERALD_BENCH_URL="$url" HERALD_BENCH_SHA256="$sha" HERALD_BENCH_SIZE="$(stat -c %s "$file")" \
  HERALD_BENCH_OUT="$work/fetched.bin" build/release/bench/download_bench --benchmark_format=json 2>/dev/null)
ours=$(printf '%s' "$fetch_json" | bench_max bytes_per_second | awk '{ printf "%.1f", $1 / 1048576 }')
rss=$(printf '%s' "$fetch_json" | bench_max peak_rss_mib)
cmp -s "$file" "$work/fetched.bin" || { echo "download_bench: the fetched file differs" >&2; exit 1; }
ref=$(best_rate curl -sS -o "$work/curl.bin" "$url")
awk -v o="$ours" -v r="$ref" 'BEGIN { printf "download::Fetch: %.1f MiB/s   curl -o: %.1f MiB/s   ratio %.2f (target >= 0.90)\n", o, r, o / r }'
awk -v m="$rss" 'BEGIN { printf "download::Fetch peak resident memory: %.1f MiB (target < 32)\n", m }'

# The shortest wall time in seconds of a command, best of three.
best_seconds() {
  local best='' t start
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null
    t=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
    best=$(awk -v b="$best" -v t="$t" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

# The shortest real_time of the single runs in a Google Benchmark JSON report.
bench_min_time() {
  awk -F': ' '/"run_type"/ { single = ($2 ~ /iteration/) }
    /"real_time"/ && single { gsub(/[,]/, "", $2); if (m == "" || $2 + 0 < m) m = $2 + 0 }
    END { print m }'
}

patch_mib=${HERALD_BENCH_PATCH_MIB:-2048}
patch_files=${HERALD_BENCH_PATCH_FILES:-3000}
# The folder must stay in the page cache beside the payload above.
available=$(free -m | awk '/^Mem:/ { print $7 }')
if ((available < patch_mib + mib + 1024)); then
  patch_mib=$(((available - mib - 1024) / 2))
  echo "(only ${available} MiB of memory available: the planning folder is scaled down to ${patch_mib} MiB)"
fi
rm -f "$work/fetched.bin" "$work/curl.bin"
echo "=== Engine::Plan of a matching folder (${patch_files} files, ${patch_mib} MiB, page cache, no hash record)"
folder="$work/client"
python3 bench/patch_folder.py "$folder" "$work/manifest.json" "$work/placed.list" "$patch_mib" "$patch_files"
xargs -0 -a "$work/placed.list" cat >/dev/null  # into the page cache
plan_json=$(HERALD_BENCH_DIR="$folder" HERALD_BENCH_MANIFEST="$work/manifest.json" \
  build/release/bench/patch_bench --benchmark_format=json) || true
ours=$(printf '%s' "$plan_json" | bench_min_time)
if [[ -z $ours ]]; then
  printf '%s\n' "$plan_json" >&2
  echo "patch_bench: no figure" >&2
  exit 1
fi
# One openssl process over every placed file in turn: a single thread.
ref=$(best_seconds xargs -0 -a "$work/placed.list" openssl dgst -sha256)
awk -v o="$ours" -v r="$ref" 'BEGIN { printf "Engine::Plan: %.0f ms   openssl dgst -sha256 (one thread, same files): %.0f ms   ratio %.2f (target <= 0.60)\n", o, r * 1000, o / (r * 1000) }'

echo "=== GetLauncherState over the bridge, on the same folder, verified and unchanged"
cmake --build --preset release --target TheGildedHerald >/dev/null
bench/launcher_state.sh "$folder" "$work/manifest.json"

rm -rf "$folder" "$work/serve" "$file"  # the transfer benchmark's files take their place
bench/patch_transfer.sh
