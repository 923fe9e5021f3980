# Data and numpy's reference for the CPU forms' kernel and path tables
# (DepthwiseFormsTest.cpp), one case per line of DIR/cases.txt:
#
#   name channels groups h w kh kw stride_y stride_x dilation_y dilation_x
#        left right top bottom kind bias integer fp16 int8_mode
#
# Writes NAME.x (input, float32 C x H x W), NAME.w (weights, float32), NAME.b
# (bias, float32; empty without), and
# - float cases (int8_mode 0): NAME.expected and NAME.bound (float64): the
#   grouped cross-correlation of depthwise_reference.py with bound B (0 on
#   integer data); with fp16 also NAME.expected16 and NAME.bound16, the
#   reference of every weight rounded toward zero to float16, as the float16
#   table holds it;
# - int8 cases (int8_mode 1 or 101): NAME.scales (weight scales per group,
#   then the input scale, then the output scale), NAME.expected (the int8
#   simulation: float32 values, or int8 values as float64) and NAME.bound:
#   what the pack-8 kernel may differ by, 2^-11 x |s x d| through the
#   activation's slope plus the lane and scalar forms' difference for kinds
#   4 and 5 (1 for an int8 output).
#
#   depthwise_form_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import depthwise_reference as dref  # noqa: E402

ref = dref.ref
vr = dref.vr
F32 = np.float32
ARGS = {2: (0.25, 0.0), 3: (-1.5, 2.5), 6: (0.2, 0.5)}


def toward_zero_f16(w):
    """float32 -> the float16 value nearest toward zero, as float32 (values
    below the smallest normal float16 become zeros of their sign)."""
    w = np.where(np.abs(w) < 2.0 ** -14, np.copysign(0.0, w), w).astype(np.float32)
    h = w.astype(np.float16)
    back = h.astype(F32)
    over = np.abs(back) > np.abs(w)
    h[over] = np.nextafter(h[over], np.float16(0))
    return h.astype(F32)


def lane_form(v, kind):
    if kind == 4:
        return vr.sigmoid_simd(v)
    if kind == 5:
        return vr.mish_simd(v)
    return v


def write(path, values, dtype):
    np.asarray(values, dtype).tofile(path)


def main():
    out = sys.argv[1]
    with open(os.path.join(out, 'cases.txt')) as lines:
        rows = [line.split() for line in lines if line.strip()]
    for index, row in enumerate(rows):
        name = row[0]
        c, groups, h, w, kh, kw, sy, sx, dy, dx, left, right, top, bottom, kind, bias, integer, fp16, mode = map(
            int, row[1:])
        rng = np.random.default_rng(9900 + index)
        gi = c // groups
        a0, a1 = ARGS.get(kind, (0.0, 0.0))
        if integer:
            x = rng.integers(-4, 5, (c, h, w)).astype(F32)
            wt = rng.integers(-4, 5, (c, gi, kh, kw)).astype(F32)
            b = rng.integers(-8, 9, c).astype(F32)
        else:
            x = rng.standard_normal((c, h, w)).astype(F32)
            wt = (rng.standard_normal((c, gi, kh, kw)) * 0.4).astype(F32)
            b = rng.standard_normal(c).astype(F32)
        if fp16 and not integer:
            # Weights near 0.3 show the rounding toward zero (0.2998046875).
            wt.flat[0] = F32(0.3)
        b = b if bias else None
        write(os.path.join(out, name + '.x'), x, F32)
        write(os.path.join(out, name + '.w'), wt, F32)
        write(os.path.join(out, name + '.b'), b if b is not None else np.zeros(0), F32)
        pads = (left, right, top, bottom)
        if mode == 0:
            for suffix, used in [('', wt)] + ([('16', toward_zero_f16(wt))] if fp16 else []):
                expected, bound = dref.grouped2d(x, used, b, groups, (sy, sx), (dy, dx), pads, 0.0, kind, a0, a1,
                                                 integer=bool(integer))
                write(os.path.join(out, name + '.expected' + suffix), expected, np.float64)
                write(os.path.join(out, name + '.bound' + suffix), np.broadcast_to(bound, expected.shape), np.float64)
            continue
        weight_scales = np.array([127.0 / max(float(np.abs(wt[g * gi:(g + 1) * gi]).max()), 1e-3)
                                  for g in range(groups)], F32)
        if groups > 1:
            weight_scales[1] = 0  # a zero weight scale gives a factor of 0
        input_scale = F32(100.0 / float(np.abs(x).max()))
        output_scale = F32(60.0 / max(float(np.abs(b).max()) if b is not None else 1.0, 1.0)) if mode > 100 else None
        input_scales = np.full(groups, input_scale, F32)
        write(os.path.join(out, name + '.scales'),
              list(weight_scales) + [input_scale] + ([output_scale] if output_scale is not None else []), F32)
        qx = dref.int8_input(x, input_scales, groups)
        qw = dref.int8_weights(wt, weight_scales, groups)
        expected = dref.int8_layer(qx, qw, b, groups, (sy, sx), (dy, dx), pads, 0.0, kind, a0, a1, weight_scales,
                                   input_scales, None if output_scale is None else np.full(groups, output_scale, F32))
        write(os.path.join(out, name + '.expected'), expected, np.float64)
        if output_scale is not None:
            write(os.path.join(out, name + '.bound'), np.ones(expected.shape), np.float64)
            continue
        # s x d of each output, for the pack-8 kernel's estimated factor.
        go = c // groups
        sd = []
        for g in range(groups):
            sums, _, _ = ref.convolve(qx[g * gi:(g + 1) * gi].astype(np.int64),
                                      qw[g * go:(g + 1) * go].astype(np.int64), None, (sy, sx), (dy, dx), pads, 0.0,
                                      integer=True)
            ws = F32(weight_scales[g])
            factor = F32(0) if ws == 0 else F32(1) / (ws * input_scale)
            sd.append(sums.astype(np.float64) * float(factor))
        sd = np.concatenate(sd)
        pre = sd.astype(F32)
        if b is not None:
            pre = (pre + b[:, None, None]).astype(F32)
        lanes = np.abs(lane_form(pre.ravel(), kind).astype(np.float64).reshape(pre.shape) -
                       np.vectorize(lambda v: dref.activate_scalar(v, kind, a0, a1), otypes=[F32])(pre))
        bound = 2.0 ** -11 * np.abs(sd) * ref.lipschitz(kind, a0, a1) + lanes + 2.0 ** -22 * np.abs(expected)
        write(os.path.join(out, name + '.bound'), bound, np.float64)


main()
