# Like make_cases.py, for the per-channel layers BatchNorm, Bias, Scale,
# PReLU and Dropout on 1- to 4-D inputs that the library packs by 8, by 4 or
# not at all (by channel extent and level).
#
#   make_perchannel_cases.py DIR
#
# The expected arrays replay the layers' arithmetic in numpy float32, step
# by step: BatchNorm's folding in its order, then one multiply and one add
# per value. Where the AVX2 level fuses a multiply and an add, the value is
# the exact m * x + a (fractions) rounded once; where PReLU's vector rule and
# scalar rule meet (the sign of a zero), each level gets the rule its path
# takes. Which path a value takes depends on the level, the pack the
# network gives the layer, the number of dimensions and the value's place in
# its channel, as the functions below spell out.
import os
import sys
from fractions import Fraction

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, from_logical, to_logical  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(64)
f32 = np.float32
np.seterr(all='ignore')
LEVELS = ('base', 'sse2', 'avx', 'avx2')


def uniform(low, high, *shape):
    return rng.uniform(low, high, shape).astype(np.float32)


def bits(value):
    return np.array([value], np.uint32).view(np.float32)[0]


QUIET_NAN = bits(0x7FC00000)


# --- Paths -------------------------------------------------------------------
# The network packs a float32 blob for a layer that takes packed blobs by 8
# on the AVX levels when the outer extent allows, else by 4; the generic
# class (base) takes unpacked blobs only.
def pack_at(level, extent, takes_packed=True):
    if level == 'base' or not takes_packed:
        return 1
    if extent % 8 == 0 and level in ('avx', 'avx2'):
        return 8
    return 4 if extent % 4 == 0 else 1


# The logical array as rows: one row per outer index (element, row or
# channel), holding the values that index covers.
def rows_of(x):
    lg = to_logical(x)
    return lg.reshape(lg.shape[0], -1)


def from_rows(rows, like):
    return from_logical(rows.reshape(to_logical(like).shape))


# --- Fused multiply-add --------------------------------------------------------
def round_to_float32(q):
    """The float32 nearest the exact rational q, ties to even; q != 0."""
    negative = q < 0
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    elif Fraction(2) ** (e + 1) <= q:
        e += 1
    ulp = Fraction(2) ** (max(e, -126) - 23)
    n = q / ulp
    whole = n.numerator // n.denominator
    rest = n - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    value = whole * ulp
    result = f32(np.inf) if value >= Fraction(2) ** 128 else f32(float(value))
    return -result if negative else result


def fma32(m, x, a):
    """m * x + a rounded once, as the AVX2 fused multiply-add gives it."""
    m, x, a = f32(m), f32(x), f32(a)
    if not (np.isfinite(m) and np.isfinite(x) and np.isfinite(a)):
        return f32(np.float64(m) * np.float64(x) + np.float64(a))
    exact = Fraction(float(m)) * Fraction(float(x)) + Fraction(float(a))
    if exact == 0:
        # An exact zero is +0 unless the product and the addend are both -0.
        product_negative = np.signbit(m) != np.signbit(x)
        both_negative = product_negative and (m == 0 or x == 0) and np.signbit(a)
        return f32(-0.0) if both_negative else f32(0.0)
    return round_to_float32(exact)


# --- Affine replay (BatchNorm, Bias, Scale, Dropout) ---------------------------
def affine_rows(rows, m, a, fused_values):
    """Row k becomes m[k] * x + a[k] (either may be None), each step rounded;
    its first fused_values(k) values fused instead."""
    out = np.empty_like(rows)
    for k in range(rows.shape[0]):
        r = rows[k]
        if m is not None and a is not None:
            out[k] = m[k] * r + a[k]
            for i in range(fused_values(r.size)):
                out[k, i] = fma32(m[k], r[i], a[k])
        elif m is not None:
            out[k] = m[k] * r
        else:
            out[k] = r + a[k]
    return out


