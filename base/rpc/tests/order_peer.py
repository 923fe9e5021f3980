#!/usr/bin/python3
"""The messenger's side of asynchronous calls, in another process and written
from the transport's README and the argument archive alone: serves COUNT calls
on ENDPOINT one connection at a time, prints "<name> <int32 argument>" per call
in the order the calls arrived, answers each with an empty success, and exits.

  order_peer.py ENDPOINT COUNT
"""
import base64
import os
import socket
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir,
                                "platform", "rpc", "testing"))
import rpc_wire  # noqa: E402

# The reply record of a call without a value: code 0 (int16), an empty text
# (64-bit count), the one byte that stands for "nothing".
VOID_REPLY = base64.b64encode(struct.pack("<hQb", 0, 0, 0))


def read_exact(conn, n):
    buf = b""
    while len(buf) < n:
        chunk = conn.recv(n - len(buf))
        if not chunk:
            return None
        buf += chunk
    return buf


def main(endpoint, count):
    path = rpc_wire.endpoint_path(endpoint)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    os.chmod(path, 0o600)
    s.listen(64)
    print("listening", flush=True)
    for _ in range(count):
        conn, _ = s.accept()
        head = read_exact(conn, 32)
        n, = struct.unpack("<I", head[28:32])
        body = read_exact(conn, n)
        size, = struct.unpack("<Q", body[:8])
        name = body[8:8 + size].decode()
        arg, = struct.unpack("<i", body[8 + size:12 + size])
        print("%s %d" % (name, arg), flush=True)
        conn.sendall(struct.pack("<IIBI", 9 + len(VOID_REPLY), 0, 1, len(VOID_REPLY)) + VOID_REPLY)
        conn.close()
    os.unlink(path)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
