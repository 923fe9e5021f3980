# numpy's side of the dense and pooling benchmark: x @ w for the dense rows,
# and pooling as a reduction over sliding_window_view windows.
#
#   dense_pool_numpy.py REPEATS
#
# Prints "NAME SECONDS" (median of REPEATS runs) per row, then "blas NAME".
import os
import statistics
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

repeats = int(sys.argv[1])
rng = np.random.default_rng(3)
f32 = np.float32

fc_x = rng.standard_normal((16, 1024)).astype(f32)
fc_w = rng.standard_normal((1024, 1000)).astype(f32)
fc_b = rng.standard_normal(1000).astype(f32)
mm_a = rng.standard_normal((8, 256, 256)).astype(f32)
mm_b = rng.standard_normal((256, 256)).astype(f32)
first = rng.standard_normal((1, 64, 112, 112)).astype(f32)
last = np.ascontiguousarray(first.transpose(0, 2, 3, 1))


def pool(x, axes, reduce):
    pad = [(0, 0)] * x.ndim
    for a in axes:
        pad[a] = (1, 1)
    padded = np.pad(x, pad, constant_values=-np.inf if reduce is np.max else 0)
    windows = sliding_window_view(padded, (3, 3), axis=axes)
    index = [slice(None)] * x.ndim
    for a in axes:
        index[a] = slice(None, None, 2)
    return reduce(windows[tuple(index)], axis=(-2, -1))


rows = [
    ("fc", lambda: fc_x @ fc_w + fc_b),
    ("matmul", lambda: mm_a @ mm_b),
    ("max_first", lambda: pool(first, (2, 3), np.max)),
    ("avg_first", lambda: pool(first, (2, 3), np.mean)),
    ("max_last", lambda: pool(last, (1, 2), np.max)),
    ("avg_last", lambda: pool(last, (1, 2), np.mean)),
]
for name, step in rows:
    step()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        step()
        times.append(time.perf_counter() - start)
    print(name, statistics.median(times))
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
