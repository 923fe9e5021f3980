# The numpy references of the one-dimensional, volumetric and transposed
# convolution layers, written from the layers' rules alone: their borders
# (explicit, same-size -233/-234, none) and cuts, cross-correlation (no
# kernel flip) with explicit tap loops over strided numpy views in float64
# (int64 for integer data), the transposed convolution as a scatter of
# every input cell's products into its output window, and bound B of a
# float32 path with n = input channels x taps + 1 (conv_reference.py).
import numpy as np

import conv_reference as ref


def _dtype(integer, fill):
    # A border of halves keeps every term a multiple of 1/4: float64 is exact.
    return np.int64 if integer and float(fill).is_integer() else np.float64


def _finish(sums, magnitude, n, kind, a0, a1, integer, applied_kinds=(1, 2, 3, 4, 5, 6)):
    if kind not in applied_kinds:
        kind = 0
    expected = ref.activate(sums.astype(np.float64), kind, a0, a1)
    if integer:
        return expected, np.zeros_like(expected)
    b = ref.gamma(n) * magnitude
    if kind in (1, 2, 3, 4, 5, 6):
        b = ref.lipschitz(kind, a0, a1) * b + 2.0 ** -18 * (np.abs(expected) + 1.0)
    return expected, b


def border1d(w, extent, stride, pad_left, pad_right):
    """(left, right) a one-dimensional convolution adds."""
    if pad_left > 0 or pad_right > 0:
        return pad_left, pad_right
    if pad_left == pad_right and pad_left in (-233, -234):
        wpad = extent - 1 - (w - 1) % stride
        if wpad <= 0:
            return 0, 0
        if pad_left == -233:
            return wpad // 2, wpad - wpad // 2
        return wpad - wpad // 2, wpad // 2
    return 0, 0


def conv1d(x, w, bias, stride, dilation, pads, fill, kind, a0, a1, integer=False):
    """x (C, W), w (O, C, K) -> (expected (O, OW), bound)."""
    c, width = x.shape
    o, _, k = w.shape
    extent = dilation * (k - 1) + 1
    left, right = border1d(width, extent, stride, *pads)
    dt = _dtype(integer, fill)
    xp = np.pad(x.astype(dt), ((0, 0), (left, right)), constant_values=fill)
    if xp.shape[1] < extent:
        raise ValueError('kernel extent exceeds the padded signal')
    ow = (xp.shape[1] - extent) // stride + 1
    wd = w.astype(dt)
    sums = np.zeros((o, ow), dt)
    magnitude = np.zeros((o, ow))
    for t in range(k):
        window = xp[:, t * dilation: t * dilation + (ow - 1) * stride + 1: stride]  # C, OW
        sums += np.einsum('cj,oc->oj', window, wd[:, :, t])
        magnitude += np.einsum('cj,oc->oj', np.abs(window).astype(np.float64), np.abs(wd[:, :, t]).astype(np.float64))
    if bias is not None:
        sums += bias.astype(dt)[:, None]
        magnitude += np.abs(bias.astype(np.float64))[:, None]
    return _finish(sums, magnitude, c * k + 1, kind, a0, a1, integer)


