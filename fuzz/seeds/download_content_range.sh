#!/usr/bin/env bash
# Writes the seed corpus of download_content_range_fuzz into <outdir>: the
# Content-Range forms servers send, and near misses the parser must refuse.
#
# Usage: fuzz/seeds/download_content_range.sh <outdir>
set -euo pipefail
source "$(dirname "$0")/seed_lib.sh"
seed 'bytes 0-99/100'
seed 'bytes 400-999/1000'
seed 'bytes 5-9/*'
seed 'bytes 5-9'
seed 'bytes 5-9/'
seed 'bytes */1000'
seed 'bytes 0-0/9223372036854775807'
seed 'bytes 9223372036854775808-9/10'
seed 'bytes=0-99/100'
seed 'Bytes 0-99/100'
seed 'bytes -5/100'
seed 'bytes 1-2-3/4/5'
