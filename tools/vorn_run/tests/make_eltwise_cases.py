# Eltwise for vorn_run: product, sum and maximum of 2, 3 and 4 inputs, and
# weighted sums, on 1- to 4-D blobs whose outer extent makes the network
# pack them by 8 (AVX levels), by 4 or not at all; the examples of the
# layer's documentation; and a mini network of two BinaryOps, a weighted
# Eltwise and a UnaryOp.
#
# The fold runs in input order in float32. The unpacked maximum keeps the
# earlier value on NaN and ties, the packed one takes the later; the AVX2
# form's weighted sum of 8-float elements is replayed as fused steps rounded
# once from the exact value (fractions), every other weighted sum rounds
# each product and sum.
#
#   make_eltwise_cases.py DIR
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, array_param, from_logical  # noqa: E402
import eltwise_replay as er  # noqa: E402
import vector_replay as vr  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(105)
F32 = np.float32

SPECIALS = np.array([np.nan, 0.0, -0.0, np.inf, -np.inf, 1.0, -1.0, 0.5], F32)


def values(shape, specials=True):
    v = rng.uniform(-4, 4, size=shape).astype(F32)
    flat = v.reshape(-1)
    if specials and flat.size >= 8:
        picks = rng.choice(flat.size, size=min(flat.size // 4, len(SPECIALS)), replace=False)
        flat[picks] = SPECIALS[:len(picks)]
    return v


def fold(operation, xs, coefficients, width, fused):
    """The output of Eltwise `operation` on logical arrays xs at `width`."""
    with np.errstate(all='ignore'):
        if operation == 1 and coefficients:
            k = [F32(c) for c in coefficients]
            if fused:
                out = vr.fma32_lanes(xs[1], k[1], xs[0] * k[0]).reshape(xs[0].shape)
                for x, ki in zip(xs[2:], k[2:]):
                    out = vr.fma32_lanes(x, ki, out).reshape(out.shape)
                return out
            out = xs[0] * k[0] + xs[1] * k[1]
            for x, ki in zip(xs[2:], k[2:]):
                out = out + x * ki
            return out.astype(F32)
        out = xs[0]
        for x in xs[1:]:
            if operation == 0:
                out = out * x
            elif operation == 1:
                out = out + x
            elif width > 1:
                out = np.where(out > x, out, x)
            else:
                out = np.where(x > out, x, out)
        return np.asarray(out, F32)


def eltwise(operation, xs, coefficients=None, params_extra=''):
    name = net.unique_name('elt')
    bottoms = []
    for i, x in enumerate(xs):
        net.input('%s_%d' % (name, i), from_logical(x))
        bottoms.append('%s_%d' % (name, i))
    params = '0=%d' % operation
    if coefficients is not None:
        params += ' ' + array_param(1, [repr(float(c)) for c in coefficients])
    net.layer('Eltwise', name, bottoms, [name + '_out'], (params + ' ' + params_extra).strip())
    by_level = {}
    for level in er.LEVELS:
        width = er.width_at(level, *xs)
        by_level[level] = fold(operation, xs, coefficients, width, level == 'avx2' and width == 8)
    base = by_level['base']
    per_level = {level: from_logical(v) for level, v in by_level.items()
                 if v.view(np.uint32).tobytes() != base.view(np.uint32).tobytes()}
    net.output(name + '_out', from_logical(base), per_level=per_level)
    return by_level


# Outer extents 16 (by 8 on AVX levels, 4 on SSE2), 12 (4) and 6 (never);
# (6, 1, 3) leaves an alignment gap after each channel.
SHAPES = [(16,), (12, 5), (16, 3, 4), (12, 3, 4), (6, 1, 3), (16, 2, 3, 2), (6, 2, 2, 3)]
COEFFICIENTS = [0.5, -1.25, 3.0, 0.1]
for shape in SHAPES:
    for count in (2, 3, 4):
        xs = [values(shape) for _ in range(count)]
        for operation in (0, 1, 2):
            eltwise(operation, xs)
        eltwise(1, xs, COEFFICIENTS[:count])
        # More coefficients than inputs: the extra ones are not used.
        if count == 2:
            eltwise(1, xs, COEFFICIENTS)
    # Plain numbers only, so the weighted sums show the fused rounding.
    eltwise(1, [values(shape, specials=False) for _ in range(3)], [0.3, 0.7, -1.9])


def as_list(x):
    return [float(v) for v in np.asarray(x).ravel()]


# The examples.
a, b, c = (np.array(v, F32) for v in ([1, 2], [3, 4], [5, 6]))
assert as_list(eltwise(0, [a, b, c])['base']) == [15, 48]
assert as_list(eltwise(1, [a, b, c])['base']) == [9, 12]
assert as_list(eltwise(2, [a, b, c])['base']) == [5, 6]
assert as_list(eltwise(1, [np.array([5, 7], F32), np.array([2, 3], F32)], [1.0, -1.0])['base']) == [3, 4]
assert as_list(eltwise(2, [np.array([-1, 2], F32), np.array([-3, 5], F32)])['base']) == [-1, 5]
# The order of NaN in the maximum: unpacked keeps the earlier, packed the later.
nan_first = np.array([np.nan, 1.0] * 4, F32)
one_first = np.array([1.0, np.nan] * 4, F32)
got = eltwise(2, [nan_first, one_first])
assert math.isnan(got['base'][0]) and got['base'][1] == 1
assert got['avx'][0] == 1 and math.isnan(got['avx'][1])

# The mini network: a (w 4, h 3, c 16) less b (1, 1, 16) (case 8), then
# 10 - that in scalar mode, then 0.5 of it plus 2.0 times a third input,
# then tanh. Fused rounding on AVX2 only.
# Values that keep the sum inside tanh's unsaturated range, so that its
# last bit shows.
x = (F32(10) + rng.uniform(-1, 1, size=(16, 3, 4))).astype(F32)
y = rng.uniform(-1, 1, size=(16, 1, 1)).astype(F32)
z = rng.uniform(-1, 1, size=(16, 3, 4)).astype(F32)
net.input('mini_a', x)
net.input('mini_b', y)
net.input('mini_c', z)
net.layer('BinaryOp', 'mini_sub', ['mini_a', 'mini_b'], ['mini_d'], '0=1')
net.layer('BinaryOp', 'mini_rsub', ['mini_d'], ['mini_e'], '0=7 1=1 2=10.0')
net.layer('Eltwise', 'mini_sum', ['mini_e', 'mini_c'], ['mini_f'], '0=1 ' + array_param(1, ['0.5', '2.0']))
net.layer('UnaryOp', 'mini_tanh', ['mini_f'], ['mini_out'], '0=16')
e = (F32(10) - (x - y)).astype(F32)
plain_sum = (e * F32(0.5) + z * F32(2.0)).astype(F32)
fused_sum = vr.fma32_lanes(z, F32(2.0), e * F32(0.5)).reshape(e.shape)
tanh_of = np.vectorize(lambda v: F32(math.tanh(float(v))), otypes=[F32])
net.output('mini_out', tanh_of(plain_sum), expected_avx2=tanh_of(fused_sum))

net.write()
