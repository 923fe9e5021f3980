#!/usr/bin/python3
"""A file server for tests that need a network peer to misbehave on cue.

Serves FOLDER on 127.0.0.1 with byte ranges (206 Partial Content and
Accept-Ranges, as seeking over HTTP needs) and applies rules given on the
command line, each to a request path:

  --cut PATH:K:N        the K-th request (1-based) for PATH: close the
                        connection after N bytes of the body
  --stall PATH:K:N:MS   the K-th request for PATH: pause MS milliseconds
                        after N bytes of the body, then go on
  --not-found PATH      answer 404 for PATH
  --stop-after-cut      exit the whole server right after a cut

It prints "port N" on its first line, then "request PATH RANGE" per request.
GET /__count?path=PATH answers the number of requests seen for PATH.
Stop it by its pid (SIGTERM).
"""

import argparse
import http.server
import os
import socket
import sys
import threading
import time
import urllib.parse

counts = {}
SEND_BUFFER_BYTES = 32768
counts_lock = threading.Lock()


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--cut", action="append", default=[])
    parser.add_argument("--stall", action="append", default=[])
    parser.add_argument("--not-found", action="append", default=[])
    parser.add_argument("--stop-after-cut", action="store_true")
    return parser.parse_args()


ARGS = parse_args()
CUTS = {}
for rule in ARGS.cut:
    path, k, n = rule.rsplit(":", 2)
    CUTS[(path, int(k))] = int(n)
STALLS = {}
for rule in ARGS.stall:
    path, k, n, ms = rule.rsplit(":", 3)
    STALLS[(path, int(k))] = (int(n), int(ms))
NOT_FOUND = set(ARGS.not_found)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # A small fixed send buffer: otherwise the kernel takes megabytes
        # ahead of a slow reader, and a stall or a cut at byte N would
        # happen long before the reader gets there.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER_BYTES)

    def log_message(self, *args):
        pass

    def do_GET(self):
        parsed = urllib.parse.urlparse(self.path)
        if parsed.path == "/__count":
            wanted = urllib.parse.parse_qs(parsed.query).get("path", [""])[0]
            with counts_lock:
                body = str(counts.get(wanted, 0)).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        path = urllib.parse.unquote(parsed.path)
        with counts_lock:
            counts[path] = counts.get(path, 0) + 1
            nth = counts[path]
        print("request %s %s" % (path, self.headers.get("Range", "-")), flush=True)
        if path in NOT_FOUND:
            self.send_error(404)
            return
        local = os.path.realpath(os.path.join(ARGS.folder, path.lstrip("/")))
        root = os.path.realpath(ARGS.folder)
        if not local.startswith(root + os.sep) or not os.path.isfile(local):
            self.send_error(404)
            return
        size = os.path.getsize(local)
        start, end = 0, size - 1
        ranged = False
        header = self.headers.get("Range")
        if header and header.startswith("bytes="):
            first, _, last = header[6:].split(",")[0].partition("-")
            if first:
                start = int(first)
                if last:
                    end = min(int(last), size - 1)
            elif last:
                start = max(0, size - int(last))
            ranged = True
        if start >= size and size > 0:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        length = end - start + 1
        self.send_response(206 if ranged else 200)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(length))
        if ranged:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        cut = CUTS.get((path, nth))
        stall = STALLS.get((path, nth))
        sent = 0
        with open(local, "rb") as source:
            source.seek(start)
            while sent < length:
                chunk = min(16384, length - sent)
                if cut is not None and sent + chunk > cut:
                    chunk = cut - sent
                if stall is not None and sent < stall[0] <= sent + chunk:
                    chunk = stall[0] - sent
                data = source.read(chunk) if chunk > 0 else b""
                if data:
                    self.wfile.write(data)
                    sent += len(data)
                if cut is not None and sent >= cut:
                    self.wfile.flush()
                    self.close_connection = True
                    try:
                        self.connection.shutdown(2)
                    except OSError:
                        pass
                    if ARGS.stop_after_cut:
                        os._exit(0)
                    return
                if stall is not None and sent == stall[0]:
                    self.wfile.flush()
                    time.sleep(stall[1] / 1000.0)
                    stall = None
                if not data and chunk > 0:
                    return


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
