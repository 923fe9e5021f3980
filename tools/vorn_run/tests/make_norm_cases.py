# Like make_cases.py, for the normalisation layers Softmax, LRN, MVN,
# Normalize, InstanceNorm, GroupNorm and LayerNorm.
#
#   make_norm_cases.py DIR
#
# Each expected array replays the layer's arithmetic in numpy float32, step
# by step and in the layer's order of summation: the ordered sums (eights
# into two four-lane partial sums, combined pairwise, then a four and
# singles), Softmax's four partial sums, LRN's eight partial window sums
# (generic and SSE2) or sums in order (AVX, AVX2), expf through ctypes on
# libm.so.6, square roots and pow in double, LRN's 8-value blocks through the
# vector-math replay. The one value the replay cannot give bit for bit is a
# Softmax value multiplied by the processor's reciprocal estimate (the whole
# sixteens of a run): it must lie within 2^-21 relative of the replayed
# quotient. Independently, every output on inputs in [-4, 4] must lie within
# 1e-5 of the plain float64 formula.
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vector_replay as vr  # noqa: E402
from activation_replay import param_float  # noqa: E402
from numpy_net import Net  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(65)
f32 = np.float32
np.seterr(all='ignore')
LEVELS = ('base', 'sse2', 'avx', 'avx2')
FLT_MAX = np.finfo(np.float32).max
ESTIMATE_TOLERANCE = 2.0 ** -21
FORMULA_TOLERANCE = 1e-5


def uniform(*shape):
    return rng.uniform(-4, 4, shape).astype(np.float32)


def floats(values):
    return np.asarray(values, dtype=np.float32)


def add_weights(*arrays):
    for a in arrays:
        net.weights += floats(a).tobytes()


# One layer on one input; `expected` is one array or a dict level -> array
# (the levels that share the base array may be left out). `relative` holds
# relative tolerances by value; `formula` the float64 formula's values.
def case(kind, prefix, x, params, expected, relative=None, formula=None):
    name = net.unique_name(prefix)
    net.input(name + '_in', x)
    net.layer(kind, name, [name + '_in'], [name + '_out'], params)
    per_level = None
    if isinstance(expected, dict):
        base = expected['base']
        per_level = {lv: a for lv, a in expected.items()
                     if lv != 'base' and not np.array_equal(floats(a).view(np.uint32), floats(base).view(np.uint32))}
        expected = base
    net.output(name + '_out', expected, per_level=per_level)
    if relative is not None:
        np.save('%s/rel_%s_out.npy' % (net.out_dir, name), np.asarray(relative, np.float64))
        net.manifest[-1] += ' rel=rel_%s_out.npy' % name
    if formula is not None:
        assert np.all(np.abs(x[np.isfinite(x)]) <= 4), name
        np.save('%s/near_%s_out.npy' % (net.out_dir, name), np.asarray(formula, np.float64))
        net.manifest[-1] += ' near=near_%s_out.npy neartol=%r' % (name, FORMULA_TOLERANCE)
    return name


# --- Sums --------------------------------------------------------------------
def sequential(values, acc=f32(0)):
    """acc + values[0] + values[1] + ..., each addition in float32."""
    acc = f32(acc)
    for v in floats(values).reshape(-1):
        acc = f32(acc + v)
    return acc


def ordered_sum(values, acc=f32(0), fours=True):
    """The layers' ordered sum (OrderedSums.h)."""
    v = floats(values).reshape(-1)
    n = v.size
    acc = f32(acc)
    i = 0
    if n >= 8:
        a = np.zeros(4, np.float32)
        b = np.zeros(4, np.float32)
        while i + 8 <= n:
            a = a + v[i:i + 4]
            b = b + v[i + 4:i + 8]
            i += 8
        c = a + b
        acc = f32(acc + f32(f32(c[0] + c[2]) + f32(c[1] + c[3])))
    if fours and i + 4 <= n:
        acc = f32(acc + f32(f32(v[i] + v[i + 2]) + f32(v[i + 1] + v[i + 3])))
        i += 4
    return sequential(v[i:], acc)


def expf(values):
    v = floats(values)
    return floats([vr.expf(e) for e in v.reshape(-1)]).reshape(v.shape)


