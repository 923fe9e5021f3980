# Like make_cases.py, for the activation layers: every type with its
# parameters at their defaults and set, on 1- to 4-D blobs whose extents make
# the network hand the CPU forms each pack (16 channels: 8 on the AVX levels,
# 4 on SSE2; 12: 4; 6 and 13: unpacked) and runs of 5, 10, 13 and 16 values,
# so that every vector group, 4-lane step, leftover and tail runs. The values
# mix random ones with the edges (zeros, infinities, NaN, subnormals, the
# approximations' clamps and saturation points). Expected arrays come from
# activation_replay, one per level where the paths make levels differ.
#
#   make_activation_cases.py DIR
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from activation_replay import LEVELS, Layer  # noqa: E402
from numpy_net import Net, from_logical  # noqa: E402
import vector_replay as vr  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(62)
F32 = np.float32

EDGES = [float(v) for v in np.array([
    0.0, -0.0, np.inf, -np.inf, np.nan, 1e-45, -1e-45, 3e-39, -5.5e-39, 88.3762589, -88.3762589, -87.6831284, 17.0,
    -17.0, 8.5, -9.1, 20.0, -20.0, 1.6, 709.8, -709.8, 1.0, -1.0, 2.0, -2.5, 2.5, 0.5, 1000.0, -3.0, 3.0], np.float32)]

# Logical shapes ((c, d, h, w) for 4-D); the first extent is the one the
# network packs.
SHAPES = [
    (5,), (10,), (13,), (16,), (12,), (6,),
    (16, 5), (12, 10), (6, 13), (13, 16), (1, 5),
    (16, 1, 5), (12, 2, 5), (6, 1, 13), (13, 4, 4), (13, 1, 10), (16, 2, 8),
    (16, 2, 1, 5), (12, 2, 1, 5), (6, 3, 1, 5), (13, 2, 2, 4), (13, 2, 1, 5),
]


