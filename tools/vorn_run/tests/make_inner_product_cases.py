# InnerProduct networks for vorn_run: output counts 1, 7, 8, 10, 12, 14, 16
# and 24 (so that every group of 8 and 4 outputs and every remainder occurs)
# on input counts 1, 13 and 64, as a one-dimensional input, a matrix of rows
# (h 3, 4 and 8, so rows packed by 4 and 8, and h 1, which is flattened), a two-dimensional input whose w is not
# the input count, three-dimensional inputs with padded channels and a
# four-dimensional input; bias on and off; activation kinds 0 to 6. Normal
# values are checked within bound B of numpy's float64 W x + b (n = input
# count + 1 terms; the activation factors of the convolution harness), small
# integers for numpy's exact result. A 1x1 Convolution on a one-dimensional
# input of 64 values, which hands it to InnerProduct, meets the same
# reference.
#
# With --fp16-weights every normal weight is first rounded toward zero to
# float16, so that the AVX2 form's float16 tables and every other path meet
# one reference; only the flattened cases with normal values are written
# (matrices keep float32 weights, small integers are float16 already).
#
#   make_inner_product_cases.py DIR [--fp16-weights]
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'conv', 'tests'))
from numpy_net import Net, array_param, from_logical  # noqa: E402
from activation_replay import param_float  # noqa: E402
import conv_reference as cref  # noqa: E402

F32 = np.float32
net = Net.from_command_line()
rng = np.random.default_rng(24101)
FP16_WEIGHTS = '--fp16-weights' in sys.argv[2:]

ARG_TEXT = {2: ['0.1'], 3: ['-0.75', '1.5'], 6: ['0.2', '0.5']}
# Integer data: arguments whose results stay exact in float32; Sigmoid and
# Mish are checked on normal values only.
EXACT_KINDS = {0: 0, 1: 1, 2: 2, 3: 3, 4: 0, 5: 0, 6: 6}
EXACT_ARG_TEXT = {2: ['0.5'], 3: ['-6.0', '7.0'], 6: ['0.25', '0.5']}

OUTPUTS = (1, 7, 8, 10, 12, 14, 16, 24)


def toward_zero_f16(w):
    return cref.float_from_half(cref.half_from_float(w)).reshape(w.shape)


def shapes_for(n):
    """(label, logical shape, matrix rows or 0) of the inputs of n values."""
    # Rows 4 and 8 arrive packed by 4 and by 8 (by 4 on SSE2) with packing on.
    out = [('vec', (n,), 0), ('rows3', (3, n), 3), ('row1', (1, n), 0), ('rows4', (4, n), 4), ('rows8', (8, n), 8)]
    if n == 64:
        out.append(('plane', (8, 8), 0))
    if n == 13:
        out.append(('column', (13, 1), 0))
    return out


# Inputs whose channels are padded (w x h x 4 bytes not a multiple of 16):
# three-dimensional (c, h, w) and four-dimensional (c, d, h, w) logical shapes.
PADDED = [('chw', 30, (2, 3, 5)), ('chw_thin', 12, (4, 3, 1)), ('cdhw', 30, (2, 3, 1, 5))]


def layer_params(outputs, bias, count, kind, texts):
    text = '0=%d 1=%d 2=%d 9=%d' % (outputs, int(bias), count, kind)
    if kind in texts:
        text += ' ' + array_param(10, texts[kind])
    return text


def add_case(label, logical, rows, outputs, kind, bias, integer, conv=False):
    n = int(np.prod(logical)) // max(rows, 1) if rows else int(np.prod(logical))
    if integer:
        x = rng.integers(-4, 5, logical).astype(F32)
        w = rng.integers(-4, 5, (outputs, n)).astype(F32)
        b = rng.integers(-8, 9, outputs).astype(F32)
        kind, texts = EXACT_KINDS[kind], EXACT_ARG_TEXT
    else:
        x = rng.standard_normal(logical).astype(F32)
        w = (rng.standard_normal((outputs, n)) * 0.4).astype(F32)
        if FP16_WEIGHTS:
            w = toward_zero_f16(w)
        b = rng.standard_normal(outputs).astype(F32)
        texts = ARG_TEXT
    values = [param_float(t) for t in texts.get(kind, [])] + [0.0, 0.0]
    a0, a1 = F32(values[0]), F32(values[1])
    vectors = x.reshape(rows, n) if rows else x.reshape(1, n)
    sums = vectors.astype(np.float64) @ w.astype(np.float64).T
    magnitude = np.abs(vectors.astype(np.float64)) @ np.abs(w.astype(np.float64)).T
    if bias:
        sums = sums + b
        magnitude = magnitude + np.abs(b.astype(np.float64))
    expected = cref.activate(sums, kind, a0, a1)
    if integer:
        bound = np.zeros_like(expected)
    else:
        bound = cref.gamma(n + 1) * magnitude
        if kind in (1, 2, 3, 4, 5, 6):
            bound = cref.lipschitz(kind, a0, a1) * bound + 2.0 ** -18 * (np.abs(expected) + 1.0)
    if not rows:
        expected, bound = expected.reshape(outputs), bound.reshape(outputs)
    name = net.unique_name('ip_%s_o%d_%s_' % (label, outputs, 'int' if integer else 'f32'))
    net.input(name + '_in', from_logical(x))
    params = layer_params(outputs, bias, w.size, kind, texts)
    if conv:
        # A 1x1 convolution hands a one-dimensional input to InnerProduct:
        # its parameters 0, 5, 6 and 9 say what InnerProduct's 0, 1, 2, 9 say.
        params = '0=%d 1=1 5=%d 6=%d 9=%d' % (outputs, int(bias), w.size, kind)
        if kind in texts:
            params += ' ' + array_param(10, texts[kind])
    net.layer('Convolution' if conv else 'InnerProduct', name, [name + '_in'], [name + '_out'], params)
    net.tagged_float32(w.reshape(-1))
    if bias:
        net.raw_float32(b)
    net.output(name + '_out', expected, reference=expected, bound=bound)


case = 0
for outputs in OUTPUTS:
    for n in (1, 13, 64):
        for label, logical, rows in shapes_for(n):
            if FP16_WEIGHTS and rows:
                continue
            for integer in ((False,) if FP16_WEIGHTS else (False, True)):
                add_case(label, logical, rows, outputs, case % 7, case % 3 != 2, integer)
                case += 1
    for label, n, logical in PADDED:
        for integer in ((False,) if FP16_WEIGHTS else (False, True)):
            add_case(label, logical, 0, outputs, case % 7, case % 2 == 0, integer)
            case += 1

# The convolution's hand-off of a one-dimensional input of 64 values.
for integer in ((False,) if FP16_WEIGHTS else (False, True)):
    add_case('conv_handoff', (64,), 0, 10, 1, True, integer, conv=True)

net.write()
