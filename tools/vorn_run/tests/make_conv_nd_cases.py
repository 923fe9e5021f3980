# Like make_conv_cases.py, for the one-dimensional, transposed and
# volumetric convolutions: every row of their shape tables
# (nn/layers/conv/tests/conv_nd_shapes.py) as a one-layer network, with
# normal values (checked within bound B of numpy's float64 result) and with
# small integers (checked for numpy's exact result). Signals are 2-D
# (channels, length); volumes travel as (d, c, h, w). Weights as tagged
# float32 arrays, the bias raw.
#
#   make_conv_nd_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'conv', 'tests'))
from numpy_net import Net, array_param, from_logical  # noqa: E402
import conv_nd_case_data  # noqa: E402
import conv_nd_shapes  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(7272)


# A float as the parameter reader takes it: with a point, 9 digits.
def float_text(v):
    text = '%.9g' % float(np.float32(v))
    return text if any(ch in text for ch in '.e') else text + '.0'


def params(r, case):
    ints, floats = conv_nd_case_data.params(r, case['w'].size, case['kind'])
    text = ' '.join('%d=%d' % kv for kv in ints.items())
    for pid, value in floats.items():
        text += ' %d=%s' % (pid, float_text(value))
    return text + ' ' + array_param(10, [float_text(case['a0']), float_text(case['a1'])])


for r in conv_nd_shapes.ROWS:
    for integer in (False, True):
        case = conv_nd_case_data.make_case(r, integer, rng)
        name = net.unique_name('%s_%s_' % (r['name'], 'int' if integer else 'f32'))
        net.input(name + '_in', from_logical(case['x']))
        net.layer(r['layer'], name, [name + '_in'], [name + '_out'], params(r, case))
        net.tagged_float32(case['w'].reshape(-1))
        if case['bias'] is not None:
            net.raw_float32(case['bias'])
        expected = from_logical(case['expected'])
        net.output(name + '_out', expected, reference=expected, bound=from_logical(case['bound']))

net.write()
