# Like make_cases.py, for the Interp layer. Nearest must match exactly.
# Bilinear and bicubic are compared within 1e-5 with a reference that
# computes the taps as the layer's rules say (the source position rounded to
# float32, the coefficients in float32) and blends in float64, on values in
# [0, 1].
#
#   make_interp_cases.py DIR
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, rng  # noqa: E402

net = Net.from_command_line()
f32 = np.float32


def unit(*shape):
    return rng.random(shape).astype(np.float32)


def position(i, n, m, align):
    if align:
        scale = 0.0 if m == 1 else (n - 1) / (m - 1)
        return f32(i * scale)
    return f32((i + 0.5) * (n / m) - 0.5)


def bilinear_taps(n, m, align):
    taps = []
    for i in range(m):
        fx = position(i, n, m, align)
        sx = int(np.floor(fx))
        f = f32(fx - f32(sx))
        if sx < 0:
            sx, f = 0, f32(0)
        if sx >= n - 1:
            sx, f = n - 2, f32(1)
        taps.append([(sx, float(f32(1) - f)), (sx + 1, float(f))])
    return taps


def bicubic_taps(n, m, align):
    taps = []
    for i in range(m):
        if n == 1:
            taps.append([(0, 1.0)])
            continue
        fx = position(i, n, m, align)
        sx = int(np.floor(fx))
        f = f32(fx - f32(sx))
        x0 = f32(f + f32(1))
        g = f32(f32(1) - f)
        c0 = f32(f32(f32(-6) * x0) - f32(f32(f32(f32(0.75) * x0) - f32(3.75)) * x0) * x0) + f32(3)
        c1 = f32(f32(f32(f32(f32(1.25) * f) * f) * f) - f32(f32(f32(2.25) * f) * f)) + f32(1)
        c2 = f32(f32(f32(f32(f32(1.25) * g) * g) * g) - f32(f32(f32(2.25) * g) * g)) + f32(1)
        c3 = f32(f32(f32(f32(1) - c0) - c1) - c2)
        c = [c0, c1, c2, c3]
        if sx <= -1:
            sx, c = 1, [f32(1) - c[3], c[3], f32(0), f32(0)]
        elif sx == 0:
            sx, c = 1, [c[0] + c[1], c[2], c[3], f32(0)]
        if sx == n - 2:
            sx, c = n - 3, [f32(0), c[0], c[1], c[2] + c[3]]
        if sx >= n - 1:
            sx, c = n - 3, [f32(0), f32(0), c[0], f32(1) - c[0]]
        taps.append([(sx - 1 + k, float(c[k])) for k in range(4) if c[k] != 0])
    return taps


def resize_axis(a, axis, m, kind, align):
    n = a.shape[axis]
    taps = bilinear_taps(n, m, align) if kind == 2 else bicubic_taps(n, m, align)
    a = np.moveaxis(a.astype(np.float64), axis, -1)
    out = np.zeros(a.shape[:-1] + (m,))
    for i, tap in enumerate(taps):
        for src, weight in tap:
            if weight != 0:
                out[..., i] += weight * a[..., src]
    return np.moveaxis(out, -1, axis)


def nearest(a, ow, oh):
    h, w = a.shape[-2], a.shape[-1]
    ws, hs = f32(w) / f32(ow), f32(h) / f32(oh)
    xs = [min(int(f32(x) * ws), w - 1) for x in range(ow)]
    ys = [min(int(f32(y) * hs), h - 1) for y in range(oh)]
    return a[..., ys, :][..., :, xs]


def expected(a, kind, ow, oh, align):
    if a.ndim == 1:
        return np.repeat(a[:, None, None], oh, axis=1).repeat(ow, axis=2)
    if a.ndim == 2:
        if ow == a.shape[1]:
            return a
        if kind == 1:
            return nearest(a[None], ow, a.shape[0])[0]
        return resize_axis(a, 1, ow, kind, align)
    if ow == a.shape[2] and oh == a.shape[1]:
        return a
    if kind == 1:
        return nearest(a, ow, oh)
    return resize_axis(resize_axis(a, 2, ow, kind, align), 1, oh, kind, align)


def case(a, kind, ow=0, oh=0, scales=None, align=0, dynamic=False):
    n = net.unique_name('interp')
    net.input(n + '_in', a)
    params = '0=%d 6=%d' % (kind, align)
    if scales is not None:
        params += ' 1=%r 2=%r' % (float(scales[1]), float(scales[0]))
        w = a.shape[-1] if a.ndim > 1 else 1
        h = a.shape[-2] if a.ndim > 1 else 1
        ow, oh = int(f32(w) * f32(scales[0])), int(f32(h) * f32(scales[1]))
    elif not dynamic:
        params += ' 3=%d 4=%d' % (oh, ow)
    bottoms = [n + '_in']
    if dynamic:
        net.input(n + '_size', np.zeros((1, oh, ow), np.float32))
        bottoms.append(n + '_size')
        params += ' 5=1'
    net.layer('Interp', n, bottoms, [n + '_out'], params)
    want = expected(a, kind, ow, oh, align)
    net.output(n + '_out', want, tolerance=None if kind == 1 else 1e-5)


for kind in (1, 2, 3):
    for align in (0, 1):
        case(unit(2, 3, 5), kind, 10, 6, align=align)      # up
        case(unit(3, 9, 12), kind, 5, 4, align=align)      # down
        case(unit(2, 4, 4), kind, 7, 2, align=align)       # mixed
        case(unit(1, 1, 6), kind, 4, 3, align=align)       # height of 1
        case(unit(2, 5, 1), kind, 3, 8, align=align)       # width of 1
        case(unit(2, 2, 3), kind, 1, 1, align=align)       # to 1 x 1
        case(unit(4, 3), kind, 8, 6, align=align)          # 2-D: only the width
        case(unit(3, 6, 6), kind, scales=(2.0, 0.5), align=align)
        case(unit(2, 5, 3), kind, scales=(1.5, 2.0), align=align)
        case(unit(2, 3, 4), kind, 9, 7, align=align, dynamic=True)
    case(unit(3), kind, 2, 2)                              # 1-D: channels
    case(unit(2, 3, 5), kind, 5, 3)                        # same size: shared
case(unit(2, 2, 3), 3, 4, 4)                               # bicubic on 2 and 3
case(unit(2, 3, 3), 3, 8, 9, align=1)

net.write()