def dsqrt(v):
    return math.sqrt(float(v))


# --- Softmax -------------------------------------------------------------------
def running_max(rows):
    """Position by position over the rows in order: m = x if x > m."""
    m = np.full(rows.shape[1:], -FLT_MAX, np.float32)
    for r in rows:
        m = np.where(r > m, r, m).astype(np.float32)
    return m


def softmax_run(x):
    """One contiguous run: the values and their relative tolerances."""
    n = x.size
    m = running_max(x.reshape(n, 1))[0]
    e = expf(x - m)
    whole = n // 4 * 4
    s = [sequential(e[k:whole:4]) for k in range(4)]
    total = sequential(e[whole:], f32(f32(s[0] + s[2]) + f32(s[1] + s[3])))
    out = e * f32(f32(1) / total)
    tol = np.zeros(n)
    estimated = n // 16 * 16
    out[:estimated] = e[:estimated] / total
    tol[:estimated] = ESTIMATE_TOLERANCE
    return out.astype(np.float32), tol


def softmax_strided(runs_first, lanes=0):
    """Runs along axis 0 of `runs_first`, the other axes positions; the
    division rows are the last axis; the first `lanes` positions of a row
    take the vector exponential. Returns values and tolerances."""
    maxima = running_max(runs_first)
    d = (runs_first - maxima).astype(np.float32)
    e = expf(d)
    if lanes:
        e[..., :lanes] = vr.exp_simd(d[..., :lanes].reshape(-1)).reshape(e[..., :lanes].shape)
    sums = np.zeros(runs_first.shape[1:], np.float32)
    for r in e:
        sums = (sums + r).astype(np.float32)
    out = (e / sums).astype(np.float32)
    tol = np.zeros(out.shape)
    return out, tol, sums


