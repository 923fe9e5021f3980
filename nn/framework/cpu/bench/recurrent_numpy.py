# numpy's side of the matrix multiply and recurrent benchmark: a @ b on
# 256x256 matrices (as is and with b transposed) and a float32 forward Lstm
# loop (gates i, o, f, c; sigmoid and tanh) with T 32, B 4, I 128, H 128.
#
#   recurrent_numpy.py REPEATS
#
# Prints "NAME SECONDS" (median of REPEATS runs) per row, then "blas NAME".
import os
import statistics
import sys
import time

import numpy as np

repeats = int(sys.argv[1])
rng = np.random.default_rng(5)
f32 = np.float32

a = rng.standard_normal((256, 256)).astype(f32)
b = rng.standard_normal((256, 256)).astype(f32)
T, B, I, H = 32, 4, 128, 128
x = rng.standard_normal((T, B, I)).astype(f32)
w = (rng.standard_normal((4 * H, I)) * 0.1).astype(f32)
r = (rng.standard_normal((4 * H, H)) * 0.1).astype(f32)
bias = (rng.standard_normal(4 * H) * 0.1).astype(f32)


def sigmoid(v):
    return (f32(1) / (np.exp(-v) + f32(1))).astype(f32)


def lstm():
    projected = (x.reshape(T * B, I) @ w.T + bias).reshape(T, B, 4 * H)
    h = np.zeros((B, H), dtype=f32)
    c = np.zeros((B, H), dtype=f32)
    y = np.empty((T, B, H), dtype=f32)
    for t in range(T):
        g = projected[t] + h @ r.T
        i, o, f, cc = sigmoid(g[:, :H]), sigmoid(g[:, H:2 * H]), sigmoid(g[:, 2 * H:3 * H]), np.tanh(g[:, 3 * H:])
        c = f * c + cc * i
        h = np.tanh(c) * o
        y[t] = h
    return y


rows = [
    ("gemm", lambda: a @ b),
    ("gemm_transb", lambda: a @ b.T),
    ("lstm", lstm),
]
for name, step in rows:
    step()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        step()
        times.append(time.perf_counter() - start)
    print(name, statistics.median(times))
blas = "unknown"
try:
    info = np.show_config(mode="dicts")
    blas = info["Build Dependencies"]["blas"]["name"]
except Exception:
    system = "/usr/lib/x86_64-linux-gnu/libblas.so.3"
    if os.path.exists(system):
        blas = os.path.realpath(system)
print("blas", blas)
