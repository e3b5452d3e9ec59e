#!/usr/bin/env bash
# Seed corpus for loopback_request_fuzz: request heads as the page, programs
# and browsers send them, and near misses the reader must refuse.
#   fuzz/seeds/loopback_request.sh <outdir>
set -euo pipefail
source "$(dirname "$0")/seed_lib.sh"

seed $'GET /?token=0123456789abcdef HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nAccept: text/html\r\nSec-Fetch-Site: none\r\n\r\n'
seed $'POST /api/call HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nAuthorization: Bearer abc\r\nContent-Type: application/json\r\nContent-Length: 42\r\nOrigin: http://127.0.0.1:8765\r\n\r\n'
seed $'GET /api/events?ticket=x%20y+z HTTP/1.0\nHost: localhost\nConnection: keep-alive\nCookie: a=1\nCookie: b=2\n\n'
seed $'HEAD /assets/app.js HTTP/1.1\r\nHost: h\r\nContent-Length: 007\r\nContent-Length: 7\r\nX:\t v \t\r\n\r\n'
seed $'GET / HTTP/1.1\r\nHost: h\r\nHost: h\r\n\r\n'
seed $'GET / HTTP/1.1\r\n folded\r\n\r\n'
seed $'GET http://evil/ HTTP/1.1\r\n\r\n'
seed $'GET / HTTP/2\r\n\r\n'
