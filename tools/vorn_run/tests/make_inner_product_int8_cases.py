# InnerProduct's int8 path for vorn_run, every output exactly equal to a
# numpy int8 simulation: per-row weight scales and the input scale, round
# half away from zero, clamp to -127..127, int32 sums, d = 1 / (ws x is) in
# float32 (0 for a zero weight scale), the bias, then the scalar activation.
# Matrix inputs (3 rows, and 8 rows, which arrive packed) and flattened ones
# (one-dimensional, three-dimensional with padded channels); float inputs
# and int8 inputs (a Quantize layer before); a zero weight scale; weights
# stored as int8 in the file; output counts whose int8 results are packed
# by 8 or not at all; activation kinds 0 to 6.
#
#   make_inner_product_int8_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'depthwise', 'tests'))
from numpy_net import Net, array_param, from_logical  # noqa: E402
from activation_replay import param_float  # noqa: E402
import depthwise_reference as dref  # noqa: E402

F32 = np.float32
net = Net.from_command_line()
rng = np.random.default_rng(24102)
ARG_TEXT = {2: ['0.1'], 3: ['-0.75', '1.5'], 6: ['0.2', '0.5']}

# (label, logical input shape, matrix rows or 0, outputs, int8 input, weights
# stored as int8, kind)
CASES = [
    ('vec16', (13,), 0, 16, False, False, 1),
    ('vec24_q', (64,), 0, 24, True, False, 6),
    ('vec12', (13,), 0, 12, False, True, 3),
    ('padded', (2, 3, 5), 0, 16, False, False, 4),
    ('rows3', (3, 13), 3, 12, False, False, 2),
    ('rows8', (8, 13), 8, 16, False, False, 5),
    ('rows8_q', (8, 64), 8, 7, True, False, 0),
    ('vec10', (64,), 0, 10, False, False, 0),
]

for label, logical, rows, outputs, int8_input, stored_int8, kind in CASES:
    n = int(np.prod(logical)) // (rows if rows else 1)
    x = (rng.standard_normal(logical) * 1.5).astype(F32)
    w = (rng.standard_normal((outputs, n)) * 0.5).astype(F32)
    b = rng.standard_normal(outputs).astype(F32)
    ws = (rng.uniform(20, 120, outputs)).astype(F32)
    ws[outputs // 2] = 0  # a zero weight scale: the bias alone
    is_ = F32(rng.uniform(20, 60))
    values = [param_float(t) for t in ARG_TEXT.get(kind, [])] + [0.0, 0.0]
    a0, a1 = F32(values[0]), F32(values[1])

    qw = dref.to_int8((w * ws[:, None]).astype(F32))
    qx = dref.to_int8((x * is_).astype(F32)).reshape(rows if rows else 1, n)
    sums = qx @ qw.T
    with np.errstate(divide='ignore'):
        d = np.where(ws == 0, F32(0), F32(1) / (ws * is_).astype(F32)).astype(F32)
    y = (sums.astype(F32) * d).astype(F32) + b
    expected = np.vectorize(lambda v: dref.activate_scalar(v, kind, a0, a1), otypes=[F32])(y.astype(F32))
    if not rows:
        expected = expected.reshape(outputs)

    name = net.unique_name('ip8_%s_' % label)
    net.input(name + '_in', from_logical(x))
    bottom = name + '_in'
    if int8_input:
        net.layer('Quantize', name + '_q', [bottom], [name + '_qx'], '0=1')
        net.raw_float32([is_])
        bottom = name + '_qx'
    params = '0=%d 1=1 2=%d 8=1 9=%d' % (outputs, w.size, kind)
    if kind in ARG_TEXT:
        params += ' ' + array_param(10, ARG_TEXT[kind])
    net.layer('InnerProduct', name, [bottom], [name + '_out'], params)
    if stored_int8:
        net.tagged_int8(qw.reshape(-1))
    else:
        net.tagged_float32(w.reshape(-1))
    net.raw_float32(b)
    net.raw_float32(ws)
    net.raw_float32([is_])
    net.output(name + '_out', expected)

net.write()