def values(shape, offset):
    """Random values with the edges in every third place."""
    n = int(np.prod(shape))
    a = (rng.standard_normal(n) * 6).astype(np.float32)
    for i in range(0, n, 3):
        a[i] = EDGES[(i // 3 + offset) % len(EDGES)]
    return a.reshape(shape)


def edge_grid(first):
    """13 unpacked channels of 13 values: each of 13 edges visits every
    position of a run (8-lane group, 4-lane step, leftover) at every level."""
    chosen = [EDGES[(first + k) % len(EDGES)] for k in range(13)]
    return np.array([np.roll(chosen, q) for q in range(13)], np.float32).reshape(13, 1, 13)


def case(layer, logical):
    """One layer on one input; expected arrays per level from the replay."""
    if layer.forms:
        results = {level: layer.replay(logical, level) for level in LEVELS}
    else:
        # A type with one class runs the same formula at every level.
        one = layer.replay(logical, 'base')
        results = {level: one for level in LEVELS}
    if logical.size <= 1000:
        # The array form of the generic formula (the long channels' types)
        # gives the one-value form's bits on every edge value.
        flat = np.ascontiguousarray(logical, dtype=np.float32).ravel()
        fast = layer.element_array(flat)
        if fast is not None:
            slow = layer._each(layer.element, flat)
            assert np.array_equal(fast.view(np.uint32), slow.view(np.uint32)), layer.kind
    base = results['base']
    differ = {level: r for level, r in results.items()
              if level != 'base' and not np.array_equal(r.view(np.uint32), base.view(np.uint32))}
    name = net.unique_name('act')
    net.input(name + '_in', from_logical(logical))
    net.layer(layer.kind, name, [name + '_in'], [name + '_out'], layer.param_text())
    net.output(name + '_out', from_logical(base), per_level={k: from_logical(v) for k, v in differ.items()})
    return results


VARIANTS = [
    Layer('AbsVal'), Layer('BNLL'), Layer('Softplus'),
    Layer('ELU'), Layer('ELU', {0: '0.5'}),
    Layer('Exp'), Layer('Exp', {0: '2.0'}), Layer('Exp', {0: '-2.0', 1: '0.5', 2: '1.0'}),
    Layer('Exp', {0: '2.718282', 1: '-1.5', 2: '0.25'}),
    Layer('Log'), Layer('Log', {0: '1.0'}), Layer('Log', {0: '10.0', 1: '2.0', 2: '3.0'}),
    Layer('Log', {1: '-0.5', 2: '1.0'}),
    Layer('Power'), Layer('Power', {0: '2.0', 1: '0.5', 2: '-1.0'}), Layer('Power', {0: '0.5', 2: '-3.0'}),
    Layer('Power', {0: '-1.5', 1: '2.0'}),
    Layer('Threshold'), Layer('Threshold', {0: '0.5'}),
    Layer('SELU'), Layer('SELU', {0: '1.5', 1: '2.0'}),
    Layer('GELU'), Layer('GELU', {0: 1}),
    Layer('ReLU'), Layer('ReLU', {0: '0.1'}), Layer('ReLU', {0: '-0.5'}),
    Layer('Clip'), Layer('Clip', {0: '0.0', 1: '6.0'}), Layer('Clip', {0: '2.0', 1: '-1.0'}),
    Layer('Sigmoid'), Layer('TanH'), Layer('Mish'), Layer('Swish'),
    Layer('HardSigmoid'), Layer('HardSigmoid', {0: '0.16666667', 1: '0.5'}),
    Layer('HardSwish'), Layer('HardSwish', {0: '0.16666667', 1: '0.5'}),
]

for number, layer in enumerate(VARIANTS):
    for index, shape in enumerate(SHAPES):
        case(layer, values(shape, number * 7 + index))
    case(layer, edge_grid(number))
    case(layer, edge_grid(number + 13))

# Channels longer than the walk's pieces, unpacked and packed, large enough to
# run on several threads: the pieces' seams, the last piece's 4-lane step
# and leftovers.
for number, layer in enumerate([Layer('Mish'), Layer('Sigmoid')]):
    case(layer, values((13, 131, 127), number))
    case(layer, values((16, 131, 127), number + 1))


# The position examples, checked against their own bits here so that the
# replay itself is held to them.
def bits(array):
    return [int(b) for b in np.asarray(array, np.float32).ravel().view(np.uint32)]


def assert_bits(results, levels, want):
    for level in levels:
        assert bits(results[level]) == want, (level, ['0x%08X' % b for b in bits(results[level])])


forms = ('sse2', 'avx', 'avx2')
r = case(Layer('TanH'), np.full(5, 1.0, np.float32))
assert_bits(r, forms, [0x3F42F7D4] * 4 + [0x3F42F7D6])
assert_bits(r, ('base',), [0x3F42F7D6] * 5)
for kind, vector, element in (('Sigmoid', 0x3F617BEA, 0x3F617BEB), ('Mish', 0x3FF8D3A6, 0x3FF8D3A6),
                              ('Swish', 0x3FE17BEA, 0x3FE17BEB)):
    r = case(Layer(kind), np.full(5, 2.0, np.float32))
    assert_bits(r, forms, [vector] * 4 + [element])
r = case(Layer('HardSigmoid'), np.full(10, 1.6, np.float32))
assert_bits(r, ('avx2',), [0x3F51EB85] * 8 + [0x3F51EB86] * 2)
assert_bits(r, ('base', 'sse2', 'avx'), [0x3F51EB86] * 10)
r = case(Layer('HardSigmoid'), np.full(16, 1.6, np.float32))
assert_bits(r, ('avx2',), [0x3F51EB85] * 16)
assert_bits(r, ('base', 'sse2', 'avx'), [0x3F51EB86] * 16)
r = case(Layer('HardSwish'), np.full(16, 1.6, np.float32))
assert_bits(r, ('avx2',), [0x3FA7EF9E] * 16)
assert_bits(r, ('base', 'sse2', 'avx'), [0x3FA7EF9F] * 16)
assert vr.bits_f32(0x3F51EB85) == vr.fma32(vr.bits_f32(0x3E4CCCCD), vr.bits_f32(0x3FCCCCCD), 0.5)

net.write()
