# Like make_cases.py, for the quantization layers Quantize, Dequantize and
# Requantize on 1- to 3-D inputs whose outer extents make the network hand
# each form every pack: 16 and 24 (packed by 8 on the AVX levels, by 4 with
# an even packed extent on SSE2), 12 and 20 (packed by 4, odd packed
# extent), 8 (by 8 on the AVX levels, by 4 on SSE2) and 6 (unpacked).
#
#   make_quant_cases.py DIR
#
# int32 inputs travel as float32 arrays holding the int32 bits (vorn_run
# copies them unchanged); int8 outputs come back as float32 through the
# extractor's cast. The expected arrays are quant_replay's, one per level
# where the levels differ.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from activation_replay import param_float  # noqa: E402
from numpy_net import Net, array_param  # noqa: E402
import quant_replay as qr  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(63)
f32 = np.float32
np.seterr(all='ignore')

EXTENTS = (16, 24, 12, 20, 8, 6)
ALMOST_HALF = np.array([0x3EFFFFFF], np.uint32).view(np.float32)[0]  # 0.49999997


def shape_for(ndims, extent):
    return {1: (extent,), 2: (extent, 5), 3: (extent, 2, 3)}[ndims]


def uniform(low, high, n):
    return rng.uniform(low, high, n).astype(np.float32)


def as_bits(int32_array):
    return np.ascontiguousarray(int32_array, np.int32).view(np.float32)


def expect(name, layer, x, replay_input=None, extent=None):
    """The output of `name`: base's array, and each level's where it differs."""
    data = x if replay_input is None else replay_input
    outer = data.shape[0] if extent is None else extent
    by_level = {level: layer.replay(data, level, qr.net_pack(level, outer)) for level in qr.LEVELS}
    base = by_level.pop('base')
    per_level = {k: v for k, v in by_level.items() if not np.array_equal(v.view(np.uint32), base.view(np.uint32))}
    net.output(name + '_out', base, per_level=per_level)
    return base, per_level


def layer_case(kind, prefix, x_saved, params, layer, replay_input):
    name = net.unique_name(prefix)
    net.input(name + '_in', x_saved)
    net.layer(kind, name, [name + '_in'], [name + '_out'], params)
    return expect(name, layer, x_saved, replay_input)


def weights(*arrays):
    for a in arrays:
        if a is not None:
            net.weights += np.asarray(a, np.float32).tobytes()


# --- Requantize ------------------------------------------------------------------------

CODES = [(0, ()), (1, ()), (2, ('0.125',)), (3, ('-3.5', '20.25')), (3, ('20.0', '-3.0')), (4, ()), (5, ()),
         (6, ('0.25', '0.5')), (6, ('0.1666667', '0.5')), (7, ())]
# (input scale per index, output scale per index, bias: 0 none, 1 shared, 2 per index)
SHAPES = [(si, so, b) for si in (False, True) for so in (False, True) for b in (0, 1, 2)]


def requantize(x, si, so, bias, code, args_text, prefix='rq'):
    params = '0=%d 1=%d 2=%d 3=%d' % (si.size, so.size, 0 if bias is None else bias.size, code)
    if args_text:
        params += ' ' + array_param(4, list(args_text))
    weights(si, so, bias)
    layer = qr.Requantize(si, so, bias, code, [param_float(t) for t in args_text])
    return layer_case('Requantize', prefix, as_bits(x), params, layer, x)


def weight(per_index, n, low, high):
    return uniform(low, high, n if per_index else 1)


case_index = 0
for extent in EXTENTS:
    for ndims in (1, 2, 3):
        for code, args in CODES:
            per_si, per_so, bias_kind = SHAPES[case_index % len(SHAPES)]
            case_index += 1
            x = rng.integers(-400, 400, shape_for(ndims, extent)).astype(np.int32)
            low, high = ((40, 127) if code == 4 else (0.5, 2))
            si = weight(per_si, extent, 0.05, 0.4)
            so = weight(per_so, extent, low, high)
            bias = None if bias_kind == 0 else weight(bias_kind == 2, extent, -4, 4)
            requantize(x, si, so, bias, code, args)

# Values that land on ties, bounds and specials after the output scale, one
# per outer index with its own weights: (x, input scale, bias, output scale).
SPECIALS = [
    (1, 0.5, 0, 1), (-1, 0.5, 0, 1), (5, 0.5, 0, 1), (-5, 0.5, 0, 1), (253, 0.5, 0, 1), (255, 0.5, 0, 1),
    (-255, 0.5, 0, 1), (-253, 0.5, 0, 1), (1, 1, 0, ALMOST_HALF), (-1, 1, 0, ALMOST_HALF),
    (3, 1e9, 0, 1), (2, 3e38, 0, 1), (-2, 3e38, 0, 1), (0, np.inf, 0, 1),
    (16777217, 2 ** -17, 0, 1), (2147483647, 1, 0, 1e-7), (-2147483648, 1, 0, 1e-7),
    (1000, 0.7, -698.5, 1), (1001, 1, -0.5, 1), (-7, 1, 0, 1),
]


