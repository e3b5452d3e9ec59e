#!/usr/bin/env bash
# Seed corpus for loopback_connection_fuzz: what a client sends on one
# connection before closing it: kept-alive and pipelined requests, bodies,
# streams of every kind the handler offers, and the refusals.
#   fuzz/seeds/loopback_connection.sh <outdir>
set -euo pipefail
source "$(dirname "$0")/seed_lib.sh"

seed $'GET /x HTTP/1.1\r\nHost: h\r\n\r\nGET /trust HTTP/1.1\r\nHost: h\r\n\r\nGET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n'
seed $'POST /api/call HTTP/1.1\r\nHost: h\r\nContent-Length: 13\r\n\r\n{"method":1}\nPOST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc'
seed $'GET /stream?n=5&k=5 HTTP/1.1\r\nHost: h\r\n\r\nHEAD /stream?n=5&k=9 HTTP/1.1\r\nHost: h\r\n\r\nGET /stream?n=5&k=3 HTTP/1.1\r\nHost: h\r\n\r\nGET /x HTTP/1.1\r\n\r\n'
seed $'GET /same HTTP/1.1\r\nHost: h\r\n\r\nGET /open HTTP/1.0\r\nConnection: keep-alive\r\n\r\n'
seed $'POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n'
seed $'POST /x HTTP/1.1\r\nContent-Length: 99999\r\n\r\n'
seed $'POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort'
seed $'GET /x HTTP/1.1\r\nHost: h\r\nX-Half: '
seed $'GARBAGE\r\n\r\n'
