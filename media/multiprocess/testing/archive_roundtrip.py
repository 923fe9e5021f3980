#!/usr/bin/python3
"""Round trips between the library's archive coder and rk_archive.py.

  archive_roundtrip.py encode SEED COUNT
      Prints COUNT lines "KIND TEXT HEX": a random value of a random kind, its
      text form and the archive rk_archive writes for it.
  archive_roundtrip.py decode
      Reads such lines (written by the other coder) on standard input, decodes
      each HEX with rk_archive and compares the value with TEXT. Prints
      "ok N", or "mismatch <line> got <text>" for the first that differs.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rk_archive  # noqa: E402


def random_integer(rng, kind):
    if kind == "bool":
        return rng.random() < 0.5
    bits = 8 * rk_archive.WIDTH[kind]
    # Every magnitude length, not just the large ones a uniform draw gives.
    width = rng.randint(0, bits)
    v = rng.getrandbits(width) if width else 0
    if kind in rk_archive.SIGNED:
        v &= (1 << bits) - 1
        if v >= 1 << (bits - 1):
            v -= 1 << bits
    return v


def random_float(rng):
    while True:
        bits = rng.getrandbits(32)
        if (bits >> 23) & 0xFF != 0xFF:  # NaN and infinity do not survive a text round trip in Python
            return struct.unpack("<f", struct.pack("<I", bits))[0]


def random_value(rng, kind):
    if kind in rk_archive.WIDTH:
        return random_integer(rng, kind)
    if kind == "float":
        return random_float(rng)
    if kind == "str":
        return bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 40)))
    if kind == "wstr":
        return [rng.randint(1, 0xFFFF) for _ in range(rng.randint(0, 20))]
    if kind == "i32seq":
        return [random_integer(rng, "i32") for _ in range(rng.randint(0, 10))]
    if kind == "strseq":
        return [random_value(rng, "str") for _ in range(rng.randint(0, 5))]
    if kind == "rect":
        return [random_integer(rng, "i32") for _ in range(4)]
    raise ValueError(kind)


def encode(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        kind = rng.choice(rk_archive.KINDS)
        value = random_value(rng, kind)
        print(kind, rk_archive.to_text(kind, value), rk_archive.encode(kind, value).hex())


def decode():
    n = 0
    for line in sys.stdin:
        if not line.strip():
            continue
        kind, text, hexbytes = line.split()
        data = bytes.fromhex(hexbytes)
        try:
            value, end = rk_archive.decode(kind, data)
            got = rk_archive.to_text(kind, value)
            if end != len(data):
                got += " (%d bytes left)" % (len(data) - end)
        except rk_archive.ArchiveError as e:
            got = "error " + str(e)
        if got != text:
            print("mismatch", line.strip(), "got", got)
            return
        n += 1
    print("ok", n)


if __name__ == "__main__":
    if sys.argv[1] == "encode":
        encode(int(sys.argv[2]), int(sys.argv[3]))
    else:
        decode()
