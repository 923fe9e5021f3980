#!/usr/bin/python3
"""Reads a video picture block straight from its shared-memory object, written
from the block's description alone, as an independent reference.

    frame_block_read.py NAME OUT

NAME is the transfer buffer's name; its object is /dev/shm/vantel.<uid>.NAME.
Block, little-endian: i32 pixel format, i32 width, i32 height, eight i32 line
sizes, i64 pts, i32 rotation (56 bytes), then the planes, each of its rows at
its line size. Formats read here: 0 (three-plane 4:2:0: chroma planes of half
the width and half the height, both rounded up) and 23 (two-plane 4:2:0: an
interleaved chroma plane of half the height, rounded up). Prints
"FORMAT WIDTH HEIGHT L0 ... L7 PTS ROTATION" and writes the planes' rows
without their padding to OUT.
"""
import os
import struct
import sys

HEADER = struct.Struct("<iii8iqi")


def planes(fmt, width, height):
    half_w, half_h = (width + 1) // 2, (height + 1) // 2
    if fmt == 0:
        return [(width, height), (half_w, half_h), (half_w, half_h)]
    if fmt == 23:
        return [(width, height), (2 * half_w, half_h)]
    raise SystemExit("format %d not read here" % fmt)


def main():
    name, out_path = sys.argv[1], sys.argv[2]
    with open("/dev/shm/vantel.%d.%s" % (os.geteuid(), name), "rb") as f:
        block = f.read()
    fields = HEADER.unpack_from(block, 0)
    fmt, width, height = fields[0:3]
    line_sizes = fields[3:11]
    offset = HEADER.size
    out = b""
    for index, (row_bytes, rows) in enumerate(planes(fmt, width, height)):
        stride = line_sizes[index]
        for row in range(rows):
            start = offset + row * stride
            out += block[start:start + row_bytes]
        offset += stride * rows
    with open(out_path, "wb") as f:
        f.write(out)
    print(" ".join(str(v) for v in fields))


if __name__ == "__main__":
    main()
