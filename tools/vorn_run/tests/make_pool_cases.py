# Like make_cases.py, for the pooling layers: Pooling's table (max, average
# with and without the border, pad modes 0 to 4, four window shapes, pads 0,
# 1 and asymmetric, on channel counts the forms pack by 8, by 4 or not at
# all), its global and adaptive rows and its edge cases; then Pooling1D and
# Pooling3D with theirs. Against the numpy replays of
# nn/layers/pool/tests/pool_replay.py: maxima exactly, averages within
# gamma(n + 2) * sum |x| / count of the float64 replay (NaN where it is NaN).
#
#   make_pool_cases.py DIR
import itertools
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'pool', 'tests'))
from numpy_net import Net, from_logical  # noqa: E402
import pool_replay as pr  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(130)


def data(*shape):
    # Uniform values away from 0, so that no -0 and 0 meet in a maximum.
    x = rng.uniform(0.5, 4.0, shape) * rng.choice([-1.0, 1.0], shape)
    return x.astype(np.float32)


def params_text(params):
    return ' '.join('%d=%d' % (pid, v) for pid, v in sorted(params.items()))


def case(kind, prefix, x, params, result, logical4=False):
    value, bound = result
    name = net.unique_name(prefix)
    shape_io = from_logical if logical4 else (lambda a: a)
    net.input(name + '_in', shape_io(x))
    net.layer(kind, name, [name + '_in'], [name + '_out'], params_text(params))
    if bound is None:
        net.output(name + '_out', shape_io(value))
    else:
        net.output(name + '_out', shape_io(value.astype(np.float32)), reference=shape_io(value),
                   bound=shape_io(bound))


def pooling(x, method, kw, kh, sw, sh, pads, mode, incl):
    """A windowed Pooling row: pads (left, right, top, bottom)."""
    pl, pright, pt, pb = pads
    params = {0: method, 1: kw, 11: kh, 2: sw, 12: sh, 3: pl, 14: pright, 13: pt, 15: pb, 5: mode, 6: incl}
    result = pr.pool_nd(x, method, (kh, kw), (sh, sw), (pt, pl), (pb, pright), mode, incl)
    case('Pooling', 'pool', x, params, result)


# --- Pooling: the table -------------------------------------------------------

WINDOWS = [(2, 2, 2, 2), (3, 3, 2, 2), (3, 3, 1, 1), (2, 3, 1, 2)]  # kernel w, h, stride w, h
PADS = [(0, 0, 0, 0), (1, 1, 1, 1), (1, 0, 0, 2)]
METHODS = [(0, 0), (1, 0), (1, 1)]  # (pool_method, count_pad_in_average)
# Channels packed by 8 at AVX (by 4 at SSE2), by 4 only, and not at all.
SHAPES = [(8, 7, 9), (12, 6, 6), (3, 5, 8), (16, 9, 7), (4, 8, 5)]
for n, (window, pads, mode, (method, incl)) in enumerate(itertools.product(WINDOWS, PADS, range(5), METHODS)):
    kw, kh, sw, sh = window
    pooling(data(*SHAPES[n % len(SHAPES)]), method, kw, kh, sw, sh, pads, mode, incl)

# Odd sizes: 1 x 1 and an input narrower than the window in mode 0 (the
# right border grows by the stride and the shortfall; the last window lies
# wholly in it: -FLT_MAX, and NaN for the excluding average).
for c in (8, 3):
    for method, incl in METHODS:
        pooling(data(c, 1, 1), method, 2, 2, 2, 2, (0, 0, 0, 0), 0, incl)
        pooling(data(c, 2, 2), method, 3, 3, 2, 2, (0, 0, 0, 0), 0, incl)
        pooling(data(c, 7, 9), method, 3, 3, 2, 2, (0, 0, 0, 0), 0, incl)
# Explicit pads at least as large as the window: corner windows wholly in
# the border (-FLT_MAX; 0/0 for the excluding average).
for c in (8, 12, 3):
    for method, incl in METHODS:
        pooling(data(c, 4, 4), method, 2, 2, 1, 1, (3, 3, 3, 3), 1, incl)
# Same-size modes where a stride exceeds its window: the negative amount
# counts as 0 while the other axis is bordered.
for c in (8, 3):
    for mode in (2, 3):
        for method, incl in METHODS:
            pooling(data(c, 6, 8), method, 1, 3, 3, 1, (0, 0, 0, 0), mode, incl)
# Chained defaults: kernel_h from kernel_w, stride_h from stride_w, the pads
# from pad_left.
for method in (0, 1):
    x = data(8, 7, 7)
    result = pr.pool_nd(x, method, (3, 3), (2, 2), (1, 1), (1, 1), 1, 0)
    case('Pooling', 'pool_defaults', x, {0: method, 1: 3, 2: 2, 3: 1, 5: 1}, result)

