#!/usr/bin/python3
"""Test-only encoder of the round 2D code.

Written apart from the reader: it shares no code with it, only what the
symbol format fixes (level and mode bits, format words, data masks, the data
module tables), copied here from the format description.

Pipeline: segments -> bit stream -> Reed-Solomon blocks (GF(256), x^8 + x^4 +
x^3 + x^2 + 1, generator roots alpha^0 ..) -> interleaved codewords -> data
modules in reading order, masked -> format words -> 1152 module values
(index 16 * sector + ring) -> a drawn symbol.

Examples:
  vqcode_encode.py --version 1 --level M --mask 5 --segment byte:hello --modules -
  vqcode_encode.py --segment url:https://example.org --png out.png --module-px 8 --rotate 30
  vqcode_encode.py --segment num:12345 --grid-png grid.pgm --module-px 5
  vqcode_encode.py --batch calls.txt

--batch runs one call per line of the file, in this one process, and stops
at the first that fails: a line holds the call's arguments, each as x and the
hex digits of its bytes, separated by spaces.

Segment kinds: num:DIGITS, alnum:TEXT (the 45-character set, stored as is),
url:TEXT (text over the 82-character URL set, stored as the alphanumeric text
the reader expands back into it), byte:TEXT (UTF-8), bytehex:HEX, kanji:TEXT
(Shift-JIS), hanzi:TEXT (GB2312), eci:N, fnc1first, fnc1second.
"""

import argparse
import math
import os
import random
import sys

# ---------------------------------------------------------------------------
# What the format fixes.

SECTORS = 72
RINGS = 16
MODULES = SECTORS * RINGS
FORMAT_RING = 6

LEVEL_BITS = {"L": 1, "M": 0, "Q": 3, "H": 2}
LEVEL_ORDINAL = {"L": 0, "M": 1, "Q": 2, "H": 3}

# Per version: codewords, then per level (ordinal order L, M, Q, H) the
# (block count, data codewords per block, check codewords per block).
BLOCKS = {
    0: [(1, 28, 10), (1, 25, 13), (1, 20, 18), (1, 14, 24)],
    1: [(1, 38, 14), (1, 35, 17), (2, 13, 13), (2, 10, 16)],
    2: [(1, 46, 20), (1, 43, 23), (2, 17, 16), (2, 12, 21)],
    3: [(1, 38, 14), (1, 35, 17), (2, 13, 13), (2, 10, 16)],
}