def estimated_prefix(tol, n):
    """Marks the first n // 16 * 16 values of each row of n (last axis)."""
    flat = tol.reshape(-1, n)
    flat[:, :n // 16 * 16] = ESTIMATE_TOLERANCE
    return flat.reshape(tol.shape)


def softmax_replay(x, axis):
    if x.ndim == 1:
        return softmax_run(x)
    axis = axis + x.ndim if axis < 0 else axis
    if x.ndim == 2 and axis == 1:
        pieces = [softmax_run(r) for r in x]
        return np.stack([p[0] for p in pieces]), np.stack([p[1] for p in pieces])
    if x.ndim == 2:  # columns; rows of w values divided
        out, tol, _ = softmax_strided(x)
        return out, estimated_prefix(tol, x.shape[1])
    c, h, w = x.shape
    if axis == 2:
        pieces = [softmax_run(r) for r in x.reshape(c * h, w)]
        return np.stack([p[0] for p in pieces]).reshape(x.shape), np.stack([p[1] for p in pieces]).reshape(x.shape)
    if axis == 0:  # places of a channel; each channel's w * h values divided
        # The whole fours of the places take the vector exponential.
        out, tol, _ = softmax_strided(x.reshape(c, h * w), lanes=h * w // 4 * 4)
        return out.reshape(x.shape), estimated_prefix(tol, h * w).reshape(x.shape)
    # axis 1: columns of each channel; rows of w values divided
    outs = [softmax_strided(ch) for ch in x]
    out = np.stack([o[0] for o in outs])
    return out, estimated_prefix(np.zeros(out.shape), w)


def softmax_formula(x, axis):
    d = x.astype(np.float64)
    if x.ndim == 1:
        axis = 0
    e = np.exp(d - d.max(axis=axis, keepdims=True))
    return e / e.sum(axis=axis, keepdims=True)


def softmax(x, axis, flag=True, formula=True):
    out, tol = softmax_replay(x, axis)
    params = '0=%d' % axis + (' 1=1' if flag else '')
    case('Softmax', 'sm', x, params, out, relative=tol, formula=softmax_formula(x, axis) if formula else None)


for n in (7, 16, 37):
    for axis in (0, 5, -1):
        softmax(uniform(n), axis)
    softmax(uniform(3, n), 1)
    softmax(uniform(n, {7: 37, 16: 16, 37: 20}[n]), 0)
    softmax(uniform(n, 2, 9), 0)
    softmax(uniform(n, 3, 16), -3)
    softmax(uniform(2, n, 17), 1)
    softmax(uniform(2, n, 5), -2)
    softmax(uniform(2, 3, n), 2)
    softmax(uniform(2, 3, n), -1)
# More channels than the vector path's tile keeps on the stack: one block,
# and four (the last with places past its whole sixteens) that three
# threads share, handing the heap tiles from block to block. Its own
# generator, so that the cases after it keep their values.
softmax(uniform(300, 2, 9), 0)
softmax(np.random.default_rng(66).uniform(-4, 4, (300, 9, 47)).astype(np.float32), 0)
softmax(floats([1000, 1000]), 0, formula=False)
softmax(floats([[1000, 1000], [1000, 1000]]), 1, formula=False)
softmax(floats([[1000, -3], [1000, 2]]), 0, formula=False)
softmax(floats([-np.inf] * 5), 0, formula=False)
softmax(floats([-np.inf] * 20), 0, formula=False)
softmax(np.full((3, 2, 17), -np.inf, np.float32), 0, formula=False)
# A 1-D blob ignores the axis, so a line without the format flag works.
softmax(uniform(9), 0, flag=False)

# Position examples of the replay itself.
assert np.array_equal(softmax_replay(floats([1000, 1000]), 0)[0], floats([0.5, 0.5]))
assert np.isnan(softmax_replay(floats([-np.inf] * 3), 0)[0]).all()


# --- LRN -------------------------------------------------------------------------
def pow_double(x, base, negative_beta):
    """x * base^-beta in double with the C library's pow, rounded once."""
    out = np.empty(x.shape, np.float32)
    fx, fb = x.reshape(-1), base.reshape(-1)
    flat = out.reshape(-1)
    for i in range(fx.size):
        flat[i] = f32(float(fx[i]) * vr._libm.pow(float(fb[i]), float(negative_beta)))
    return out


vr._libm.pow.restype = vr.ctypes.c_double
vr._libm.pow.argtypes = [vr.ctypes.c_double, vr.ctypes.c_double]


def lrn_replay(x, region, size, alpha, beta, offset, level):
    c, h, w = x.shape
    sq = (x * x).astype(np.float32)
    negative_beta = f32(-beta)
    vector = level in ('avx', 'avx2')
    out = x.copy()
    if region == 0:
        alpha_prime = f32(alpha / f32(size))
        half = size // 2
        for q in range(c):
            sums = np.zeros((h, w), np.float32)
            for p in range(q - half, q + half + 1):
                if 0 <= p < c:
                    sums = (sums + sq[p]).astype(np.float32)
            base = (alpha_prime * sums + offset).astype(np.float32).reshape(-1)
            xs = x[q].reshape(-1)
            res = pow_double(xs, base, negative_beta)
            if vector:
                k = xs.size // 8 * 8
                factor = vr.exp_simd(vr.log_simd(base[:k]) * negative_beta)
                res[:k] = factor * xs[:k]
            out[q] = res.reshape(h, w)
        return out
    if region != 1:
        return out
    half = size // 2
    bordered = np.zeros((c, h + size - 1, w + size - 1), np.float32)
    bordered[:, half:half + h, half:half + w] = sq
    n = size * size
    alpha_prime = f32(alpha / f32(n))
    entries = [bordered[:, r:r + h, s:s + w] for r in range(size) for s in range(size)]
    if vector or n < 8:
        sums = np.zeros((c, h, w), np.float32)
        for e in entries:
            sums = (sums + e).astype(np.float32)
    else:
        whole = n // 8 * 8
        partial = [np.zeros((c, h, w), np.float32) for _ in range(8)]
        for k in range(whole):
            partial[k % 8] = (partial[k % 8] + entries[k]).astype(np.float32)
        p = partial
        sums = ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7]))
        for k in range(whole, n):
            sums = (sums + entries[k]).astype(np.float32)
    base = (alpha_prime * sums + offset).astype(np.float32)
    return pow_double(x, base, negative_beta)


