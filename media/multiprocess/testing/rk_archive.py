"""The portable binary archive of the multi-process wire, written from its
description alone, as an independent reference for the library's own coder.

An archive is a header (the narrow string "serialization::archive", the
version 17 as an unsigned 16-bit integer, one raw flags byte) and values.
Every integer is a size byte and the magnitude's bytes, least significant
first: 0 is the byte 00; otherwise n (1 to 8) magnitude bytes, with size byte
n for a positive value and 256 - n for a negative one. Flags byte 0x40 means
the magnitude bytes of the integers after the header are big-endian.

Value kinds: bool, i16, i32, i64, u16, u32, u64, float (4 raw little-endian
bytes), str (narrow: bytes), wstr (a list of UTF-16 units, then a 0 unit),
i32seq (count as 64-bit, then the elements), strseq, rect (four i32).
A payload is a run of archives, one per value.
"""
import struct

SIGNATURE = b"serialization::archive"
VERSION = 17
BIG_ENDIAN_FLAG = 0x4000

WIDTH = {"bool": 1, "i16": 2, "i32": 4, "i64": 8, "u16": 2, "u32": 4, "u64": 8}
SIGNED = {"i16", "i32", "i64"}
KINDS = ["bool", "i16", "i32", "i64", "u16", "u32", "u64", "float", "str", "wstr", "i32seq", "strseq", "rect"]


class ArchiveError(Exception):
    pass


def encode_integer(v):
    """Any integer already widened to a signed 64-bit value."""
    if v == 0:
        return b"\x00"
    m = (-v) & 0xFFFFFFFFFFFFFFFF if v < 0 else v
    n = (m.bit_length() + 7) // 8
    return bytes([256 - n if v < 0 else n]) + m.to_bytes(n, "little")


def widen(kind, value):
    """The signed 64-bit value an integer of `kind` travels as."""
    if kind == "bool":
        return 1 if value else 0
    if kind in SIGNED:
        return value
    value &= (1 << (8 * WIDTH[kind])) - 1
    return value - (1 << 64) if value >= 1 << 63 else value


def header():
    return encode_integer(len(SIGNATURE)) + SIGNATURE + encode_integer(VERSION) + b"\x00"


def encode_body(kind, value):
    if kind in WIDTH:
        return encode_integer(widen(kind, value))
    if kind == "float":
        return struct.pack("<f", value)
    if kind == "str":
        return encode_integer(len(value)) + bytes(value)
    if kind == "wstr":
        return b"".join(encode_integer(u) for u in value) + b"\x00"
    if kind == "i32seq":
        return encode_integer(len(value)) + b"".join(encode_integer(v) for v in value)
    if kind == "strseq":
        return encode_integer(len(value)) + b"".join(encode_body("str", s) for s in value)
    if kind == "rect":
        return b"".join(encode_integer(v) for v in value)
    raise ValueError(kind)


def encode(kind, value):
    """One archive holding one value."""
    return header() + encode_body(kind, value)


class Reader:
    """Reads one archive from `data` at `pos`; `pos` moves past what was read."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos
        self.flags = 0
        if self.integer(4) != len(SIGNATURE) or self.take(len(SIGNATURE)) != SIGNATURE:
            raise ArchiveError("invalid signature")
        if self.integer(2) & 0xFFFF > VERSION:
            raise ArchiveError("unsupported version")
        self.flags = self.take(1)[0] << 8

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ArchiveError("input stream error")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def integer(self, width):
        size = self.take(1)[0]
        if size == 0:
            return 0
        negative = size >= 0x80
        n = 256 - size if negative else size
        if n > width or n > 8:
            raise ArchiveError("integer cannot be represented")
        raw = self.take(n)
        if self.flags & BIG_ENDIAN_FLAG:
            raw = raw[::-1]
        m = int.from_bytes(raw, "little")
        if negative:
            m = (-m) & 0xFFFFFFFFFFFFFFFF
        return m - (1 << 64) if m >= 1 << 63 else m

    def value(self, kind):
        if kind in WIDTH:
            v = self.integer(WIDTH[kind])
            if kind == "bool":
                return v != 0
            bits = 8 * WIDTH[kind]
            v &= (1 << bits) - 1
            if kind in SIGNED and v >= 1 << (bits - 1):
                v -= 1 << bits
            return v
        if kind == "float":
            return struct.unpack("<f", self.take(4))[0]
        if kind == "str":
            return bytes(self.take(self.integer(4) & 0xFFFFFFFF))
        if kind == "wstr":
            units = []
            while True:
                u = self.integer(2) & 0xFFFF
                if u == 0:
                    return units
                units.append(u)
        if kind in ("i32seq", "strseq"):
            count = self.integer(8) & 0xFFFFFFFFFFFFFFFF
            if count > len(self.data) - self.pos:
                raise ArchiveError("input stream error")
            element = "i32" if kind == "i32seq" else "str"
            return [self.value(element) for _ in range(count)]
        if kind == "rect":
            return [self.value("i32") for _ in range(4)]
        raise ValueError(kind)


def decode(kind, data, pos=0):
    """(value, position after it) of one archive holding one value."""
    r = Reader(data, pos)
    return r.value(kind), r.pos


# Text forms of values, shared with the C++ tests: integers in decimal, bool
# 0 or 1, float as the hex of its 4 bytes, str as hex, wstr as hex units joined
# by '.', sequences joined by ',', "-" for an empty one.
def to_text(kind, value):
    if kind in WIDTH:
        return str(int(value))
    if kind == "float":
        return struct.pack("<f", value).hex()
    if kind == "str":
        return bytes(value).hex() or "-"
    if kind == "wstr":
        return ".".join("%04x" % u for u in value) or "-"
    if kind == "i32seq" or kind == "rect":
        return ",".join(str(v) for v in value) or "-"
    if kind == "strseq":
        return ",".join(bytes(s).hex() or "~" for s in value) or "-"
    raise ValueError(kind)


def from_text(kind, text):
    if kind in WIDTH:
        return int(text) != 0 if kind == "bool" else int(text)
    if kind == "float":
        return struct.unpack("<f", bytes.fromhex(text))[0]
    if kind == "str":
        return b"" if text == "-" else bytes.fromhex(text)
    if kind == "wstr":
        return [] if text == "-" else [int(u, 16) for u in text.split(".")]
    if kind == "i32seq" or kind == "rect":
        return [] if text == "-" else [int(v) for v in text.split(",")]
    if kind == "strseq":
        return [] if text == "-" else [b"" if s == "~" else bytes.fromhex(s) for s in text.split(",")]
    raise ValueError(kind)
