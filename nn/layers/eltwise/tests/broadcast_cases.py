"""Shape pairs for two-input broadcasting and numpy's answers.

argv[1]: the folder to write. One pair per handled case, keeping the
extents the case reads by, plus the edge shapes worth a look; each pair for
the seven operations (0..6) and for the exchanged codes 7 (b - a) and 8
(b / a). cases.txt holds one line per run:

  id case op  a: ndims w h d c  b: ndims w h d c  out: ndims w h d c

with a<id>.f32, b<id>.f32 and out<id>.f32 the dense float32 values (numpy
order c, d, h, w). The C++ side calls the kernel with (a, b), or (b, a) for
codes 7 and 8, and expects `case` to be chosen.
"""
import ctypes
import os
import sys

import numpy as np

out_dir = sys.argv[1]
rng = np.random.default_rng(66)
libm = ctypes.CDLL("libm.so.6")
libm.powf.restype = ctypes.c_float
libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]


def dense_shape(m):
    nd, w, h, d, c = m
    return {1: (w,), 2: (h, w), 3: (c, h, w), 4: (c, d, h, w)}[nd]


def T(nd, w, h=1, d=1, c=1):
    return (nd, w, h, d, c)


# Each case: a, b (Mat shapes) and how numpy sees each operand so that plain
# broadcasting pairs the elements the case pairs (the explicit index map).
same = lambda x: x
rows4 = lambda x: x[:, :, :, None]
planes4 = lambda x: x[:, :, None, None]
per_channel4 = lambda x: x[:, None, None, None]
per_channel3 = lambda x: x[:, None, None]
rows3 = lambda x: x[:, :, None]
rows2 = lambda x: x[:, None]

A4 = T(4, 3, 2, 2, 3)
B4 = T(4, 4, 2, 3, 2)
A3 = T(3, 5, 3, c=4)
CASES = [
    (1, A4, A4, same, same),
    (2, A4, T(3, 2, 2, c=3), same, rows4),
    (3, A4, T(2, 2, 3), same, planes4),
    (4, A4, T(1, 1), same, same),
    (5, A4, T(1, 3), same, per_channel4),
    (7, T(3, 2, 3, c=2), B4, rows4, same),
    (8, A3, T(3, 1, 1, c=4), same, same),
    (9, A3, T(3, 5, 3, c=1), same, same),
    (10, T(3, 1, 1, c=4), A3, same, same),
    (11, T(3, 5, 3, c=1), A3, same, same),
    (12, A3, T(3, 1, 3, c=4), same, same),
    (13, A3, T(3, 5, 1, c=4), same, same),
    (14, T(3, 1, 3, c=4), A3, same, same),
    (15, T(3, 5, 1, c=4), A3, same, same),
    (16, A3, A3, same, same),
    (17, A3, T(2, 3, 4), same, rows3),
    (18, A3, T(1, 1), same, same),
    (19, A3, T(1, 4), same, per_channel3),
    (21, T(2, 3, 2), B4, planes4, same),
    (22, T(2, 3, 4), A3, rows3, same),
    (23, T(2, 4, 3), T(2, 4, 3), same, same),
    (24, T(2, 4, 3), T(1, 1), same, same),
    (25, T(2, 4, 3), T(1, 3), same, rows2),
    (27, T(1, 1), B4, same, same),
    (28, T(1, 1), A3, same, same),
    (29, T(1, 1), T(2, 4, 3), same, same),
    (30, T(1, 1), T(1, 5), same, same),
    (31, T(1, 2), B4, per_channel4, same),
    (32, T(1, 4), A3, per_channel3, same),
    (33, T(1, 3), T(2, 4, 3), rows2, same),
    (34, T(1, 5), T(1, 1), same, same),
    (35, T(1, 5), T(1, 5), same, same),
    # Edge shapes: a channel gap of one float (3, 1, 2), single-element
    # channels (1, 1, C) on both sides, one row against many, and a wide
    # four-dimensional tensor with one value per channel.
    (16, T(3, 3, 1, c=2), T(3, 3, 1, c=2), same, same),
    (16, T(3, 4, 3, c=2), T(3, 4, 3, c=2), same, same),
    (8, T(3, 1, 1, c=5), T(3, 1, 1, c=5), same, same),
    (15, T(3, 7, 1, c=3), T(3, 7, 5, c=3), same, same),
    (12, T(3, 7, 5, c=3), T(3, 1, 5, c=3), same, same),
    (5, T(4, 9, 5, 3, 6), T(1, 6), same, per_channel4),
    (28, T(1, 1), T(3, 2, 2, c=3), same, same),
]
# The case the kernel sees when the operands are exchanged.
PARTNER = {1: 1, 2: 7, 3: 21, 4: 27, 5: 31, 8: 10, 9: 11, 12: 14, 13: 15, 16: 16, 17: 22,
           18: 28, 19: 32, 23: 23, 24: 29, 25: 33, 34: 30, 35: 35}
PARTNER.update({v: k for k, v in list(PARTNER.items())})

SPECIALS = np.array([np.nan, 0.0, -0.0, np.inf, -np.inf, 2.0, 10.0, 1.0, 0.5, -2.0], dtype=np.float32)


def values(shape):
    v = rng.uniform(-4, 4, size=shape).astype(np.float32)
    flat = v.reshape(-1)
    n = flat.size
    if n >= 6:
        picks = rng.choice(n, size=min(n // 3, len(SPECIALS)), replace=False)
        flat[picks] = SPECIALS[: len(picks)]
    return v


def powf(x, y):
    x, y = np.broadcast_arrays(x, y)
    out = np.empty(x.shape, dtype=np.float32)
    for idx in np.ndindex(x.shape):
        out[idx] = libm.powf(float(x[idx]), float(y[idx]))
    return out


def apply(op, x, y):
    with np.errstate(all="ignore"):
        if op == 0:
            return x + y
        if op == 1:
            return x - y
        if op == 2:
            return x * y
        if op == 3:
            return x / y
        if op == 4:
            return np.where(y > x, y, x)
        if op == 5:
            return np.where(y < x, y, x)
        return powf(x, y)


def bigger(a, b):
    return a if np.prod(dense_shape(a)) >= np.prod(dense_shape(b)) else b


lines = []
run = 0
for number, a, b, view_a, view_b in CASES:
    av = values(dense_shape(a))
    bv = values(dense_shape(b))
    x, y = view_a(av), view_b(bv)
    out_shape = bigger(a, b)
    for op in range(9):
        if op < 7:
            expected, kernel_case = apply(op, x, y), number
        else:
            # Equal shapes fall in the same case either way round.
            kernel_case = number if a == b else PARTNER[number]
            expected = apply(1 if op == 7 else 3, y, x)
        expected = np.asarray(expected, dtype=np.float32).reshape(dense_shape(out_shape))
        av.astype("<f4").tofile(os.path.join(out_dir, "a%d.f32" % run))
        bv.astype("<f4").tofile(os.path.join(out_dir, "b%d.f32" % run))
        expected.astype("<f4").tofile(os.path.join(out_dir, "out%d.f32" % run))
        lines.append(" ".join(str(v) for v in (run, kernel_case, op) + a + b + out_shape))
        run += 1

with open(os.path.join(out_dir, "cases.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
print(run)
