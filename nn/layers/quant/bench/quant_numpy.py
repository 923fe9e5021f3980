# numpy's time for the quantization layers' arithmetic on the benchmark's
# data, in float32 steps as the layers do it: Requantize with per-channel
# input and output scales, a per-channel bias and ReLU,
#   v = max(float(x) * si + b, 0) * so,
# and Quantize with per-channel scales, v = x * s; both then to int8 by the
# vector conversion (add 0.5 with v's sign, truncate, clip to -127..127).
# Prints the median seconds per run of each, Requantize first.
#   quant_numpy.py DIR   (ints.i32, floats.f32, si.f32, so.f32, bias.f32, scale.f32; 64 x 112 x 112)
import sys
import time

import numpy as np

folder = sys.argv[1]


def load(name, dtype=np.float32):
    return np.fromfile('%s/%s' % (folder, name), dtype=dtype)


ints = load('ints.i32', np.int32).reshape(64, 112, 112)
floats = load('floats.f32').reshape(64, 112, 112)
si, so, bias, scale = (load(n + '.f32')[:, None, None] for n in ('si', 'so', 'bias', 'scale'))
half = np.float32(0.5)
# Buffers made once: each step writes into one, so that the times are the
# arithmetic's and not those of fresh pages for every temporary.
v = np.empty(ints.shape, np.float32)
t = np.empty(ints.shape, np.float32)
out = np.empty(ints.shape, np.int8)


def to_int8():
    np.copysign(half, v, out=t)
    np.add(v, t, out=t)
    np.trunc(t, out=t)
    np.clip(t, -127, 127, out=t)
    np.copyto(out, t, casting='unsafe')
    return out


def requantize():
    np.multiply(ints, si, out=v, casting='unsafe', dtype=np.float32)
    np.add(v, bias, out=v)
    np.maximum(v, np.float32(0), out=v)
    np.multiply(v, so, out=v)
    return to_int8()


def quantize():
    np.multiply(floats, scale, out=v)
    return to_int8()


def median_seconds(run):
    times = []
    for _ in range(40):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return float(np.median(times[5:]))


print(repr(median_seconds(requantize)), repr(median_seconds(quantize)))
