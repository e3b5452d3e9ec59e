#!/usr/bin/env bash
# Times `herald-publish manifest` on a synthetic release folder against
# sha256sum over the same files (one core), in one run.
# Usage: scripts/publish-bench.sh [total MiB, default 1024] [files, default 64]
# Needs the release build of herald-publish (scripts/run.sh or scripts/demo.sh make it).
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-1024}
files=${2:-64}
tool=build/release/tools/publish/herald-publish
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/release/Resources"
per=$((mib / files))
for i in $(seq "$files"); do
  head -c "${per}M" /dev/urandom >"$work/release/data_$i.pak"
done
echo dll >"$work/release/dinput8.dll"
for name in spells_us.txt dbstr_us.txt SkillCaps.txt BaseData.txt; do
  echo "$name" | tee "$work/release/$name" >"$work/release/Resources/$name"
done
sync

echo "release folder: $mib MiB in $files files, $(nproc) cores"
start=$(date +%s.%N)
(cd "$work/release" && find . -type f -print0 | xargs -0 sha256sum >/dev/null)
mid=$(date +%s.%N)
"$tool" manifest --env live --base-url https://patch.example.invalid/live/ \
  --source-repo bench --commit "$(printf 'a%.0s' $(seq 40))" "$work/release" "$work/out" >/dev/null
end=$(date +%s.%N)
awk -v a="$start" -v b="$mid" -v c="$end" -v m="$mib" 'BEGIN {
  printf "sha256sum (hash only, one core):          %6.2f s  %7.1f MiB/s\n", b - a, m / (b - a)
  printf "herald-publish manifest (hash, copy, check): %6.2f s  %7.1f MiB/s\n", c - b, m / (c - b)
}'
