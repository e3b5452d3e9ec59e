#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 over HTTP/1.1 with keep-alive, adding a fixed
delay before each response head (the request's round trip) and another when a
connection is opened (the TCP handshake's round trip), so that a loopback
benchmark sees what a distant server costs without touching the loopback
device's own settings, which other programs share.

  delay_server.py FOLDER DELAY_MS [PORT_FILE]

Listens on a free port, writes it to PORT_FILE (or prints it) once accepting,
and serves until killed. Requests are logged nowhere.
"""

import http.server
import os
import sys
import time


def handler_for(folder, delay):
    class DelayedHandler(http.server.SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"  # keep-alive; every answer has a Content-Length
        disable_nagle_algorithm = True  # the head and the body go out at once

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def handle(self):
            time.sleep(delay)  # the handshake of a new connection
            super().handle()

        def send_head(self):
            time.sleep(delay)  # the request's way to the server and back
            return super().send_head()

        def copyfile(self, source, outputfile):
            outputfile.flush()
            self.connection.sendfile(source)

        def log_message(self, format, *args):  # noqa: A002 (the base class's name)
            pass

    return DelayedHandler


def main(folder, delay_ms, port_file):
    folder = os.path.abspath(folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(folder, delay_ms / 1000))
    server.daemon_threads = True
    port = server.server_address[1]
    if port_file:
        with open(port_file + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(port_file + ".tmp", port_file)
    else:
        print(port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], float(sys.argv[2]), sys.argv[3] if len(sys.argv) == 4 else None)
