#!/usr/bin/python3
"""A peer for window messages in a process of its own, written from the
message-frame layout alone (platform/window/README.md).

  window_peer.py owner ID   listens on <rt>/windows/ID as a window's owner;
                            prints "post MSG WPARAM LPARAM" or "send ..."
                            (WM_COPYDATA adds " TAG HEX") per frame and answers
                            a send with WPARAM + LPARAM (WM_COPYDATA: the byte
                            count). Prints "ready" first.
  window_peer.py mute ID    an owner that never answers a send; prints
                            "closed" when a sender closes its connection.
  window_peer.py silent ID  listens but never accepts. Prints "ready".
  window_peer.py sender ID  connects to <rt>/windows/ID once, then per input
                            line: "post MSG W L" / "send MSG W L" /
                            "copy W TAG HEX" / "raw HEX"; prints "ok" after a
                            post or raw write, "answer R" or "answer none".
  An owner, a mute owner or a silent one given CLASS [TITLE] after ID also
  writes the window's record <rt>/windows/ID.info with its own pid.
"""
import os
import selectors
import socket
import struct
import sys

WM_COPYDATA = 0x004A


def socket_path(window_id):
    return os.path.join(os.environ["VANTEL_RUNTIME_DIR"], "windows", str(window_id))


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def listen(window_id, record=()):
    path = socket_path(window_id)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(16)
    if record:
        with open(path + ".info", "w") as info:
            info.write("class=%s\ntitle=%s\npid=%d\n" % (record[0], record[1] if len(record) > 1 else "",
                                                         os.getpid()))
    return server


def take_frames(buffer):
    """Complete frames at the start of buffer, and what is left."""
    frames = []
    while len(buffer) >= 4:
        (rest,) = struct.unpack_from("<I", buffer, 0)
        if len(buffer) < 4 + rest:
            break
        body = buffer[4:4 + rest]
        buffer = buffer[4 + rest:]
        kind, msg, wparam, lparam = struct.unpack_from("<IIQq", body, 0)
        extra = None
        if msg == WM_COPYDATA:
            tag, n = struct.unpack_from("<QI", body, 24)
            extra = (tag, body[36:36 + n])
        frames.append((kind, msg, wparam, lparam, extra))
    return frames, buffer


def owner(window_id, *record, answering=True):
    server = listen(window_id, record)
    say("ready")
    sel = selectors.DefaultSelector()
    sel.register(server, selectors.EVENT_READ, None)
    sel.register(sys.stdin, selectors.EVENT_READ, "stdin")
    buffers = {}
    while True:
        for key, _ in sel.select():
            if key.data == "stdin":
                if not sys.stdin.readline():
                    return
            elif key.fileobj is server:
                conn, _ = server.accept()
                buffers[conn] = b""
                sel.register(conn, selectors.EVENT_READ, "conn")
            else:
                conn = key.fileobj
                data = conn.recv(65536)
                if not data:
                    sel.unregister(conn)
                    conn.close()
                    del buffers[conn]
                    if not answering:
                        say("closed")
                    continue
                frames, buffers[conn] = take_frames(buffers[conn] + data)
                for kind, msg, wparam, lparam, extra in frames:
                    line = "%s %d %d %d" % ("send" if kind == 1 else "post", msg, wparam, lparam)
                    if extra is not None:
                        line += " %d %s" % (extra[0], extra[1].hex() or "-")
                    say(line)
                    if kind == 1 and answering:
                        answer = len(extra[1]) if extra is not None else wparam + lparam
                        answer = (answer + 2**63) % 2**64 - 2**63  # an i64 on the wire
                        conn.sendall(struct.pack("<Iq", 8, answer))


def mute(window_id, *record):
    owner(window_id, *record, answering=False)


def silent(window_id, *record):
    server = listen(window_id, record)
    say("ready")
    sys.stdin.read()
    server.close()


def frame(kind, msg, wparam, lparam, copy=None):
    body = struct.pack("<IIQq", kind, msg, wparam, lparam)
    if copy is not None:
        body += struct.pack("<QI", copy[0], len(copy[1])) + copy[1]
    return struct.pack("<I", len(body)) + body


def sender(window_id):
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    conn.connect(socket_path(window_id))
    say("ready")

    def answer():
        data = b""
        while len(data) < 12:
            more = conn.recv(12 - len(data))
            if not more:
                return "answer none"
            data += more
        length, value = struct.unpack("<Iq", data)
        return "answer %d" % value if length == 8 else "answer bad"

    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "post":
                conn.sendall(frame(0, int(words[1]), int(words[2]), int(words[3])))
                say("ok")
            elif words[0] == "send":
                conn.sendall(frame(1, int(words[1]), int(words[2]), int(words[3])))
                say(answer())
            elif words[0] == "copy":
                data = bytes.fromhex(words[3]) if words[3] != "-" else b""
                conn.sendall(frame(1, WM_COPYDATA, int(words[1]), 0, (int(words[2]), data)))
                say(answer())
            elif words[0] == "raw":
                conn.sendall(bytes.fromhex(words[1]))
                say("ok")
        except OSError:
            say("answer none")


if __name__ == "__main__":
    {"owner": owner, "mute": mute, "silent": silent, "sender": sender}[sys.argv[1]](int(sys.argv[2]), *sys.argv[3:])
