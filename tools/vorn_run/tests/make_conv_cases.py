# Like make_cases.py, for Convolution: every row of the convolution shape
# table (nn/layers/conv/tests/conv_shapes.py) as a one-layer network, with
# normal values (checked within bound B of numpy's float64 result) and with
# small integers (checked for numpy's exact result). Weights travel as
# tagged float32 arrays, on every third row as tagged float16 ones narrowed
# by the library's truncating rule (the reference then uses the widened
# values); the bias as raw float32. Layers the AVX forms run through the
# pack 8 Winograd kernel take that kernel's bound at those levels.
#
#   make_conv_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'conv', 'tests'))
from numpy_net import Net, array_param  # noqa: E402
import conv_case_data  # noqa: E402
import conv_reference as ref  # noqa: E402
import conv_shapes  # noqa: E402
import conv_winograd8_cases  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(6868)


# A float as the parameter reader takes it: at most 15 characters, with a
# point so that it is not read as an integer; 9 digits keep a float32.
def float_text(v):
    text = '%.9g' % float(np.float32(v))
    return text if any(ch in text for ch in '.e') else text + '.0'


def params(r, case):
    p = [(0, r['cout']), (1, r['kw']), (11, r['kh']), (2, r['dilation'][1]), (12, r['dilation'][0]),
         (3, r['stride'][1]), (13, r['stride'][0]), (4, r['pads'][0]), (15, r['pads'][1]), (14, r['pads'][2]),
         (16, r['pads'][3]), (5, int(case['bias'] is not None)), (6, case['w'].size), (9, case['kind'])]
    text = ' '.join('%d=%d' % kv for kv in p)
    text += ' 18=%s' % float_text(r['fill'])
    text += ' ' + array_param(10, [float_text(case['a0']), float_text(case['a1'])])
    return text


# The AVX forms run 3x3 stride-1 layers of 16 and more channels in
# multiples of 8 through the pack 8 Winograd kernel, whose transforms round
# more than a direct sum (integer data included): their bound there.
def winograd8_levels(r, case):
    geometry = dict(cin=r['cin'], cout=r['cout'], kh=r['kh'], kw=r['kw'], sy=r['stride'][0], sx=r['stride'][1],
                    dy=r['dilation'][0], dx=r['dilation'][1])
    if not conv_winograd8_cases.runs_winograd8(geometry):
        return None
    bound = conv_winograd8_cases.winograd8_bound(case['x'], case['w'], case['bias'], r['pads'], r['fill'])
    if case['kind'] in (1, 2, 3, 4, 5, 6):
        bound = ref.lipschitz(case['kind'], case['a0'], case['a1']) * bound + 2.0 ** -18 * (
            np.abs(case['expected']) + 1.0)
    return {'avx': bound, 'avx2': bound}


for index, r in enumerate(conv_shapes.ROWS):
    for integer in (False, True):
        case = conv_case_data.make_case(r, integer, rng)
        halves = index % 3 == 1 and not integer
        if halves:
            bits = ref.half_from_float(case['w'])
            case['w'] = ref.float_from_half(bits).reshape(case['w'].shape)
            case['expected'], case['bound'] = ref.reference(
                case['x'], case['w'], case['bias'], r['stride'], r['dilation'], r['pads'], r['fill'], case['kind'],
                np.float32(case['a0']), np.float32(case['a1']), integer)
        name = net.unique_name('conv_%s_%s_' % (r['name'], 'int' if integer else 'f16' if halves else 'f32'))
        net.input(name + '_in', case['x'])
        net.layer('Convolution', name, [name + '_in'], [name + '_out'], params(r, case))
        if halves:
            net.tagged_float16(bits)
        else:
            net.tagged_float32(case['w'].reshape(-1))
        if case['bias'] is not None:
            net.raw_float32(case['bias'])
        net.output(name + '_out', case['expected'], reference=case['expected'], bound=case['bound'],
                   bound_per_level=winograd8_levels(r, case))

net.write()
