# numpy's float32 logistic and Mish over the benchmark's blob, for the
# activation benchmark to set beside the layers.
#
#   activation_numpy.py VALUES.f32 REPEATS
#
# Prints "sigmoid SECONDS" and "mish SECONDS", the median of REPEATS runs.
import statistics
import sys
import time

import numpy as np

x = np.fromfile(sys.argv[1], np.float32)
repeats = int(sys.argv[2])
expressions = {
    'sigmoid': lambda: 1 / (1 + np.exp(-x)),
    'mish': lambda: x * np.tanh(np.log1p(np.exp(x))),
}
np.seterr(all='ignore')
# glibc serves blocks of this size by mmap until it has seen one freed, so
# each temporary would cost its page faults anew; a long-running numpy
# program is past that, and so is this one after one larger block is freed.
del_me = np.empty(2 * x.size, np.float32)
del del_me
for name, expression in expressions.items():
    assert expression().dtype == np.float32
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        expression()
        times.append(time.perf_counter() - start)
    print(name, statistics.median(times))
