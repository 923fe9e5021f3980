#!/usr/bin/python3
"""The messenger's side of the browser host, for the host's end-to-end tests.

Written from the transport's README (platform/rpc/README.md) and the archive
layout of the named calls alone, knowing nothing of the host's code: a
request body is the operation name (u64 byte count, the bytes) and the
arguments in order; int32/uint32 are 4 bytes little-endian, a flag 1 byte, a
narrow text a u64 byte count and the bytes, a wide text a u64 count of UTF-16
units and the units; a reply is the Base64 text of the record: int16 status,
narrow error text, then the value when the status is 0 (one 0 byte for none).

  browser_peer.py RUNNER LOGDIR [SWITCH...]

Serves "vantel_<own pid>" (answers "hi" with "hello", prints every other
call), starts RUNNER as its child with --vantel_pid=<own pid>
--process_name=browser --rpc_timeout=1500 --hlog_path=LOGDIR and the extra
switches (a later switch wins; "{pid}" in one stands for the peer's pid,
and --drop=NAME leaves the peer's own --NAME out), and then reads commands,
one per line:

  call NAME TOKEN...     call the host; TOKENs: i:N (int32) u:N (uint32)
                         h:N (window handle) b:0|1 w:TEXT (wide) s:TEXT
                         (narrow; both percent-decoded) r:L,T,R,B
                         (rectangle) x:HEX (raw bytes) cut:N (drop the last
                         N bytes of the body)
                         -> "reply NAME status=S msg=M text=BASE64 bytes=HEX"
                            or "reply NAME transport=STATUS" / "reply NAME closed"
  oversize N             a request header that announces an N-byte body
                         -> "reply oversize transport=STATUS"
  answer NAME MS JSON    how to answer the host's question NAME: MS late, with
                         the JSON value (a bool, or {"first":..,"second":..,
                         "data":HEX})
  ctl JSON               one line to the fake engine's control socket
                         ($FAKE_WEB_ENGINE_CONTROL); its answer comes as
                         "ctl JSON"
  stop                   stop serving: the host's next call to us fails

Output lines: "serving vantel_P", "child PID", "received NAME(ARG, ...)",
"unreadable NAME", "child exited status=N" (or "signal=N"). At the end of
the input the peer stops serving and waits for the child.
"""
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import uuid

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir,
                                "platform", "rpc", "testing"))
import rpc_wire  # noqa: E402

MESSENGER_IFACE = "8d1bcfd5-881d-41ff-b3b2-f03007a72396"
HOST_IFACE = "2b25a668-2e9a-41aa-a455-2a4e6200ec31"

# The host's calls to the messenger: argument kinds in order, and the kind of
# the answer (None: no value). i int32, h window handle, b flag, w wide text,
# s narrow text.
CALLS = {
    "onConnect": ("ss", None),
    "ipc_OnInitEnd": ("i", None),
    "ipc_OnAfterCreated": ("ih", None),
    "ipc_OnBeforePopup": ("ibw", None),
    "ipc_OnLoadStart": ("ibwh", None),
    "ipc_OnLoadEnd": ("ibw", None),
    "ipc_OnLoadError": ("ibwi", None),
    "ipc_OnTitleChange": ("iww", None),
    "ipc_OnNavigateStateChange": ("ibb", None),
    "ipc_OnCefKeyEvent": ("ibi", None),
    "ipc_OnContextMenuCommand": ("iiw", None),
    "ipc_OnCanAcessFile": ("iw", "bool"),
    "ipc_OnSetFullScreen": ("ib", None),
    "ipc_OnGetProtocolExecutionAllow": ("isi", "bool"),
    "ipc_OnAddressChanged": ("ibw", None),
    "ipc_OnRenderProcessGone": ("i", None),
    "ipc_GetVantelResInfo": ("w", "resinfo"),
    "ipc_idkeyReport": ("iii", None),
    "ipc_kvReport": ("is", None),
}

out_lock = threading.Lock()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def read_exact(conn, n):
    buf = b""
    while len(buf) < n:
        chunk = conn.recv(min(n - len(buf), 1 << 16))
        if not chunk:
            return None
        buf += chunk
    return buf


