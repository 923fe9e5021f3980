# Writes one network that holds many layer cases, its inputs and numpy's
# expected outputs, for the vorn_run tests.
#
#   make_cases.py DIR
#
# DIR receives net.param, net.bin, in_*.npy, exp_*.npy and manifest.txt,
# whose lines are "input BLOB FILE" and "output BLOB EXPECTED [EXPECTED_AVX2]".
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, array_param, from_logical, rand, to_logical  # noqa: E402

net = Net.from_command_line()

# --- Input, Noop, DeepCopy -------------------------------------------------
a = net.input('plain', rand(2, 3, 5))
net.output('plain', a)
a = net.input('noop_in', rand(6, 2, 3))
net.layer('Noop', 'noop', ['noop_in'], ['noop_out'])
net.output('noop_out', a)
a = net.input('copy_in', rand(12, 3, 2))
net.layer('DeepCopy', 'copy', ['copy_in'], ['copy_out'])
net.output('copy_out', a)

# --- MemoryData --------------------------------------------------------------
for name, params, shape in (('md1', '0=5', (5,)), ('md2', '0=4 1=3', (3, 4)), ('md3', '0=3 1=2 2=4', (4, 2, 3)),
                            ('md3b', '0=2 1=2 2=12', (12, 2, 2))):
    values = rand(*shape)
    net.weights += values.tobytes()
    net.layer('MemoryData', name, [], [name + '_out'], params)
    net.output(name + '_out', values)
net.layer('MemoryData', 'md0', [], ['md0_out'])
net.output('md0_out', np.zeros(1, np.float32))

# --- Split to three readers ----------------------------------------------------
a = net.input('split_in', rand(8, 3, 4))
net.layer('Split', 'split', ['split_in'], ['sp0', 'sp1', 'sp2'])
net.layer('Flatten', 'split_flat', ['sp0'], ['split_flat_out'])
net.layer('DeepCopy', 'split_copy', ['sp1'], ['split_copy_out'])
net.layer('Reshape', 'split_reshape', ['sp2'], ['split_reshape_out'], '0=12 1=-1')
net.output('split_flat_out', a.ravel())
net.output('split_copy_out', a)
net.output('split_reshape_out', a.ravel().reshape(-1, 12))

# --- Concat ------------------------------------------------------------------
concat_cases = [
    # (name, axis, shapes)
    ('c1a', 0, [(6,), (10,)]),
    ('c1b', 5, [(3,), (5,), (4,)]),
    ('c1c', 0, [(8,), (16,)]),
    ('c2h', 0, [(4, 5), (8, 5), (3, 5)]),
    ('c2h8', 0, [(8, 3), (16, 3)]),
    ('c2w', 1, [(12, 3), (12, 4)]),
    ('c2wn', -1, [(5, 2), (5, 3)]),
    ('c3c', 0, [(12, 2, 3), (4, 2, 3)]),
    ('c3c6', 0, [(6, 2, 3), (6, 2, 3)]),
    ('c3c24', 0, [(8, 3, 2), (16, 3, 2)]),
    ('c3c35', 0, [(3, 2, 2), (5, 2, 2)]),
    ('c3c27', 0, [(24, 1, 3), (3, 1, 3)]),
    ('c3c124', -3, [(12, 2, 2), (4, 2, 2), (8, 2, 2)]),
    ('c3h', 1, [(16, 2, 3), (16, 3, 3)]),
    ('c3hn', -2, [(6, 1, 2), (6, 4, 2)]),
    ('c3w', 2, [(12, 2, 2), (12, 2, 5)]),
    ('c3wn', -1, [(24, 2, 1), (24, 2, 3), (24, 2, 2)]),
]
for name, axis, shapes in concat_cases:
    arrays = [net.input('%s_%d' % (name, i), rand(*s)) for i, s in enumerate(shapes)]
    net.layer('Concat', name, ['%s_%d' % (name, i) for i in range(len(shapes))], [name + '_out'], '0=%d' % axis)
    np_axis = 0 if arrays[0].ndim == 1 else axis
    net.output(name + '_out', np.concatenate(arrays, axis=np_axis))

