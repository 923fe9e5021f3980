#!/usr/bin/python3
"""A peer of the multi-process pipe channel, written from the wire's
description alone (the archive in rk_archive.py, the channel's messages and
the named-pipe stand-in), for tests that need the other side in a process of
its own.

    rk_pipe_peer.py server|client BASE

BASE is the channel's pipe name without suffix ("\\\\.\\Pipe\\Player1"). The
server reads BASE-server and writes BASE-client; the client the reverse. A
named pipe \\\\.\\pipe\\NAME is the Unix stream socket <runtime>/pipe/NAME.

Message: a 32-byte header (kind u8, 7 zero bytes, id i64, category i32,
command i32, payload length u32, 4 zero bytes; little-endian), then the
payload: one archive per value. Category 0 command 0 is the connect message:
the server opens the client's pipe when it arrives.

Commands, one per line on standard input; each answers one line:
  init                   create our pipe (client: and open the server's) -> "init <error>"
  accept                 server: wait for the connect message, open the way back -> "connected <id>"
  connect                client: send the connect message -> "sent"
  send KIND ID CAT CMD [TYPE:TEXT ...]
                         send a message with those values -> "sent"
  header KIND ID CAT CMD LENGTH
                         send only a header announcing LENGTH bytes -> "sent"
  recv                   the next message -> "msg KIND ID CAT CMD LENGTH HEXPAYLOAD" or "closed"
  decode TYPES           the next message, its payload read as the comma-separated value
                         types (archive kinds; "-" for none) -> "msg KIND ID CAT CMD V1 V2 ... rest N"
                         (N bytes left unread), "bad <error>" or "closed". Two composites:
                         "headers" (u32 n, n pairs of str) -> "n{NAME=VALUE,...}"; "config" (seven
                         sections, each u32 n and n entries of i32 key and a value of the section's
                         kind: i32seq, strseq, i32, i64, bool, float, str) -> seven "n{KEY:VALUE;...}"
  answer N               read N requests, reply to them in reverse order, each with one
                         i32: the request's first i32 plus 1000 -> "answered N"
  intrude                open a second connection to the pipe we write to, send a connect
                         message and a request on it -> "intruder closed" when the owner
                         closes it, "intruder open" otherwise
  wait-closed            wait until the pipe we write to is closed by its owner -> "closed"
  exit                   end
Values are written TYPE:TEXT with the text forms of rk_archive.to_text.
"""
import os
import select
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rk_archive  # noqa: E402

HEADER = struct.Struct("<B7xqiiI4x")


def runtime_dir():
    d = os.environ.get("VANTEL_RUNTIME_DIR")
    if not d:
        x = os.environ.get("XDG_RUNTIME_DIR")
        d = x + "/vantel" if x else "/tmp/vantel-%d" % os.geteuid()
    return d


def pipe_path(name):
    prefix = "\\\\.\\pipe\\"
    if not name.lower().startswith(prefix):
        raise ValueError(name)
    rest = name[len(prefix):]
    out = []
    for b in rest.encode():
        out.append("%%%02X" % b if b in (0x2F, 0x5C, 0x00) or rest in (".", "..") else chr(b))
    return runtime_dir() + "/pipe/" + "".join(out)


def read_exact(conn, n):
    buf = b""
    while len(buf) < n:
        try:
            chunk = conn.recv(n - len(buf))
        except ConnectionResetError:
            return None
        if not chunk:
            return None
        buf += chunk
    return buf


def message(kind, msg_id, category, command, payload=b"", length=None):
    return HEADER.pack(kind, msg_id, category, command, len(payload) if length is None else length) + payload


CONFIG_SECTIONS = ["i32seq", "strseq", "i32", "i64", "bool", "float", "str"]


def decode_values(types, payload):
    """(text forms of the values, bytes left) of `payload` read as `types`."""
    pos = 0
    out = []

    def one(kind):
        nonlocal pos
        value, pos = rk_archive.decode(kind, payload, pos)
        return value

    for kind in types:
        if kind == "headers":
            n = one("u32")
            pairs = [(one("str"), one("str")) for _ in range(n)]
            out.append("%d{%s}" % (n, ",".join(rk_archive.to_text("str", a) + "=" + rk_archive.to_text("str", b)
                                               for a, b in pairs)))
        elif kind == "config":
            for section in CONFIG_SECTIONS:
                n = one("u32")
                entries = []
                for _ in range(n):
                    key = one("i32")
                    entries.append("%d:%s" % (key, rk_archive.to_text(section, one(section))))
                out.append("%d{%s}" % (n, ";".join(entries)))
        else:
            out.append(rk_archive.to_text(kind, one(kind)))
    return out, len(payload) - pos