def affine(x, m, a, fused_values=lambda n: 0):
    return from_rows(affine_rows(rows_of(x), m, a, fused_values), x)


# The values of each row that the AVX2 level fuses: all of them in a blob
# packed by 8; the whole groups of 8 of an unpacked channel where the layer
# blocks its unpacked runs (BatchNorm: 3 and 4 dimensions; Scale with a
# bias: 3); none otherwise.
def avx2_fused(x, blocked_ndims):
    pack = pack_at('avx2', rows_of(x).shape[0])
    if pack == 8:
        return lambda n: n
    if pack == 1 and x.ndim in blocked_ndims:
        return lambda n: n // 8 * 8
    return lambda n: 0


def case(kind, prefix, inputs, params, expected, expected_avx2=None, per_level=None):
    name = net.unique_name(prefix)
    bottoms = []
    for i, x in enumerate(inputs):
        blob = '%s_in%d' % (name, i)
        net.input(blob, x)
        bottoms.append(blob)
    net.layer(kind, name, bottoms, [name + '_out'], params)
    if expected_avx2 is not None and np.array_equal(expected_avx2.view(np.uint32), expected.view(np.uint32)):
        expected_avx2 = None
    net.output(name + '_out', expected, expected_avx2=expected_avx2, per_level=per_level)
    return name


