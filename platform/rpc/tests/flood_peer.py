#!/usr/bin/python3
"""A hostile peer of the local RPC transport: it floods an endpoint with
connections that never make a call, written from the transport's README.

  flood_peer.py ENDPOINT IDLE HALF BIG
      Opens BIG connections that send a whole header announcing a 64 MiB body and
      then only 100 bytes of it, IDLE that send nothing and HALF that send ten
      bytes of a request header and stop. Prints "ready" once every
      connection is made and its bytes are sent, holds them all until its
      standard input ends, then closes them and exits.
"""
import os
import resource
import socket
import struct
import sys


def runtime_dir():
    d = os.environ.get("VANTEL_RUNTIME_DIR")
    if not d:
        x = os.environ.get("XDG_RUNTIME_DIR")
        d = x + "/vantel" if x else "/tmp/vantel-%d" % os.geteuid()
    return d


def header(n):
    uuid = bytes.fromhex("11111111222233334444555555555555")
    return struct.pack("<I", 28 + n) + uuid + struct.pack("<HHII", 1, 0, 0, n)


def main():
    endpoint, idle, half, big = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = idle + half + big + 64
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))
    path = runtime_dir() + "/ncalrpc/" + endpoint
    held = []
    for kind, count in (("big", big), ("idle", idle), ("half", half)):
        for _ in range(count):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            if kind == "half":
                s.sendall(header(3)[:10])
            elif kind == "big":
                s.sendall(header(64 * 1024 * 1024) + b"x" * 100)
            held.append(s)
    print("ready", flush=True)
    sys.stdin.read()
    for s in held:
        s.close()


if __name__ == "__main__":
    main()
