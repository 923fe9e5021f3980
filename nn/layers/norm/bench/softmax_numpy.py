# numpy's time for a float32 softmax on the benchmark's 64 x 112 x 112 data:
# subtract the maximum, np.exp, sum, divide, along w (the last axis) and
# along c (the first). The plain form makes a fresh array at each step; the
# preallocated form does the same arithmetic into one buffer made
# beforehand, which leaves out the cost of fresh pages (large on a virtual
# machine). Prints "NAME SECONDS" lines, the median per run: w, c,
# w_preallocated, c_preallocated.
#   softmax_numpy.py DIR   (x.f32)
import sys
import time

import numpy as np

x = np.fromfile(sys.argv[1] + '/x.f32', dtype=np.float32).reshape(64, 112, 112)
buffer = np.empty_like(x)


def softmax(a, axis):
    e = np.exp(a - a.max(axis=axis, keepdims=True))
    return e / e.sum(axis=axis, keepdims=True)


def softmax_preallocated(a, axis):
    np.subtract(a, a.max(axis=axis, keepdims=True), out=buffer)
    np.exp(buffer, out=buffer)
    np.divide(buffer, buffer.sum(axis=axis, keepdims=True), out=buffer)
    return buffer


def median_seconds(run, axis):
    times = []
    for _ in range(40):
        start = time.perf_counter()
        run(x, axis)
        times.append(time.perf_counter() - start)
    return float(np.median(times[5:]))


for name, axis in (('w', 2), ('c', 0)):
    print(name, repr(median_seconds(softmax, axis)))
    print(name + '_preallocated', repr(median_seconds(softmax_preallocated, axis)))
