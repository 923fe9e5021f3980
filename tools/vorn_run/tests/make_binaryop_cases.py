# BinaryOp's broadcasting matrix for vorn_run: per operation code 0 to 8, one
# layer for every handled pair of shapes (cases 1-5, 7-19, 21-25, 27-35),
# in three channel families: 16 (packed by 8 on AVX levels, by 4 on SSE2),
# 12 (by 4) and 6 (never packed). The one-element operands and the
# single-channel planes stay unpacked (cases 4, 9, 11, 18, 24, 27-30, 34).
# Then scalar mode, codes 0 to 8 with 2=10.0 at widths 1, 4 and 8, and the
# examples of the layer's documentation.
#
# Each output has one expected array per level: unpacked rules where the
# layer runs unpacked, packed ones (exact division, the lane rule of maximum
# and minimum, packed_pow's replay) where its inputs arrive packed.
#
#   make_binaryop_cases.py DIR
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, from_logical  # noqa: E402
import eltwise_replay as er  # noqa: E402
import vector_replay as vr  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(67)
F32 = np.float32

SPECIALS = np.array([np.nan, 0.0, -0.0, np.inf, -np.inf, 2.0, 10.0, 1.0, 0.5, -2.0, 3.0], F32)


def values(shape):
    v = rng.uniform(-4, 4, size=shape).astype(F32)
    flat = v.reshape(-1)
    if flat.size >= 6:
        picks = rng.choice(flat.size, size=min(flat.size // 3, len(SPECIALS)), replace=False)
        flat[picks] = SPECIALS[:len(picks)]
    return v


# Logical shapes as numpy sees them: (w,), (h, w), (c, h, w), (c, d, h, w).
same = lambda x: x  # noqa: E731
rows4 = lambda x: x[:, :, :, None]  # noqa: E731
planes4 = lambda x: x[:, :, None, None]  # noqa: E731
per_channel4 = lambda x: x[:, None, None, None]  # noqa: E731
per_channel3 = lambda x: x[:, None, None]  # noqa: E731
rows3 = lambda x: x[:, :, None]  # noqa: E731
rows2 = lambda x: x[:, None]  # noqa: E731


def cases(C):
    """(case, a shape, b shape, a's view, b's view) with C channels (rows of
    2-D tensors, values of vectors)."""
    A4 = (C, 2, 2, 3)   # c, d, h, w
    B4 = (C, 3, 2, 4)
    A3 = (C, 3, 5)      # c, h, w
    return [
        (1, A4, A4, same, same),
        (2, A4, (C, 2, 2), same, rows4),
        (3, A4, (C, 2), same, planes4),
        (4, A4, (1,), same, same),
        (5, A4, (C,), same, per_channel4),
        (7, (C, 3, 2), B4, rows4, same),
        (8, A3, (C, 1, 1), same, same),
        (9, A3, (1, 3, 5), same, same),
        (10, (C, 1, 1), A3, same, same),
        (11, (1, 3, 5), A3, same, same),
        (12, A3, (C, 3, 1), same, same),
        (13, A3, (C, 1, 5), same, same),
        (14, (C, 3, 1), A3, same, same),
        (15, (C, 1, 5), A3, same, same),
        (16, A3, A3, same, same),
        (17, A3, (C, 3), same, rows3),
        (18, A3, (1,), same, same),
        (19, A3, (C,), same, per_channel3),
        (21, (C, 3), B4, planes4, same),
        (22, (C, 3), A3, rows3, same),
        (23, (C, 4), (C, 4), same, same),
        (24, (C, 4), (1,), same, same),
        (25, (C, 4), (C,), same, rows2),
        (27, (1,), B4, same, same),
        (28, (1,), A3, same, same),
        (29, (1,), (C, 4), same, same),
        (30, (1,), (C,), same, same),
        (31, (C,), B4, per_channel4, same),
        (32, (C,), A3, per_channel3, same),
        (33, (C,), (C, 4), rows2, same),
        (34, (C,), (1,), same, same),
        (35, (C,), (C,), same, same),
    ]


def expected_by_level(compute, *inputs):
    """The unpacked answer, and the packed one for each level whose inputs
    arrive packed."""
    unpacked = compute(False)
    packed = compute(True)
    per_level = {level: packed for level in er.LEVELS if er.width_at(level, *inputs) > 1}
    return unpacked, per_level


def two_input(code, a, b, view_a, view_b):
    name = net.unique_name('bin')
    net.input(name + '_a', from_logical(a))
    net.input(name + '_b', from_logical(b))
    net.layer('BinaryOp', name, [name + '_a', name + '_b'], [name + '_out'], '0=%d' % code)
    x, y = np.broadcast_arrays(view_a(a), view_b(b))
    unpacked, per_level = expected_by_level(lambda packed: er.binary_op(code, x, y, packed), a, b)
    net.output(name + '_out', from_logical(unpacked), per_level={k: from_logical(v) for k, v in per_level.items()})
    return unpacked, per_level


handled = set()
for family in (16, 12, 6):
    for number, sa, sb, view_a, view_b in cases(family):
        handled.add(number)
        a, b = values(sa), values(sb)
        for code in range(9):
            two_input(code, a, b, view_a, view_b)
assert handled == set(range(1, 36)) - {6, 20, 26}, sorted(handled)


def scalar(code, blob, value):
    name = net.unique_name('sca')
    net.input(name + '_in', from_logical(blob))
    net.layer('BinaryOp', name, [name + '_in'], [name + '_out'], '0=%d 1=1 2=%r' % (code, float(value)))
    b = np.full(blob.shape, value, F32)
    unpacked, per_level = expected_by_level(lambda packed: er.binary_op(code, blob, b, packed), blob)
    net.output(name + '_out', from_logical(unpacked), per_level={k: from_logical(v) for k, v in per_level.items()})
    return unpacked, per_level


# Widths 8 (AVX levels), 4 and 1; 1- to 4-D.
SCALAR_SHAPES = [(16, 3, 5), (12, 3, 5), (6, 3, 5), (16,), (12, 4), (16, 2, 2, 3), (6, 2, 1, 3)]
for code in range(9):
    for shape in SCALAR_SHAPES:
        scalar(code, values(shape), 10.0)


# The examples, held against the replay.
def bits(x):
    return [int(v) for v in np.asarray(x, F32).ravel().view(np.uint32)]


example, per_level = scalar(7, np.array([1, 2, 3], F32), 10.0)
assert list(example) == [9, 8, 7]
example, per_level = scalar(8, np.array([2, 4, 0, 1, 2, 4, 0, 1], F32), 1.0)
assert list(example[:3]) == [0.5, 0.25, np.inf] and list(per_level['avx'][:3]) == [0.5, 0.25, np.inf]
example, per_level = scalar(6, np.full((16, 1, 1), -2, F32), 2.0)
assert set(bits(example)) == set(bits([4.0])) and set(bits(per_level['sse2'])) == set(bits([2.4061436e38]))
nan_blob = np.full((8,), np.nan, F32)
example, per_level = scalar(4, nan_blob, 10.0)
assert np.isnan(example).all() and (per_level['avx'] == 10).all()
# Two inputs: code 7 on [1, 2] and [10, 20] gives [9, 18], code 8 [10, 10].
for code, want in ((7, [9, 18]), (8, [10, 10])):
    got, _ = two_input(code, np.array([1, 2], F32), np.array([10, 20], F32), same, same)
    assert list(got) == want
# Packed division correctly rounded; maximum by the lane rule.
got, per_level = two_input(3, np.ones((16, 1, 1), F32), np.full((16, 1, 1), 3, F32), same, same)
assert set(bits(per_level['avx'])) == set(bits([F32(1) / F32(3)])) == {0x3EAAAAAB}
ties = np.array([np.nan, 1, 0.0] * 4, F32).reshape(12, 1, 1)
other = np.array([1, np.nan, -0.0] * 4, F32).reshape(12, 1, 1)
got, per_level = two_input(4, ties, other, same, same)
assert bits(per_level['sse2'][:3]) == bits([1, np.nan, -0.0]) and bits(got[:3])[1:] == bits([1, 0.0])
assert np.isnan(got[0]) and vr is not None

net.write()
