#!/usr/bin/env bash
# Seed corpus for base_url_fuzz: loopback addresses in the forms a
# configuration or a redirect may spell them, and the lookalikes that name
# another host.
#   fuzz/seeds/base_url.sh <outdir>
set -euo pipefail
source "$(dirname "$0")/seed_lib.sh"

seed 'http://127.0.0.1:8765/manifest.json?x=1#top'
seed 'HTTP://LocalHost/launcher_config.json'
seed 'http://user:pass@[::1]:80/a%20b'
seed 'http://[::ffff:127.0.0.2]/'
seed 'https://127.255.255.254:443/'
seed 'http://%31%32%37.0.0.1/'
seed 'http://evil.example@127.0.0.1/'
seed 'http://127.0.0.1@evil.example/'
seed 'http://127.0.0.1.evil.example/'
seed 'http://127.0.0.1:80:80/'
seed 'http:127.0.0.1'
seed 'http:///127.0.0.1'
