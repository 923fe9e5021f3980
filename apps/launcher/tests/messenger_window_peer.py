#!/usr/bin/python3
"""The messenger's windows, as the launcher meets them, written from the
window-message frame layout of the platform notes and the launch request's
description alone.

  messenger_window_peer.py [--mute] CLASS...

For each CLASS it picks a free window id below 2^31, listens on the Unix
socket $VANTEL_RUNTIME_DIR/windows/<id> and writes <id>.info ("class=",
"title=" and "pid=" lines). It prints "window <id> <class>" per window, then
"ready". Each message frame it receives is printed as one JSON line:
  {"window", "kind", "msg", "wparam", "lparam"} and for WM_COPYDATA
  {"dwdata", "n", "data" (hex), "request"}, where "request" is what json.loads
  makes of the bytes: {"members": [names in order], "appid_hex", "op_type"},
  or null when they are no JSON object.
A send frame is answered with u32 8 and i64 1, unless --mute (never answered).
A line "sync" on standard input prints "synced"; end of input ends the peer.
"""
import json
import os
import random
import selectors
import socket
import struct
import sys

WM_COPYDATA = 0x004A
FIXED = struct.Struct("<IIQq")  # kind, msg, wParam, lParam
COPY_HEAD = struct.Struct("<QI")  # dwData, n


def say(obj):
    sys.stdout.write((obj if isinstance(obj, str) else json.dumps(obj)) + "\n")
    sys.stdout.flush()


def describe_request(data):
    try:
        obj = json.loads(data)
    except ValueError:
        return None
    if not isinstance(obj, dict):
        return None
    appid = obj.get("appid")
    return {
        "members": list(obj),
        "appid_hex": appid.encode("utf-8", "surrogatepass").hex() if isinstance(appid, str) else None,
        "op_type": obj.get("op_type"),
    }


def frames_in(buffer):
    """Complete frames at the start of buffer and what is left; None for a
    frame that cannot be read."""
    frames = []
    while len(buffer) >= 4:
        (rest,) = struct.unpack_from("<I", buffer)
        if rest < FIXED.size:
            return frames + [None], b""
        if len(buffer) < 4 + rest:
            break
        body, buffer = buffer[4:4 + rest], buffer[4 + rest:]
        kind, msg, wparam, lparam = FIXED.unpack_from(body)
        frame = {"kind": kind, "msg": msg, "wparam": wparam, "lparam": lparam}
        if msg == WM_COPYDATA:
            if rest < FIXED.size + COPY_HEAD.size:
                return frames + [None], b""
            dwdata, n = COPY_HEAD.unpack_from(body, FIXED.size)
            data = body[FIXED.size + COPY_HEAD.size:]
            frame.update({"dwdata": dwdata, "n": n, "data": data.hex(), "request": describe_request(data)})
            if n != len(data):
                frame["bad_length"] = len(data)
        frames.append(frame)
    return frames, buffer


def main():
    args = sys.argv[1:]
    mute = "--mute" in args
    classes = [a for a in args if a != "--mute"]
    folder = os.path.join(os.environ["VANTEL_RUNTIME_DIR"], "windows")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    sel = selectors.DefaultSelector()
    made = []
    for cls in classes:
        while True:
            wid = random.randrange(1, 2**31)
            path = os.path.join(folder, str(wid))
            if not os.path.exists(path):
                break
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        os.chmod(path, 0o600)
        server.listen(8)
        with open(path + ".info", "w") as info:
            info.write("class=%s\ntitle=\npid=%d\n" % (cls, os.getpid()))
        sel.register(server, selectors.EVENT_READ, ("server", wid))
        made.append(path)
        say("window %d %s" % (wid, cls))
    sel.register(sys.stdin, selectors.EVENT_READ, ("stdin", None))
    say("ready")
    buffers = {}
    try:
        while True:
            for key, _ in sel.select():
                role, wid = key.data
                if role == "stdin":
                    line = sys.stdin.readline()
                    if not line:
                        return
                    if line.strip() == "sync":
                        say("synced")
                elif role == "server":
                    conn, _ = key.fileobj.accept()
                    buffers[conn] = b""
                    sel.register(conn, selectors.EVENT_READ, ("conn", wid))
                else:
                    conn = key.fileobj
                    data = conn.recv(65536)
                    frames, buffers[conn] = frames_in(buffers[conn] + data) if data else ([], b"")
                    for frame in frames:
                        if frame is None:
                            say({"window": wid, "error": "unreadable frame"})
                            data = b""
                            break
                        frame["window"] = wid
                        say(frame)
                        if frame["kind"] == 1 and not mute:
                            try:
                                conn.sendall(struct.pack("<Iq", 8, 1))
                            except OSError:
                                data = b""
                    if not data:
                        sel.unregister(conn)
                        conn.close()
                        del buffers[conn]
    finally:
        for path in made:
            for name in (path, path + ".info"):
                try:
                    os.unlink(name)
                except OSError:
                    pass


if __name__ == "__main__":
    main()
