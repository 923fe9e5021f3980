# numpy's float32 sum of two tensors, per-channel multiply and divide,
# power, weighted sum and tanh over the element-wise benchmark's tensors, to
# set beside the layers.
#
#   eltwise_numpy.py TENSOR.f32 CHANNEL_VALUES.f32 SECOND.f32 CHANNELS K0 K1 REPEATS
#
# Prints "add SECONDS", "multiply SECONDS", ... each the median of REPEATS
# runs.
import statistics
import sys
import time

import numpy as np

channels = int(sys.argv[4])
a = np.fromfile(sys.argv[1], np.float32).reshape(channels, -1)
b = np.fromfile(sys.argv[2], np.float32)
second = np.fromfile(sys.argv[3], np.float32)
k0, k1 = np.float32(sys.argv[5]), np.float32(sys.argv[6])
repeats = int(sys.argv[7])
side = int(round((a.shape[1]) ** 0.5))
a = a.reshape(channels, side, side)
second = second.reshape(channels, side, side)
expressions = {
    'add': lambda: a + second,
    'power': lambda: np.power(second, a),
    'weighted_sum': lambda: a * k0 + second * k1,
    'multiply': lambda: a * b[:, None, None],
    'divide': lambda: a / b[:, None, None],
    'tanh': lambda: np.tanh(a),
}
np.seterr(all='ignore')
# Let glibc see one large block freed first, so that temporaries of this
# size come from the heap as in a long-running program, not fresh mmaps.
warm = np.empty(2 * a.size, np.float32)
del warm
for name, expression in expressions.items():
    assert expression().dtype == np.float32
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        expression()
        times.append(time.perf_counter() - start)
    print(name, statistics.median(times))
