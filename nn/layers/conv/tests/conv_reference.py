# The numpy reference of the Convolution layer, written from the layer's
# rules alone: the border (explicit, same-size -233/-234, none), the output
# size, cross-correlation (no kernel flip) over a strided, dilated window in
# float64 (or int64 for integer data), the fused activations in float64, and
# bound B of a float32 path. No network framework is used.
#
# Bound B: for an output with S = |bias| + sum |w * x| over its window and
# n = input channels x taps + 1 rounded terms, any order of a float32 sum,
# fused or not, is within gamma(n) * S of the exact value, gamma(n) =
# n u / (1 - n u), u = 2^-24. After an activation with Lipschitz constant L:
# L * B + 2^-18 (|ref| + 1), the second term for the approximations of
# sigmoid and mish. Integer data (|w|, |x| <= 4, |bias| <= 8) gives exact
# sums on every float path.
import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

U = 2.0 ** -24


def half_from_float(values):
    """float32 -> float16 bit patterns by truncation: no rounding, no
    subnormals (a too small magnitude gives a signed zero)."""
    bits = np.asarray(values, np.float32).reshape(-1).view(np.uint32).astype(np.int64)
    sign = (bits >> 16) & 0x8000
    exponent = (bits >> 23) & 0xFF
    mantissa = bits & 0x7FFFFF
    t = exponent - 112
    out = np.where(t >= 31, sign | 0x7C00, np.where(t <= 0, sign, sign | (t << 10) | (mantissa >> 13)))
    out = np.where(exponent == 0, sign, out)
    out = np.where(exponent == 255, np.where(mantissa != 0, sign | 0x7E00, sign | 0x7C00), out)
    return out.astype(np.uint16)


def float_from_half(halves):
    return np.asarray(halves, np.uint16).view(np.float16).astype(np.float32)


def border(w, h, extent_x, extent_y, stride_x, stride_y, pads):
    """(top, bottom, left, right) the layer adds; pads = (left, right, top, bottom)."""
    left, right, top, bottom = pads
    if max(pads) > 0:
        return top, bottom, left, right
    same = [v for v in (-233, -234) if pads == (v, v, v, v)]
    if not same:
        return 0, 0, 0, 0
    wpad = extent_x - 1 - (w - 1) % stride_x
    hpad = extent_y - 1 - (h - 1) % stride_y
    if wpad <= 0 and hpad <= 0:
        return 0, 0, 0, 0
    wpad, hpad = max(wpad, 0), max(hpad, 0)
    if same[0] == -233:
        return hpad // 2, hpad - hpad // 2, wpad // 2, wpad - wpad // 2
    return hpad - hpad // 2, hpad // 2, wpad - wpad // 2, wpad // 2


def activate(x, kind, a0, a1):
    """The fused activation in float64 (kind 0, 7 and others: none)."""
    x = np.asarray(x, np.float64)
    with np.errstate(over='ignore'):
        if kind == 1:
            return np.maximum(x, 0.0)
        if kind == 2:
            return np.where(x > 0, x, x * a0)
        if kind == 3:
            return np.minimum(np.maximum(x, a0), a1)
        if kind == 4:
            return 1.0 / (1.0 + np.exp(-x))
        if kind == 5:
            return x * np.tanh(np.logaddexp(0.0, x))
        if kind == 6:
            lower = -a1 / a0
            upper = 1.0 / a0 + lower
            return np.where(x < lower, 0.0, np.where(x > upper, x, x * (x * a0 + a1)))
    return x


def lipschitz(kind, a0, a1):
    if kind in (1, 3):
        return 1.0
    if kind == 2:
        return max(1.0, abs(a0))
    if kind == 4:
        return 0.25
    if kind == 5:
        return 1.1
    if kind == 6:
        return max(1.0, abs(a1), abs(2.0 - a1))
    return 1.0


def gamma(n):
    return n * U / (1.0 - n * U)


def convolve(x, w, bias, stride, dilation, pads, fill, integer=False):
    """Cross-correlation of x (C, H, W) with w (O, C, KH, KW); stride and
    dilation as (y, x). Returns (sums, S, n): sums float64 (int64 when
    `integer`), S = |bias| + sum |w x| in float64, n the rounded terms."""
    c, h, width = x.shape
    o, _, kh, kw = w.shape
    extent_y = dilation[0] * (kh - 1) + 1
    extent_x = dilation[1] * (kw - 1) + 1
    top, bottom, left, right = border(width, h, extent_x, extent_y, stride[1], stride[0], pads)
    # int64 for integer data; a border of halves (pad_fill 0.5) keeps every
    # term a multiple of 1/4, which float64 holds exactly as well.
    dtype = np.int64 if integer and float(fill).is_integer() else np.float64
    xp = np.pad(x.astype(dtype), ((0, 0), (top, bottom), (left, right)), constant_values=fill)
    if xp.shape[1] < extent_y or xp.shape[2] < extent_x:
        raise ValueError('kernel extent exceeds the padded input')
    windows = sliding_window_view(xp, (extent_y, extent_x), axis=(1, 2))
    windows = windows[:, ::stride[0], ::stride[1], ::dilation[0], ::dilation[1]]  # C, OH, OW, KH, KW
    wd = w.astype(dtype)
    sums = np.einsum('cyxij,ocij->oyx', windows, wd)
    magnitude = np.einsum('cyxij,ocij->oyx', np.abs(windows).astype(np.float64), np.abs(wd).astype(np.float64))
    if bias is not None:
        sums = sums + bias.astype(dtype)[:, None, None]
        magnitude = magnitude + np.abs(bias.astype(np.float64))[:, None, None]
    return sums, magnitude, c * kh * kw + 1


def reference(x, w, bias, stride, dilation, pads, fill, kind, a0, a1, integer=False):
    """(expected float64, per-element bound): bound 0 for integer data."""
    sums, magnitude, n = convolve(x, w, bias, stride, dilation, pads, fill, integer)
    expected = activate(sums.astype(np.float64), kind, a0, a1)
    if integer:
        return expected, np.zeros_like(expected)
    b = gamma(n) * magnitude
    if kind in (1, 2, 3, 4, 5, 6):
        b = lipschitz(kind, a0, a1) * b + 2.0 ** -18 * (np.abs(expected) + 1.0)
    return expected, b
