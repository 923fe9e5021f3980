# numpy's reference of DeconvolutionDepthWise, written from the layer's
# rules alone: input and output channels split into equal groups; every
# input value of a group adds value x weight over the kernel's taps into the
# full result (float64, int64 on integer data), the window of input (i, j)
# starting at row i x stride_y and column j x stride_x; the bias first, the
# activation (the convolution harness's float64 forms) on the finished
# result; extras on the right and bottom, then the cut by the pads or to the
# target size. Bound of the same form as B: gamma(n) x the sum of |terms|
# with n = inputs per group x taps + 1.
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'conv', 'tests'))
import conv_reference as ref  # noqa: E402


def deconv_grouped(x, w, bias, groups, stride, dilation, extra, pads, target, kind, a0, a1, integer=False):
    """x (C, H, W), w (O, C / groups, KH, KW); stride and dilation (y, x);
    extra (right, bottom); pads (left, right, top, bottom); target (w, h)
    -> (expected float64 (O, OH, OW), per-element bound)."""
    c, h, width = x.shape
    o, gi, kh, kw = w.shape
    go = o // groups
    assert gi * groups == c and go * groups == o
    sy, sx = stride
    dy, dx = dilation
    full_h = (h - 1) * sy + dy * (kh - 1) + 1 + extra[1]
    full_w = (width - 1) * sx + dx * (kw - 1) + 1 + extra[0]
    dtype = np.int64 if integer else np.float64
    out = np.zeros((o, full_h, full_w), dtype)
    magnitude = np.zeros((o, full_h, full_w))
    for oc in range(o):
        g = oc // go
        if bias is not None:
            out[oc] += bias[oc].astype(dtype)
            magnitude[oc] += abs(float(bias[oc]))
        for q in range(gi):
            xin = x[g * gi + q].astype(dtype)
            for ky in range(kh):
                for kx in range(kw):
                    rows = slice(ky * dy, ky * dy + (h - 1) * sy + 1, sy)
                    cols = slice(kx * dx, kx * dx + (width - 1) * sx + 1, sx)
                    out[oc, rows, cols] += xin * w[oc, q, ky, kx].astype(dtype)
                    magnitude[oc, rows, cols] += np.abs(xin.astype(np.float64)) * abs(float(w[oc, q, ky, kx]))
    expected = ref.activate(out.astype(np.float64), kind, a0, a1)
    left, right, top, bottom = pads
    if left > 0 or right > 0 or top > 0 or bottom > 0:
        cut = (top, bottom, left, right)
    elif target[0] >= 1 and target[1] >= 1:
        wcut, hcut = full_w - target[0], full_h - target[1]
        if -233 in pads:
            cut = (hcut // 2, hcut - hcut // 2, wcut // 2, wcut - wcut // 2)
        else:
            cut = (hcut - hcut // 2, hcut // 2, wcut - wcut // 2, wcut // 2)
    else:
        cut = (0, 0, 0, 0)
    t, b, l, r = cut
    expected = expected[:, t:full_h - b, l:full_w - r]
    magnitude = magnitude[:, t:full_h - b, l:full_w - r]
    if integer:
        return expected, np.zeros_like(expected)
    bound = ref.gamma(gi * kh * kw + 1) * magnitude
    if kind in (1, 2, 3, 4, 5, 6):
        bound = ref.lipschitz(kind, a0, a1) * bound + 2.0 ** -18 * (np.abs(expected) + 1.0)
    return expected, bound
