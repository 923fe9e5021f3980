#!/usr/bin/python3
"""A messenger peer for the document viewer's pipe, written from the pipe's
message formats alone.

It serves the pipe "\\\\.\\pipe\\mojo.<channel>" (the Unix socket
<runtime>/pipe/mojo.<channel>), prints every frame the viewer sends as one
JSON line on standard output and carries out the commands it reads, one JSON
object per line, on standard input:

  {"op": "answer", "task": 5, "text": "...", "password": "..."}
      a RemoteJsapiResponse (0x4F0018); the text encrypted with the password
      (default: the channel name; "" sends it as it stands)
  {"op": "control", "event": 3, "data": "...", "channel": "", "message": "",
   "repeat": N, "data_size": S}
      a ControlEvent (0x4F001A); "repeat" sends N copies in one write,
      "data_size" makes the data S bytes of "x" in place of "data"
  {"op": "raw", "hex": "..."}           bytes as they stand
  {"op": "random", "count": N, "seed": S}
      N frames of random type, routing and payload (headers announce what
      follows, payloads up to 64 bytes)
  {"op": "close"}                       closes the conversation
  {"op": "sync"}                        prints {"sync": true}
  {"op": "quit"}

Frame lines: {"size", "routing", "type", "flags"} and, for a request
(0x4F0016), "name", "body" (decrypted with the channel name when that works,
else with --also-password ("password" names it then), else as it stands) and
"encrypted"; for a control event "event", "data",
"channel", "message". A line {"listening": path} comes first, {"accepted": pid}
when the viewer connects, {"closed": true} when it goes.

Settings (channel, salt, iv) come from the build's ipc_settings.json.
"""
import argparse
import functools
import hashlib
import json
import os
import random
import socket
import struct
import sys
import threading

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

REQUEST = 0x4F0016
RESPONSE = 0x4F0018
CONTROL = 0x4F001A

out_lock = threading.Lock()


def emit(obj):
    with out_lock:
        sys.stdout.write(json.dumps(obj, sort_keys=True) + "\n")
        sys.stdout.flush()


def runtime_dir():
    d = os.environ.get("VANTEL_RUNTIME_DIR")
    if not d:
        xdg = os.environ.get("XDG_RUNTIME_DIR")
        d = os.path.join(xdg, "vantel") if xdg else "/tmp/vantel-%d" % os.getuid()
    return d


def escape_name(name):
    out = []
    for b in name.encode():
        if b in (0x2F, 0x5C, 0x00):
            out.append("%%%02X" % b)
        else:
            out.append(chr(b) if b < 0x80 else bytes([b]).decode("latin-1"))
    return "".join(out)


class Crypto:
    def __init__(self, salt, iv):
        self.salt = salt.encode()
        self.iv = iv.encode()

    @functools.lru_cache(maxsize=8)
    def key(self, password):
        return hashlib.pbkdf2_hmac("sha1", password.encode(), self.salt, 1000, 32)

    def encrypt(self, password, data):
        if not password:
            return data
        padder = padding.PKCS7(128).padder()
        padded = padder.update(data) + padder.finalize()
        enc = Cipher(algorithms.AES(self.key(password)), modes.CBC(self.iv)).encryptor()
        return enc.update(padded) + enc.finalize()

    def decrypt(self, password, data):
        if not password:
            return data
        if not data or len(data) % 16:
            return None
        dec = Cipher(algorithms.AES(self.key(password)), modes.CBC(self.iv)).decryptor()
        padded = dec.update(data) + dec.finalize()
        try:
            unpadder = padding.PKCS7(128).unpadder()
            return unpadder.update(padded) + unpadder.finalize()
        except ValueError:
            return None


def pickle_int(v):
    return struct.pack("<i", v)


