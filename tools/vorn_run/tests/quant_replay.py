# The quantization layers (Quantize, Dequantize, Requantize) replayed in
# numpy, value by value, with the path each value takes in each form, so
# that tests expect the library's bits:
# - float32 steps, each rounded on its own;
# - the scalar int8 conversion as round half away from zero,
#   sign(v) * floor(abs(v) + 0.5) (never np.round, which rounds half to even),
#   then -127..127, NaN -127;
# - the vector conversion as a float32 add of 0.5 with v's sign, then
#   truncation, then -127..127 (NaN -127);
# - the AVX2 forms' fused steps (the bias step and the hard-swish ramp of
#   Requantize's 8-lane loops, Dequantize's 8-lane loops with a bias) rounded
#   once from the exact value (fractions);
# - sigmoid and mish by the vector-math replay (vector_replay) in vector
#   loops, by `math` in double in scalar ones.
#
# A path is named by the level ('base', 'sse2', 'avx', 'avx2') and the pack
# of the blob the layer gets (1, 4 or 8); ndims and the output pack matter
# only for Quantize's choice of conversion.
import math

import numpy as np

import vector_replay as vr

F32 = np.float32
LEVELS = ('base', 'sse2', 'avx', 'avx2')


def net_pack(level, outer):
    """The pack the network hands a layer that takes packed 4-byte scalars."""
    if level == 'base':
        return 1
    if level in ('avx', 'avx2') and outer % 8 == 0:
        return 8
    return 4 if outer % 4 == 0 else 1


def int8_scalar(v):
    v = float(v)
    if v != v:
        return -127
    r = math.copysign(math.floor(abs(v) + 0.5), v) if not math.isinf(v) else v
    return int(max(-127, min(127, r)))


def int8_vector(v):
    v = F32(v)
    if v != v:
        return -127
    with np.errstate(all='ignore'):
        t = v + (F32(-0.5) if np.signbit(v) else F32(0.5))
    t = float(t)
    if math.isinf(t):
        return 127 if t > 0 else -127
    return int(max(-127, min(127, math.trunc(t))))


def _each(fn, values):
    flat = np.asarray(values).ravel()
    return np.array([fn(v) for v in flat], dtype=np.float32).reshape(np.shape(values))


# Weight per unpacked outer index: one value, or one per index.
def per_index(values, count, outer):
    values = np.asarray(values, np.float32)
    if count == 1:
        return np.full(outer, values[0], np.float32)
    return values[:outer]


def _rows(logical):
    return logical.reshape(logical.shape[0], -1)


# --- Requantize -------------------------------------------------------------------

def _vmax(v, bound):
    """max with the bound second: the bound where v is NaN or the two are equal."""
    return np.where(v > bound, v, bound).astype(np.float32)


def _vmin(v, bound):
    return np.where(v < bound, v, bound).astype(np.float32)


def vector_activation(v, code, args, fused):
    zero = F32(0)
    with np.errstate(all='ignore'):
        if code == 1:
            return _vmax(v, zero)
        if code == 2:
            return _vmin(v, zero) * args[0] + _vmax(v, zero)
        if code == 3:
            return _vmin(_vmax(v, args[0]), args[1])
        if code == 4:
            return vr.sigmoid_simd(v)
        if code == 5:
            return vr.mish_simd(v)
        if code == 6:
            ramp = vr.fma32_lanes(args[0], v, args[1]) if fused else args[0] * v + args[1]
            return v * _vmin(_vmax(ramp, zero), F32(1))
    return v


