# numpy's half-to-single conversion of the benchmark's values, for the
# runtime benchmark to set beside CopyDenseF16ToF32.
#
#   half_numpy.py VALUES.f16 REPEATS
#
# Prints "astype SECONDS" (a new array each time, as astype does) and
# "copyto SECONDS" (into one array made beforehand: the conversion alone),
# each the median of REPEATS runs.
import statistics
import sys
import time

import numpy as np

x = np.fromfile(sys.argv[1], np.float16)
repeats = int(sys.argv[2])
out = np.empty(x.size, np.float32)
conversions = {
    "astype": lambda: x.astype(np.float32),
    "copyto": lambda: np.copyto(out, x, casting="unsafe"),
}
for name, conversion in conversions.items():
    conversion()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        conversion()
        times.append(time.perf_counter() - start)
    print(name, statistics.median(times))
