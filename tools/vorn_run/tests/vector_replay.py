# The NN library's numerics replayed in numpy, step by step, so that tests
# can expect its results bit for bit:
# - the vector approximations exp_simd, log_simd, packed_pow, sigmoid_simd,
#   tanh_simd and mish_simd (nn/layers/core/VectorMath.h), every step a float32 operation;
# - the C library's float functions through ctypes on libm.so.6 (expf, logf,
#   powf, tanhf, erfcf) and its double functions through `math`, the same
#   library the layers call;
# - fused multiply-adds, rounded once from the exact value (fractions).
# Shares no code with the library.
import ctypes
import math
from fractions import Fraction

import numpy as np

F32 = np.float32


def from_bits(pattern):
    """float32 value(s) of 32-bit pattern(s)."""
    return np.asarray(pattern, dtype=np.uint32).view(np.float32)


def to_bits(values):
    return np.asarray(values, dtype=np.float32).view(np.uint32)


def bits_f32(pattern):
    """One float32 of a 32-bit pattern, as a numpy scalar."""
    return from_bits(np.uint32(pattern))[()]


# --- the vector approximations ------------------------------------------------

EXP_UPPER = bits_f32(0x42B0C0A5)
EXP_LOWER = bits_f32(0xC2B0C0A5)
LOG2E = bits_f32(0x3FB8AA3B)
HALF = F32(0.5)
ONE = F32(1.0)
TWO = F32(2.0)
MISH_UPPER = F32(20.0)
LN2_HIGH = bits_f32(0x3F318000)
LN2_LOW = bits_f32(0xB95E8083)
EXP_POLY = [bits_f32(b) for b in (0x39506967, 0x3AB743CE, 0x3C088908, 0x3D2AA9C1, 0x3E2AAAAA, 0x3F000000)]
SMALLEST_NORMAL = bits_f32(0x00800000)
SQRT_HALF = bits_f32(0x3F3504F3)
LOG_POLY = [bits_f32(b) for b in (0x3D9021BB, 0xBDEBD1B8, 0x3DEF251A, 0xBDFE5D4F, 0x3E11E9BF, 0xBE2AAE50,
                                  0x3E4CCEAC, 0xBE7FFFFC, 0x3EAAAAAA)]


def lane_min(a, b):
    """The instruction's minimum: b when a lane is NaN or the two are equal."""
    return np.where(a < b, a, b).astype(np.float32)


def lane_max(a, b):
    return np.where(a > b, a, b).astype(np.float32)


def _lanes(v):
    return np.array(v, dtype=np.float32, copy=True, ndmin=1)


def exp_simd(v):
    v = _lanes(v)
    with np.errstate(all='ignore'):
        t = lane_max(lane_min(v, EXP_UPPER), EXP_LOWER)
        f = t * LOG2E
        f = f + HALF
        k = np.floor(f)
        r = t - k * LN2_HIGH
        r = r - k * LN2_LOW
        z = r * r
        p = EXP_POLY[0] * r + EXP_POLY[1]
        for c in EXP_POLY[2:]:
            p = p * r + c
        y = (p * z + r) + ONE
        scale = ((k.astype(np.int32) + 127) << 23).astype(np.uint32).view(np.float32)
        return y * scale


def log_simd(v):
    v = _lanes(v)
    with np.errstate(all='ignore'):
        bad = v <= 0
        u = lane_max(v, SMALLEST_NORMAL)
        ubits = u.view(np.uint32)
        e = ((ubits >> 23).astype(np.int32) - 127).astype(np.float32) + ONE
        m = ((ubits & np.uint32(0x807FFFFF)) | np.uint32(0x3F000000)).view(np.float32)
        small = m < SQRT_HALF
        a = np.where(small, m, F32(0)).astype(np.float32)
        m = m - ONE
        e = e - np.where(small, ONE, F32(0)).astype(np.float32)
        m = a + m
        z = m * m
        y = LOG_POLY[0] * m + LOG_POLY[1]
        for c in LOG_POLY[2:]:
            y = y * m + c
        y = y * m
        y = y * z
        y = y + e * LN2_LOW
        y = y - z * HALF
        r = y + m
        r = r + e * LN2_HIGH
        rbits = r.view(np.uint32) | np.where(bad, np.uint32(0xFFFFFFFF), np.uint32(0))
        return rbits.astype(np.uint32).view(np.float32)