def border3d(shape, extents, strides, pads):
    """((front, behind), (top, bottom), (left, right)) for an input of
    shape (D, H, W); pads (left, right, top, bottom, front, behind)."""
    left, right, top, bottom, front, behind = pads
    if max(pads) > 0:
        return (front, behind), (top, bottom), (left, right)
    same = [v for v in (-233, -234) if all(p == v for p in pads)]
    if not same:
        return (0, 0), (0, 0), (0, 0)
    amounts = [e - 1 - (s - 1) % st for s, e, st in zip(shape, extents, strides)]
    if all(a <= 0 for a in amounts):
        return (0, 0), (0, 0), (0, 0)
    amounts = [max(a, 0) for a in amounts]
    if same[0] == -233:
        return tuple((a // 2, a - a // 2) for a in amounts)
    return tuple((a - a // 2, a // 2) for a in amounts)


def conv3d(x, w, bias, strides, dilations, pads, fill, kind, a0, a1, integer=False):
    """x (C, D, H, W), w (O, C, KD, KH, KW); strides and dilations (z, y,
    x) -> (expected (O, OD, OH, OW), bound)."""
    c = x.shape[0]
    o, _, kd, kh, kw = w.shape
    extents = [dl * (kk - 1) + 1 for dl, kk in zip(dilations, (kd, kh, kw))]
    borders = border3d(x.shape[1:], extents, strides, pads)
    dt = _dtype(integer, fill)
    xp = np.pad(x.astype(dt), ((0, 0),) + borders, constant_values=fill)
    if any(s < e for s, e in zip(xp.shape[1:], extents)):
        raise ValueError('kernel extent exceeds the padded input')
    out = [(s - e) // st + 1 for s, e, st in zip(xp.shape[1:], extents, strides)]
    wd = w.astype(dt)
    sums = np.zeros([o] + out, dt)
    magnitude = np.zeros([o] + out)
    for z in range(kd):
        for y in range(kh):
            for t in range(kw):
                origin = (z * dilations[0], y * dilations[1], t * dilations[2])
                window = xp[:, origin[0]: origin[0] + (out[0] - 1) * strides[0] + 1: strides[0],
                            origin[1]: origin[1] + (out[1] - 1) * strides[1] + 1: strides[1],
                            origin[2]: origin[2] + (out[2] - 1) * strides[2] + 1: strides[2]]
                sums += np.einsum('czyx,oc->ozyx', window, wd[:, :, z, y, t])
                magnitude += np.einsum('czyx,oc->ozyx', np.abs(window).astype(np.float64),
                                       np.abs(wd[:, :, z, y, t]).astype(np.float64))
    if bias is not None:
        sums += bias.astype(dt)[:, None, None, None]
        magnitude += np.abs(bias.astype(np.float64))[:, None, None, None]
    return _finish(sums, magnitude, c * kd * kh * kw + 1, kind, a0, a1, integer)


def deconv_cut(full_w, full_h, pads, output_size):
    """(top, bottom, left, right) cut from the full output; pads (left,
    right, top, bottom); output_size (w, h) or None. Raises ValueError for
    a requested size beyond the full output."""
    left, right, top, bottom = pads
    if max(pads) > 0:
        return top, bottom, left, right
    if output_size is None:
        return 0, 0, 0, 0
    wcut, hcut = full_w - output_size[0], full_h - output_size[1]
    if wcut < 0 or hcut < 0:
        raise ValueError('requested output larger than the full output')
    if -234 in pads and -233 not in pads:
        return hcut - hcut // 2, hcut // 2, wcut - wcut // 2, wcut // 2
    # -233, and also no sentinel at all: the odd row and column at the end.
    return hcut // 2, hcut - hcut // 2, wcut // 2, wcut - wcut // 2


def deconv(x, w, bias, stride, dilation, pads, output_pad, output_size, kind, a0, a1, integer=False):
    """Transposed convolution by scatter: x (C, H, W), w (O, C, KH, KW)
    (not flipped); stride, dilation, output_pad (y, x); pads (left, right,
    top, bottom) -> (expected (O, OH, OW), bound)."""
    c, h, width = x.shape
    o, _, kh, kw = w.shape
    full_h = (h - 1) * stride[0] + dilation[0] * (kh - 1) + 1 + output_pad[0]
    full_w = (width - 1) * stride[1] + dilation[1] * (kw - 1) + 1 + output_pad[1]
    dt = _dtype(integer, 0.0)
    xd, wd = x.astype(dt), w.astype(dt)
    sums = np.zeros((o, full_h, full_w), dt)
    magnitude = np.zeros((o, full_h, full_w))
    for y in range(kh):
        for t in range(kw):
            rows = slice(y * dilation[0], y * dilation[0] + (h - 1) * stride[0] + 1, stride[0])
            cols = slice(t * dilation[1], t * dilation[1] + (width - 1) * stride[1] + 1, stride[1])
            sums[:, rows, cols] += np.einsum('chw,oc->ohw', xd, wd[:, :, y, t])
            magnitude[:, rows, cols] += np.einsum('chw,oc->ohw', np.abs(xd).astype(np.float64),
                                                  np.abs(wd[:, :, y, t]).astype(np.float64))
    if bias is not None:
        sums += bias.astype(dt)[:, None, None]
        magnitude += np.abs(bias.astype(np.float64))[:, None, None]
    top, bottom, left, right = deconv_cut(full_w, full_h, pads, output_size)
    sums = sums[:, top: full_h - bottom, left: full_w - right]
    magnitude = magnitude[:, top: full_h - bottom, left: full_w - right]
    return _finish(sums, magnitude, c * kh * kw + 1, kind, a0, a1, integer, applied_kinds=(1, 2, 3, 4))
