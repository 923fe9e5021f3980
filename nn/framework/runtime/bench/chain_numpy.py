# numpy's steps of the execution benchmark's kit chain: 64 operators,
# TestAffine and TestDiv in turn, on a float32 array of the given shape.
#
#   chain_numpy.py REPEATS N C H W
#
# Prints "chain SECONDS": the median of REPEATS runs of the whole chain.
import statistics
import sys
import time

import numpy as np

repeats = int(sys.argv[1])
shape = tuple(int(d) for d in sys.argv[2:6])
x = np.linspace(-1, 1, int(np.prod(shape)), dtype=np.float32).reshape(shape)
a, b, d = np.float32(1.0009765625), np.float32(0.125), np.float32(1.0009765625)


def chain(v):
    for i in range(64):
        v = a * v + b if i % 2 == 0 else v / d
    return v


chain(x)
times = []
for _ in range(repeats):
    start = time.perf_counter()
    chain(x)
    times.append(time.perf_counter() - start)
print("chain", statistics.median(times))