def lrn_formula(x, region, size, alpha, beta, offset):
    d = x.astype(np.float64)
    if region not in (0, 1):
        return d
    c, h, w = x.shape
    sq = d * d
    half = size // 2
    sums = np.zeros(d.shape)
    if region == 0:
        for q in range(c):
            sums[q] = sq[max(0, q - half):min(c, q + half + 1)].sum(axis=0)
        divisor = size
    else:
        after = size - half - 1
        padded = np.pad(sq, ((0, 0), (half, after), (half, after)))
        for r in range(size):
            for s in range(size):
                sums += padded[:, r:r + h, s:s + w]
        divisor = size * size
    return d * (float(offset) + float(alpha) / divisor * sums) ** -float(beta)


def lrn(x, region, size, alpha_text='1.0', beta_text='0.75', offset_text='1.0', formula=True):
    alpha, beta, offset = param_float(alpha_text), param_float(beta_text), param_float(offset_text)
    shaped = x.reshape((1, 1) + x.shape) if x.ndim == 1 else x.reshape((1,) + x.shape) if x.ndim == 2 else x
    expected = {lv: lrn_replay(shaped, region, size, alpha, beta, offset, lv).reshape(x.shape) for lv in LEVELS}
    params = '0=%d 1=%d 2=%s 3=%s 4=%s' % (region, size, alpha_text, beta_text, offset_text)
    near = lrn_formula(shaped, region, size, alpha, beta, offset).reshape(x.shape) if formula else None
    return case('LRN', 'lrn', x, params, expected, formula=near)


for channels in (3, 13):
    for rows in (1, 5):
        x = uniform(channels, rows, 13)
        for size in (5, 4, 1):
            lrn(x, 0, size)
            lrn(x, 0, size, beta_text='0.0')
        for size in (3, 4, 1):
            lrn(x, 1, size)
            lrn(x, 1, size, beta_text='0.0')
lrn(uniform(3, 5, 13), 0, 5, '0.0001', '0.75', '2.0')
lrn(uniform(3, 5, 13), 1, 3, '2.5', '0.5', '1.5')
lrn(uniform(3, 4, 4), 1, 5)
lrn(uniform(13), 0, 5)
lrn(uniform(13), 1, 3)
lrn(uniform(5, 13), 1, 4)
lrn(uniform(2, 3, 13), 2, 5)  # another region: unchanged
# beta 0 leaves every value as it was in every path.
beta_zero = uniform(3, 5, 13)
for lv in LEVELS:
    assert np.array_equal(lrn_replay(beta_zero, 0, 5, f32(1), f32(0), f32(1), lv), beta_zero)
    assert np.array_equal(lrn_replay(beta_zero, 1, 3, f32(1), f32(0), f32(1), lv), beta_zero)


# --- MVN ----------------------------------------------------------------------------
def mvn_replay(x, divide, whole, epsilon):
    x3 = x.reshape((1, 1) + x.shape) if x.ndim == 1 else x.reshape((1,) + x.shape) if x.ndim == 2 else x
    c = x3.shape[0]
    size = x3.shape[1] * x3.shape[2]
    flat = x3.reshape(c, size)
    sums = floats([ordered_sum(r) for r in flat])
    count = f32(c * size)
    inverse_size = f32(f32(1) / f32(size))
    if whole:
        means = np.full(c, f32(ordered_sum(sums) / count), np.float32)
    else:
        means = (inverse_size * sums).astype(np.float32)
    out = (flat - means[:, None]).astype(np.float32)
    if divide:
        squares = floats([ordered_sum(r * r) for r in out])

        def factor(variance):
            return f32(f32(1) / f32(dsqrt(variance) + float(epsilon)))
        if whole:
            factors = np.full(c, factor(f32(ordered_sum(squares) / count)), np.float32)
        else:
            factors = floats([factor(f32(inverse_size * s)) for s in squares])
        out = (out * factors[:, None]).astype(np.float32)
    return out.reshape(x3.shape)


def mvn_formula(x, divide, whole, epsilon):
    d = x.astype(np.float64)
    d = d.reshape((1, 1) + d.shape) if d.ndim == 1 else d.reshape((1,) + d.shape) if d.ndim == 2 else d
    axes = (0, 1, 2) if whole else (1, 2)
    centred = d - d.mean(axis=axes, keepdims=True)
    if divide:
        centred = centred / (np.sqrt((centred ** 2).mean(axis=axes, keepdims=True)) + float(epsilon))
    return centred