# --- Slice -------------------------------------------------------------------
slice_cases = [
    # (name, axis, shape, slices)
    ('s1a', 0, (12,), [8, 4]),
    ('s1b', 3, (10,), [-233, -233, -233]),
    ('s1c', 0, (10,), [2, -233, 3]),
    ('s2h', 0, (16, 3), [4, -233, 3]),
    ('s2h8', 0, (24, 2), [8, 16]),
    ('s2w', 1, (8, 7), [2, 5]),
    ('s2wn', -1, (4, 9), [-233, -233]),
    ('s3c', 0, (24, 2, 3), [8, 4, -233]),
    ('s3c12', 0, (12, 2, 2), [4, -233, -233]),
    ('s3c6', 0, (6, 2, 3), [4, 2]),
    ('s3short', 0, (10, 1, 3), [2, -233, 3]),
    ('s3short16', 0, (16, 2, 1), [8, 4]),
    ('s3c8', 0, (8, 3, 1), [4, 4]),
    ('s3h', 1, (12, 5, 2), [2, 3]),
    ('s3w', 2, (16, 2, 6), [1, -233, 2]),
    ('s3wn', -1, (6, 3, 4), [3, 1]),
]
for name, axis, shape, slices in slice_cases:
    a = net.input(name + '_in', rand(*shape))
    tops = ['%s_%d' % (name, i) for i in range(len(slices))]
    net.layer('Slice', name, [name + '_in'], tops, '%s 1=%d' % (array_param(0, slices), axis))
    np_axis = 0 if a.ndim == 1 else axis % a.ndim
    extent = a.shape[np_axis]
    used = 0
    for i, s in enumerate(slices):
        if s == -233:
            s = (extent - used) // (len(slices) - i)
        net.output(tops[i], np.take(a, range(used, used + s), axis=np_axis))
        used += s

# --- Flatten -----------------------------------------------------------------
for name, shape in (('f1', (7,)), ('f2', (4, 3)), ('f2b', (3, 5)), ('f2c', (8, 3)), ('f3', (2, 3, 5)),
                    ('f3c8', (8, 2, 3)), ('f3c12', (12, 1, 3)), ('f3c6', (6, 2, 2)), ('f4', (2, 8, 3, 2)),
                    ('f4b', (3, 5, 1, 2))):
    a = net.input(name + '_in', rand(*shape))
    net.layer('Flatten', name, [name + '_in'], [name + '_out'])
    net.output(name + '_out', to_logical(a).ravel())


# --- Reshape -----------------------------------------------------------------
def target_array(flat, dims, w, h, d, c):
    if dims == 1:
        return flat.reshape(w)
    if dims == 2:
        return flat.reshape(h, w)
    if dims == 3:
        return flat.reshape(c, h, w)
    return from_logical(flat.reshape(c, d, h, w))


def resolve(a, params):
    lg = to_logical(a)
    ext = {'w': lg.shape[-1], 'h': lg.shape[-2] if lg.ndim >= 2 else 1,
           'd': lg.shape[1] if lg.ndim == 4 else 1, 'c': lg.shape[0] if lg.ndim >= 3 else 1}
    keys = {0: 'w', 1: 'h', 11: 'd', 2: 'c'}
    t = {keys[k]: v for k, v in params.items() if k in keys}
    dims = 4 if 'd' in t else 3 if 'c' in t else 2 if 'h' in t else 1
    for k in list(t):
        if t[k] == 0:
            t[k] = ext[k]
    for k in 'whdc':
        t.setdefault(k, 1)
    total = a.size
    if -1 in t.values():
        known = int(np.prod([v for v in t.values() if v != -1]))
        for k in t:
            if t[k] == -1:
                t[k] = total // known
    return dims, t['w'], t['h'], t['d'], t['c']