def with_specials(x, specials, every):
    """x with the special values written into every `every`-th place."""
    flat = x.copy().reshape(-1)
    for i in range(0, flat.size, every):
        flat[i] = specials[(i // every) % len(specials)]
    return flat.reshape(x.shape)


# Shapes by dimensions for a channel extent and values per channel. A 4-D
# blob is written (d, c, h, w).
def shape_for(ndims, extent, per_channel):
    if ndims == 1:
        return (extent,)
    if ndims == 2:
        return (extent, per_channel)
    if ndims == 3:
        return (extent, 1, per_channel)
    return (per_channel, extent, 1, 1)


# --- BatchNorm -----------------------------------------------------------------
def fold(gamma, mean, variance, beta, epsilon):
    """BatchNorm's load-time folding in float32, in its order."""
    t = variance + f32(epsilon)
    s = np.sqrt(t)
    r = f32(1) / s
    addend = beta - (mean * gamma) * r
    multiplier = r * gamma
    return multiplier, addend


def batchnorm(x, count, epsilon_text, vectors=None, close_to_formula=False):
    if vectors is None:
        vectors = (uniform(-4, 4, count), uniform(-4, 4, count), uniform(0.5, 4, count), uniform(-4, 4, count))
    gamma, mean, variance, beta = vectors
    for v in vectors:
        net.weights += np.asarray(v, np.float32).tobytes()
    epsilon = f32(float(epsilon_text))
    m, a = fold(gamma, mean, variance, beta, epsilon)
    params = '0=%d 1=%s' % (count, epsilon_text)
    plain = affine(x, m, a)
    fused = affine(x, m, a, avx2_fused(x, (3, 4)))
    if not close_to_formula:
        return case('BatchNorm', 'bn', [x], params, plain, expected_avx2=fused), m, a
    # The same layer's output twice: bit for bit against the replay, and
    # within 3e-5 of the float64 formula, which shares nothing with it.
    name = net.unique_name('bnf')
    net.input(name + '_in', x)
    net.layer('BatchNorm', name, [name + '_in'], [name + '_bn'], params)
    net.layer('Split', name + '_split', [name + '_bn'], [name + '_exact', name + '_close'])
    net.output(name + '_exact', plain, expected_avx2=fused)
    rows = rows_of(x).astype(np.float64)
    g, mu, var, b = (np.asarray(v, np.float64)[:rows.shape[0], None] for v in vectors)
    formula = g * (rows - mu) / np.sqrt(var + np.float64(epsilon)) + b
    net.output(name + '_close', from_rows(formula.astype(np.float32), x), tolerance=3e-5)
    return name, m, a


for extent in (16, 12, 6, 13):
    for ndims in (1, 2, 3, 4):
        x = uniform(-4, 4, *shape_for(ndims, extent, 13))
        batchnorm(x, extent, '0.0009765625', close_to_formula=True)
# Longer channels (several groups of 8), weights longer than the blob needs.
for shape in ((13, 3, 10), (16, 2, 15), (4, 6, 5, 3), (3, 12, 2, 5)):
    extent = to_logical(np.zeros(shape)).shape[0]
    batchnorm(uniform(-4, 4, *shape), extent + 3, '0.25')

# The example: gamma 2, mean 1, variance 3, beta 0.5 and epsilon 1 fold into
# multiplier 1 and addend -0.5; the other two channels pass unchanged.
example = (np.array([2, 1, 1], np.float32), np.array([1, 0, 0], np.float32), np.array([3, 0, 0], np.float32),
           np.array([0.5, 0, 0], np.float32))
x = uniform(-4, 4, 3, 2, 13)
_, m, a = batchnorm(x, 3, '1.0', vectors=example)
assert m.tolist() == [1, 1, 1] and a.tolist() == [-0.5, 0, 0], (m, a)

# A zero variance with epsilon 0 follows IEEE rules: an infinite 1/sqrt, a
# NaN where gamma is 0.
zero_variance = (np.array([0, 1, 2, 1], np.float32), np.array([1, 0, 0, 2], np.float32),
                 np.zeros(4, np.float32), np.array([0.5, 0, 1, 1], np.float32))
batchnorm(uniform(-4, 4, 4, 1, 9), 4, '0.0', vectors=zero_variance)

# --- Bias ------------------------------------------------------------------------
for shape in ((13,), (2, 13), (5, 1, 13), (13, 3, 1, 1), (16, 1, 13), (12, 13, 1), (6, 2, 5, 3)):
    x = with_specials(uniform(-4, 4, *shape), [f32(0), f32(-0.0), QUIET_NAN, f32(np.inf)], 7)
    channels = to_logical(x).shape[0] if x.ndim >= 3 else 1
    count = channels + (2 if x.ndim == 3 else 0)
    bias = uniform(-4, 4, count)
    net.weights += bias.tobytes()
    rows = to_logical(x).reshape(channels, -1)
    case('Bias', 'bias', [x], '0=%d' % count, from_logical((rows + bias[:channels, None]).reshape(to_logical(x).shape)))


# --- Scale -------------------------------------------------------------------------
def scale(x, count, factors, bias=None):
    net.weights += np.asarray(factors, np.float32).tobytes()
    if bias is not None:
        net.weights += np.asarray(bias, np.float32).tobytes()
    params = '0=%d 1=%d' % (count, 0 if bias is None else 1)
    plain = affine(x, factors, bias)
    fused = affine(x, factors, bias, avx2_fused(x, (3,))) if bias is not None else plain
    case('Scale', 'sc', [x], params, plain, expected_avx2=fused)


for extent in (16, 12, 8, 6, 13):
    for ndims in (1, 2, 3):
        x = uniform(-4, 4, *shape_for(ndims, extent, 13))
        scale(x, extent, uniform(-2, 2, extent))
        scale(x, extent, uniform(-2, 2, extent), uniform(-4, 4, extent))
# 8 channels by 4 (on SSE2): group 1 uses factors 5 to 8; longer weights.
scale(uniform(-4, 4, 8, 2, 3), 8, np.arange(1, 9, dtype=np.float32))
scale(uniform(-4, 4, 8, 3, 7), 10, np.arange(1, 11, dtype=np.float32), uniform(-1, 1, 10))
scale(uniform(-4, 4, 16, 4, 6), 16, uniform(-2, 2, 16), uniform(-4, 4, 16))

# The two-input form: factors from a second input, read as a flat array.
for shape, factor_shape in (((16, 2, 13), (16,)), ((13, 1, 13), (13,)), ((12, 3), (12,)), ((8,), (8,)),
                            ((16, 1, 5), (2, 8)), ((6, 2, 2), (9,))):
    x = uniform(-4, 4, *shape)
    factors = uniform(-2, 2, *factor_shape)
    case('Scale', 'sc2', [x, factors], '0=-233', affine(x, factors.reshape(-1), None))


# --- PReLU -------------------------------------------------------------------------
def prelu_scalar(v, s):
    return np.where(v < 0, v * s, v)


def prelu_vector(v, s):
    zero = f32(0)
    return np.where(zero > v, zero, v) + s * np.where(zero < v, zero, v)


# The values of each row that take the vector rule at a level.
def prelu_vector_values(level, x):
    pack = pack_at(level, rows_of(x).shape[0])
    if pack != 1:
        return lambda n: n
    if x.ndim == 3 and level in ('avx', 'avx2'):
        return lambda n: n // 8 * 8
    return lambda n: 0


def prelu(x, slopes, count):
    net.weights += np.asarray(slopes, np.float32).tobytes()
    rows = rows_of(x)
    per_row = [slopes[0]] * rows.shape[0] if count < 2 else slopes[:rows.shape[0]]
    by_level = {}
    for level in LEVELS:
        vector_values = prelu_vector_values(level, x)
        out = np.empty_like(rows)
        for k in range(rows.shape[0]):
            v = vector_values(rows.shape[1])
            out[k, :v] = prelu_vector(rows[k, :v], per_row[k])
            out[k, v:] = prelu_scalar(rows[k, v:], per_row[k])
        by_level[level] = from_rows(out, x)
    base = by_level.pop('base')
    # Only the levels whose values differ from the generic form's.
    by_level = {k: v for k, v in by_level.items() if not np.array_equal(v.view(np.uint32), base.view(np.uint32))}
    case('PReLU', 'pr', [x], '0=%d' % count, base, per_level=by_level)


prelu_specials = [QUIET_NAN, f32(-0.0), f32(0.0), f32(-np.inf), f32(np.inf), f32(-2), bits(0xFFC00000), f32(3)]
for extent in (16, 12, 6, 13):
    for ndims in (1, 2, 3):
        x = with_specials(uniform(-4, 4, *shape_for(ndims, extent, 13)), prelu_specials, 3)
        slopes = uniform(-1, 1, extent + 1)
        slopes[::4] = -0.25
        slopes[1::5] = 0
        prelu(x, slopes, extent + 1)
        prelu(x, np.array([-0.25], np.float32), 1)
        prelu(x, np.array([0.5], np.float32), 1)
# Three-dimensional channels of 16 values: two whole groups on the AVX levels.
x = with_specials(uniform(-4, 4, 6, 4, 4), prelu_specials, 5)
prelu(x, np.array([-0.5, 0, 0.25, -1, 2, -0.125], np.float32), 6)


# --- Dropout -----------------------------------------------------------------------
def dropout(x, text, value):
    expected = x if value == 1.0 else x * f32(value)
    case('Dropout', 'drop', [x], '0=%s' % text, expected)


dropout_specials = [QUIET_NAN, f32(-0.0), f32(np.inf), f32(-np.inf), f32(0.0)]
for shape in ((16,), (12, 5), (16, 2, 3), (8, 1, 13), (13, 2, 2), (3, 8, 2, 3), (2, 12, 1, 5), (2, 5, 3, 1)):
    x = uniform(-4, 4, *shape)
    with_nan = with_specials(x, dropout_specials, 4)
    dropout(with_nan, '1.0', 1.0)
    dropout(with_nan, '0.5', 0.5)
    dropout(with_nan, '0.0', 0.0)
    # A NaN factor (its bits as an integer): every value becomes NaN. The
    # input holds no NaN, whose payload would compete with the factor's.
    dropout(with_specials(x, [f32(-0.0), f32(np.inf)], 5), '2143289344', float('nan'))

net.write()
