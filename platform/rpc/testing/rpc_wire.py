"""What the local RPC transport's test peers share, written from the
transport's README (platform/rpc/README.md) alone: where an endpoint's socket
lives and the header of a request frame. The peers in ../tests import it."""
import os
import struct
import uuid


def runtime_dir():
    """The runtime folder: $VANTEL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vantel,
    else /tmp/vantel-<uid>."""
    d = os.environ.get("VANTEL_RUNTIME_DIR")
    if not d:
        x = os.environ.get("XDG_RUNTIME_DIR")
        d = x + "/vantel" if x else "/tmp/vantel-%d" % os.geteuid()
    return d


def endpoint_path(name):
    """The socket of endpoint `name`, with '/', '\\' and NUL (and the names
    '.' and '..' whole) written as %XX."""
    out = []
    for ch in name.encode():
        out.append("%%%02X" % ch if ch in (0x2F, 0x5C, 0x00) or name in (".", "..") else chr(ch))
    return runtime_dir() + "/ncalrpc/" + "".join(out)


def request_header(iface, major, minor, procnum, n):
    """The 32 bytes before a request's n-byte body: the length word, the
    interface UUID (text form) in RFC 4122 byte order, the versions, the
    procedure number and n."""
    return (struct.pack("<I", 28 + n) + uuid.UUID(iface).bytes
            + struct.pack("<HHII", int(major), int(minor), int(procnum), n))
