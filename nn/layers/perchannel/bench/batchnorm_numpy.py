# numpy's time for BatchNorm's arithmetic on the benchmark's data: folds the
# four vectors into multiplier and addend in float32, then times
# x * m[:, None, None] + a[:, None, None] on the 64 x 112 x 112 float32 blob.
# Prints the median seconds per run.
#   batchnorm_numpy.py DIR   (x.f32, gamma.f32, mean.f32, variance.f32, beta.f32)
import sys
import time

import numpy as np

folder = sys.argv[1]


def load(name):
    return np.fromfile('%s/%s.f32' % (folder, name), dtype=np.float32)


x = load('x').reshape(64, 112, 112)
gamma, mean, variance, beta = load('gamma'), load('mean'), load('variance'), load('beta')
r = np.float32(1) / np.sqrt(variance + np.float32(1e-5))
a = beta - (mean * gamma) * r
m = r * gamma
times = []
for _ in range(60):
    start = time.perf_counter()
    y = x * m[:, None, None] + a[:, None, None]
    times.append(time.perf_counter() - start)
print(repr(float(np.median(times[10:]))))
