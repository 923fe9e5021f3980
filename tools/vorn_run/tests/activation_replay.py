# The activation layers replayed in numpy: each layer's formulas, and which
# path every value takes in each form (the generic class at level `base`, the
# SSE2, AVX and AVX2 forms), so that a test expects the library's bits.
#
#   Layer(kind, {id: text, ...}).replay(logical, level[, pack])
#
# `logical` is the blob as numpy sees it ((c, d, h, w) for four dimensions);
# `pack` defaults to the pack the network gives a layer with CPU forms at that
# level. Formulas are those of vector_replay (the vector lanes, the C library).
import math

import numpy as np

import vector_replay as vr

F32 = np.float32
LEVELS = ('base', 'sse2', 'avx', 'avx2')


def net_pack(level, outer):
    """The pack the network hands a layer that takes packed float32 blobs."""
    if level == 'base':
        return 1
    if level in ('avx', 'avx2') and outer % 8 == 0:
        return 8
    return 4 if outer % 4 == 0 else 1


# Float parameters as the parameter file's reader makes them from their text:
# integer digits, plus the fraction's digits divided by their power of ten,
# then times the power of the exponent, in double; rounded to float32.
def param_float(text):
    p = 0
    negative = text[0] == '-'
    if text[0] in '+-':
        p = 1
    integer = 0
    while p < len(text) and text[p].isdigit():
        integer = integer * 10 + int(text[p])
        p += 1
    r = float(integer)
    if p < len(text) and text[p] == '.':
        p += 1
        fraction, divisor = 0, 1
        while p < len(text) and text[p].isdigit():
            fraction = fraction * 10 + int(text[p])
            divisor *= 10
            p += 1
        r += float(fraction) / float(divisor)
    if p < len(text) and text[p] in 'eE':
        p += 1
        sign = text[p] if p < len(text) else ''
        if sign in ('+', '-'):
            p += 1
        exponent = int(text[p:] or '0')
        power = 1.0
        while exponent >= 8 and not math.isinf(power):
            power *= 1e8
            exponent -= 8
        while exponent > 0 and not math.isinf(power):
            power *= 10.0
            exponent -= 1
        if r != 0.0:
            r = r / power if sign == '-' else r * power
    return F32(-r if negative else r)


