#!/usr/bin/python3
"""Reads hlog log files on its own, from the file format alone.

A log file is a run of frames: start magic (1 byte, 0x06-0x0D), sequence
(u16 LE), begin hour, end hour, payload length (u32 LE), the writer's
secp256k1 public key X||Y (64 bytes), the payload, and an end magic 0x00.

  0x06 0x08 0x0A 0x0B  synchronous frame: the payload is plain text
  0x07 0x09            block of raw deflate (0x07 encrypted)
  0x0C 0x0D            block of Zstandard (0x0C encrypted)

Encrypted payloads: the cipher key is the first 16 bytes of the ECDH shared
X coordinate of the server private key and the header's public key; every
complete 8-byte group from the payload start is enciphered with a 16-round
TEA, the trailing length % 8 bytes are plain.

Usage:
  hlog_read.py [--key server.pem] FILE...       print the log text
  hlog_read.py --frames [--key server.pem] FILE  one "F ..." line per frame,
                                                 then "L <text>" per line
  hlog_read.py --pubkey server.pem              print the 128-hex public key
  hlog_read.py --help                           this text

Exit status: 0 every frame read; 1 a damaged or unreadable frame (skipped);
2 a bad argument, a file that cannot be read (files are read whole; a pipe
or device up to 256 MiB as a log, 1 MiB as a key), a Python module missing or
output that cannot be written.
Zstandard blocks need the module zstandard, keys the module cryptography;
numpy only speeds deciphering up.
"""
import os
import signal
import stat
import sys
import zlib

try:
    import numpy as np
except ImportError:  # deciphering does without, more slowly
    np = None

PROGRAM = "hlog_read.py"
# Files are read whole, of whatever kind (a pipe as well): the bounds keep an
# endless one (/dev/zero) from taking all memory. A regular file's size is
# its own bound, since the appender sets none on a day's log.
LOG_LIMIT = 256 << 20
KEY_LIMIT = 1 << 20


class MissingModule(Exception):
    """A Python module the input needs and this python3 lacks."""


def need(module, what):
    try:
        return __import__(module, fromlist=["_"])
    except ImportError:
        raise MissingModule("%s need the Python module %s, which %s lacks (/usr/bin/python3 of the build "
                            "machine has it)" % (what, module.split(".")[0], sys.executable))

SYNC = {0x06, 0x08, 0x0A, 0x0B}
DEFLATE = {0x07, 0x09}
ZSTD = {0x0C, 0x0D}
ENCRYPTED = {0x07, 0x0C}
HEADER = 73
DELTA = 0x9E3779B9


def read_bounded(path, limit):
    """The bytes of the file at `path`; OSError when it is not a regular file
    and has more than `limit`."""
    with open(path, "rb") as f:
        if stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            return f.read()
        data = f.read(limit + 1)
    if len(data) > limit:
        raise OSError("larger than %d bytes" % limit)
    return data


def load_key(path):
    serialization = need("cryptography.hazmat.primitives.serialization", "keys")
    return serialization.load_pem_private_key(read_bounded(path, KEY_LIMIT), password=None)


def public_hex(private_key):
    numbers = private_key.public_key().public_numbers()
    return "%064x%064x" % (numbers.x, numbers.y)


def cipher_key(private_key, xy):
    x = int.from_bytes(xy[:32], "big")
    y = int.from_bytes(xy[32:], "big")
    ec = need("cryptography.hazmat.primitives.asymmetric.ec", "encrypted blocks")
    peer = ec.EllipticCurvePublicNumbers(x, y, ec.SECP256K1()).public_key()
    shared = private_key.exchange(ec.ECDH(), peer)
    return [int.from_bytes(shared[4 * i:4 * i + 4], "little") for i in range(4)]


def tea_decipher_plain(payload, k):
    """tea_decipher without numpy: the same rounds, one group at a time."""
    n = len(payload) // 8
    k0, k1, k2, k3 = k
    out = bytearray()
    for g in range(n):
        y = int.from_bytes(payload[8 * g:8 * g + 4], "little")
        z = int.from_bytes(payload[8 * g + 4:8 * g + 8], "little")
        total = (DELTA * 16) & 0xFFFFFFFF
        for _ in range(16):
            z = (z - ((((y << 4) + k2) ^ (y + total) ^ ((y >> 5) + k3)) & 0xFFFFFFFF)) & 0xFFFFFFFF
            y = (y - ((((z << 4) + k0) ^ (z + total) ^ ((z >> 5) + k1)) & 0xFFFFFFFF)) & 0xFFFFFFFF
            total = (total - DELTA) & 0xFFFFFFFF
        out += y.to_bytes(4, "little") + z.to_bytes(4, "little")
    return bytes(out) + payload[n * 8:]


def tea_decipher(payload, k):
    n = len(payload) // 8
    if n == 0:
        return payload
    if np is None:
        return tea_decipher_plain(payload, k)
    words = np.frombuffer(payload[:n * 8], dtype="<u4").astype(np.uint32).reshape(n, 2)
    y = words[:, 0].copy()
    z = words[:, 1].copy()
    k0, k1, k2, k3 = (np.uint32(v) for v in k)
    total = np.uint32((DELTA * 16) & 0xFFFFFFFF)
    with np.errstate(over="ignore"):
        for _ in range(16):
            z -= ((y << np.uint32(4)) + k2) ^ (y + total) ^ ((y >> np.uint32(5)) + k3)
            y -= ((z << np.uint32(4)) + k0) ^ (z + total) ^ ((z >> np.uint32(5)) + k1)
            total = np.uint32((int(total) - DELTA) & 0xFFFFFFFF)
    out = np.empty((n, 2), dtype="<u4")
    out[:, 0] = y
    out[:, 1] = z
    return out.tobytes() + payload[n * 8:]


