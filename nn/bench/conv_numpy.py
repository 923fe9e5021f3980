# numpy's 3x3 convolution of the convolution benchmark: im2col through
# sliding_window_view, then one float32 matrix product.
#
#   conv_numpy.py REPEATS N C H W OUTC
#
# Prints "im2col SECONDS" (median of REPEATS runs) and "blas NAME".
import os
import statistics
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

repeats = int(sys.argv[1])
n, c, h, w, o = (int(v) for v in sys.argv[2:7])
rng = np.random.default_rng(3)
x = rng.standard_normal((n, c, h, w)).astype(np.float32)
wt = rng.standard_normal((o, c * 9)).astype(np.float32)


def conv(v):
    padded = np.pad(v, ((0, 0), (0, 0), (1, 1), (1, 1)))
    cols = sliding_window_view(padded, (3, 3), axis=(2, 3))  # n, c, h, w, 3, 3
    cols = cols.transpose(0, 1, 4, 5, 2, 3).reshape(n, c * 9, h * w)
    return (wt @ cols).reshape(n, o, h, w)


conv(x)
times = []
for _ in range(repeats):
    start = time.perf_counter()
    conv(x)
    times.append(time.perf_counter() - start)
print("im2col", statistics.median(times))
blas = "unknown"
try:
    info = np.show_config(mode="dicts")
    blas = info["Build Dependencies"]["blas"]["name"]
except Exception:
    # Older numpy links the system's libblas: name what it resolves to.
    system = "/usr/lib/x86_64-linux-gnu/libblas.so.3"
    if os.path.exists(system):
        blas = os.path.realpath(system)
print("blas", blas)