def packed_pow(x, y):
    """exp_simd(log_simd(x) * y), lane by lane."""
    x, y = np.broadcast_arrays(_lanes(x), _lanes(y))
    with np.errstate(all='ignore'):
        return exp_simd(log_simd(x) * y.astype(np.float32))


def sigmoid_simd(x):
    x = _lanes(x)
    with np.errstate(all='ignore'):
        e = exp_simd(F32(0) - x)
        return ONE / (e + ONE)


def tanh_simd(x):
    """Also the fused 8-lane AVX2 form: 2*s is exact, so 2*s - 1 rounds once either way."""
    x = _lanes(x)
    with np.errstate(all='ignore'):
        s = sigmoid_simd(x + x)
        return (s + s) - ONE


def mish_simd(x):
    """x * n / (n + 2) with n = e (e + 2), e = exp_simd(min(x, 20))."""
    x = _lanes(x)
    with np.errstate(all='ignore'):
        e = exp_simd(lane_min(x, MISH_UPPER))
        n = e * (e + TWO)
        return x * (n / (n + TWO))


# --- the C library -------------------------------------------------------------

_libm = ctypes.CDLL('libm.so.6')
for _name in ('expf', 'logf', 'tanhf', 'erfcf'):
    getattr(_libm, _name).restype = ctypes.c_float
    getattr(_libm, _name).argtypes = [ctypes.c_float]
_libm.powf.restype = ctypes.c_float
_libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]


def expf(x):
    return F32(_libm.expf(float(x)))


def logf(x):
    return F32(_libm.logf(float(x)))


# The same calls on a Python float, for loops over many values: the result
# as a Python float (exactly the float32 value).
expf_value = _libm.expf
logf_value = _libm.logf


def powf(x, y):
    return F32(_libm.powf(float(x), float(y)))


def tanhf(x):
    return F32(_libm.tanhf(float(x)))


def erfcf(x):
    return F32(_libm.erfcf(float(x)))


# The double functions through `math`, which calls the same library; where
# it raises instead of returning the C result (overflow, a pole, outside the
# domain) the C function itself answers.
for _name in ('exp', 'log'):
    getattr(_libm, _name).restype = ctypes.c_double
    getattr(_libm, _name).argtypes = [ctypes.c_double]


def dexp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return _libm.exp(x)


def dlog(x):
    try:
        return math.log(x)
    except ValueError:
        return _libm.log(x)


def dtanh(x):
    return math.tanh(x)


def ddiv(a, b):
    """a / b in double as C divides: infinities and NaN instead of errors."""
    if b == 0:
        if a == 0 or a != a:
            return math.nan
        negative = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
        return -math.inf if negative else math.inf
    return a / b


# --- fused multiply-add ----------------------------------------------------------

def round_to_f32(q):
    """The float32 nearest to the exact rational q (ties to even); q != 0."""
    negative = q < 0
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if (Fraction(2) ** e) > q:
        e -= 1
    unit = max(e, -126) - 23
    scaled = q / (Fraction(2) ** unit)
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    if unit > 104 or (unit == 104 and n >= 1 << 24):
        value = math.inf
    else:
        value = math.ldexp(n, unit)
    return F32(-value if negative else value)


def fma32(a, b, c):
    """a*b + c rounded once to float32, for float32 scalars."""
    a, b, c = F32(a), F32(b), F32(c)
    if not (np.isfinite(a) and np.isfinite(b) and np.isfinite(c)):
        with np.errstate(all='ignore'):
            return F32(float(a) * float(b) + float(c))
    exact = Fraction(float(a)) * Fraction(float(b)) + Fraction(float(c))
    if exact == 0:
        product_negative = (math.copysign(1.0, float(a)) < 0) != (math.copysign(1.0, float(b)) < 0)
        both_negative_zeros = (float(a) == 0 or float(b) == 0) and product_negative and \
            float(c) == 0 and math.copysign(1.0, float(c)) < 0
        return F32(-0.0) if both_negative_zeros else F32(0.0)
    return round_to_f32(exact)


def fma32_lanes(a, b, c):
    """fma32 per lane; a, b, c broadcast like numpy operands."""
    a, b, c = np.broadcast_arrays(_lanes(a), _lanes(b), _lanes(c))
    out = np.empty(a.shape, np.float32)
    for i in np.ndindex(a.shape):
        out[i] = fma32(a[i], b[i], c[i])
    return out
