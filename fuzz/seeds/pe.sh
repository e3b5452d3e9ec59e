#!/usr/bin/env bash
# Seed corpus for pe_fuzz: a few small PE images written byte by byte.
#   fuzz/seeds/pe.sh <outdir>
set -euo pipefail
out=${1:?usage: pe.sh <outdir>}
mkdir -p "$out"

# Little-endian 16- and 32-bit values as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $(($1 >> 16 & 65535)))"; }
zeros() { head -c "$1" /dev/zero; }

# image <name> <machine> <characteristics> <magic> <optional header size> <time stamp>
# A DOS header pointing at offset 64, the PE signature, the file header and an
# optional header holding only its magic.
image() {
  local name=$1 machine=$2 characteristics=$3 magic=$4 size=$5 stamp=$6
  {
    printf 'MZ'
    zeros 58
    printf "$(le32 64)PE\\0\\0"
    printf "$(le16 "$machine")$(le16 0)$(le32 "$stamp")$(le32 0)$(le32 0)"
    printf "$(le16 "$size")$(le16 "$characteristics")$(le16 "$magic")"
    zeros $((size > 2 ? size - 2 : 0))
  } >"$out/$name"
}

image pe32-i386 0x14c 0x102 0x10b 224 0x5e0be100
image pe32-i386-large-address-aware 0x14c 0x122 0x10b 224 0x80000000
image pe32plus-amd64 0x8664 0x22 0x20b 240 0
image pe32-arm 0x1c4 0x102 0x10b 224 0
image short-optional-header 0x14c 0x102 0x10b 2 0xffffffff
printf 'MZ' >"$out/mz-only"
