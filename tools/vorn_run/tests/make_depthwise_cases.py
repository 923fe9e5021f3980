# ConvolutionDepthWise networks for vorn_run: every row of the
# two-dimensional shape table (nn/layers/depthwise/tests/depthwise_shapes.py)
# as a one-layer network, with normal values (checked within bound B of
# numpy's float64 grouped cross-correlation) and with small integers (checked
# for numpy's exact result); and layers taking their kernel (and bias) from
# input blobs, whose parameters 0, 1 and 11 say something else: a 3x3 kernel
# blob of 8 channels, with and without its bias blob, and a grouped kernel
# blob holding the inputs of a group in its depth.
#
# With --fp16-weights every normal weight is first rounded toward zero to
# float16 (the float16 tables of the AVX2 form hold these values exactly),
# so that runs with float16 weights at every level meet one reference.
#
#   make_depthwise_cases.py DIR [--fp16-weights]
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'depthwise', 'tests'))
from numpy_net import Net, array_param, from_logical  # noqa: E402
import depthwise_reference as dref  # noqa: E402
import depthwise_shapes  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(42110)

FP16_WEIGHTS = '--fp16-weights' in sys.argv[2:]


def toward_zero_f16(w):
    """float32 -> the float16 value nearest toward zero, as float32 (values
    below the smallest normal float16 become zeros of their sign)."""
    w = np.where(np.abs(w) < 2.0 ** -14, np.copysign(0.0, w), w).astype(np.float32)
    h = w.astype(np.float16)
    over = np.abs(h.astype(np.float32)) > np.abs(w)
    h[over] = np.nextafter(h[over], np.float16(0))
    return h.astype(np.float32)


# Integer data takes activations whose results stay exact in float32.
EXACT_KINDS = {0: 0, 1: 1, 2: 2, 3: 3, 4: 0, 5: 0, 6: 6}
EXACT_ARGS = (0.25, 0.5)


# A float as the parameter reader takes it: with a point, 9 digits.
def float_text(v):
    text = '%.9g' % float(np.float32(v))
    return text if any(ch in text for ch in '.e') else text + '.0'


def make_data(cin, cout, groups, shape, kernel, integer, kind, args, bias):
    gi = cin // groups
    if integer:
        x = rng.integers(-4, 5, (cin,) + shape).astype(np.float32)
        w = rng.integers(-4, 5, (cout, gi) + kernel).astype(np.float32)
        b = rng.integers(-8, 9, cout).astype(np.float32)
        kind, args = EXACT_KINDS[kind], EXACT_ARGS
    else:
        x = rng.standard_normal((cin,) + shape).astype(np.float32)
        w = (rng.standard_normal((cout, gi) + kernel) * 0.4).astype(np.float32)
        if FP16_WEIGHTS:
            w = toward_zero_f16(w)
        b = rng.standard_normal(cout).astype(np.float32)
    return x, w, (b if bias else None), kind, args


def params(r, kind, args, weight_count, extra=''):
    p = [(0, r['cout']), (1, r['kw']), (11, r['kh']), (2, r['dilation'][1]), (12, r['dilation'][0]),
         (3, r['stride'][1]), (13, r['stride'][0]), (4, r['pads'][0]), (15, r['pads'][1]), (14, r['pads'][2]),
         (16, r['pads'][3]), (5, int(r['bias'])), (6, weight_count), (7, r['groups']), (9, kind)]
    text = ' '.join('%d=%d' % kv for kv in p)
    text += ' 18=%s ' % float_text(r['fill'])
    return text + array_param(10, [float_text(args[0]), float_text(args[1])]) + extra


for r in depthwise_shapes.ROWS_2D:
    for integer in (False, True):
        x, w, bias, kind, args = make_data(r['cin'], r['cout'], r['groups'], (r['h'], r['w']), (r['kh'], r['kw']),
                                           integer, r['kind'], r['args'], r['bias'])
        expected, bound = dref.grouped2d(x, w, bias, r['groups'], r['stride'], r['dilation'], r['pads'], r['fill'],
                                         kind, np.float32(args[0]), np.float32(args[1]), integer)
        name = net.unique_name('%s_%s_' % (r['name'], 'int' if integer else 'f32'))
        net.input(name + '_in', x)
        net.layer('ConvolutionDepthWise', name, [name + '_in'], [name + '_out'], params(r, kind, args, w.size))
        net.tagged_float32(w.reshape(-1))
        if bias is not None:
            net.raw_float32(bias)
        net.output(name + '_out', expected, reference=expected, bound=bound)

# Kernels from inputs. The layer's own kernel parameters (16 outputs, 5 x 7)
# are not used; the kernel blob's shape decides.
FROM_INPUTS = [
    # (name, input channels, groups, kernel blob logical shape, bias, stride, pads, kind)
    ('kin_bias', 8, 8, (8, 1, 3, 3), True, (1, 1), (1, 1, 1, 1), 1),
    ('kin_nobias', 8, 8, (8, 1, 3, 3), False, (2, 2), (-233,) * 4, 6),
    ('kin_grouped', 4, 2, (6, 2, 3, 3), True, (1, 1), (0, 0, 0, 0), 3),
]
for label, cin, groups, kshape, with_bias, stride, pads, kind in FROM_INPUTS:
    for integer in (False, True):
        cout, kh, kw = kshape[0], kshape[2], kshape[3]
        r = dict(cout=16, kw=5, kh=7, dilation=(1, 1), stride=stride, pads=pads, bias=with_bias, groups=groups,
                 fill=0.0)
        x, w, bias, kind_used, args = make_data(cin, cout, groups, (9, 10), (kh, kw), integer, kind,
                                                depthwise_shapes.args_of(kind), with_bias)
        expected, bound = dref.grouped2d(x, w, bias, groups, stride, (1, 1), pads, 0.0, kind_used,
                                         np.float32(args[0]), np.float32(args[1]), integer)
        name = net.unique_name('%s_%s_' % (label, 'int' if integer else 'f32'))
        net.input(name + '_in', x)
        # A depthwise kernel travels as (channels, h, w); a grouped one as a
        # volume whose depth holds the inputs of a group.
        net.input(name + '_k', w[:, 0] if kshape[1] == 1 else from_logical(w))
        bottoms = [name + '_in', name + '_k']
        if bias is not None:
            net.input(name + '_b', bias)
            bottoms.append(name + '_b')
        net.layer('ConvolutionDepthWise', name, bottoms, [name + '_out'], params(r, kind_used, args, 0, ' 19=1'))
        net.output(name + '_out', expected, reference=expected, bound=bound)

net.write()
