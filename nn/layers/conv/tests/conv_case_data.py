# Writes the convolution shape table's cases for the gtests: for each row a
# float case (normal values) and an integer case (|x|, |w| <= 4,
# |bias| <= 8, activations with exact results), each with its input,
# weights, bias, the numpy reference (float64) and the per-element bound,
# plus the packed weight layouts numpy reorders for every pack pair.
#
#   conv_case_data.py DIR [ROW_NAME...]
# DIR/cases.txt: one line per case, key=value fields; the arrays are raw
# little-endian files named after the case.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conv_reference as ref  # noqa: E402
import conv_shapes  # noqa: E402

EXACT_KINDS = {0: 0, 1: 1, 2: 2, 3: 3, 4: 0, 5: 7, 6: 6, 7: 7}


def make_case(r, integer, rng):
    cin, cout, kh, kw = r['cin'], r['cout'], r['kh'], r['kw']
    if integer:
        x = rng.integers(-4, 5, (cin, r['h'], r['w'])).astype(np.float32)
        w = rng.integers(-4, 5, (cout, cin, kh, kw)).astype(np.float32)
        b = rng.integers(-8, 9, cout).astype(np.float32)
        kind = EXACT_KINDS[r['kind']]
        a0, a1 = 0.25, 0.5
    else:
        x = rng.standard_normal((cin, r['h'], r['w'])).astype(np.float32)
        w = (rng.standard_normal((cout, cin, kh, kw)) * 0.3).astype(np.float32)
        b = rng.standard_normal(cout).astype(np.float32)
        kind, a0, a1 = r['kind'], r['a0'], r['a1']
    bias = b if r['bias'] else None
    expected, bound = ref.reference(x, w, bias, r['stride'], r['dilation'], r['pads'], r['fill'], kind,
                                    np.float32(a0), np.float32(a1), integer)
    return dict(x=x, w=w, bias=bias, kind=kind, a0=a0, a1=a1, expected=expected, bound=bound)


def packed_layout(w, in_pack, out_pack):
    o, c, kh, kw = w.shape
    blocks = w.reshape(o // out_pack, out_pack, c // in_pack, in_pack, kh * kw)
    # (output group, input group, tap, input lane, output lane)
    return np.ascontiguousarray(blocks.transpose(0, 2, 4, 3, 1)).astype(np.float32)


def main():
    out_dir = sys.argv[1]
    only = set(sys.argv[2:])
    rng = np.random.default_rng(68)
    lines = []
    for r in conv_shapes.ROWS:
        if only and r['name'] not in only:
            continue
        for integer in (False, True):
            case = make_case(r, integer, rng)
            name = r['name'] + ('_int' if integer else '_float')
            case['x'].tofile('%s/%s.x' % (out_dir, name))
            case['w'].tofile('%s/%s.w' % (out_dir, name))
            if case['bias'] is not None:
                case['bias'].tofile('%s/%s.b' % (out_dir, name))
            case['expected'].astype(np.float64).tofile('%s/%s.ref' % (out_dir, name))
            case['bound'].astype(np.float64).tofile('%s/%s.bound' % (out_dir, name))
            layouts = []
            for in_pack in (1, 4, 8):
                for out_pack in (1, 4, 8):
                    if r['cin'] % in_pack or r['cout'] % out_pack or (in_pack, out_pack) == (1, 1):
                        continue
                    packed_layout(case['w'], in_pack, out_pack).tofile(
                        '%s/%s.layout%d%d' % (out_dir, name, in_pack, out_pack))
                    layouts.append('%d%d' % (in_pack, out_pack))
            _, oh, ow = case['expected'].shape
            lines.append(' '.join('%s=%s' % kv for kv in [
                ('name', name), ('cin', r['cin']), ('cout', r['cout']), ('h', r['h']), ('w', r['w']),
                ('kh', r['kh']), ('kw', r['kw']), ('sy', r['stride'][0]), ('sx', r['stride'][1]),
                ('dy', r['dilation'][0]), ('dx', r['dilation'][1]), ('pl', r['pads'][0]), ('pr', r['pads'][1]),
                ('pt', r['pads'][2]), ('pb', r['pads'][3]), ('fill', repr(float(r['fill']))),
                ('bias', int(case['bias'] is not None)), ('kind', case['kind']),
                ('a0', repr(float(np.float32(case['a0'])))), ('a1', repr(float(np.float32(case['a1'])))),
                ('integer', int(integer)), ('oh', oh), ('ow', ow), ('layouts', ','.join(layouts) or '-')]))
    with open(out_dir + '/cases.txt', 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