DATA_MODULE_MASKS = {
    0: """0000 7FB0 0000 7FB0 0000 7FB0 0000 7FB0 0000 0180 0000 7F80 0000 7FB0 0000 7FB0 0000 7FB0
          0000 7FB0 0000 7FB0 0000 7FB0 0000 7FB0 0000 0180 0000 7F80 0000 7FB0 0000 7FB0 0000 7FB0
          0000 7FB0 0000 7FB0 0000 7FB0 0000 00B0 0000 0000 0000 0080 0000 7FB0 0000 7FB0 0000 7FB0
          0000 7FB0 0000 7FB0 0000 7FB0 0000 7FB0 0000 0180 0000 7F80 0000 7FB0 0000 7FB0 0000 7FB0""",
    1: """0000 7FB0 7F80 7FB0 0000 7FB0 7F80 7FB0 0000 0180 0180 7F80 0000 7FB0 7F80 7FB0 0000 7FB0
          7F80 7FB0 0000 7FB0 7F80 7FB0 0000 7FB0 0180 0180 0000 7F80 7F80 7FB0 0000 7FB0 7F80 7FB0
          0000 7FB0 7F80 7FB0 0000 7FB0 0180 00B0 0000 0000 0000 0080 0000 7FB0 7F80 7FB0 0000 7FB0
          7F80 7FB0 0000 7FB0 7F80 7FB0 0000 7FB0 0180 0180 0000 7F80 7F80 7FB0 0000 7FB0 7F80 7FB0""",
    2: """7F80 7FB0 7F80 7FB0 7F80 7FB0 7F80 7FB0 0180 0180 0180 7F80 7F80 7FB0 7F80 7FB0 7F80 7FB0
          7F80 7FB0 7F80 7FB0 7F80 7FB0 7F80 7FB0 0180 0180 0180 7F80 7F80 7FB0 7F80 7FB0 7F80 7FB0
          7F80 7FB0 7F80 7FB0 7F80 7FB0 0180 00B0 0000 0000 0000 0080 0180 7FB0 7F80 7FB0 7F80 7FB0
          7F80 7FB0 7F80 7FB0 7F80 7FB0 7F80 7FB0 0180 0180 0180 7F80 7F80 7FB0 7F80 7FB0 7F80 7FB0""",
    3: """7FB0 7F00 7FB0 0000 7FB0 7F00 7FB0 0000 0380 0000 0380 0000 7FB0 7F00 7FB0 0000 7FB0 7F00
          7FB0 0000 7FB0 7F00 7FB0 0000 7FB0 7F00 0380 0000 0380 7F00 7FB0 0000 7FB0 7F00 7FB0 0000
          7FB0 7F00 7FB0 0000 7FB0 7F00 7FB0 0000 0380 0000 0380 0000 7FB0 7F00 7FB0 0000 7FB0 7F00
          7FB0 0000 7FB0 7F00 7FB0 0000 7FB0 7F00 0380 0000 0380 7F00 7FB0 0000 7FB0 7F00 7FB0 0000""",
}
DATA_MODULE_MASKS = {v: [int(x, 16) for x in t.split()] for v, t in DATA_MODULE_MASKS.items()}

