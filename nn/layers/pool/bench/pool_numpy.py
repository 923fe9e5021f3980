# numpy's float32 pooling over the benchmark's blob (64 channels of
# 112 x 112), for the pooling benchmark to set beside the layers: the 3 x 3
# and 2 x 2 stride-2 maxima through sliding_window_view and the global mean.
#
#   pool_numpy.py VALUES.f32 REPEATS
#
# Prints "max3x3s2 SECONDS", "max2x2s2 SECONDS" and "global_avg SECONDS",
# each the median of REPEATS runs.
import statistics
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

x = np.fromfile(sys.argv[1], np.float32).reshape(64, 112, 112)
repeats = int(sys.argv[2])
expressions = {
    'max3x3s2': lambda: sliding_window_view(x, (3, 3), axis=(1, 2))[:, ::2, ::2].max(axis=(-2, -1)),
    'max2x2s2': lambda: sliding_window_view(x, (2, 2), axis=(1, 2))[:, ::2, ::2].max(axis=(-2, -1)),
    'global_avg': lambda: x.mean(axis=(1, 2), dtype=np.float32),
}
for name, expression in expressions.items():
    assert expression().dtype == np.float32
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        expression()
        times.append(time.perf_counter() - start)
    print(name, statistics.median(times))
