# numpy's float32 per-channel multiply and divide and tanh over the
# element-wise benchmark's tensor, to set beside the kernels.
#
#   eltwise_numpy.py TENSOR.f32 CHANNEL_VALUES.f32 CHANNELS REPEATS
#
# Prints "multiply SECONDS", "divide SECONDS" and "tanh SECONDS", each the
# median of REPEATS runs.
import statistics
import sys
import time

import numpy as np

channels = int(sys.argv[3])
a = np.fromfile(sys.argv[1], np.float32).reshape(channels, -1)
b = np.fromfile(sys.argv[2], np.float32)
repeats = int(sys.argv[4])
side = int(round((a.shape[1]) ** 0.5))
a = a.reshape(channels, side, side)
expressions = {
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
