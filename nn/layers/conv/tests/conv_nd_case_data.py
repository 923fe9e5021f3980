# Writes the cases of the one-dimensional, transposed and volumetric
# convolution tables (conv_nd_shapes.py) for the gtests and vorn_run: for
# each row a float case (normal values) and an integer case (|x|, |w| <= 4,
# |bias| <= 8, activations with exact results), each with its input,
# weights, bias, numpy's float64 reference and the per-element bound.
#
#   conv_nd_case_data.py DIR [ROW_NAME...]
# DIR/cases.txt: one line per case, key=value fields (ints: the layer's
# integer parameters as id:value, floats likewise); the arrays are raw
# little-endian files named after the case.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conv_nd_reference as nd  # noqa: E402
import conv_nd_shapes  # noqa: E402
from conv_case_data import EXACT_KINDS  # noqa: E402


def params(r, weight_count, kind):
    """(ints, floats) registry parameters of the row's layer."""
    bias = int(r['bias'])
    if r['layer'] == 'Convolution1D':
        ints = {0: r['cout'], 1: r['kernel'][0], 2: r['dilation'], 3: r['stride'], 4: r['pads'][0], 15: r['pads'][1],
                5: bias, 6: weight_count, 9: kind}
        return ints, {18: r['fill']}
    if r['layer'] == 'Deconvolution':
        (kh, kw), (sy, sx), (dy, dx) = r['kernel'], r['stride'], r['dilation']
        left, right, top, bottom = r['pads']
        ints = {0: r['cout'], 1: kw, 11: kh, 2: dx, 12: dy, 3: sx, 13: sy, 4: left, 15: right, 14: top, 16: bottom,
                18: r['output_pad'][1], 19: r['output_pad'][0], 5: bias, 6: weight_count, 9: kind}
        if r['output_size'] is not None:
            ints[20], ints[21] = r['output_size']
        return ints, {}
    (kd, kh, kw), (sz, sy, sx), (dz, dy, dx) = r['kernel'], r['stride'], r['dilation']
    left, right, top, bottom, front, behind = r['pads']
    ints = {0: r['cout'], 1: kw, 11: kh, 21: kd, 2: dx, 12: dy, 22: dz, 3: sx, 13: sy, 23: sz, 4: left, 15: right,
            14: top, 16: bottom, 24: front, 17: behind, 5: bias, 6: weight_count, 9: kind}
    return ints, {18: r['fill']}


def make_case(r, integer, rng):
    cin, cout = r['cin'], r['cout']
    wshape = (cout, cin) + tuple(r['kernel'])
    if integer:
        x = rng.integers(-4, 5, r['shape']).astype(np.float32)
        w = rng.integers(-4, 5, wshape).astype(np.float32)
        b = rng.integers(-8, 9, cout).astype(np.float32)
        kind = EXACT_KINDS[r['kind']]
        a0, a1 = 0.25, 0.5
    else:
        x = rng.standard_normal(r['shape']).astype(np.float32)
        w = (rng.standard_normal(wshape) * 0.3).astype(np.float32)
        b = rng.standard_normal(cout).astype(np.float32)
        kind, (a0, a1) = r['kind'], r['args']
    a0, a1 = np.float32(a0), np.float32(a1)
    bias = b if r['bias'] else None
    if r['layer'] == 'Convolution1D':
        expected, bound = nd.conv1d(x, w, bias, r['stride'], r['dilation'], r['pads'], r['fill'], kind, a0, a1,
                                    integer)
    elif r['layer'] == 'Deconvolution':
        expected, bound = nd.deconv(x, w, bias, r['stride'], r['dilation'], r['pads'], r['output_pad'],
                                    r['output_size'], kind, a0, a1, integer)
    else:
        expected, bound = nd.conv3d(x, w, bias, r['stride'], r['dilation'], r['pads'], r['fill'], kind, a0, a1,
                                    integer)
    return dict(x=x, w=w, bias=bias, kind=kind, a0=a0, a1=a1, expected=expected, bound=bound)


def case_line(r, name, case, integer):
    ints, floats = params(r, case['w'].size, case['kind'])
    # Shapes innermost first, as the blobs see them (w, h, d, c).
    in_shape = ','.join(str(v) for v in reversed(r['shape']))
    out_shape = ','.join(str(v) for v in reversed(case['expected'].shape))
    return ' '.join('%s=%s' % kv for kv in [
        ('name', name), ('layer', r['layer']), ('cin', r['cin']), ('cout', r['cout']), ('in', in_shape),
        ('out', out_shape), ('ints', ','.join('%d:%d' % kv for kv in ints.items())),
        ('floats', ','.join('%d:%r' % (k, float(v)) for k, v in floats.items()) or '-'),
        ('bias', int(case['bias'] is not None)), ('a0', repr(float(case['a0']))), ('a1', repr(float(case['a1']))),
        ('integer', int(integer))])


def write_cases(out_dir, rows, seed=72):
    rng = np.random.default_rng(seed)
    lines = []
    for r in rows:
        for integer in (False, True):
            case = make_case(r, integer, rng)
            name = r['name'] + ('_int' if integer else '_float')
            case['x'].tofile('%s/%s.x' % (out_dir, name))
            case['w'].tofile('%s/%s.w' % (out_dir, name))
            if case['bias'] is not None:
                case['bias'].tofile('%s/%s.b' % (out_dir, name))
            case['expected'].astype(np.float64).tofile('%s/%s.ref' % (out_dir, name))
            case['bound'].astype(np.float64).tofile('%s/%s.bound' % (out_dir, name))
            lines.append(case_line(r, name, case, integer))
            yield r, name, case
    with open(out_dir + '/cases.txt', 'w') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    out_dir = sys.argv[1]
    only = set(sys.argv[2:])
    rows = [r for r in conv_nd_shapes.ROWS if not only or r['name'] in only or r['layer'] in only]
    for _ in write_cases(out_dir, rows):
        pass


if __name__ == '__main__':
    main()