FORMAT_WORDS = [int(x, 16) for x in """
112A4 1135C 11363 114D0 114EF 11517 11528 1180E 11831 119C9 119F6 11E45 11E7A 11F82 11FBD 122D6
122E9 12311 1232E 1249D 124A2 1255A 12565 12843 1287C 12984 129BB 12E08 12E37 12FCF 12FF0 1420D
14232 143CA 143F5 14446 14479 14581 145BE 14898 148A7 1495F 14960 14ED3 14EEC 14F14 14F2B 17240
1727F 17387 173B8 1740B 17434 175CC 175F3 178D5 178EA 17912 1792D 17E9E 17EA1 17F59 17F66 180CC
180F3 1810B 18134 18687 186B8 18740 1877F 18A59 18A66 18B9E 18BA1 18C12 18C2D 18DD5 18DEA 1B081
1B0BE 1B146 1B179 1B6CA 1B6F5 1B70D 1B732 1BA14 1BA2B 1BBD3 1BBEC 1BC5F 1BC60 1BD98 1BDA7 1D05A
1D065 1D19D 1D1A2 1D611 1D62E 1D7D6 1D7E9 1DACF 1DAF0 1DB08 1DB37 1DC84 1DCBB 1DD43 1DD7C 1E017
1E028 1E1D0 1E1EF 1E65C 1E663 1E79B 1E7A4 1EA82 1EABD 1EB45 1EB7A 1ECC9 1ECF6 1ED0E 1ED31 212CE
212F1 21309 21336 21485 214BA 21542 2157D 2185B 21864 2199C 219A3 21E10 21E2F 21FD7 21FE8 22283
222BC 22344 2237B 224C8 224F7 2250F 22530 22816 22829 229D1 229EE 22E5D 22E62 22F9A 22FA5 24258
24267 2439F 243A0 24413 2442C 245D4 245EB 248CD 248F2 2490A 24935 24E86 24EB9 24F41 24F7E 27215
2722A 273D2 273ED 2745E 27461 27599 275A6 27880 278BF 27947 27978 27ECB 27EF4 27F0C 27F33 28099
00000 0003F 001C7 001F8 0064B 00674 0078C 007B3 00A95 00AAA 00B52 00B6D 00CDE 00CE1 00D19 00D26
0304D 03072 0318A 031B5 03606 03639 037C1 037FE 03AD8 03AE7 03B1F 03B20 03C93 03CAC 03D54 03D6B
05096 050A9 05151 0516E 056DD 056E2 0571A 05725 05A03 05A3C 05BC4 05BFB 05C48 05C77 05D8F 05DB0
060DB 060E4 0611C 06123 06690 066AF 06757 06768 06A4E 06A71 06B89 06BB6 06C05 06C3A 06DC2 06DFD
09268 09390 093AF 0941C 09423 095DB 095E4 098C2 098FD 09905 0993A 09E89 09EB6 09F4E 09F71 0A21A
0A225 0A3DD 0A3E2 0A451 0A46E 0A596 0A5A9 0A88F 0A8B0 0A948 0A977 0AEC4 0AEFB 0AF03 0AF3C 0C2C1
0C2FE 0C306 0C339 0C48A 0C4B5 0C54D 0C572 0C854 0C86B 0C993 0C9AC 0CE1F 0CE20 0CFD8 0CFE7 0F28C
0F2B3 0F34B 0F374 0F4C7 0F4F8 0F500 0F53F 0F819 0F826 0F9DE 0F9E1 0FE52 0FE6D 0FF95 0FFAA 1129B
280A6 2815E 28161 286D2 286ED 28715 2872A 28A0C 28A33 28BCB 28BF4 28C47 28C78 28D80 28DBF 2B0D4
2B0EB 2B113 2B12C 2B69F 2B6A0 2B758 2B767 2BA41 2BA7E 2BB86 2BBB9 2BC0A 2BC35 2BDCD 2BDF2 2D00F
2D030 2D1C8 2D1F7 2D644 2D67B 2D783 2D7BC 2DA9A 2DAA5 2DB5D 2DB62 2DCD1 2DCEE 2DD16 2DD29 2E042
2E07D 2E185 2E1BA 2E609 2E636 2E7CE 2E7F1 2EAD7 2EAE8 2EB10 2EB2F 2EC9C 2ECA3 2ED5B 2ED64 30055
3006A 30192 301AD 3061E 30621 307D9 307E6 30AC0 30AFF 30B07 30B38 30C8B 30CB4 30D4C 30D73 33018
33027 331DF 331E0 33653 3366C 33794 337AB 33A8D 33AB2 33B4A 33B75 33CC6 33CF9 33D01 33D3E 350C3
350FC 35104 3513B 35688 356B7 3574F 35770 35A56 35A69 35B91 35BAE 35C1D 35C22 35DDA 35DE5 3608E
360B1 36149 36176 366C5 366FA 36702 3673D 36A1B 36A24 36BDC 36BE3 36C50 36C6F 36D97 36DA8 39202
3923D 393C5 393FA 39449 39476 3958E 395B1 39897 398A8 39950 3996F 39EDC 39EE3 39F1B 39F24 3A24F
3A270 3A388 3A3B7 3A404 3A43B 3A5C3 3A5FC 3A8DA 3A8E5 3A91D 3A922 3AE91 3AEAE 3AF56 3AF69 3C294
3C2AB 3C353 3C36C 3C4DF 3C4E0 3C518 3C527 3C801 3C83E 3C9C6 3C9F9 3CE4A 3CE75 3CF8D 3CFB2 3F2D9
3F2E6 3F31E 3F321 3F492 3F4AD 3F555 3F56A 3F84C 3F873 3F98B 3F9B4 3FE07 3FE38 3FFC0 3FFFF 09257
""".split()]