# Global pooling: the 3 x 3 average multiplies by the float32 reciprocal of 9.
for c, h, w in ((8, 3, 3), (12, 7, 9), (3, 1, 1), (16, 5, 4)):
    for method in (0, 1):
        x = data(c, h, w)
        case('Pooling', 'pool_global', x, {0: method, 4: 1}, pr.global_pool(x, method))

# Adaptive pooling (never packed): 5 -> 3 covers rows [0, 2), [1, 4), [3, 5).
assert [pr.adaptive_bounds(i, 5, 3) for i in range(3)] == [(0, 2), (1, 4), (3, 5)]
for (h, w, ah, aw), c in itertools.product(((5, 5, 3, 3), (7, 7, 2, 2), (4, 4, 4, 4), (5, 7, 3, 2)), (8, 3)):
    for method in (0, 1):
        x = data(c, h, w)
        params = {0: method, 7: 1, 8: aw, 18: ah}
        case('Pooling', 'pool_adaptive', x, params, pr.adaptive_pool(x, method, (ah, aw)))

# --- Pooling1D ------------------------------------------------------------------


def pooling1d(x, method, kw, sw, pads, mode, incl):
    params = {0: method, 1: kw, 2: sw, 3: pads[0], 14: pads[1], 5: mode, 6: incl}
    case('Pooling1D', 'pool1d', x, params, pr.pool_nd(x, method, (kw,), (sw,), (pads[0],), (pads[1],), mode, incl))


for n, ((kw, sw), pads, mode, (method, incl)) in enumerate(
        itertools.product(((2, 2), (3, 2), (3, 1)), ((0, 0), (1, 1), (2, 0)), range(5), METHODS)):
    pooling1d(data(4 + n % 3, 7 + n % 4), method, kw, sw, pads, mode, incl)
# w 7, window 2, stride 2, mode 0: the border is 1 on the right, 4 outputs,
# the last excluding average of one value.
for method, incl in METHODS:
    pooling1d(data(3, 7), method, 2, 2, (0, 0), 0, incl)
    # pads larger than the window: windows wholly in the border.
    pooling1d(data(3, 4), method, 2, 1, (3, 3), 1, incl)
for method in (0, 1):
    x = data(5, 9)
    case('Pooling1D', 'pool1d_global', x, {0: method, 4: 1}, pr.global_pool(x, method))
    x = data(4, 5)
    case('Pooling1D', 'pool1d_adaptive', x, {0: method, 7: 1, 8: 3}, pr.adaptive_pool(x, method, (3,)))

# --- Pooling3D ------------------------------------------------------------------


def pooling3d(x, method, kernels, strides, pads, mode, incl, params=None):
    """kernels, strides (w, h, d); pads (left, right, top, bottom, front,
    behind)."""
    (kw, kh, kd), (sw, sh, sd) = kernels, strides
    pl, pright, pt, pb, pf, pbh = pads
    if params is None:
        params = {0: method, 1: kw, 11: kh, 21: kd, 2: sw, 12: sh, 22: sd, 3: pl, 14: pright, 13: pt, 15: pb, 23: pf,
                  16: pbh, 5: mode, 6: incl}
    result = pr.pool_nd(x, method, (kd, kh, kw), (sd, sh, sw), (pf, pt, pl), (pbh, pb, pright), mode, incl)
    case('Pooling3D', 'pool3d', x, params, result, logical4=True)


for n, (window, pads, mode, (method, incl)) in enumerate(
        itertools.product((((2, 2, 2), (2, 2, 2)), ((3, 2, 3), (2, 1, 2))), ((0,) * 6, (1, 0, 0, 1, 1, 0)), range(5),
                          METHODS)):
    pooling3d(data(2 + n % 2, 5, 4, 6), method, window[0], window[1], pads, mode, incl)
# Mode 3 with an odd depth shortfall puts the extra slice in front.
for method, incl in METHODS:
    pooling3d(data(2, 4, 3, 3), method, (1, 1, 2), (1, 1, 1), (0,) * 6, 3, incl)
# Only pad_top: pad_bottom, pad_front and pad_behind follow it, left and
# right stay 0.
for method, incl in METHODS:
    x = data(2, 3, 4, 5)
    params = {0: method, 1: 2, 13: 1, 5: 1, 6: incl}
    pooling3d(x, method, (2, 2, 2), (1, 1, 1), (0, 0, 1, 1, 1, 1), 1, incl, params=params)
    # a window wholly in the border
    pooling3d(data(2, 2, 2, 2), method, (2, 2, 2), (1, 1, 1), (2,) * 6, 1, incl)
for method in (0, 1):
    x = data(3, 2, 2, 2)
    case('Pooling3D', 'pool3d_global', x, {0: method, 4: 1}, pr.global_pool(x, method), logical4=True)
    x = data(2, 5, 4, 3)
    case('Pooling3D', 'pool3d_adaptive', x, {0: method, 7: 1, 8: 2}, pr.adaptive_pool(x, method, (2, 2, 2)),
         logical4=True)

net.write()