def frames(data):
    """Yields (offset, magic, seq, begin_hour, end_hour, key, payload); skips damage."""
    i = 0
    size = len(data)
    while i < size:
        magic = data[i]
        if 0x06 <= magic <= 0x0D and i + HEADER < size:
            length = int.from_bytes(data[i + 5:i + 9], "little")
            end = i + HEADER + length
            if end < size and data[end] == 0:
                yield (i, magic, int.from_bytes(data[i + 1:i + 3], "little"), data[i + 3], data[i + 4],
                       data[i + 9:i + HEADER], data[i + HEADER:end])
                i = end + 1
                continue
        skip_start = i
        i += 1
        while i < size and not (0x06 <= data[i] <= 0x0D):
            i += 1
        yield (skip_start, None, 0, 0, 0, b"", data[skip_start:i])


def decode(magic, key, payload, private_key):
    if magic in SYNC:
        return payload
    if magic in ENCRYPTED:
        if private_key is None:
            raise ValueError("encrypted block and no key given")
        payload = tea_decipher(payload, cipher_key(private_key, key))
    if magic in DEFLATE:
        return zlib.decompressobj(-15).decompress(payload)
    # The stream is flushed after every record and never ended.
    zstandard = need("zstandard", "Zstandard blocks")
    return zstandard.ZstdDecompressor().decompressobj().decompress(payload)


def refuse(argument, why):
    sys.stderr.write("%s: %s: %s\n%s\n(%s --help tells more)\n" % (PROGRAM, argument, why, USAGE_LINE, PROGRAM))
    return 2


USAGE_LINE = "usage: hlog_read.py [--frames] [--key server.pem] FILE... | --pubkey server.pem"


def main(argv):
    key_path = None
    show_frames = False
    files = []
    args = iter(argv)
    for a in args:
        if a in ("--help", "-h"):
            sys.stdout.write(USAGE_LINE + "\n\n" + __doc__)
            return 0
        if a in ("--key", "--pubkey"):
            value = next(args, None)
            if value is None:
                return refuse(a, "a key file is needed")
            if a == "--key":
                key_path = value
                continue
            try:
                private_key = load_key(value)
            except (OSError, ValueError) as e:
                return refuse(a + " " + value, "the key cannot be read: %s" % (getattr(e, "strerror", None) or e))
            print(public_hex(private_key))
            return 0
        elif a == "--frames":
            show_frames = True
        elif a.startswith("-") and a != "-":
            return refuse(a, "unknown option")
        else:
            files.append(a)
    if not files:
        return refuse("FILE", "no log file is given")
    try:
        private_key = load_key(key_path) if key_path else None
    except (OSError, ValueError) as e:
        return refuse("--key " + key_path, "the key cannot be read: %s" % (getattr(e, "strerror", None) or e))
    out = sys.stdout
    status = 0
    for path in files:
        try:
            data = read_bounded(path, LOG_LIMIT)
        except OSError as e:
            # A folder, a missing file, no permission: said, and the next file read.
            sys.stderr.write("%s: %s: %s\n" % (PROGRAM, path, e.strerror or e))
            status = 2
            continue
        for offset, magic, seq, bh, eh, key, payload in frames(data):
            if magic is None:
                status = max(status, 1)
                if show_frames:
                    out.write("E %d skipped %d damaged bytes\n" % (offset, len(payload)))
                continue
            try:
                text = decode(magic, key, payload, private_key).decode("utf-8", "replace")
            except MissingModule:
                raise
            except Exception as e:  # a damaged block: say so and go on
                status = max(status, 1)
                if show_frames:
                    out.write("E %d %s\n" % (offset, e))
                continue
            if show_frames:
                key_text = key.hex() if any(key) else "-"
                out.write("F %d 0x%02x %d %d %d %d %s\n" % (offset, magic, seq, bh, eh, len(payload), key_text))
                for line in text.splitlines():
                    out.write("L " + line + "\n")
            else:
                out.write(text)
    return status


def run(argv):
    # A reader of the output that goes away (a pager, head) ends this one
    # quietly, as it would end cat.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    # A buffered writer of our own, whatever PYTHONUNBUFFERED says: the
    # unbuffered one drops the rest of a write that the system took only in
    # part (a file size limit) without a word.
    sys.stdout = open(sys.stdout.fileno(), "w", encoding=sys.stdout.encoding, errors=sys.stdout.errors,
                      closefd=False)
    try:
        try:
            status = main(argv)
        except MissingModule as e:
            sys.stdout.flush()
            sys.stderr.write("%s: %s\n" % (PROGRAM, e))
            return 2
        # The rest of the output goes out here, where its failure is answered.
        sys.stdout.flush()
        return status
    except OSError as e:
        # Every file is read inside main, which answers for it: this is the
        # output (a full disk, a file size limit). What stays buffered would
        # fail again at exit, so standard output is pointed at nothing first.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.stderr.write("%s: cannot write the output: %s\n" % (PROGRAM, e.strerror or e))
        return 2


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:]))
