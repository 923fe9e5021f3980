# DeconvolutionDepthWise networks for vorn_run against numpy's scatter
# reference (nn/layers/depthwise/tests/deconv_depthwise_reference.py): the
# layer's edge cases (3x3 stride 2 on 4x4 giving 9x9, extras giving 10x10, a
# target of 8x8 with either same-size pad, pads of 1 giving 7x7, a 1x1
# kernel), dilation, grouped and depthwise, activation kinds 0 to 6, with
# normal values (within the bound) and small integers (exact).
#
#   make_deconv_depthwise_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'depthwise', 'tests'))
from numpy_net import Net, array_param  # noqa: E402
import deconv_depthwise_reference as dref  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(42112)
F32 = np.float32
ARGS = {2: ('0.25', '0'), 3: ('-1.5', '2.5'), 6: ('0.2', '0.5')}
# Integer data takes activations whose results stay exact in float32.
EXACT_KINDS = {0: 0, 1: 1, 2: 2, 3: 3, 4: 0, 5: 0, 6: 0}

# (name, channels in, out, groups, h, w, kernel (h, w), stride, dilation,
#  extra (right, bottom), pads (left, right, top, bottom), target (w, h), bias, kind)
ROWS = [
    ('full_9x9', 3, 3, 3, 4, 4, (3, 3), 2, 1, (0, 0), (0, 0, 0, 0), (0, 0), True, 0),
    ('extras_10x10', 3, 3, 3, 4, 4, (3, 3), 2, 1, (1, 1), (0, 0, 0, 0), (0, 0), True, 1),
    ('target_end', 3, 3, 3, 4, 4, (3, 3), 2, 1, (0, 0), (-233,) * 4, (8, 8), True, 2),
    ('target_start', 3, 3, 3, 4, 4, (3, 3), 2, 1, (0, 0), (-234,) * 4, (8, 8), False, 3),
    ('pads_7x7', 3, 3, 3, 4, 4, (3, 3), 2, 1, (0, 0), (1, 1, 1, 1), (0, 0), True, 4),
    ('one_by_one', 4, 4, 4, 5, 6, (1, 1), 1, 1, (0, 0), (0, 0, 0, 0), (0, 0), True, 5),
    ('mish', 2, 2, 2, 5, 4, (3, 2), 1, 1, (0, 0), (0, 1, 0, 1), (0, 0), True, 5),
    ('hard_swish', 2, 2, 2, 5, 4, (3, 3), (2, 1), 1, (1, 0), (0, 0, 0, 0), (0, 0), True, 6),
    ('dilated', 3, 3, 3, 5, 5, (3, 3), 1, 2, (0, 0), (0, 0, 0, 0), (0, 0), False, 1),
    ('grouped', 4, 6, 2, 5, 4, (3, 3), 2, 1, (1, 1), (1, 0, 0, 1), (0, 0), True, 6),
    ('grouped_target', 6, 4, 2, 4, 5, (2, 3), 2, 1, (0, 0), (-233,) * 4, (9, 7), True, 3),
]


def stride_pair(s):
    return s if isinstance(s, tuple) else (s, s)


for name_, cin, cout, groups, h, w, (kh, kw), stride, dilation, extra, pads, target, with_bias, kind in ROWS:
    sy, sx = stride_pair(stride)
    dy, dx = stride_pair(dilation)
    for integer in (False, True):
        gi = cin // groups
        if integer:
            x = rng.integers(-4, 5, (cin, h, w)).astype(F32)
            wt = rng.integers(-4, 5, (cout, gi, kh, kw)).astype(F32)
            b = rng.integers(-8, 9, cout).astype(F32)
            used_kind = EXACT_KINDS[kind]
        else:
            x = rng.standard_normal((cin, h, w)).astype(F32)
            wt = (rng.standard_normal((cout, gi, kh, kw)) * 0.4).astype(F32)
            b = rng.standard_normal(cout).astype(F32)
            used_kind = kind
        b = b if with_bias else None
        args = ARGS.get(used_kind, ('0', '0'))
        expected, bound = dref.deconv_grouped(x, wt, b, groups, (sy, sx), (dy, dx), extra, pads, target, used_kind,
                                              F32(float(args[0])), F32(float(args[1])), integer)
        name = net.unique_name('%s_%s_' % (name_, 'int' if integer else 'f32'))
        net.input(name + '_in', x)
        p = [(0, cout), (1, kw), (11, kh), (2, dx), (12, dy), (3, sx), (13, sy), (4, pads[0]), (15, pads[1]),
             (14, pads[2]), (16, pads[3]), (18, extra[0]), (19, extra[1]), (20, target[0]), (21, target[1]),
             (5, int(with_bias)), (6, wt.size), (7, groups), (9, used_kind)]
        text = ' '.join('%d=%d' % kv for kv in p)
        if used_kind in ARGS:
            text += ' ' + array_param(10, list(ARGS[used_kind]))
        net.layer('DeconvolutionDepthWise', name, [name + '_in'], [name + '_out'], text)
        net.tagged_float32(wt.reshape(-1))
        if b is not None:
            net.raw_float32(b)
        net.output(name + '_out', expected, reference=expected, bound=bound)

net.write()
