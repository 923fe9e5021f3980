# What the convolution benchmarks' numpy scripts share: each case's median
# time over a number of runs as "NAME SECONDS" lines, then "blas PATH", the
# BLAS library the process loaded.
import statistics
import time

import numpy as np


def print_median_times(cases, repeats):
    for name, run in cases:
        assert run().dtype == np.float32
        times = []
        for _ in range(repeats):
            start = time.perf_counter()
            run()
            times.append(time.perf_counter() - start)
        print(name, statistics.median(times))
    blas = sorted({line.split()[-1] for line in open('/proc/self/maps') if 'blas' in line.lower()})
    print('blas', ','.join(blas) or 'none')
