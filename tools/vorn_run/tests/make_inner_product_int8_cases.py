# InnerProduct's int8 path for vorn_run, every output exactly equal to a
# numpy int8 simulation: per-row weight scales and the input scale, round
# half away from zero, clamp to -127..127, int32 sums, d = 1 / (ws x is) in
# float32 (0 for a zero weight scale), the bias, then the activation.
# The generic class (level base), and every form on matrix inputs, activate
# each value with the scalar formula. The CPU forms run a flattened input's
# sums through the level's Dequantize (whose AVX2 8-lane loop fuses the
# product and the bias into one rounding) and the level's activation layer
# on the result as it is packed: by 4 on SSE2 and by 8 on the AVX levels
# when the sums come packed by 8 (packing on, output count a multiple of
# 8), else unpacked; activation_replay gives that layer's bits.
# Matrix inputs (3 rows, and 8 rows, which arrive packed) and flattened ones
# (one-dimensional, three-dimensional with padded channels); float inputs
# and int8 inputs (a Quantize layer before); a zero weight scale; weights
# stored as int8 in the file; output counts whose int8 results are packed
# by 8 or not at all; activation kinds 0 to 6.
#
#   make_inner_product_int8_cases.py DIR [--packing-off]
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'depthwise', 'tests'))
from numpy_net import Net, array_param, from_logical  # noqa: E402
from activation_replay import Layer, param_float  # noqa: E402
import depthwise_reference as dref  # noqa: E402
import vector_replay as vr  # noqa: E402

F32 = np.float32
net = Net.from_command_line()
rng = np.random.default_rng(24102)
ARG_TEXT = {2: ['0.1'], 3: ['-0.75', '1.5'], 6: ['0.2', '0.5']}
PACKING = '--packing-off' not in sys.argv[2:]
# The activation layer each kind runs as.
ACTIVATION_LAYER = {1: 'ReLU', 2: 'ReLU', 3: 'Clip', 4: 'Sigmoid', 5: 'Mish', 6: 'HardSwish'}


def form_values(sums, d, b, outputs, kind, level):
    """A flattened input's result at a CPU form's level, as float32."""
    by8 = PACKING and outputs % 8 == 0
    if b is None:
        y = (sums.astype(F32) * d).astype(F32)
    elif by8 and level == 'avx2':
        y = vr.fma32_lanes(sums.astype(F32), d, b)
    else:
        y = ((sums.astype(F32) * d).astype(F32) + b).astype(F32)
    if kind not in ACTIVATION_LAYER:
        return y
    pack = (4 if level == 'sse2' else 8) if by8 else 1
    params = {i: t for i, t in enumerate(ARG_TEXT.get(kind, []))}
    return Layer(ACTIVATION_LAYER[kind], params).replay(y, level, pack)


# (label, logical input shape, matrix rows or 0, outputs, int8 input, weights
# stored as int8, kind, bias)
CASES = [
    ('vec16', (13,), 0, 16, False, False, 1, True),
    ('vec24_q', (64,), 0, 24, True, False, 6, True),
    ('vec12', (13,), 0, 12, False, True, 3, True),
    ('padded', (2, 3, 5), 0, 16, False, False, 4, True),
    ('padded8', (8, 3, 5), 0, 8, False, False, 2, True),
    ('vec16_mish', (64,), 0, 16, False, False, 5, True),
    ('vec24_nobias', (13,), 0, 24, False, False, 6, False),
    ('rows3', (3, 13), 3, 12, False, False, 2, True),
    ('rows8', (8, 13), 8, 16, False, False, 5, True),
    ('rows8_q', (8, 64), 8, 7, True, False, 0, True),
    ('vec10', (64,), 0, 10, False, False, 0, True),
]

for label, logical, rows, outputs, int8_input, stored_int8, kind, bias_on in CASES:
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
    if not bias_on:
        b = None
    y = (sums.astype(F32) * d).astype(F32)
    if b is not None:
        y = (y + b).astype(F32)
    expected = np.vectorize(lambda v: dref.activate_scalar(v, kind, a0, a1), otypes=[F32])(y.astype(F32))
    per_level = None
    if not rows:
        expected = expected.reshape(outputs)
        per_level = {level: form_values(sums.reshape(outputs), d, b, outputs, kind, level)
                     for level in ('sse2', 'avx', 'avx2')}

    name = net.unique_name('ip8_%s_' % label)
    net.input(name + '_in', from_logical(x))
    bottom = name + '_in'
    if int8_input:
        net.layer('Quantize', name + '_q', [bottom], [name + '_qx'], '0=1')
        net.raw_float32([is_])
        bottom = name + '_qx'
    params = '0=%d 1=%d 2=%d 8=1 9=%d' % (outputs, int(bias_on), w.size, kind)
    if kind in ARG_TEXT:
        params += ' ' + array_param(10, ARG_TEXT[kind])
    net.layer('InnerProduct', name, [bottom], [name + '_out'], params)
    if stored_int8:
        net.tagged_int8(qw.reshape(-1))
    else:
        net.tagged_float32(w.reshape(-1))
    if b is not None:
        net.raw_float32(b)
    net.raw_float32(ws)
    net.raw_float32([is_])
    net.output(name + '_out', expected, per_level=per_level)

net.write()