def special_vectors(extent, offset):
    picks = [SPECIALS[(offset + i) % len(SPECIALS)] for i in range(extent)]
    return [np.array([p[k] for p in picks], dtype=np.float64) for k in range(4)]


for extent in EXTENTS:
    for ndims in (1, 2, 3):
        for offset in range(0, len(SPECIALS), extent):
            xs, si, b, so = special_vectors(extent, offset)
            shape = shape_for(ndims, extent)
            x = np.broadcast_to(xs.astype(np.int64).astype(np.int32).reshape((extent,) + (1,) * (ndims - 1)),
                                shape).copy()
            for code, args in ((0, ()), (6, ('0.25', '0.5'))):
                requantize(x, si.astype(np.float32), so.astype(np.float32), b.astype(np.float32), code, args, 'rqs')

# The fused bias step: 1000 * 0.7 - 698.5 is 1.4999881 fused (AVX2, packed by
# 8) and 700 - 698.5 = 1.5 otherwise.
fused_x = np.full(16, 1000, np.int32)
base, per_level = requantize(fused_x, np.array([0.7], f32), np.array([1], f32), np.array([-698.5], f32), 0, ())
assert base.tolist() == [2.0] * 16 and per_level['avx2'].tolist() == [1.0] * 16, per_level
# Unpacked (6) gives 2 at every level.
base, per_level = requantize(np.full(6, 1000, np.int32), np.array([0.7], f32), np.array([1], f32),
                             np.array([-698.5], f32), 0, ())
assert base.tolist() == [2.0] * 6 and not per_level
# Hard-swish with 1/6 and 0.5: -3 gives 0, 3 gives 3, 1 gives 0.6666667 (times
# the output scale 3: 2).
base, _ = requantize(np.array([-3, 3, 1, -3, 3, 1, 0, 0], np.int32), np.array([1], f32), np.array([3], f32), None,
                     6, ('0.1666667', '0.5'))
assert base.tolist()[:3] == [0.0, 9.0, 2.0], base

# --- Dequantize ------------------------------------------------------------------------

INT_SPECIALS = np.array([16777217, 2147483647, -2147483648, 0, -1, 3, 16777216, -16777217], np.int32)

for extent in EXTENTS:
    for ndims in (1, 2, 3):
        for per_scale in (False, True):
            for bias_kind in (0, 1, 2):
                shape = shape_for(ndims, extent)
                x = rng.integers(-2 ** 31, 2 ** 31, shape, dtype=np.int64).astype(np.int32)
                flat = x.reshape(-1)
                flat[::3] = INT_SPECIALS[np.arange(flat[::3].size) % INT_SPECIALS.size]
                s = weight(per_scale, extent, -2, 2)
                b = None if bias_kind == 0 else weight(bias_kind == 2, extent, -1e6, 1e6)
                weights(s, b)
                params = '0=%d 1=%d' % (s.size, 0 if b is None else b.size)
                layer_case('Dequantize', 'dq', as_bits(x), params, qr.Dequantize(s, b), x)

# 3 * 0.1 - 0.3: 0 rounded twice, -2^-27 fused (AVX2, packed by 8).
weights([0.1], [-0.3])
base, per_level = layer_case('Dequantize', 'dq', as_bits(np.full(16, 3, np.int32)), '0=1 1=1',
                             qr.Dequantize([0.1], [-0.3]), np.full(16, 3, np.int32))
assert base.tolist() == [0.0] * 16 and per_level['avx2'][0] == -2.0 ** -27, per_level
# 16777217 becomes 16777216 before the scale.
weights([0.5])
base, _ = layer_case('Dequantize', 'dq', as_bits(np.full(6, 16777217, np.int32)), '0=1 1=0', qr.Dequantize([0.5]),
                     np.full(6, 16777217, np.int32))
assert base.tolist() == [8388608.0] * 6

# --- Quantize ----------------------------------------------------------------------------

FLOAT_SPECIALS = np.array([0.5, -0.5, 2.5, -2.5, 126.5, 127.5, -127.5, ALMOST_HALF, -ALMOST_HALF, 3e9, np.inf,
                           -np.inf, np.nan, 1.5, -128, 127.4], np.float32)

for extent in EXTENTS:
    for ndims in (1, 2, 3):
        for per_scale in (False, True):
            shape = shape_for(ndims, extent)
            x = uniform(-200, 200, int(np.prod(shape))).reshape(shape)
            s = weight(per_scale, extent, 0.25, 1.5)
            weights(s)
            layer_case('Quantize', 'q', x, '0=%d' % s.size, qr.Quantize(s), x)
            # The specials with scale 1, spread over the blob.
            y = x.copy().reshape(-1)
            y[:] = FLOAT_SPECIALS[np.arange(y.size) % FLOAT_SPECIALS.size]
            y = y.reshape(shape)
            one = np.ones(s.size, np.float32)
            weights(one)
            layer_case('Quantize', 'qs', y, '0=%d' % one.size, qr.Quantize(one), y)

net.write()