def channel_last_sequence(a):
    if a.ndim == 1:
        return a
    if a.ndim == 2:
        return a.T.ravel()
    if a.ndim == 3:
        return a.transpose(1, 2, 0).ravel()
    return to_logical(a).transpose(1, 2, 3, 0).ravel()


def from_channel_last(seq, dims, w, h, d, c):
    if dims == 1:
        return seq.reshape(w)
    if dims == 2:
        return seq.reshape(w, h).T
    if dims == 3:
        return seq.reshape(h, w, c).transpose(2, 0, 1)
    return from_logical(seq.reshape(d, h, w, c).transpose(3, 0, 1, 2))


reshape_cases = [
    # (name, input shape, params)
    ('r2a', (2, 3, 4), {0: -1, 1: 6}),
    ('r3relabel', (2, 3, 4), {0: 6, 1: 2, 2: 0}),
    ('r1same', (24,), {0: 0}),
    ('r1flat', (12, 2, 3), {0: -1}),
    ('r1of2', (4, 6), {0: 24}),
    ('r3c8', (8, 2, 3), {0: 6, 1: 1, 2: 0}),
    ('r4to3', (2, 12, 1, 3), {0: -1, 1: 1, 2: 0}),
    ('r2to86', (4, 12), {0: 8, 1: 6}),
    ('r2to68', (4, 12), {0: 6, 1: 8}),
    ('r2to2same', (16, 3), {0: 0, 1: 0}),
    ('r3to4', (8, 3, 4), {0: 2, 1: 3, 11: 2, 2: 8}),
    ('r3to4b', (2, 6, 4), {0: 2, 1: 3, 11: -1, 2: 4}),
    ('r1to3', (48,), {0: 2, 1: 2, 2: 12}),
    ('r1to3b', (30,), {0: 5, 1: 3, 2: -1}),
    ('r2to3', (6, 8), {0: 4, 1: 3, 2: 4}),
    ('r4to4', (2, 4, 3, 2), {0: 6, 1: 1, 11: 0, 2: 0}),
    ('r4to2', (3, 4, 2, 2), {0: 3, 1: -1}),
    ('rcl1', (3, 1, 2), {0: -1, 3: 1}),
    ('rcl2', (2, 3), {0: 2, 1: 3, 3: 1}),
    ('rcl3', (2, 6, 4), {0: 2, 1: 3, 2: 8, 3: 1}),
    ('rcl4', (2, 6, 4), {0: 2, 1: 3, 11: 2, 2: 4, 3: 1}),
    ('rcl4in', (2, 3, 2, 4), {0: 4, 1: 12, 3: 1}),
    ('rcl4to4', (2, 4, 3, 2), {0: 3, 1: 2, 11: 4, 2: 2, 3: 1}),
    ('rclkeep', (4, 3, 2), {0: 3, 1: 2, 2: 0, 3: 1}),
]
for name, shape, params in reshape_cases:
    a = net.input(name + '_in', rand(*shape))
    text = ' '.join('%d=%d' % (k, v) for k, v in params.items())
    net.layer('Reshape', name, [name + '_in'], [name + '_out'], text)
    dims, w, h, d, c = resolve(a, params)
    if params.get(3) == 1:
        expected = from_channel_last(channel_last_sequence(a), dims, w, h, d, c)
    else:
        expected = target_array(to_logical(a).ravel(), dims, w, h, d, c)
    net.output(name + '_out', expected)


# --- Cast --------------------------------------------------------------------
def bits(x):
    return x.view(np.uint32).astype(np.int64)


def half_generic(x):
    b = bits(x)
    s = (b >> 16) & 0x8000
    e = (b >> 23) & 0xff
    m = b & 0x7fffff
    return np.select([(e == 255) & (m != 0), e == 255, e >= 143, e >= 113],
                     [s | 0x7E00, s | 0x7C00, s | 0x7C00, s | ((e - 112) << 10) | (m >> 13)], s)