class Layer:
    """One activation layer: its type name, parameter text and formulas."""

    # Types with SSE2, AVX and AVX2 forms; the others have one class.
    WITH_FORMS = ('ReLU', 'Clip', 'Sigmoid', 'TanH', 'HardSigmoid', 'HardSwish', 'Mish', 'Swish')

    def __init__(self, kind, params=None):
        """params: parameter id -> float text (or int for GELU's 0)."""
        self.kind = kind
        self.params = dict(params or {})
        self.forms = kind in self.WITH_FORMS
        self.values = {pid: (param_float(text) if isinstance(text, str) else text) for pid, text in self.params.items()}

    def param_text(self):
        return ' '.join('%d=%s' % (pid, text) for pid, text in sorted(self.params.items()))

    def p(self, pid, default):
        return F32(self.values.get(pid, default))

    # --- paths -----------------------------------------------------------------

    def unpacked_groups(self, level):
        """How an unpacked run is split: none, eights or eights_then_fours."""
        if self.kind in ('Sigmoid', 'TanH', 'Mish', 'Swish'):
            return 'eights_then_fours'
        if self.kind in ('HardSigmoid', 'HardSwish'):
            return 'eights'
        if self.kind == 'ReLU' and level == 'sse2' and self.p(0, 0.0) == 0:
            return 'eights_then_fours'
        return 'none'

    def replay(self, logical, level, pack=None):
        x = np.ascontiguousarray(logical, dtype=np.float32)
        flat = x.ravel().copy()
        if not self.forms or level == 'base':
            return self.elements(flat).reshape(x.shape)
        if pack is None:
            pack = net_pack(level, x.shape[0])
        eight = level in ('avx', 'avx2')
        if pack == 4 or (pack == 8 and eight):
            return self.lanes(flat, pack, level).reshape(x.shape)
        assert pack == 1
        groups = self.unpacked_groups(level)
        per = flat.size if x.ndim <= 2 else flat.size // x.shape[0]
        for start in range(0, flat.size, max(per, 1)):
            run = flat[start:start + per]
            n = run.size
            g8 = n // 8 if eight and groups != 'none' else 0
            g4 = 0
            if groups == 'eights_then_fours':
                g4 = (n - g8 * 8) // 4 if eight else n // 4
                if eight:
                    g4 = min(g4, 1)
            if g8:
                run[:g8 * 8] = self.lanes(run[:g8 * 8], 8, level)
            if g4:
                run[g8 * 8:g8 * 8 + g4 * 4] = self.lanes(run[g8 * 8:g8 * 8 + g4 * 4], 4, level)
            done = g8 * 8 + g4 * 4
            run[done:] = self._each(self.leftover, run[done:])
            flat[start:start + per] = run
        return flat.reshape(x.shape)

    def elements(self, values):
        """element() over a flat array: its array form where the type has one."""
        fast = self.element_array(values)
        return self._each(self.element, values) if fast is None else fast

    @staticmethod
    def _each(fn, values):
        with np.errstate(all='ignore'):
            return np.array([fn(F32(v)) for v in values], dtype=np.float32).reshape(values.shape)

    # --- vector lanes ------------------------------------------------------------

    def lanes(self, v, width, level):
        v = np.asarray(v, dtype=np.float32)
        zero = F32(0)
        with np.errstate(all='ignore'):
            if self.kind == 'ReLU':
                slope = self.p(0, 0.0)
                if slope == 0:
                    return vr.lane_max(zero, v)
                return slope * vr.lane_min(zero, v) + vr.lane_max(zero, v)
            if self.kind == 'Clip':
                lower, upper = self.clip_bounds()
                return vr.lane_min(vr.lane_max(v, lower), upper)
            if self.kind == 'Sigmoid':
                return vr.sigmoid_simd(v)
            if self.kind == 'TanH':
                return vr.tanh_simd(v)
            if self.kind == 'Mish':
                return vr.mish_simd(v)
            if self.kind == 'Swish':
                return vr.sigmoid_simd(v) * v
            if self.kind in ('HardSigmoid', 'HardSwish'):
                alpha, beta = self.p(0, 0.2), self.p(1, 0.5)
                if width == 8 and level == 'avx2':
                    r = vr.fma32_lanes(alpha, v, beta)
                else:
                    r = alpha * v + beta
                r = vr.lane_min(vr.lane_max(r, zero), F32(1))
                return r if self.kind == 'HardSigmoid' else r * v
        raise ValueError(self.kind + ' has no vector lanes')

    def clip_bounds(self):
        return self.p(0, vr.bits_f32(0xFF7FFFFF)), self.p(1, vr.bits_f32(0x7F7FFFFF))

    def hard_limits(self):
        alpha, beta = self.p(0, 0.2), self.p(1, 0.5)
        inv = F32(1) / alpha
        lower = -(inv * beta)
        return alpha, beta, lower, lower + inv

    # --- the generic class over an array ------------------------------------------------

    def element_array(self, values):
        """element() over a flat float32 array for the types with long
        channels in the tables (Sigmoid, Mish); None for the others. The same
        steps and roundings as element(): the double operations in numpy's
        float64, the C library's functions called value by value (numpy's
        own exp, log and tanh may round otherwise)."""
        x = np.asarray(values, dtype=np.float32)
        with np.errstate(all='ignore'):
            if self.kind == 'Sigmoid':
                e = np.array([vr.dexp(-v) for v in x.astype(np.float64).tolist()], np.float64)
                return (1.0 / (1.0 + e)).astype(np.float32)
            if self.kind == 'Mish':
                softplus = x.copy()
                small = ~(x > F32(20))
                e = np.array([vr.expf_value(v) for v in x[small].tolist()], np.float32)
                log1 = np.array([vr.logf_value(v) for v in (e + F32(1)).tolist()], np.float32)
                softplus[small] = np.where(x[small] < F32(-20), e, log1)
                t = np.array([vr.dtanh(v) for v in softplus.astype(np.float64).tolist()], np.float64)
                return (t * x.astype(np.float64)).astype(np.float32)
        return None

    # --- one value at a time ---------------------------------------------------------

    def leftover(self, x):
        """The processor forms' formula for values outside vector groups."""
        v = float(x)
        if self.kind == 'Mish':
            return F32(vr.dtanh(vr.dlog(vr.dexp(v) + 1.0)) * v)
        if self.kind == 'Swish':
            return F32(vr.ddiv(v, 1.0 + vr.dexp(-v)))
        return self.element(x)

    def element(self, x):
        """The generic class's formula."""
        kind = self.kind
        v = float(x)
        if kind == 'AbsVal':
            return -x if x < 0 else x
        if kind == 'BNLL':
            if x > 0:
                return F32(v + vr.dlog(1.0 + vr.dexp(-v)))
            return F32(vr.dlog(1.0 + vr.dexp(v)))
        if kind == 'ELU':
            return F32((vr.dexp(v) - 1.0) * float(self.p(0, vr.bits_f32(0x3DCCCCCD)))) if x < 0 else x
        if kind in ('Exp', 'Log'):
            base, t = self.p(0, -1.0), x * self.p(1, 1.0) + self.p(2, 0.0)
            if kind == 'Exp':
                return vr.expf(t) if base == F32(-1) else vr.powf(base, t)
            if base == F32(-1):
                return vr.logf(t)
            k = F32(vr.ddiv(1.0, vr.dlog(float(base))))
            return F32(vr.dlog(float(t)) * float(k))
        if kind == 'Power':
            return vr.powf(x * self.p(1, 1.0) + self.p(2, 0.0), self.p(0, 1.0))
        if kind == 'Threshold':
            return F32(1) if x > self.p(0, 0.0) else F32(0)
        if kind == 'SELU':
            gain = self.p(1, vr.bits_f32(0x3F867D5F))
            if x < 0:
                g = gain * self.p(0, vr.bits_f32(0x3FD62D7D))
                return F32((vr.dexp(v) - 1.0) * float(g))
            return x * gain
        if kind == 'Softplus':
            return F32(vr.dlog(vr.dexp(v) + 1.0))
        if kind == 'GELU':
            if self.values.get(0, 0):
                cube = x * x * x
                t = vr.bits_f32(0x3F4C4229) * x + vr.bits_f32(0x3D122279) * cube
                return F32(0.5) * x * (F32(1) + vr.tanhf(t))
            return F32(0.5) * x * vr.erfcf(vr.bits_f32(0xBF3504F3) * x)
        if kind == 'ReLU':
            if x < 0:
                slope = self.p(0, 0.0)
                return F32(0) if slope == 0 else x * slope
            return x
        if kind == 'Clip':
            lower, upper = self.clip_bounds()
            if x < lower:
                x = lower
            return upper if x > upper else x
        if kind == 'Sigmoid':
            return F32(vr.ddiv(1.0, 1.0 + vr.dexp(-v)))
        if kind == 'TanH':
            return F32(vr.dtanh(v))
        if kind == 'HardSigmoid':
            alpha, beta, lower, upper = self.hard_limits()
            return F32(0) if x < lower else F32(1) if x > upper else x * alpha + beta
        if kind == 'HardSwish':
            alpha, beta, lower, upper = self.hard_limits()
            return F32(0) if x < lower else x if x > upper else (x * alpha + beta) * x
        if kind == 'Mish':
            softplus = x
            if not x > F32(20):
                e = vr.expf(x)
                softplus = e if x < F32(-20) else vr.logf(e + F32(1))
            return F32(vr.dtanh(float(softplus)) * v)
        if kind == 'Swish':
            return x / (vr.expf(-x) + F32(1))
        raise ValueError('unknown layer ' + kind)
