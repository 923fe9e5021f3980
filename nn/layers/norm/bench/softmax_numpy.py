# numpy's time for a float32 softmax on the benchmark's 64 x 112 x 112 data:
# subtract the maximum, np.exp, sum, divide, along w (the last axis) and
# along c (the first). Prints "w SECONDS" and "c SECONDS", the median per
# run.
#   softmax_numpy.py DIR   (x.f32)
import sys
import time

import numpy as np

x = np.fromfile(sys.argv[1] + '/x.f32', dtype=np.float32).reshape(64, 112, 112)


def softmax(a, axis):
    e = np.exp(a - a.max(axis=axis, keepdims=True))
    return e / e.sum(axis=axis, keepdims=True)


for name, axis in (('w', 2), ('c', 0)):
    times = []
    for _ in range(40):
        start = time.perf_counter()
        softmax(x, axis)
        times.append(time.perf_counter() - start)
    print(name, repr(float(np.median(times[5:]))))
