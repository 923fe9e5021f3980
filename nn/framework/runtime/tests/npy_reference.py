"""Loads the runtime's .npy dumps with numpy and compares them.

  npy_reference.py <manifest>

Each manifest line names one dump and what it must hold:
  <file.npy> <dtype> <shape, comma-separated, "-" for rank 0> dense <file.raw>
  <file.npy> <dtype> <shape> strided <base.raw> <offset> <strides...>
For dense, the elements are the raw file's bytes; for strided, numpy gathers
them from the base file's elements at the offset along the strides (both in
elements). Exit status 0 when every dump loads with that dtype, shape and
those elements.
"""
import sys

import numpy as np


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    ok = True
    with open(argv[1]) as manifest:
        for line in manifest:
            parts = line.split()
            if not parts:
                continue
            path, dtype, shape_text, form = parts[:4]
            dtype = np.dtype(dtype)
            shape = () if shape_text == "-" else tuple(int(v) for v in shape_text.split(","))
            loaded = np.load(path)
            if form == "dense":
                want = np.fromfile(parts[4], dtype=dtype).reshape(shape)
            else:
                base = np.fromfile(parts[4], dtype=dtype)
                offset = int(parts[5])
                strides = tuple(int(v) * dtype.itemsize for v in parts[6:])
                want = np.lib.stride_tricks.as_strided(base[offset:], shape=shape, strides=strides)
            if loaded.dtype != dtype or loaded.shape != shape:
                print(f"{path}: {loaded.dtype} {loaded.shape}, expected {dtype} {shape}")
                ok = False
            elif loaded.tobytes() != np.ascontiguousarray(want).tobytes():
                print(f"{path}: elements differ")
                ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
