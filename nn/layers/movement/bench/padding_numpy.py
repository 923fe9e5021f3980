# numpy's np.pad of the Padding benchmark's 64x112x112 float32 blob by one
# element on each side of every plane, constant and reflect, for the
# benchmark to set beside the layer.
#
#   padding_numpy.py VALUES.f32 REPEATS
#
# Prints "constant SECONDS" and "reflect SECONDS", the median of REPEATS runs.
import statistics
import sys
import time

import numpy as np

x = np.fromfile(sys.argv[1], np.float32).reshape(64, 112, 112)
repeats = int(sys.argv[2])
pads = ((0, 0), (1, 1), (1, 1))
# The first run pays for the output's page faults, as the layer's first does.
for mode in ('constant', 'reflect'):
    np.pad(x, pads, mode=mode)
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        np.pad(x, pads, mode=mode)
        times.append(time.perf_counter() - start)
    print(mode, statistics.median(times))
