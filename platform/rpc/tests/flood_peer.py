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
import sys

# The peers' shared part lives in ../testing; importing it must leave no
# byte-code files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "testing"))
import rpc_wire  # noqa: E402


def header(n):
    return rpc_wire.request_header("11111111-2222-3333-4444-555555555555", 1, 0, 0, n)


def main():
    endpoint, idle, half, big = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = idle + half + big + 64
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))
    path = rpc_wire.endpoint_path(endpoint)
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
