# The numpy references of the grouped convolution layers, written from the
# layers' rules alone:
# - float: the input and output channels split into equal groups, each
#   output group the cross-correlation (no kernel flip) of its input group in
#   float64 (int64 for integer data), through the convolution harness
#   (conv/tests/conv_reference.py: sliding_window_view, the same-size
#   border, the activation and bound B with n = inputs per group x taps + 1;
#   conv/tests/conv_nd_reference.py for one and three dimensions);
# - int8: a simulation of every float32 step of the int8 path (inputs and
#   weights times their scales, rounded half away from zero and clamped to
#   -127..127, the border filled with the fill value truncated to an
#   integer, int64 sums, the factor 1 / (weight scale x input scale), the
#   bias, the activation with double-precision exp, log and tanh from
#   Python's `math`, and the requantization by the output scale).
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'conv', 'tests'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'tools', 'vorn_run', 'tests'))
import conv_nd_reference as nd  # noqa: E402
import conv_reference as ref  # noqa: E402
import vector_replay as vr  # noqa: E402

F32 = np.float32


def _groups(x, w, bias, groups):
    """Yields (input slice, weight slice, bias slice) of each group."""
    gi, go = x.shape[0] // groups, w.shape[0] // groups
    assert w.shape[1] == gi and gi * groups == x.shape[0] and go * groups == w.shape[0]
    for g in range(groups):
        yield (x[g * gi:(g + 1) * gi], w[g * go:(g + 1) * go],
               None if bias is None else bias[g * go:(g + 1) * go])


def _joined(parts):
    return (np.concatenate([p[0] for p in parts]), np.concatenate([p[1] for p in parts]))


def grouped2d(x, w, bias, groups, stride, dilation, pads, fill, kind, a0, a1, integer=False):
    """x (C, H, W), w (O, C / groups, KH, KW); stride and dilation (y, x);
    pads (left, right, top, bottom) -> (expected float64 (O, OH, OW), bound)."""
    return _joined([ref.reference(xg, wg, bg, stride, dilation, pads, fill, kind, a0, a1, integer)
                    for xg, wg, bg in _groups(x, w, bias, groups)])


def grouped1d(x, w, bias, groups, stride, dilation, pads, fill, kind, a0, a1, integer=False):
    """x (C, W), w (O, C / groups, K); pads (left, right)."""
    return _joined([nd.conv1d(xg, wg, bg, stride, dilation, pads, fill, kind, a0, a1, integer)
                    for xg, wg, bg in _groups(x, w, bias, groups)])


def grouped3d(x, w, bias, groups, strides, dilations, pads, fill, kind, a0, a1, integer=False):
    """x (C, D, H, W), w (O, C / groups, KD, KH, KW); strides and dilations
    (z, y, x); pads (left, right, top, bottom, front, behind)."""
    return _joined([nd.conv3d(xg, wg, bg, strides, dilations, pads, fill, kind, a0, a1, integer)
                    for xg, wg, bg in _groups(x, w, bias, groups)])


# --- int8 -------------------------------------------------------------------------

def to_int8(v):
    """float32 values to int8 as float_to_int8: half away from zero, then
    -127..127 (NaN -127)."""
    d = np.asarray(v, np.float64)
    r = np.sign(d) * np.floor(np.abs(d) + 0.5)
    return np.where(np.isnan(d), -127, np.clip(r, -127, 127)).astype(np.int64)


def activate_scalar(v, kind, a, b):
    """The scalar form on one float32 value: kinds 4 and 5 in double with
    `math`, HardSwish's lower bound (-1 / a) x b, every other step float32."""
    v, a, b = F32(v), F32(a), F32(b)
    if kind == 1:
        return v if v > 0 else F32(0)
    if kind == 2:
        return v if v > 0 else v * a
    if kind == 3:
        raised = v if v > a else a
        return raised if raised < b else b
    if kind == 4:
        return F32(1.0 / (1.0 + vr.dexp(-float(v))))
    if kind == 5:
        d = float(v)
        return F32(d * math.tanh(vr.dlog(vr.dexp(d) + 1.0)))
    if kind == 6:
        lower = (F32(-1) / a) * b
        upper = F32(1) / a + lower
        if v < lower:
            return F32(0)
        if v > upper:
            return v
        return v * (v * a + b)
    return v


def int8_weights(w, weight_scales, groups):
    """Float weights (O, C / groups, KH, KW) quantized with their group's scale."""
    go = w.shape[0] // groups
    scales = np.repeat(np.asarray(weight_scales, F32), go)[:, None, None, None]
    return to_int8((w.astype(F32) * scales).astype(F32))


def int8_input(x, input_scales, groups):
    """A float input (C, H, W) quantized with its group's input scale."""
    gi = x.shape[0] // groups
    scales = np.repeat(np.asarray(input_scales, F32), gi)[:, None, None]
    return to_int8((x.astype(F32) * scales).astype(F32))


def int8_layer(qx, qw, bias, groups, stride, dilation, pads, fill, kind, a0, a1, weight_scales, input_scales,
               output_scales=None):
    """The int8 forward on int8 input qx (C, H, W) and int8 weights qw:
    float32 output, or int8 output (as int64) with output scales."""
    border_fill = float(math.trunc(float(fill)))  # the int8 border holds the fill truncated
    parts = []
    go = qw.shape[0] // groups
    for g, (xg, wg, _) in enumerate(_groups(qx, qw, None, groups)):
        sums, _, _ = ref.convolve(xg.astype(np.int64), wg.astype(np.int64), None, stride, dilation, pads,
                                  border_fill, integer=True)
        ws, is_ = F32(weight_scales[g]), F32(input_scales[g])
        factor = F32(0) if ws == 0 else F32(1) / (ws * is_)
        values = (sums.astype(F32) * factor).astype(F32)
        if bias is not None:
            values = (values + bias[g * go:(g + 1) * go, None, None].astype(F32)).astype(F32)
        values = np.vectorize(lambda v: activate_scalar(v, kind, a0, a1), otypes=[F32])(values)
        if output_scales is not None:
            values = to_int8((values * F32(output_scales[g])).astype(F32))
        parts.append(values)
    return np.concatenate(parts)