def mvn(x, divide, whole, epsilon_text=None, formula=True):
    epsilon = param_float(epsilon_text) if epsilon_text else f32(0.0001)
    params = '0=%d 1=%d' % (divide, whole) + (' 2=%s' % epsilon_text if epsilon_text else '')
    near = mvn_formula(x, divide, whole, epsilon) if formula else None
    return case('MVN', 'mvn', x, params, mvn_replay(x, divide, whole, epsilon), formula=near)


for shape in ((13,), (5, 13), (3, 5, 13), (4, 3, 3), (2, 37)):
    x = uniform(*shape)
    for divide in (0, 1):
        for whole in (0, 1):
            mvn(x, divide, whole)
mvn(uniform(3, 5, 13), 1, 0, '0.01')
mvn(floats([1, 2, 3]), 0, 0)
mvn(floats([1, 2, 3]), 1, 0)
mvn(floats([2, 2, 2, 2]), 1, 0)
mvn(floats([2, 2, 2, 2]), 1, 1)
assert np.array_equal(mvn_replay(floats([1, 2, 3]), 0, 0, f32(0.0001)).reshape(-1), floats([-1, 0, 1]))
assert not mvn_replay(floats([2, 2, 2, 2]), 1, 0, f32(0.0001)).any()


# --- Normalize -------------------------------------------------------------------------
def reciprocal_norm(s, epsilon, mode):
    s = f32(s)
    if mode == 0:
        return f32(1.0 / dsqrt(f32(s + epsilon)))
    if mode == 1:
        root = f32(np.sqrt(s))
        return f32(f32(1) / (epsilon if root < epsilon else root))
    return f32(1.0 / dsqrt(epsilon if s < epsilon else s))


def normalize_replay(x3, space, channels, shared, epsilon, mode, scale):
    c = x3.shape[0]
    flat = x3.reshape(c, -1).copy()
    if space and channels:
        total = sequential([ordered_sum(r * r) for r in flat])
        a = reciprocal_norm(total, epsilon, mode)
        factors = np.full(c, f32(a * scale[0]), np.float32) if shared else (a * scale[:c]).astype(np.float32)
        return (flat * factors[:, None]).astype(np.float32).reshape(x3.shape)
    if space:
        for q in range(c):
            a = reciprocal_norm(sequential(flat[q] * flat[q]), epsilon, mode)
            flat[q] = flat[q] * f32((scale[0] if shared else scale[q]) * a)
        return flat.reshape(x3.shape)
    if channels:
        squares = (flat * flat).astype(np.float32)
        f = np.empty(flat.shape[1], np.float32)
        for i in range(f.size):
            r = reciprocal_norm(sequential(squares[:, i]), epsilon, mode)
            f[i] = f32(r * scale[0]) if shared else r
        if shared:
            return (f[None, :] * flat).astype(np.float32).reshape(x3.shape)
        return ((f[None, :] * flat).astype(np.float32) * scale[:c, None]).astype(np.float32).reshape(x3.shape)
    return x3


def normalize_formula(x3, space, channels, shared, epsilon, mode, scale):
    d = x3.astype(np.float64)
    axes = (0, 1, 2) if space and channels else (1, 2) if space else (0,) if channels else None
    if axes is None:
        return d
    s = (d * d).sum(axis=axes, keepdims=True)
    e = float(epsilon)
    norm = np.sqrt(s + e) if mode == 0 else np.maximum(np.sqrt(s), e) if mode == 1 else np.sqrt(np.maximum(s, e))
    factors = np.full(d.shape[0], float(scale[0])) if shared else scale[:d.shape[0]].astype(np.float64)
    return d / norm * factors[:, None, None]


def normalize(x, space, channels, shared, mode, epsilon_text=None, formula=True):
    x3 = x.reshape((1, 1) + x.shape) if x.ndim == 1 else x.reshape((1,) + x.shape) if x.ndim == 2 else x
    c = x3.shape[0]
    count = 1 if shared else c
    scale = rng.uniform(0.5, 2, count).astype(np.float32)
    add_weights(scale)
    epsilon = param_float(epsilon_text) if epsilon_text else f32(0.0001)
    params = '0=%d 1=%d 3=%d 4=%d 9=%d' % (space, shared, count, channels, mode)
    if epsilon_text:
        params += ' 2=%s' % epsilon_text
    out = normalize_replay(x3, space, channels, shared, epsilon, mode, scale).reshape(x.shape)
    near = normalize_formula(x3, space, channels, shared, epsilon, mode, scale).reshape(x.shape) if formula else None
    return case('Normalize', 'nz', x, params, out, formula=near)


