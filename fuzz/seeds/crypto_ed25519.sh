#!/usr/bin/env bash
# Seed corpus for crypto_ed25519_fuzz: random keys, signatures and message
# patterns with lengths below, at and above 64 KiB.
#   fuzz/seeds/crypto_ed25519.sh <outdir>
set -euo pipefail
out=${1:?usage: crypto_ed25519.sh <outdir>}
mkdir -p "$out"
n=0
# <length in units of 4 bytes, as two little-endian bytes> <pattern bytes>
for units in '\x00\x00' '\x01\x00' '\xfe\x3f' '\xff\x3f' '\x00\x40' '\x01\x40' '\xff\xff'; do
  for pattern in 0 1 17 4096; do
    { printf "$units"; head -c $((96 + pattern)) /dev/urandom; } >"$out/seed-$n"
    n=$((n + 1))
  done
done