def scalar_activation(v, code, args, swish_rule):
    """One float32 value; swish_rule 'sse2' (also the generic form's) or 'avx'."""
    v = F32(v)
    with np.errstate(all='ignore'):
        if code == 1:
            d = float(v)
            return F32(0.0 if d != d else max(d, 0.0))
        if code == 2:
            return v if v > 0 else v * args[0]
        if code == 3:
            raised = v if args[0] < v else args[0]
            return raised if raised < args[1] else args[1]
        if code == 4:
            return F32(vr.ddiv(1.0, 1.0 + vr.dexp(-float(v))))
        if code == 5:
            d = float(v)
            return F32(d * vr.dtanh(vr.dlog(vr.dexp(d) + 1.0)))
        if code == 6:
            alpha, beta = args[0], args[1]
            inverse = F32(1) / alpha
            lower = (-beta) / alpha if swish_rule == 'avx' else -(inverse * beta)
            upper = inverse + lower
            if v < lower:
                return F32(0)
            if v > upper:
                return v
            return v * (alpha * v + beta)
    return v


class Requantize:
    def __init__(self, scale_in, scale_out, bias=None, code=0, args=()):
        self.scale_in = np.asarray(scale_in, np.float32)
        self.scale_out = np.asarray(scale_out, np.float32)
        self.bias = None if bias is None or len(bias) == 0 else np.asarray(bias, np.float32)
        self.code = code
        self.args = [F32(a) for a in args]

    def replay(self, logical_int32, level, pack):
        """Logical int32 array in, logical int8 values (as float32) out."""
        x = np.asarray(logical_int32, np.int32)
        rows = _rows(x)
        outer = rows.shape[0]
        si = per_index(self.scale_in, self.scale_in.size, outer)[:, None]
        so = per_index(self.scale_out, self.scale_out.size, outer)[:, None]
        b = None if self.bias is None else per_index(self.bias, self.bias.size, outer)[:, None]
        xf = rows.astype(np.float32)
        vector = pack in (4, 8) and level != 'base'
        fused = vector and pack == 8 and level == 'avx2'
        with np.errstate(all='ignore'):
            if b is None:
                v = xf * si
            elif fused:
                v = vr.fma32_lanes(xf, si, b)
            else:
                v = xf * si + b
            if vector:
                v = vector_activation(v, self.code, self.args, fused) * so
                out = _each(int8_vector, v)
            else:
                rule = 'avx' if level in ('avx', 'avx2') else 'sse2'
                a = np.array([[scalar_activation(e, self.code, self.args, rule) for e in row] for row in v],
                             np.float32).reshape(v.shape)
                out = _each(int8_scalar, a * so)
        return out.reshape(x.shape)


# --- Quantize ---------------------------------------------------------------------

class Quantize:
    def __init__(self, scales):
        self.scales = np.asarray(scales, np.float32)

    @staticmethod
    def vector_path(level, pack, ndims, out_pack):
        if level == 'base':
            return False
        if pack == 8:
            return True
        return pack == 4 and ndims >= 2 and out_pack == 8

    def replay(self, logical, level, pack, out_pack=None):
        x = np.asarray(logical, np.float32)
        rows = _rows(x)
        outer = rows.shape[0]
        if out_pack is None:
            out_pack = 8 if pack == 8 or (pack == 4 and (outer // 4) % 2 == 0) else 1
        s = per_index(self.scales, self.scales.size, outer)[:, None]
        with np.errstate(all='ignore'):
            v = rows * s
        convert = int8_vector if self.vector_path(level, pack, x.ndim, out_pack) else int8_scalar
        return _each(convert, v).reshape(x.shape)


# --- Dequantize -------------------------------------------------------------------

class Dequantize:
    def __init__(self, scales, bias=None):
        self.scales = np.asarray(scales, np.float32)
        self.bias = None if bias is None or len(bias) == 0 else np.asarray(bias, np.float32)

    def replay(self, logical_int32, level, pack):
        x = np.asarray(logical_int32, np.int32)
        rows = _rows(x)
        outer = rows.shape[0]
        s = per_index(self.scales, self.scales.size, outer)[:, None]
        xf = rows.astype(np.float32)
        with np.errstate(all='ignore'):
            if self.bias is None:
                v = xf * s
            else:
                b = per_index(self.bias, self.bias.size, outer)[:, None]
                if level == 'avx2' and pack == 8:
                    v = vr.fma32_lanes(xf, s, b)
                else:
                    v = xf * s + b
        return v.astype(np.float32).reshape(x.shape)
