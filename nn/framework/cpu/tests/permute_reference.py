"""numpy's view of the strided permutation copy.

  permute_reference.py <cases.bin>

<cases.bin>: records of u32 element size, u32 rank, rank s32 dims, rank s64
strides (elements), rank s32 order, u32 source bytes, the source bytes, then
the copy's output (product of dims elements). Each output must equal
np.transpose(as_strided(source), order).copy() byte for byte.
"""
import struct
import sys

import numpy as np
from numpy.lib.stride_tricks import as_strided

TYPES = {1: np.uint8, 2: np.uint16, 4: np.uint32, 8: np.uint64}


def main():
    data = open(sys.argv[1], "rb").read()
    pos, cases, bad = 0, 0, 0
    while pos < len(data):
        size, rank = struct.unpack_from("<II", data, pos)
        pos += 8
        dims = struct.unpack_from("<%di" % rank, data, pos)
        pos += 4 * rank
        strides = struct.unpack_from("<%dq" % rank, data, pos)
        pos += 8 * rank
        order = struct.unpack_from("<%di" % rank, data, pos)
        pos += 4 * rank
        (nbytes,) = struct.unpack_from("<I", data, pos)
        pos += 4
        src = np.frombuffer(data, TYPES[size], nbytes // size, pos)
        pos += nbytes
        view = as_strided(src, shape=dims, strides=[s * size for s in strides])
        want = np.transpose(view, order).copy()
        count = int(np.prod(dims))
        got = data[pos:pos + count * size]
        pos += count * size
        cases += 1
        if got != want.tobytes():
            bad += 1
            print("size %d dims %s strides %s order %s differs" % (size, dims, strides, order))
    print("%d cases, %d differ" % (cases, bad))
    return 1 if bad or cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
