# The reference side of vorn_layer_speed_bench: the same operators in numpy
# (whatever BLAS the dynamic loader gives it) and, when it is installed, in
# torch's CPU operators, each case's median time as "NAME SECONDS" lines,
# then "blas PATH" and "torch VERSION" (or "torch none").
# Usage: layer_speed_reference.py THREADS REPEATS
import statistics
import sys
import time

import numpy as np

threads = int(sys.argv[1])
repeats = int(sys.argv[2])
rng = np.random.default_rng(104)


def normal(*shape):
    return rng.standard_normal(shape).astype(np.float32)


def median_seconds(run):
    run()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


x56 = normal(64, 56, 56)
x56_256 = normal(256, 56, 56)
w3 = normal(64, 64, 3, 3) * 0.05
w1 = normal(64, 256) * 0.05
wd = normal(64, 3, 3) * 0.2
x112 = rng.uniform(-8, 8, (64, 112, 112)).astype(np.float32)


def np_conv3x3():
    p = np.pad(x56, ((0, 0), (1, 1), (1, 1)))
    cols = np.empty((64, 3, 3, 56, 56), np.float32)
    for dy in range(3):
        for dx in range(3):
            cols[:, dy, dx] = p[:, dy:dy + 56, dx:dx + 56]
    return w3.reshape(64, 576) @ cols.reshape(576, 3136)


def np_conv1x1():
    return w1 @ x56_256.reshape(256, 3136)


def np_depthwise():
    p = np.pad(x56, ((0, 0), (1, 1), (1, 1)))
    out = np.zeros((64, 56, 56), np.float32)
    for dy in range(3):
        for dx in range(3):
            out += wd[:, dy, dx, None, None] * p[:, dy:dy + 56, dx:dx + 56]
    return out


softmax_buf = np.empty_like(x112)
softmax_max = np.empty((112, 112), np.float32)
softmax_sum = np.empty((112, 112), np.float32)


def np_softmax_channels():
    np.max(x112, axis=0, out=softmax_max)
    np.subtract(x112, softmax_max, out=softmax_buf)
    np.exp(softmax_buf, out=softmax_buf)
    np.sum(softmax_buf, axis=0, out=softmax_sum)
    np.divide(softmax_buf, softmax_sum, out=softmax_buf)
    return softmax_buf


mish_buf = np.empty_like(x112)


def np_mish():
    np.exp(x112, out=mish_buf)
    np.log1p(mish_buf, out=mish_buf)
    np.tanh(mish_buf, out=mish_buf)
    np.multiply(mish_buf, x112, out=mish_buf)
    return mish_buf


cases = [('conv3x3', np_conv3x3), ('conv1x1', np_conv1x1), ('depthwise3x3', np_depthwise),
         ('softmax_channels', np_softmax_channels), ('mish', np_mish)]
for name, run in cases:
    assert run().dtype == np.float32
    print('numpy/' + name, median_seconds(run))

try:
    import torch
    import torch.nn.functional as F
except ImportError:
    torch = None
if torch is not None:
    torch.set_num_threads(threads)
    t56 = torch.from_numpy(x56)[None]
    t56_256 = torch.from_numpy(x56_256)[None]
    tw3 = torch.from_numpy(w3)
    tw1 = torch.from_numpy(w1.reshape(64, 256, 1, 1).copy())
    twd = torch.from_numpy(wd.reshape(64, 1, 3, 3).copy())
    t112 = torch.from_numpy(x112)[None]
    torch_cases = [('conv3x3', lambda: F.conv2d(t56, tw3, padding=1)),
                   ('conv1x1', lambda: F.conv2d(t56_256, tw1)),
                   ('depthwise3x3', lambda: F.conv2d(t56, twd, padding=1, groups=64)),
                   ('softmax_channels', lambda: torch.softmax(t112, dim=1)),
                   ('mish', lambda: F.mish(t112))]
    with torch.no_grad():
        for name, run in torch_cases:
            print('torch/' + name, median_seconds(run))
blas = sorted({line.split()[-1] for line in open('/proc/self/maps') if 'blas' in line.lower()})
print('blas', ','.join(blas) or 'none')
print('torch', torch.__version__ if torch is not None else 'none')