def half_rtz(x):
    b = bits(x)
    s = (b >> 16) & 0x8000
    e = (b >> 23) & 0xff
    m = b & 0x7fffff
    magnitude = np.where(np.isfinite(x), np.abs(x.astype(np.float64)), 0.0)
    sub = np.floor(magnitude * 2.0 ** 24).astype(np.int64)
    return np.select([(e == 255) & (m != 0), e == 255, e >= 143, e >= 113],
                     [s | 0x7E00 | ((m >> 13) & 0x1FF), s | 0x7C00, s | 0x7BFF, s | ((e - 112) << 10) | (m >> 13)],
                     s | sub)


def float_of_half(h):
    s = (h & 0x8000) << 16
    e = (h >> 10) & 0x1f
    m = h & 0x3ff
    sub_value = (m.astype(np.float64) * 2.0 ** -24).astype(np.float32).view(np.uint32).astype(np.int64)
    out = np.select([(e == 0) & (m == 0), e == 0, e == 31],
                    [s, s | sub_value, s | 0x7F800000 | (m << 13)], s | ((e + 112) << 23) | (m << 13))
    return out.astype(np.uint32).view(np.float32)


def special_values():
    specials = [65519.0, 65504.0, 65535.0, 65536.0, 1e10, -1e10, 1e-5, -1e-5, 1.0 + 2.0 ** -10 - 2.0 ** -23,
                2.0 ** -14, 2.0 ** -15, 2.0 ** -24, 3 * 2.0 ** -25, 2.0 ** -25, 1e-40, -1e-45, 0.0, -0.0,
                np.inf, -np.inf, 1.0 + 2.0 ** -8 + 2.0 ** -9, -2.5, 1000.75]
    v = np.array(specials, dtype=np.float32)
    nans = np.array([0x7FC00000, 0x7F800001, 0xFFC12345, 0x7FABCDEF, 0x7F802000], dtype=np.uint32).view(np.float32)
    return np.concatenate([v, nans, (rand(20) * 1000).astype(np.float32), (rand(15) * 1e-6).astype(np.float32)])


def cast_cases(name, a):
    net.layer('Cast', name + '_to16', [name + '_in'], [name + '_h'], '0=1 1=2')
    net.layer('Cast', name + '_from16', [name + '_h'], [name + '_out'], '0=2 1=1')
    generic = float_of_half(half_generic(a))
    avx2 = float_of_half(half_rtz(a))
    # The processor form differs only where the float16 rules differ.
    g16, a16 = half_generic(a), half_rtz(a)
    e = (bits(a) >> 23) & 0xff
    m = bits(a) & 0x7fffff
    magnitude = np.where(np.isfinite(a), np.abs(a.astype(np.float64)), 0.0)
    allowed = ((e >= 143) & (e < 255)) | ((e <= 112) & (magnitude >= 2.0 ** -24)) | \
              ((e == 255) & (m != 0))
    assert not np.any((g16 != a16) & ~allowed)
    net.output(name + '_out', generic, avx2 if not np.array_equal(generic.view(np.uint32), avx2.view(np.uint32)) else None)


v = special_values()
a = net.input('cast1_in', v)
cast_cases('cast1', a)
a = net.input('cast3_in', np.resize(v, 12 * 2 * 3).reshape(12, 2, 3))
cast_cases('cast3', a)
a = net.input('cast2_in', np.resize(v[::-1], 5 * 7).reshape(5, 7))
cast_cases('cast2', a)
for name, shape in (('bf1', None), ('bf3', (8, 3, 3))):
    a = v if shape is None else np.resize(v, int(np.prod(shape))).reshape(shape)
    a = net.input(name + '_in', a)
    net.layer('Cast', name + '_to', [name + '_in'], [name + '_b'], '0=1 1=4')
    net.layer('Cast', name + '_from', [name + '_b'], [name + '_out'], '0=4 1=1')
    net.output(name + '_out', (a.view(np.uint32) & np.uint32(0xFFFF0000)).view(np.float32))
a = net.input('cast_same_in', rand(3, 4))
net.layer('Cast', 'cast_same', ['cast_same_in'], ['cast_same_out'])
net.output('cast_same_out', a)

net.write()