for space, channels in ((1, 0), (0, 1), (1, 1), (0, 0)):
    for shared in (1, 0):
        for mode in (0, 1, 2):
            normalize(uniform(3, 5, 13), space, channels, shared, mode)
    normalize(uniform(2, 37), space, channels, 0, 0)
    normalize(uniform(13), space, channels, 1, 2)
zeros = uniform(3, 2, 5)
zeros[1] = 0
for mode in (0, 1, 2):
    normalize(zeros, 1, 0, 1, mode)
    normalize(zeros, 1, 0, 0, mode, '0.5')
# A channel of zeros over space: factor 1 / sqrt(0.0001) = 100 (mode 0),
# 1 / 0.0001 (mode 1); the values stay 0.
assert reciprocal_norm(f32(0), f32(0.0001), 0) == f32(100.0)
assert reciprocal_norm(f32(0), f32(0.0001), 1) == f32(1) / f32(0.0001)


# --- InstanceNorm, GroupNorm, LayerNorm -------------------------------------------------
def statistics(total, deviations, n, epsilon):
    inverse = f32(f32(1) / f32(n))
    mean = f32(total * inverse)
    variance = f32(deviations * inverse)
    return mean, dsqrt(f32(variance + epsilon))


def fold(mean, root, gamma=None, beta=None):
    if gamma is None:
        a = f32(1.0 / root)
        return a, f32(-f32(a * mean))
    a = f32(float(gamma) / root)
    return a, f32(beta - f32(a * mean))


def group_stats(values, epsilon):
    total = ordered_sum(values)
    mean = f32(total * f32(f32(1) / f32(values.size)))
    d = (values - mean).astype(np.float32)
    return statistics(total, ordered_sum(d * d), values.size, epsilon)


def instance_replay(x3, epsilon, gamma, beta):
    out = x3.copy()
    for q in range(x3.shape[0]):
        mean, root = group_stats(x3[q].reshape(-1), epsilon)
        a, b = fold(mean, root, None if gamma is None else gamma[q], None if beta is None else beta[q])
        out[q] = (x3[q] * a + b).astype(np.float32)
    return out


def group_replay(x3, groups, channel_count, epsilon, gamma, beta):
    out = x3.copy()
    k = channel_count // groups
    for g in range(groups):
        chans = [x3[g * k + j].reshape(-1) for j in range(k)]
        total = f32(0)
        for ch in chans:
            total = ordered_sum(ch, total, fours=False)
        n = k * chans[0].size
        mean = f32(total * f32(f32(1) / f32(n)))
        deviations = f32(0)
        for ch in chans:
            d = (ch - mean).astype(np.float32)
            deviations = ordered_sum(d * d, deviations, fours=False)
        mean, root = statistics(total, deviations, n, epsilon)
        for j in range(k):
            i = g * k + j
            a, b = fold(mean, root, None if gamma is None else gamma[i], None if beta is None else beta[i])
            out[i] = (x3[i] * a + b).astype(np.float32)
    return out


def layer_replay(x, epsilon, gamma, beta):
    groups = x.reshape(x.shape[0], -1)
    out = groups.copy()
    for k in range(groups.shape[0]):
        mean, root = group_stats(groups[k], epsilon)
        a, b = fold(mean, root)
        y = (a * groups[k] + b).astype(np.float32)
        out[k] = y if gamma is None else ((y * gamma[:y.size]).astype(np.float32) + beta[:y.size]).astype(np.float32)
    return out.reshape(x.shape)


def standardised(groups, epsilon):
    """float64 (x - mean) / sqrt(var + epsilon) of each row of `groups`."""
    d = groups.astype(np.float64)
    mean = d.mean(axis=1, keepdims=True)
    return (d - mean) / np.sqrt(((d - mean) ** 2).mean(axis=1, keepdims=True) + float(epsilon))