class Reader:
    """Values out of an archive, in order; ValueError when bytes run out."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise ValueError("cut")
        part = self.data[self.pos:self.pos + n]
        self.pos += n
        return part

    def value(self, kind):
        if kind == "i":
            return struct.unpack("<i", self.take(4))[0]
        if kind == "h":
            return struct.unpack("<I", self.take(4))[0]
        if kind == "b":
            return self.take(1)[0] != 0
        if kind == "s":
            n, = struct.unpack("<Q", self.take(8))
            return self.take(n)
        if kind == "w":
            n, = struct.unpack("<Q", self.take(8))
            return self.take(2 * n).decode("utf-16-le", errors="replace")
        raise ValueError(kind)


def show(kind, v):
    if kind == "b":
        return "true" if v else "false"
    if kind == "s":
        return json.dumps(v.decode("utf-8", errors="replace"), ensure_ascii=False)
    if kind == "w":
        return json.dumps(v, ensure_ascii=False)
    return str(v)


def narrow(b):
    return struct.pack("<Q", len(b)) + b


def wide(text):
    units = text.encode("utf-16-le")
    return struct.pack("<Q", len(units) // 2) + units


def reply_text(status, msg=b"", value=b"\x00"):
    record = struct.pack("<h", status) + narrow(msg) + (value if status == 0 else b"")
    return base64.b64encode(record)


def reply_frame(text):
    return struct.pack("<IIBI", 9 + len(text), 0, 1, len(text)) + text


class Peer:
    def __init__(self, runner, log_dir, extra):
        self.pid = os.getpid()
        self.endpoint = "vantel_%d" % self.pid
        self.host_endpoint = None
        self.connected = threading.Event()
        self.answers = {}  # name -> (value, delay seconds)
        self.ctl = None
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        path = rpc_wire.endpoint_path(self.endpoint)
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        self.server.bind(path)
        os.chmod(path, 0o600)
        self.server.listen(64)
        self.path = path
        say("serving " + self.endpoint)
        threading.Thread(target=self.serve, daemon=True).start()
        own = ["--vantel_pid=%d" % self.pid, "--process_name=browser", "--rpc_timeout=1500", "--hlog_path=" + log_dir]
        dropped = [e[len("--drop="):] for e in extra if e.startswith("--drop=")]
        own = [o for o in own if o[2:].split("=", 1)[0] not in dropped]
        extra = [e.replace("{pid}", str(self.pid)) for e in extra if not e.startswith("--drop=")]
        self.child = subprocess.Popen([runner] + own + extra, stdin=subprocess.DEVNULL)
        say("child %d" % self.child.pid)
        self.watcher = threading.Thread(target=self.watch_child)
        self.watcher.start()

    def watch_child(self):
        status = self.child.wait()
        say("child exited " + ("signal=%d" % -status if status < 0 else "status=%d" % status))

    # The messenger's own interface.

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.serve_call, args=(conn,), daemon=True).start()

    def serve_call(self, conn):
        with conn:
            head = read_exact(conn, 32)
            if head is None:
                return
            length, = struct.unpack("<I", head[:4])
            iface = str(uuid.UUID(bytes=head[4:20]))
            n, = struct.unpack("<I", head[28:32])
            body = read_exact(conn, n) if n else b""
            if iface != MESSENGER_IFACE or body is None or n != length - 28:
                conn.sendall(struct.pack("<IIBI", 9, 1717, 0, 0))
                return
            try:
                conn.sendall(reply_frame(self.handle(body)))
            except OSError:
                pass  # the host is gone (a late answer ends it)

    def handle(self, body):
        r = Reader(body)
        try:
            name = r.value("s").decode()
        except (ValueError, UnicodeDecodeError):
            say("unreadable request")
            return reply_text(1, b"unreadable")
        if name == "hi":
            return reply_text(0, b"", narrow(b"hello"))
        if name not in CALLS:
            say("unreadable " + name)
            return reply_text(1, b"function not bind: " + name.encode())
        kinds, answer = CALLS[name]
        try:
            args = [r.value(k) for k in kinds]
            if r.pos != len(body):
                raise ValueError("extra")
        except ValueError:
            say("unreadable " + name)
            return reply_text(1, b"unreadable")
        if name == "onConnect":
            self.host_endpoint = args[1].decode()
            self.connected.set()
        say("received %s(%s)" % (name, ", ".join(show(k, v) for k, v in zip(kinds, args))))
        if answer is None:
            return reply_text(0)
        value, delay = self.answers.get(name, (None, 0))
        if delay:
            time.sleep(delay)
        if answer == "bool":
            return reply_text(0, b"", b"\x01" if value else b"\x00")
        value = value or {}
        data = bytes.fromhex(value.get("data", ""))
        return reply_text(0, b"", wide(value.get("first", "")) + wide(value.get("second", "")) + narrow(data))

    # Calls to the host.

    def call_host(self, label, frame):
        if not self.connected.wait(30):
            say("reply %s closed" % label)
            return
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(rpc_wire.endpoint_path(self.host_endpoint))
            s.sendall(frame)
            head = read_exact(s, 13)
        except OSError:
            head = None
        if head is None:
            say("reply %s closed" % label)
            return
        length, status, flag, m = struct.unpack("<IIBI", head)
        if status != 0:
            say("reply %s transport=%d" % (label, status))
            return
        text = read_exact(s, m) if m else b""
        s.close()
        record = base64.b64decode(text, validate=True)
        code, = struct.unpack("<h", record[:2])
        msg_len, = struct.unpack("<Q", record[2:10])
        msg = record[10:10 + msg_len].decode("utf-8", errors="replace")
        say("reply %s status=%d msg=%s text=%s bytes=%s" % (label, code, json.dumps(msg), text.decode(),
                                                             record.hex()))

    def call(self, name, tokens):
        body = narrow(name.encode())
        for t in tokens:
            kind, _, v = t.partition(":")
            if kind == "i":
                body += struct.pack("<i", int(v))
            elif kind in ("u", "h"):
                body += struct.pack("<I", int(v))
            elif kind == "b":
                body += bytes([int(v)])
            elif kind == "w":
                body += wide(urllib.parse.unquote(v))
            elif kind == "s":
                body += narrow(urllib.parse.unquote_to_bytes(v))
            elif kind == "r":
                body += struct.pack("<4i", *[int(x) for x in v.split(",")])
            elif kind == "x":
                body += bytes.fromhex(v)
            elif kind == "cut":
                body = body[:len(body) - int(v)]
            else:
                raise ValueError("unknown token " + t)
        self.call_host(name, rpc_wire.request_header(HOST_IFACE, 1, 0, 0, len(body)) + body)

    def oversize(self, n):
        self.call_host("oversize", rpc_wire.request_header(HOST_IFACE, 1, 0, 0, n))

    # The fake engine's control socket.

    def control(self, line):
        try:
            if self.ctl is None:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(os.environ["FAKE_WEB_ENGINE_CONTROL"])
                self.ctl = s
                threading.Thread(target=self.read_control, args=(s,), daemon=True).start()
            self.ctl.sendall(line.encode() + b"\n")
        except OSError as e:
            say("ctl-error " + str(e))

    def read_control(self, s):
        pending = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                say("ctl " + line.decode("utf-8", errors="replace"))

    def stop(self):
        try:
            os.unlink(self.path)
        except OSError:
            pass
        self.server.close()

    def run(self):
        for line in sys.stdin:
            line = line.rstrip("\n")
            if not line:
                continue
            word, _, rest = line.partition(" ")
            if word == "call":
                parts = rest.split(" ")
                self.call(parts[0], [p for p in parts[1:] if p])
            elif word == "oversize":
                self.oversize(int(rest))
            elif word == "answer":
                name, delay, value = rest.split(" ", 2)
                self.answers[name] = (json.loads(value), int(delay) / 1000.0)
            elif word == "ctl":
                self.control(rest)
            elif word == "stop":
                self.stop()
            else:
                say("unknown command " + word)
        self.stop()
        try:
            self.child.wait(30)
        except subprocess.TimeoutExpired:
            self.child.kill()
        self.watcher.join()


USAGE = "usage: browser_peer.py RUNNER LOGDIR [SWITCH...]   (commands on standard input)"


def refuse(argument, why):
    sys.stderr.write("browser_peer.py: %s: %s\n%s\n(browser_peer.py --help tells more)\n" % (argument, why, USAGE))
    return 2


def main(argv):
    if argv[:1] in (["--help"], ["-h"]):
        sys.stdout.write(USAGE + "\n\n" + __doc__)
        return 0
    # The switches after LOGDIR are the runner's; before RUNNER none is taken.
    if argv and argv[0].startswith("-"):
        return refuse(argv[0], "unknown option")
    if len(argv) < 2:
        return refuse("LOGDIR", "no log folder is given") if argv else refuse("RUNNER", "no runner is given")
    if not (os.path.isfile(argv[0]) and os.access(argv[0], os.X_OK)):
        return refuse(argv[0], "not a program that can be run")
    Peer(argv[0], argv[1], argv[2:]).run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
