#!/usr/bin/python3
"""A peer of the local RPC transport written from its README alone.

  wire_peer.py client ENDPOINT UUID MAJOR MINOR PROCNUM HEXBODY
      One call; prints the reply frame in hex (or "closed" when none came).
  wire_peer.py server ENDPOINT COUNT
      Serves COUNT calls of any interface, then exits. For each request it prints
      "request <uuid> <major> <minor> <procnum> <hexbody>" and answers by the body:
      "str:X" -> string X, "null" -> null, "status:N" -> status N,
      "cut" -> half a reply, "bad" -> a reply with flag 2.
"""
import os
import socket
import struct
import sys
import uuid

# The peers' shared part lives in ../testing; importing it must leave no
# byte-code files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "testing"))
import rpc_wire  # noqa: E402


def read_exact(conn, n):
    buf = b""
    while len(buf) < n:
        chunk = conn.recv(n - len(buf))
        if not chunk:
            return None
        buf += chunk
    return buf


def client(endpoint, iface, major, minor, procnum, hexbody):
    body = bytes.fromhex(hexbody)
    frame = rpc_wire.request_header(iface, major, minor, procnum, len(body)) + body
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(rpc_wire.endpoint_path(endpoint))
    s.sendall(frame)
    head = read_exact(s, 4)
    if head is None:
        print("closed")
        return
    (length,) = struct.unpack("<I", head)
    rest = read_exact(s, length)
    print((head + (rest or b"")).hex())


def reply(status, text):
    if status != 0 or text is None:
        return struct.pack("<IIBI", 9, status, 0, 0)
    data = text.encode()
    return struct.pack("<IIBI", 9 + len(data), 0, 1, len(data)) + data


def server(endpoint, count):
    path = rpc_wire.endpoint_path(endpoint)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    if os.path.exists(path):
        os.unlink(path)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    os.chmod(path, 0o600)
    s.listen(16)
    print("listening", flush=True)
    for _ in range(int(count)):
        conn, _ = s.accept()
        head = read_exact(conn, 32)
        length, = struct.unpack("<I", head[:4])
        iface = str(uuid.UUID(bytes=head[4:20]))
        major, minor, procnum, n = struct.unpack("<HHII", head[20:32])
        assert n == length - 28
        body = read_exact(conn, n) if n else b""
        print("request %s %d %d %d %s" % (iface, major, minor, procnum, body.hex()), flush=True)
        text = body.decode(errors="replace")
        if text.startswith("str:"):
            conn.sendall(reply(0, text[4:]))
        elif text == "null":
            conn.sendall(reply(0, None))
        elif text.startswith("status:"):
            conn.sendall(reply(int(text[7:]), None))
        elif text == "cut":
            conn.sendall(reply(0, "a longer answer")[:15])
        elif text == "bad":
            conn.sendall(struct.pack("<IIBI", 9, 0, 2, 0))
        conn.close()
    os.unlink(path)


if __name__ == "__main__":
    if sys.argv[1] == "client":
        client(*sys.argv[2:8])
    else:
        server(*sys.argv[2:4])