def affine_weights(count, affine):
    if not affine:
        return None, None
    gamma, beta = uniform(count), uniform(count)
    add_weights(gamma, beta)
    return gamma, beta


def as3(x):
    return x.reshape((1, 1) + x.shape) if x.ndim == 1 else x.reshape((1,) + x.shape) if x.ndim == 2 else x


def instance_norm(x, affine, epsilon_text=None, extra=0):
    x3 = as3(x)
    c = x3.shape[0]
    gamma, beta = affine_weights(c + extra, affine)
    epsilon = param_float(epsilon_text) if epsilon_text else f32(0.001)
    params = '0=%d 2=%d' % (c + extra, affine) + (' 1=%s' % epsilon_text if epsilon_text else '')
    out = instance_replay(x3, epsilon, gamma, beta).reshape(x.shape)
    near = standardised(x3.reshape(c, -1), epsilon)
    if affine:
        near = near * gamma[:c, None] + beta[:c, None]
    case('InstanceNorm', 'in', x, params, out, formula=near.reshape(x.shape))
    return out, gamma, beta


def group_norm(x, groups, affine, weights=None):
    c = x.shape[0]
    if weights is not None:
        gamma, beta = weights
        add_weights(gamma, beta)
    else:
        gamma, beta = affine_weights(c, affine)
    epsilon = f32(0.001)
    out = group_replay(x, groups, c, epsilon, gamma, beta)
    k = c // groups
    near = x.astype(np.float64).copy()
    grouped = standardised(x[:groups * k].reshape(groups, -1), epsilon).reshape((groups * k,) + x.shape[1:])
    if affine:
        grouped = grouped * gamma[:groups * k, None, None] + beta[:groups * k, None, None]
    near[:groups * k] = grouped
    case('GroupNorm', 'gn', x, '0=%d 1=%d 3=%d' % (groups, c, affine), out, formula=near)
    return out


def layer_norm(x, affine, extra=0):
    n = x.shape[-1] if x.ndim == 2 else x.shape[1] * x.shape[2]
    gamma, beta = affine_weights(n + extra, affine)
    epsilon = f32(0.001)
    out = layer_replay(x, epsilon, gamma, beta)
    near = standardised(x.reshape(x.shape[0], -1), epsilon)
    if affine:
        near = near * gamma[None, :n] + beta[None, :n]
    case('LayerNorm', 'ln', x, '0=%d 2=%d' % (n + extra, affine), out, formula=near.reshape(x.shape))


for affine in (0, 1):
    for shape in ((4, 5, 13), (3, 3, 5), (5, 13), (13,), (2, 2, 2)):
        instance_norm(uniform(*shape), affine)
    instance_norm(uniform(3, 2, 7), affine, '0.01', extra=2)
    group_norm(uniform(16, 3, 5), 2, affine)
    group_norm(uniform(16, 2, 13), 2, affine)
    group_norm(uniform(10, 3, 5), 3, affine)
    group_norm(uniform(4, 1, 3), 1, affine)
    for shape in ((3, 13), (4, 37), (6, 8), (3, 5, 13), (2, 3, 4)):
        layer_norm(uniform(*shape), affine)
    layer_norm(uniform(3, 2, 5), affine, extra=3)
# The Part's examples.
example, _, _ = instance_norm(floats([[[1, 2, 3, 4]]]), 0)
assert np.allclose(example.reshape(-1), (np.arange(1, 5) - 2.5) / np.sqrt(1.251), atol=1e-6)
example, _, _ = instance_norm(floats([[[2, 2, 2, 2]]]), 0)
assert not example.any()
instance_norm(floats([[[2, 2, 2, 2]]]), 1)
# GroupNorm with group_count = channel_count is InstanceNorm with the same
# weights.
same = uniform(6, 3, 5)
twin, gamma, beta = instance_norm(same, 1)
assert np.array_equal(group_norm(same, 6, 1, (gamma, beta)), twin)
# 10 channels in 3 groups: channel 9 keeps its values.
ten = uniform(10, 3, 5)
assert np.array_equal(group_norm(ten, 3, 0)[9], ten[9])
net.write()