def mask_bit(t, a, b):
    """Whether data mask t flips module (sector a, ring b)."""
    def even(x):
        return x % 2 == 0

    def odd(x):
        return not even(x)

    # Python's % and // floor towards minus infinity; every operand here is
    # non-negative except b - 1 in mask 17, where only the low bit matters.
    conditions = {
        0: lambda: (10 <= a <= 50) != even(a + b),
        1: lambda: ((a + b) % 3 == 0) != (a <= 50),
        2: lambda: even(a + b) != (a % 4 != 0),
        3: lambda: (a % 3 != 0) != even(a + b),
        4: lambda: ((a + b) % 3 == 0) != even(a),
        5: lambda: even(a + b) != (b > 4),
        6: lambda: ((a * b) % 6 == 0) != (a % 3 != 0),
        7: lambda: ((a & 458) != 0) != even(b),
        8: lambda: (a % 3 != 0) != even(a * b + (a * b) % 3),
        9: lambda: (a % 3 != 0) != ((a + b) % 3 == 0),
        10: lambda: (a > 50) != even(b),
        11: lambda: a <= 50,
        12: lambda: ((a + b) % 3 == 0) != (a % 4 != 0),
        13: lambda: even(a + b),
        14: lambda: ((a * b) % 6 != 0) != even(b),
        15: lambda: even(b // 2 + a // 3),
        16: lambda: ((a + b) % 3 != 0) != odd(a // 3),
        17: lambda: ((a // 3) ^ (b - 1)) & 1 == 1,
        18: lambda: odd((b // 2 + a // 3) ^ (a + b)),
        19: lambda: even(a * b + (a * b) % 3) != (b < 5),
        20: lambda: even(b // 2 + a // 3) != ((a // 3) % 3 == 0),
        21: lambda: odd(b) != (even(a) and (b < 5 or a < 10)),
        22: lambda: ((a + b) % 3 == 0) != ((a // 3) % 3 == 0),
        23: lambda: (a % 3 == 0) != even(b // 2 + a // 3),
        24: lambda: even(a + b) != (a > 9),
        25: lambda: (a % 3 != 0) != even(a + b + (a + b) % 3),
        26: lambda: (10 <= a <= 50) != even(b // 2 + a // 3),
        27: lambda: ((a * b) % 6 == 0) != ((a + b) % 3 == 0),
        28: lambda: even(a + b + (a * b) % 3) != (a % 4 != 0),
        29: lambda: even(a * b + (a * b) % 3),
        30: lambda: even(b // 2 + a // 3) != (a % 4 != 0),
        31: lambda: odd((b // 2 + a // 3) ^ (a + b + (a * b) % 3)),
    }
    return conditions[t]()


ALNUM = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"
URL82 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$&'()*+,/:;=?@-._~"

# ---------------------------------------------------------------------------
# The digit-string packing that alphanumeric text goes through.


def pack_digits(base, alphabet, text):
    """Text over an alphabet to the packed bytes: zero count, then the value."""
    acc = 0
    zeros = 0
    seen = False
    out = []
    for ch in text:
        d = alphabet.index(ch)
        if d == 0 and not seen:
            zeros += 1
            continue
        seen = True
        acc = acc * base + d
        while acc >= 256:
            out.append(acc & 255)
            acc >>= 8
    if zeros > 255:
        raise ValueError("more than 255 leading zero digits")
    if acc != 0:
        out.append(acc)
    out.append(zeros)
    return bytes(reversed(out))


def unpack_digits(base, alphabet, data):
    acc = 0
    digits = []
    for byte in data[1:]:
        acc = acc * 256 + byte
        while acc >= base:
            digits.append(acc % base)
            acc //= base
    if acc != 0:
        digits.append(acc)
    text = "".join(alphabet[d] for d in digits) + alphabet[0] * data[0]
    return text[::-1]


def expand_alphanumeric(text):
    """What the reader makes of base-45 text: the same packed value in base 82."""
    return unpack_digits(82, URL82, pack_digits(45, ALNUM, text))


def compress_url(text):
    """The alphanumeric text that the reader expands into this URL text."""
    alnum = unpack_digits(45, ALNUM, pack_digits(82, URL82, text))
    if expand_alphanumeric(alnum) != text:
        raise ValueError("no alphanumeric text expands to %r" % text)
    return alnum


# ---------------------------------------------------------------------------
# Bit stream.


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)


def count_bits(mode):
    return {"num": 10, "alnum": 9, "byte": 8, "kanji": 8, "hanzi": 8}[mode]


def kanji_values(text):
    raw = text.encode("shift_jis")
    values = []
    for i in range(0, len(raw), 2):
        c = raw[i] << 8 | raw[i + 1]
        if 0x8140 <= c <= 0x9FFC:
            c -= 0x8140
        elif 0xE040 <= c <= 0xEBBF:
            c -= 0xC140
        else:
            raise ValueError("not a double-byte Shift-JIS character: %04X" % c)
        values.append((c >> 8) * 0xC0 + (c & 0xFF))
    return values


def hanzi_values(text):
    raw = text.encode("gb2312")
    values = []
    for i in range(0, len(raw), 2):
        c = raw[i] << 8 | raw[i + 1]
        if 0xA1A1 <= c <= 0xAAFE:
            c -= 0xA1A1
        elif 0xB0A1 <= c <= 0xFAFE:
            c -= 0xA6A1
        else:
            raise ValueError("not a GB2312 character: %04X" % c)
        values.append((c >> 8) * 0x60 + (c & 0xFF))
    return values


def append_segment(bits, kind, value):
    if kind == "num":
        assert value.isdigit() or value == ""
        bits.put(1, 4)
        bits.put(len(value), count_bits("num"))
        for i in range(0, len(value), 3):
            group = value[i:i + 3]
            bits.put(int(group), {3: 10, 2: 7, 1: 4}[len(group)])
    elif kind in ("alnum", "url"):
        text = compress_url(value) if kind == "url" else value
        bits.put(2, 4)
        bits.put(len(text), count_bits("alnum"))
        for i in range(0, len(text), 2):
            pair = text[i:i + 2]
            if len(pair) == 2:
                bits.put(ALNUM.index(pair[0]) * 45 + ALNUM.index(pair[1]), 11)
            else:
                bits.put(ALNUM.index(pair), 6)
    elif kind in ("byte", "bytehex"):
        data = bytes.fromhex(value) if kind == "bytehex" else value.encode("utf-8")
        bits.put(4, 4)
        bits.put(len(data), count_bits("byte"))
        for b in data:
            bits.put(b, 8)
    elif kind == "kanji":
        values = kanji_values(value)
        bits.put(8, 4)
        bits.put(len(values), count_bits("kanji"))
        for v in values:
            bits.put(v, 13)
    elif kind == "hanzi":
        values = hanzi_values(value)
        bits.put(13, 4)
        bits.put(1, 4)  # subset 1: GB2312
        bits.put(len(values), count_bits("hanzi"))
        for v in values:
            bits.put(v, 13)
    elif kind == "eci":
        n = int(value)
        bits.put(7, 4)
        if n < 128:
            bits.put(n, 8)
        elif n < 16384:
            bits.put(0x8000 | n, 16)
        else:
            bits.put(0xC00000 | n, 24)
    elif kind == "fnc1first":
        bits.put(5, 4)
    elif kind == "fnc1second":
        bits.put(9, 4)
    elif kind == "rawbits":
        for ch in value:
            bits.put(int(ch), 1)
    else:
        raise ValueError("unknown segment kind %r" % kind)


def data_codewords(segments, version, level):
    count, data, _ = BLOCKS[version][LEVEL_ORDINAL[level]]
    capacity = count * data * 8
    bits = Bits()
    for kind, value in segments:
        append_segment(bits, kind, value)
    if len(bits.bits) > capacity:
        raise ValueError("payload needs %d bits, version %d level %s holds %d" %
                         (len(bits.bits), version, level, capacity))
    bits.put(0, min(4, capacity - len(bits.bits)))
    while len(bits.bits) % 8:
        bits.bits.append(0)
    out = [int("".join(map(str, bits.bits[i:i + 8])), 2) for i in range(0, len(bits.bits), 8)]
    pad = [0xEC, 0x11]
    while len(out) < count * data:
        out.append(pad[(len(out) - len(bits.bits) // 8) % 2])
    return out


# ---------------------------------------------------------------------------
# Reed-Solomon over GF(256) with x^8 + x^4 + x^3 + x^2 + 1.

EXP = [0] * 512
LOG = [0] * 256
_x = 1
for _i in range(255):
    EXP[_i] = _x
    LOG[_x] = _i
    _x <<= 1
    if _x & 0x100:
        _x ^= 0x11D
for _i in range(255, 512):
    EXP[_i] = EXP[_i - 255]


def gf_mul(a, b):
    if a == 0 or b == 0:
        return 0
    return EXP[LOG[a] + LOG[b]]


def rs_check_codewords(data, n_check):
    # Generator with roots alpha^0 .. alpha^(n_check - 1), highest term first.
    gen = [1]
    for i in range(n_check):
        nxt = [0] * (len(gen) + 1)
        for j, c in enumerate(gen):
            nxt[j] ^= c
            nxt[j + 1] ^= gf_mul(c, EXP[i])
        gen = nxt
    rem = list(data) + [0] * n_check
    for i in range(len(data)):
        factor = rem[i]
        if factor:
            for j in range(1, len(gen)):
                rem[i + j] ^= gf_mul(gen[j], factor)
    return rem[len(data):]


def symbol_codewords(data, version, level, corrupt_per_block=0, seed=1):
    count, per_block, n_check = BLOCKS[version][LEVEL_ORDINAL[level]]
    rng = random.Random(seed)
    blocks = []
    for b in range(count):
        d = data[b * per_block:(b + 1) * per_block]
        block = d + rs_check_codewords(d, n_check)
        for pos in rng.sample(range(len(block)), corrupt_per_block):
            block[pos] ^= rng.randrange(1, 256)
        blocks.append(block)
    out = []
    for i in range(per_block + n_check):
        for block in blocks:
            out.append(block[i])
    return out


# ---------------------------------------------------------------------------
# Module values.


def module_values(codewords, version, level, mask):
    values = [0] * MODULES
    bits = []
    for cw in codewords:
        bits += [(cw >> (7 - i)) & 1 for i in range(8)]
    masks = DATA_MODULE_MASKS[version]
    i = 0
    for sector in range(SECTORS):
        for ring in range(RINGS):
            if masks[sector] >> ring & 1 and i < len(bits):
                values[16 * sector + ring] = bits[i] ^ (1 if mask_bit(mask, sector, ring) else 0)
                i += 1
    assert i == len(bits), (i, len(bits))
    word = FORMAT_WORDS[version << 7 | LEVEL_BITS[level] << 5 | mask]
    fmt = [(word >> (17 - k)) & 1 for k in range(18)] * 2
    for k, sector in enumerate(range(1, SECTORS, 2)):
        values[16 * sector + FORMAT_RING] = fmt[k]
    return values


def format_module_set():
    return {16 * s + FORMAT_RING for s in range(1, SECTORS, 2)}


# ---------------------------------------------------------------------------
# Drawing from the polar geometry.

FINDER_OFFSET = math.sqrt(253.125)
ALIGNMENT_OFFSET = math.sqrt(264.5)


def draw(values, version, module_px, rotate_deg=0.0, quiet=4, grid_only=False, supersample=4,
         alignment_diameter=None):
    import numpy as np

    F = float(module_px)
    side_modules = 54 + (0 if grid_only else 2 * quiet)
    side = int(round(side_modules * F))
    if not grid_only:
        # Room for the rotated 54-module square.
        extra = 54 * (abs(math.cos(math.radians(rotate_deg))) + abs(math.sin(math.radians(rotate_deg)))) - 54
        side = int(round((side_modules + extra) * F))
    centre = side / 2.0
    if grid_only:
        centre = 27 * F
    used = set(format_module_set())
    masks = DATA_MODULE_MASKS[version]
    for s in range(SECTORS):
        for r in range(RINGS):
            if masks[s] >> r & 1:
                used.add(16 * s + r)
    lut = np.zeros(MODULES, dtype=np.float32)
    for idx in used:
        lut[idx] = values[idx]
    if alignment_diameter is None:
        alignment_diameter = 5.0 if version == 3 else 10.0

    n = supersample
    offs = (np.arange(n) + 0.5) / n
    # One row and one column of pixel coordinates: every sum below is taken
    # element by element as over the whole grid, so broadcasting them gives
    # the same numbers for far less work.
    th = math.radians(rotate_deg)
    c, s = math.cos(th), math.sin(th)
    # Nothing is dark beyond the data rings, the finder patterns and the
    # alignment pattern; the per-pattern work is done only inside that disc.
    reach = max(26.0, math.hypot(FINDER_OFFSET, FINDER_OFFSET) + 2.5,
                math.hypot(ALIGNMENT_OFFSET, ALIGNMENT_OFFSET) + alignment_diameter / 2.0) + 1.0
    # The disc turns into itself, so whatever the angle no pixel farther than
    # its radius (and a pixel's width) from the centre along a row or a column
    # reaches it: only the square around it is worked out, pixel by pixel as
    # over the whole picture, and the rest stays paper.
    box = reach * F + 1.0
    lo = max(0, int(math.floor(centre - box)))
    hi = min(side, int(math.ceil(centre + box)) + 1)
    xs = np.arange(lo, hi, dtype=np.float64)[np.newaxis, :]
    ys = np.arange(lo, hi, dtype=np.float64)[:, np.newaxis]
    acc = np.zeros((hi - lo, hi - lo), dtype=np.float64)
    for oy in offs:
        for ox in offs:
            px = (xs + ox - centre) / F
            py = (ys + oy - centre) / F
            # Rotation is clockwise as displayed; undo it to reach symbol coordinates.
            u = c * px + s * py
            v = -s * px + c * py
            dist = np.hypot(u, v)
            near = dist < reach
            u = u[near]
            v = v[near]
            dist = dist[near]
            dark = np.zeros(dist.shape, dtype=bool)
            inside = (dist >= 10) & (dist < 26)
            ring = np.clip(np.floor(dist[inside] - 10), 0, 15).astype(np.int64)
            # Sector s is centred 5*s degrees from the left, turning upwards.
            ang = np.degrees(np.arctan2(-v[inside], -u[inside])) % 360.0
            sector = np.floor(ang / 5.0 + 0.5).astype(np.int64) % SECTORS
            dark[inside] = lut[16 * sector + ring] > 0.5
            for fx, fy in ((-FINDER_OFFSET, -FINDER_OFFSET), (FINDER_OFFSET, -FINDER_OFFSET),
                           (-FINDER_OFFSET, FINDER_OFFSET)):
                # A square around the pattern first, then the exact distance.
                box = (np.abs(u - fx) < 2.5) & (np.abs(v - fy) < 2.5)
                r = np.hypot(u[box] - fx, v[box] - fy)
                inf = r < 2.5
                dark[box] = np.where(inf, (r < 0.5) | (r >= 1.7), dark[box])
            half = alignment_diameter / 2.0
            box = (np.abs(u - ALIGNMENT_OFFSET) < half) & (np.abs(v - ALIGNMENT_OFFSET) < half)
            ra = np.hypot(u[box] - ALIGNMENT_OFFSET, v[box] - ALIGNMENT_OFFSET)
            dark[box] |= ra < half
            acc[near] += dark
    whole = np.zeros((side, side), dtype=np.float64)
    whole[lo:hi, lo:hi] = acc
    grey = 255.0 * (1.0 - whole / (n * n))
    return np.clip(np.round(grey), 0, 255).astype(np.uint8)


def save(image, path):
    from PIL import Image

    img = Image.fromarray(image, mode="L")
    if path.lower().endswith(".pgm"):
        img.save(path, format="PPM")
    else:
        img.save(path)


# ---------------------------------------------------------------------------


def parse_segment(text):
    kind, _, value = text.partition(":")
    return kind, value


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", type=int, default=1, choices=range(4))
    p.add_argument("--level", default="M", choices="LMQH")
    p.add_argument("--mask", type=int, default=0, choices=range(32))
    p.add_argument("--segment", action="append", default=[], help="KIND:VALUE, repeatable")
    p.add_argument("--text", help="shorthand for one byte segment of the UTF-8 text")
    p.add_argument("--corrupt-per-block", type=int, default=0,
                   help="codewords to spoil in every block after the check codewords are made")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--modules", help="write the 1152 module values as 0/1 characters to this file (- for stdout)")
    p.add_argument("--codewords", help="write the interleaved codewords as hex to this file (- for stdout)")
    p.add_argument("--png", help="draw the symbol with a quiet zone into this PNG or PGM file")
    p.add_argument("--grid-png", help="draw the upright 54-module square (no quiet zone) into this file")
    p.add_argument("--module-px", type=float, default=8.0)
    p.add_argument("--rotate", type=float, default=0.0, help="degrees, clockwise as displayed")
    p.add_argument("--quiet", type=int, default=4, help="quiet zone in modules around the 54-module square")
    p.add_argument("--alignment-diameter", type=float, help="modules; default 10, 5 for version 3")
    p.add_argument("--compress", help="print the alphanumeric text that expands into this URL text and exit")
    p.add_argument("--expand", help="print the expansion of this alphanumeric text and exit")
    args = p.parse_args(argv)

    try:
        if args.compress is not None:
            print(compress_url(args.compress))
            return 0
        if args.expand is not None:
            print(expand_alphanumeric(args.expand))
            return 0
        segments = [parse_segment(s) for s in args.segment]
        if args.text is not None:
            segments.append(("byte", args.text))
        data = data_codewords(segments, args.version, args.level)
        codewords = symbol_codewords(data, args.version, args.level, args.corrupt_per_block, args.seed)
        values = module_values(codewords, args.version, args.level, args.mask)
    except (ValueError, UnicodeEncodeError) as e:
        print("vqcode_encode: %s" % e, file=sys.stderr)
        return 2

    def write(path, text):
        if path == "-":
            sys.stdout.write(text + "\n")
        else:
            with open(path, "w") as f:
                f.write(text + "\n")

    if args.modules:
        write(args.modules, "".join(str(v) for v in values))
    if args.codewords:
        write(args.codewords, "".join("%02X" % c for c in codewords))
    if args.png:
        save(draw(values, args.version, args.module_px, args.rotate, args.quiet,
                  alignment_diameter=args.alignment_diameter), args.png)
    if args.grid_png:
        save(draw(values, args.version, args.module_px, 0.0, 0, grid_only=True,
                  alignment_diameter=args.alignment_diameter), args.grid_png)
    return 0


def run_batch(path):
    # Starting Python and importing NumPy costs more than drawing a small
    # symbol; a test that draws many pays it once this way. The arguments are
    # decoded as the command line's are.
    with open(path, "rb") as f:
        for line in f:
            status = main([os.fsdecode(bytes.fromhex(word[1:].decode("ascii"))) for word in line.split()])
            if status != 0:
                return status
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--batch":
        sys.exit(run_batch(sys.argv[2]))
    sys.exit(main(sys.argv[1:]))
