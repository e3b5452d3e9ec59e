#!/usr/bin/env bash
# Times patching an empty client folder from a release served on 127.0.0.1 by
# bench/delay_server.py, which adds a delay to every request and to every new
# connection, as a distant server would. At each delay, in the same run: the
# patch engine with one worker and with four (bench/patch_transfer_bench), one
# curl process fetching the same addresses one after the other over its one
# connection, and `curl --parallel --parallel-max 4`. Prints a table of the
# times and ratios, then the engine's peak resident memory at the longest
# delay.
#
# Usage: bench/patch_transfer.sh (bench/run.sh runs it after building the
# release benches). For a quicker run:
#   HERALD_BENCH_TRANSFER_DELAYS   delays in ms, space-separated (default "0 50 150")
#   HERALD_BENCH_TRANSFER_FILES    files of 4 to 64 KiB (default 500, at least 5)
#   HERALD_BENCH_TRANSFER_BIG_MIB  size of each of the two large files (default 50)
set -euo pipefail
cd "$(dirname "$0")/.."
delays=${HERALD_BENCH_TRANSFER_DELAYS:-0 50 150}
small=${HERALD_BENCH_TRANSFER_FILES:-500}
big_mib=${HERALD_BENCH_TRANSFER_BIG_MIB:-50}
bench=build/release/bench/patch_transfer_bench
[[ -x $bench ]] || { echo "patch_transfer.sh: build $bench first (bench/run.sh does)" >&2; exit 1; }
((small >= 5)) || { echo "patch_transfer.sh: HERALD_BENCH_TRANSFER_FILES must be at least 5" >&2; exit 1; }

work=$(mktemp -d)
server=
stop_server() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  server=
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

python3 bench/transfer_release.py "$work/serve" "$work/manifest.json" "$work/names" \
  "$small" 2 "$big_mib"
cat "$work/serve"/* >/dev/null  # into the page cache

# Starts the server with `delay` ms and sets `base` to its address.
start_server() {
  rm -f "$work/port"
  python3 bench/delay_server.py "$work/serve" "$1" "$work/port" &
  server=$!
  for _ in $(seq 200); do  # a busy machine may take seconds to start Python
    [[ -s $work/port ]] && break
    sleep 0.05
  done
  [[ -s $work/port ]] || { echo "patch_transfer.sh: the delay server did not start" >&2; exit 1; }
  base="http://127.0.0.1:$(cat "$work/port")/"
}

# A curl configuration that fetches every payload into $work/out.
curl_config() {
  while IFS= read -r name; do
    printf 'url = "%s%s"\noutput = "%s/out/%s"\n' "$base" "$name" "$work" "$name"
  done <"$work/names"
}

# Wall seconds of a curl run over every payload, into an empty folder.
time_curl() {
  rm -rf "$work/out"
  mkdir "$work/out"
  local start
  start=$(date +%s.%N)
  curl --no-progress-meter --fail "$@" --config "$work/curl.conf"
  awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f", e - s }'
}

# The engine's report line for `workers`, patching an empty folder.
run_engine() {
  rm -rf "$work/client" "$work/out"
  "$bench" "$work/manifest.json" "$base" "$work/client" "$1"
}

field() { printf '%s' "$1" | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k { print $2 }'; }

echo "=== Patch transfer: ${small} files of 4-64 KiB + 2 of ${big_mib} MiB over loopback HTTP with added delays"
echo "    (delay = added per request and per new connection; times in seconds, one run each)"
rows=()
rss1=
rss4=
rss_delay=
for delay in $delays; do
  start_server "$delay"
  curl_config >"$work/curl.conf"
  one=$(run_engine 1)
  four=$(run_engine 4)
  seq_curl=$(time_curl)
  par_curl=$(time_curl --parallel --parallel-max 4)
  stop_server
  rows+=("$delay $(field "$one" apply_seconds) $(field "$four" apply_seconds) \
$(field "$one" download_seconds) $(field "$four" download_seconds) $seq_curl $par_curl")
  rss1=$(field "$one" peak_rss_mib)
  rss4=$(field "$four" peak_rss_mib)
  rss_delay=$delay
done
rm -rf "$work/client" "$work/out"

# Each row: delay, engine-1 and engine-4 (whole application), their download
# steps alone, curl sequential and curl parallel.
printf '%s\n' "${rows[@]}" | awk '
  function mark(ok) { return ok ? "ok" : "MISS" }
  BEGIN {
    printf "%6s | %8s %8s | %8s %8s | %8s %8s | %11s %11s | %6s %6s\n", "delay", "engine-1",
      "engine-4", "fetch-1", "fetch-4", "curl-seq", "curl-par", "e4/curl-par", "f4/curl-par",
      "e1/e4", "f1/f4"
  }
  {
    printf "%3d ms | %8.2f %8.2f | %8.2f %8.2f | %8.2f %8.2f | %11.2f %11.2f | %6.2f %6.2f", $1, $2,
      $3, $4, $5, $6, $7, $3 / $7, $5 / $7, $2 / $3, $4 / $5
    if ($1 >= 50) printf "   %s %s", mark($3 / $7 <= 1.2), mark($2 / $3 >= 4)
    printf "\n"
  }'
cat <<'EOF'
Seconds, one run of each. engine-N: Engine::Apply with N workers into an empty folder (download,
placement through verified temporary copies, final hashing); fetch-N: its download step alone.
curl-seq: one curl process over every address in turn; curl-par: --parallel --parallel-max 4.
Targets at 50 ms and above: e4/curl-par <= 1.20 and e1/e4 >= 4 (marked ok / MISS).
EOF
awk -v a="$rss1" -v b="$rss4" -v d="$rss_delay" 'BEGIN {
  printf "Engine peak resident memory at %d ms: %.1f MiB with 1 worker, %.1f MiB with 4 (target < 48)\n", d, a, b }'