def pickle_string(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack("<i", len(b)) + b + b"\0" * ((4 - len(b) % 4) % 4)


def frame(routing, mtype, payload, flags=0):
    return struct.pack("<IiII", len(payload), routing, mtype, flags) + payload


class Reader:
    def __init__(self, payload):
        self.p = payload
        self.at = 0

    def int(self):
        if len(self.p) - self.at < 4:
            raise ValueError("short")
        v = struct.unpack_from("<i", self.p, self.at)[0]
        self.at += 4
        return v

    def string(self):
        n = self.int()
        padded = (n + 3) // 4 * 4
        if n < 0 or padded > len(self.p) - self.at:
            raise ValueError("short")
        s = self.p[self.at:self.at + n]
        self.at += padded
        return s


def text(b):
    return b.decode("utf-8", "backslashreplace")


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


class Peer:
    def __init__(self, channel, crypto, also_password=None):
        self.channel = channel
        self.also_password = also_password
        self.crypto = crypto
        self.conn = None
        self.accepted = threading.Event()

    def serve(self, path):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        self.listener.bind(path)
        os.chmod(path, 0o600)
        self.listener.listen(4)
        emit({"listening": path})
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def accept_loop(self):
        conn, _ = self.listener.accept()
        creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
        pid, _, _ = struct.unpack("3i", creds)
        self.conn = conn
        emit({"accepted": pid})
        self.accepted.set()
        self.read_loop(conn)

    def read_loop(self, conn):
        while True:
            header = read_exact(conn, 16)
            if header is None:
                break
            size, routing, mtype, flags = struct.unpack("<IiII", header)
            payload = read_exact(conn, size) if size else b""
            if payload is None:
                break
            line = {"size": size, "routing": routing, "type": mtype, "flags": flags}
            try:
                r = Reader(payload)
                if mtype == REQUEST:
                    line["name"] = text(r.string())
                    body = r.string()
                    plain = self.crypto.decrypt(self.channel, body)
                    if plain is None and self.also_password:
                        plain = self.crypto.decrypt(self.also_password, body)
                        if plain is not None:
                            line["password"] = self.also_password
                    line["encrypted"] = plain is not None
                    line["body"] = text(plain if plain is not None else body)
                elif mtype == CONTROL:
                    line["event"] = r.int()
                    line["data"] = text(r.string())
                    line["channel"] = text(r.string())
                    line["message"] = text(r.string())
            except ValueError:
                line["unreadable"] = True
            emit(line)
        emit({"closed": True})

    def send(self, data):
        self.accepted.wait()
        try:
            self.conn.sendall(data)
        except OSError as e:
            emit({"send_error": str(e)})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--settings", required=True)
    ap.add_argument("--channel", default=None)
    ap.add_argument("--also-password", default=None,
                    help="a second password to try on request bodies (a viewer's configured app id)")
    args = ap.parse_args()
    settings = json.load(open(args.settings))
    channel = args.channel if args.channel is not None else settings["channel"]
    crypto = Crypto(settings["salt"], settings["iv"])
    pipe_dir = os.path.join(runtime_dir(), "pipe")
    os.makedirs(pipe_dir, mode=0o700, exist_ok=True)
    peer = Peer(channel, crypto, args.also_password)
    peer.serve(os.path.join(pipe_dir, escape_name("mojo." + channel)))

    for raw in sys.stdin:
        raw = raw.strip()
        if not raw:
            continue
        cmd = json.loads(raw)
        op = cmd["op"]
        if op == "answer":
            password = cmd.get("password", channel)
            body = crypto.encrypt(password, cmd["text"].encode())
            peer.send(frame(cmd.get("routing", 1), RESPONSE, pickle_int(cmd["task"]) + pickle_string(body)))
        elif op == "control":
            data = b"x" * cmd["data_size"] if "data_size" in cmd else cmd.get("data", "")
            payload = (pickle_int(cmd["event"]) + pickle_string(data) +
                       pickle_string(cmd.get("channel", "")) + pickle_string(cmd.get("message", "")))
            peer.send(frame(cmd.get("routing", 1), CONTROL, payload) * cmd.get("repeat", 1))
        elif op == "raw":
            peer.send(bytes.fromhex(cmd["hex"]))
        elif op == "random":
            rng = random.Random(cmd.get("seed", 1))
            data = bytearray()
            for _ in range(cmd["count"]):
                mtype = rng.choice([REQUEST, RESPONSE, CONTROL, rng.getrandbits(32)])
                payload = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 65)))
                if rng.random() < 0.3 and len(payload) >= 4:
                    # A plausible start: a small int, then a length that may lie.
                    payload = struct.pack("<ii", rng.randrange(-3, 10003), rng.randrange(-8, 80)) + payload[8:]
                data += frame(rng.getrandbits(31), mtype, payload, rng.choice([0, 0, rng.getrandbits(32)]))
            peer.send(bytes(data))
        elif op == "close":
            peer.accepted.wait()
            peer.conn.shutdown(socket.SHUT_RDWR)
        elif op == "sync":
            emit({"sync": True})
        elif op == "quit":
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
