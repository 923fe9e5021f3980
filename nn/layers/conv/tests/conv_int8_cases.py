# Writes the int8 cases of the convolution shape table for the gtests, in
# conv_case_data.py's format plus NAME.scales (float32: int8_mode, input
# scale, output scale, then one weight scale per output channel).
#
#   conv_int8_cases.py DIR [ROW_NAME...]
#
# The integer reference of the int8 path, written from the layer's rules:
# float inputs and weights are multiplied by their scales in float32,
# rounded half away from zero and clamped to -127..127; the border is added
# to the int8 tensor (the fill value truncated to an integer); the sums are
# int64; factor[oc] = 1 / (weight scale x input scale) in float32, 0 for a
# zero weight scale; a float output is float32(sum) x factor + bias, then
# the activation; an int8 output multiplies that by the output scale,
# rounds half away from zero and clamps to -127..127.
#
# Every scale is a power of two and every input and weight a multiple of a
# half step of its scale, so each stage is exact in float32: float outputs
# of activations 0-3 equal this evaluation bit for bit and int8 outputs
# equal exactly (bound 0). Sigmoid, Mish and HardSwish (4-6) are evaluated
# in float64: float outputs within the shape table's activation bound,
# int8 outputs within 1.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conv_reference as ref  # noqa: E402
import conv_shapes  # noqa: E402

F32 = np.float32
# Exact arguments for leaky ReLU and Clip; the others keep the row's.
EXACT_ARGS = {2: (0.25, 0.0), 3: (-6.5, 24.0)}


def round_away(v):
    v = np.asarray(v, np.float64)
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


def to_int8(v):
    return np.clip(round_away(v), -127, 127).astype(np.int64)


def activate32(v, kind, a0, a1):
    """Kinds 0-3 in float32 (exact steps); the others: none."""
    if kind == 1:
        return np.maximum(v, F32(0))
    if kind == 2:
        return np.where(v > 0, v, v * F32(a0)).astype(F32)
    if kind == 3:
        return np.minimum(np.maximum(v, F32(a0)), F32(a1))
    return v


def scaled_steps(rng, shape, scale, low=-135, high=136):
    """Values n / scale with n integer, every seventh a half step: after the
    multiplication by the scale some round half away from zero, some clamp."""
    n = rng.integers(low, high, shape).astype(np.float64)
    halves = rng.random(shape) < 1.0 / 7
    n = np.where(halves, n + np.where(n < 0, -0.5, 0.5), n)
    return (n / scale).astype(F32)


def make_case(r, int8_mode, rng):
    cin, cout, kh, kw = r['cin'], r['cout'], r['kh'], r['kw']
    kind = r['kind']
    a0, a1 = EXACT_ARGS.get(kind, (r['a0'], r['a1']))
    input_scale = F32(2.0 ** int(rng.integers(-1, 5)))
    weight_scales = (2.0 ** rng.integers(-2, 6, cout)).astype(F32)
    if cout > 2:
        weight_scales[cout // 2] = 0  # that channel gives its (activated) bias
    x = scaled_steps(rng, (cin, r['h'], r['w']), float(input_scale))
    w = np.stack([scaled_steps(rng, (cin, kh, kw), float(s) if s else 1.0) for s in weight_scales])
    b = (rng.integers(-64, 65, cout) / 4.0).astype(F32)
    bias = b if r['bias'] else None

    qx = to_int8(x.astype(F32) * input_scale)
    qw = to_int8(w * weight_scales[:, None, None, None])
    fill = float(int(r['fill']))  # the border of the int8 tensor
    sums, _, _ = ref.convolve(qx, qw, None, r['stride'], r['dilation'], r['pads'], fill, integer=True)
    product = (weight_scales * input_scale).astype(F32)
    with np.errstate(divide='ignore'):
        factor = np.where(weight_scales == 0, F32(0), F32(1) / np.where(product == 0, F32(1), product)).astype(F32)
    value = sums.astype(F32) * factor[:, None, None]
    if bias is not None:
        value = (value + bias[:, None, None]).astype(F32)
    exact = kind in (0, 1, 2, 3, 7)
    # An output scale that sends the values' spread over the int8 range, and
    # past its ends.
    spread = float(np.max(np.abs(value))) if value.size else 1.0
    output_scale = F32(2.0 ** int(np.round(np.log2(127.0 / max(spread, 2.0 ** -8)) + 1)))
    if exact:
        activated = activate32(value.astype(F32), kind, a0, a1)
        bound = np.zeros(activated.shape)
        if int8_mode > 100:
            expected = to_int8(activated * output_scale).astype(np.float64)
        else:
            expected = activated.astype(np.float64)
    else:
        activated = ref.activate(value.astype(np.float64), kind, float(F32(a0)), float(F32(a1)))
        if int8_mode > 100:
            expected = to_int8(activated * float(output_scale)).astype(np.float64)
            bound = np.ones(activated.shape)
        else:
            expected = activated
            # The shape table's activation bound; the sum before it is exact.
            bound = 2.0 ** -18 * (np.abs(expected) + 1.0)
    scales = np.concatenate([[int8_mode, input_scale, output_scale], weight_scales]).astype(F32)
    return dict(x=x, w=w, bias=bias, kind=kind, a0=a0, a1=a1, expected=expected, bound=bound, scales=scales)


def main():
    out_dir = sys.argv[1]
    only = set(sys.argv[2:])
    rng = np.random.default_rng(71)
    lines = []
    for r in conv_shapes.ROWS:
        if only and r['name'] not in only:
            continue
        for int8_mode in (1, 101):
            case = make_case(r, int8_mode, rng)
            name = '%s_q%d' % (r['name'], int8_mode)
            case['x'].tofile('%s/%s.x' % (out_dir, name))
            case['w'].astype(F32).tofile('%s/%s.w' % (out_dir, name))
            if case['bias'] is not None:
                case['bias'].tofile('%s/%s.b' % (out_dir, name))
            case['scales'].tofile('%s/%s.scales' % (out_dir, name))
            case['expected'].astype(np.float64).tofile('%s/%s.ref' % (out_dir, name))
            case['bound'].astype(np.float64).tofile('%s/%s.bound' % (out_dir, name))
            _, oh, ow = case['expected'].shape
            lines.append(' '.join('%s=%s' % kv for kv in [
                ('name', name), ('cin', r['cin']), ('cout', r['cout']), ('h', r['h']), ('w', r['w']),
                ('kh', r['kh']), ('kw', r['kw']), ('sy', r['stride'][0]), ('sx', r['stride'][1]),
                ('dy', r['dilation'][0]), ('dx', r['dilation'][1]), ('pl', r['pads'][0]), ('pr', r['pads'][1]),
                ('pt', r['pads'][2]), ('pb', r['pads'][3]), ('fill', repr(float(r['fill']))),
                ('bias', int(case['bias'] is not None)), ('kind', case['kind']),
                ('a0', repr(float(F32(case['a0'])))), ('a1', repr(float(F32(case['a1'])))),
                ('integer', 1 if case['kind'] in (0, 1, 2, 3, 7) else 0), ('oh', oh), ('ow', ow),
                ('layouts', '-')]))
    with open(out_dir + '/cases.txt', 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
