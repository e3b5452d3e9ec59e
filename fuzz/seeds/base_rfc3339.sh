#!/usr/bin/env bash
# Seed corpus for base_rfc3339_fuzz: the date-times documents carry, the ends
# of the calendar and the offsets, and near misses.
#   fuzz/seeds/base_rfc3339.sh <outdir>
set -euo pipefail
source "$(dirname "$0")/seed_lib.sh"

seed '2024-05-01T12:00:00Z'
seed '2024-05-01T12:00:00.5+02:00'
seed '2000-02-29T23:59:59.999999999999-23:59'
seed '0001-01-01T00:00:00Z'
seed '0000-01-01T00:00:00+00:01'
seed '9999-12-31T23:59:59.1-00:00'
seed '1677-09-21T00:12:44Z'
seed '2262-04-11T23:47:16.854775807Z'
seed '1969-12-31T23:59:59.000000001Z'
seed '2023-02-29T00:00:00Z'
seed '2024-05-01t12:00:00z'
seed '2024-05-01T12:00:60Z'
