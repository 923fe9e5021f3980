# ConvolutionDepthWise1D and ConvolutionDepthWise3D networks for vorn_run:
# every row of their shape tables (nn/layers/depthwise/tests/
# depthwise_shapes.py) as a one-layer network, with normal values (within
# bound B of numpy's float64 grouped cross-correlation) and small integers
# (exact). Signals are 2-D (channels, length); volumes travel as (d, c, h,
# w). Also a one-dimensional layer taking its kernel and bias from input
# blobs while its weight file still holds weights of its own (other values,
# which the output must not show).
#
#   make_depthwise_nd_cases.py DIR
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
rng = np.random.default_rng(42113)

EXACT_KINDS = {0: 0, 1: 1, 2: 2, 3: 3, 4: 0, 5: 0, 6: 6}
EXACT_ARGS = (0.25, 0.5)


def float_text(v):
    text = '%.9g' % float(np.float32(v))
    return text if any(ch in text for ch in '.e') else text + '.0'


def make_data(r, shape, kernel, integer):
    gi = r['cin'] // r['groups']
    kind, args = r['kind'], r['args']
    if integer:
        x = rng.integers(-4, 5, (r['cin'],) + shape).astype(np.float32)
        w = rng.integers(-4, 5, (r['cout'], gi) + kernel).astype(np.float32)
        b = rng.integers(-8, 9, r['cout']).astype(np.float32)
        kind, args = EXACT_KINDS[kind], EXACT_ARGS
    else:
        x = rng.standard_normal((r['cin'],) + shape).astype(np.float32)
        w = (rng.standard_normal((r['cout'], gi) + kernel) * 0.4).astype(np.float32)
        b = rng.standard_normal(r['cout']).astype(np.float32)
    return x, w, (b if r['bias'] else None), kind, args


def activation_text(kind, args):
    return ' 9=%d %s' % (kind, array_param(10, [float_text(args[0]), float_text(args[1])]))


for r in depthwise_shapes.ROWS_1D:
    for integer in (False, True):
        x, w, bias, kind, args = make_data(r, (r['w'],), (r['k'],), integer)
        expected, bound = dref.grouped1d(x, w, bias, r['groups'], r['stride'], r['dilation'], r['pads'], r['fill'],
                                         kind, np.float32(args[0]), np.float32(args[1]), integer)
        name = net.unique_name('%s_%s_' % (r['name'], 'int' if integer else 'f32'))
        net.input(name + '_in', x)
        text = '0=%d 1=%d 2=%d 3=%d 4=%d 15=%d 18=%s 5=%d 6=%d 7=%d' % (
            r['cout'], r['k'], r['dilation'], r['stride'], r['pads'][0], r['pads'][1], float_text(r['fill']),
            int(r['bias']), w.size, r['groups'])
        net.layer('ConvolutionDepthWise1D', name, [name + '_in'], [name + '_out'], text + activation_text(kind, args))
        net.tagged_float32(w.reshape(-1))
        if bias is not None:
            net.raw_float32(bias)
        net.output(name + '_out', expected, reference=expected, bound=bound)

for r in depthwise_shapes.ROWS_3D:
    for integer in (False, True):
        x, w, bias, kind, args = make_data(r, (r['d'], r['h'], r['w']), (r['kd'], r['kh'], r['kw']), integer)
        expected, bound = dref.grouped3d(x, w, bias, r['groups'], r['stride'], r['dilation'], r['pads'], r['fill'],
                                         kind, np.float32(args[0]), np.float32(args[1]), integer)
        name = net.unique_name('%s_%s_' % (r['name'], 'int' if integer else 'f32'))
        net.input(name + '_in', from_logical(x))
        (dz, dy, dx), (sz, sy, sx) = r['dilation'], r['stride']
        pl, pr, pt, pb, pf, pbh = r['pads']
        text = ('0=%d 1=%d 11=%d 21=%d 2=%d 12=%d 22=%d 3=%d 13=%d 23=%d 4=%d 15=%d 14=%d 16=%d 24=%d 17=%d 18=%s '
                '5=%d 6=%d 7=%d') % (r['cout'], r['kw'], r['kh'], r['kd'], dx, dy, dz, sx, sy, sz, pl, pr, pt, pb, pf,
                                     pbh, float_text(r['fill']), int(r['bias']), w.size, r['groups'])
        net.layer('ConvolutionDepthWise3D', name, [name + '_in'], [name + '_out'], text + activation_text(kind, args))
        net.tagged_float32(w.reshape(-1))
        if bias is not None:
            net.raw_float32(bias)
        out = from_logical(expected)
        net.output(name + '_out', out, reference=out, bound=from_logical(bound))

# A signal layer with its kernel (w taps, h inputs per group, c outputs) and
# bias from inputs; its weight file holds 12 other weights and a bias.
for integer in (False, True):
    r = dict(cin=6, cout=4, groups=2, bias=True, kind=6, args=depthwise_shapes.args_of(6))
    x, w, bias, kind, args = make_data(r, (11,), (3,), integer)
    expected, bound = dref.grouped1d(x, w, bias, 2, 1, 1, (-234, -234), 0.0, kind, np.float32(args[0]),
                                     np.float32(args[1]), integer)
    name = net.unique_name('sig_kernel_inputs_%s_' % ('int' if integer else 'f32'))
    net.input(name + '_in', x)
    net.input(name + '_k', w)
    net.input(name + '_b', bias)
    text = '0=2 1=2 4=-234 5=1 6=12 7=2 19=1'
    net.layer('ConvolutionDepthWise1D', name, [name + '_in', name + '_k', name + '_b'], [name + '_out'],
              text + activation_text(kind, args))
    net.tagged_float32(np.full(12, 100.0, np.float32))
    net.raw_float32(np.full(2, -100.0, np.float32))
    net.output(name + '_out', expected, reference=expected, bound=bound)

net.write()