def values_payload(tokens):
    out = b""
    for token in tokens:
        kind, text = token.split(":", 1)
        out += rk_archive.encode(kind, rk_archive.from_text(kind, text))
    return out


class Peer:
    def __init__(self, role, base):
        self.server = role == "server"
        self.inbound_name = base + ("-server" if self.server else "-client")
        self.outbound_name = base + ("-client" if self.server else "-server")
        self.listener = None
        self.conn = None
        self.out = None

    def init(self):
        path = pipe_path(self.inbound_name)
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        if os.path.exists(path):
            os.unlink(path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        os.chmod(path, 0o600)
        self.listener.listen(4)
        if not self.server:
            error = self.open_outbound()
            if error:
                return error
        return 0

    def open_outbound(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(pipe_path(self.outbound_name))
        except (FileNotFoundError, ConnectionRefusedError):
            return 2
        self.out = s
        return 0

    def inbound(self):
        if self.conn is None:
            self.conn, _ = self.listener.accept()
        return self.conn

    def recv(self):
        head = read_exact(self.inbound(), HEADER.size)
        if head is None:
            return None
        kind, msg_id, category, command, length = HEADER.unpack(head)
        payload = read_exact(self.conn, length) if length else b""
        if payload is None:
            return None
        return kind, msg_id, category, command, payload

    def send(self, data):
        self.out.sendall(data)

    def accept(self):
        while True:
            m = self.recv()
            if m is None:
                return "closed"
            if m[2] == 0 and m[3] == 0:
                self.open_outbound()
                return "connected %d" % m[1]

    def answer(self, n):
        requests = [self.recv() for _ in range(n)]
        for kind, msg_id, category, command, payload in reversed(requests):
            value, _ = rk_archive.decode("i32", payload)
            self.send(message(1, msg_id, category, command, rk_archive.encode("i32", value + 1000)))
        return "answered %d" % n

    def intrude(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(pipe_path(self.outbound_name))
        try:
            s.sendall(message(2, 99, 0, 0) + message(2, 100, 2, 1, rk_archive.encode("i32", 666)))
        except (BrokenPipeError, ConnectionResetError):
            return "intruder closed"
        return "intruder closed" if wait_closed(s, 10) else "intruder open"


def wait_closed(s, timeout):
    ready, _, _ = select.select([s], [], [], timeout)
    if not ready:
        return False
    try:
        return s.recv(1) == b""
    except ConnectionResetError:
        return True


def main():
    peer = Peer(sys.argv[1], sys.argv[2])
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        if command == "init":
            reply = "init %d" % peer.init()
        elif command == "accept":
            reply = peer.accept()
        elif command == "connect":
            peer.send(message(2, 1, 0, 0))
            reply = "sent"
        elif command == "send":
            kind, msg_id, category, cmd = (int(a) for a in args[:4])
            peer.send(message(kind, msg_id, category, cmd, values_payload(args[4:])))
            reply = "sent"
        elif command == "header":
            kind, msg_id, category, cmd, length = (int(a) for a in args[:5])
            peer.send(message(kind, msg_id, category, cmd, length=length))
            reply = "sent"
        elif command == "recv":
            m = peer.recv()
            reply = "closed" if m is None else "msg %d %d %d %d %d %s" % (m[0], m[1], m[2], m[3], len(m[4]),
                                                                          m[4].hex() or "-")
        elif command == "decode":
            m = peer.recv()
            if m is None:
                reply = "closed"
            else:
                types = [] if args[0] == "-" else args[0].split(",")
                try:
                    values, rest = decode_values(types, m[4])
                    reply = " ".join(["msg"] + [str(v) for v in m[:4]] + values + ["rest", str(rest)])
                except (rk_archive.ArchiveError, ValueError) as e:
                    reply = "bad %s" % e
        elif command == "answer":
            reply = peer.answer(int(args[0]))
        elif command == "intrude":
            reply = peer.intrude()
        elif command == "wait-closed":
            reply = "closed" if wait_closed(peer.out, 10) else "open"
        elif command == "exit":
            return
        else:
            reply = "unknown " + command
        print(reply, flush=True)


if __name__ == "__main__":
    main()
