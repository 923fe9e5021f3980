"""A numpy replay of the fused activations, written from their formulas.

  activation_reference.py <cases.bin>

<cases.bin>: records of u32 kind, f32 constA, f32 constB, u32 n, then n f32
inputs and n f32 outputs of the kernel. Every step is float32 in numpy;
exp, log and tanh go through Python's math on the widened value and are
rounded to float32; expm1f is libm's own. Each output must equal the replay
bit for bit (any NaN matches any NaN). Exit 0 when all agree.
"""
import ctypes
import math
import struct
import sys

import numpy as np

libm = ctypes.CDLL("libm.so.6")
libm.expm1f.restype = ctypes.c_float
libm.expm1f.argtypes = [ctypes.c_float]
f32 = np.float32


def exp64(v):
    try:
        return math.exp(float(v))
    except OverflowError:
        return math.inf


def fmax(x, y):
    if np.isnan(x):
        return y
    if np.isnan(y):
        return x
    if x == y:
        return y if np.signbit(x) else x
    return x if x > y else y


def fmin(x, y):
    if np.isnan(x):
        return y
    if np.isnan(y):
        return x
    if x == y:
        return x if np.signbit(x) else y
    return x if x < y else y


def activate(kind, x, a, b):
    z, one, three, six = f32(0), f32(1), f32(3), f32(6)
    if kind == 0:
        return x
    if kind == 1:
        return f32(abs(x))
    if kind == 2:
        return fmin(fmax(x, a), b)
    if kind == 3:
        return fmin(fmax(f32(a * x) + b, z), one)
    if kind == 4:
        return f32(x * fmin(fmax(f32(x * a) + b, z), one))
    if kind == 5:
        return f32(fmin(fmax(f32(x + three), z), six) / six)
    if kind == 6:
        return f32(x * f32(fmin(fmax(f32(x + three), z), six) / six))
    if kind == 7:
        return x if x >= 0 else f32(x * a)
    if kind == 8:
        return f32(f32(a * x) + b)
    if kind == 10:
        return x if x > 0 else z
    if kind == 11:
        return fmin(x, b) if x >= 0 else f32(f32(x * a) + fmin(b, z))
    if kind == 12:
        return f32(x * b) if x >= 0 else f32(f32(a * f32(libm.expm1f(float(x)))) * b)
    if kind == 13:
        return f32(one / f32(f32(exp64(-x)) + one))
    if kind == 14:
        e = f32(exp64(f32(b * x)))
        return f32(f32(math.log(float(f32(e + one)))) * a)
    if kind == 15:
        return f32(x / f32(one + f32(abs(x))))
    if kind == 16:
        return f32(x / f32(f32(exp64(f32(-x * a))) + one))
    if kind == 17:
        return f32(f32(math.tanh(float(f32(b * x)))) * a)
    if kind == 18:
        return one if x > a else z
    if kind == 19:
        return x if x > a else z
    raise ValueError(kind)


def main():
    data = open(sys.argv[1], "rb").read()
    pos, bad, checked = 0, 0, 0
    with np.errstate(all="ignore"):
        while pos < len(data):
            kind, a, b, n = struct.unpack_from("<IffI", data, pos)
            pos += 16
            xs = np.frombuffer(data, "<f4", n, pos)
            pos += 4 * n
            got = np.frombuffer(data, "<f4", n, pos)
            pos += 4 * n
            for x, y in zip(xs, got):
                want = f32(activate(kind, x, f32(a), f32(b)))
                checked += 1
                same = (np.isnan(want) and np.isnan(y)) or want.tobytes() == y.tobytes()
                if not same:
                    bad += 1
                    if bad <= 10:
                        print(f"kind {kind} A={a} B={b} x={x!r}: got {y!r} want {want!r}")
    print(f"{checked} values, {bad} differ")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
