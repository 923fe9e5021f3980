# The shape tables of the one-dimensional, transposed and volumetric
# convolution tests: each row is one layer with its parameters (registry
# ids) and its input. The gtests (conv_nd_case_data.py) and vorn_run's
# networks (tools/vorn_run/tests/make_conv_nd_cases.py) read them.
#
# Channels 1, 3, 4, 8, 12, 16 and 17 in and out: every pack pair of the
# one-dimensional forms (four in SSE2, nine in AVX and AVX2), one, paired and
# odd channel groups; kernels 1, 3, 5, 7 (and 1x3x5 in 3-D), strides 1 and
# 2, dilations 1 and 2, pads 0, explicit, -233, -234 and one-sided
# sentinels, output pads and requested sizes, odd sizes, bias on and off,
# activations 0 to 7.

ARGS = {2: (0.1, 0.0), 3: (-0.75, 1.5), 6: (0.2, 0.5)}


def _args(kind):
    return ARGS.get(kind, (0.0, 0.0))


def row1d(name, cin, cout, w, k, stride=1, dilation=1, pads=(0, 0), fill=0.0, bias=True, kind=0):
    return dict(layer='Convolution1D', name=name, cin=cin, cout=cout, shape=(cin, w), kernel=(k,), stride=stride,
                dilation=dilation, pads=pads, fill=fill, bias=bias, kind=kind, args=_args(kind))


def row_deconv(name, cin, cout, h, w, kh, kw, stride=(1, 1), dilation=(1, 1), pads=(0, 0, 0, 0),
               output_pad=(0, 0), output_size=None, bias=True, kind=0):
    """pads (left, right, top, bottom); stride, dilation, output_pad (y, x);
    output_size (w, h) or None."""
    return dict(layer='Deconvolution', name=name, cin=cin, cout=cout, shape=(cin, h, w), kernel=(kh, kw),
                stride=stride, dilation=dilation, pads=pads, output_pad=output_pad, output_size=output_size,
                bias=bias, kind=kind, args=_args(kind))


def row3d(name, cin, cout, d, h, w, kd, kh, kw, stride=(1, 1, 1), dilation=(1, 1, 1), pads=(0,) * 6, fill=0.0,
          bias=True, kind=0):
    """pads (left, right, top, bottom, front, behind); stride, dilation
    (z, y, x)."""
    return dict(layer='Convolution3D', name=name, cin=cin, cout=cout, shape=(cin, d, h, w), kernel=(kd, kh, kw),
                stride=stride, dilation=dilation, pads=pads, fill=fill, bias=bias, kind=kind, args=_args(kind))


# Every pack pair of the AVX forms (8/4/1) and of SSE2 (4/1), with the odd
# counts 3 and 17 and the paired groups of 12 and 16.
CHANNELS_1D = [(1, 1), (3, 4), (4, 4), (4, 1), (1, 8), (4, 8), (8, 8), (8, 4), (8, 1), (12, 16), (16, 12), (17, 3),
               (3, 17), (16, 16), (1, 4), (8, 17), (17, 8), (12, 12)]

# (kernel, stride, dilation, pads, fill, w)
GEOMETRIES_1D = [
    (3, 1, 1, (0, 0), 0.0, 13),
    (1, 1, 1, (0, 0), 0.0, 9),
    (5, 2, 1, (0, 0), 0.0, 17),
    (7, 1, 2, (0, 0), 0.0, 21),
    (3, 2, 2, (2, 1), 0.5, 11),
    (4, 1, 1, (-233, -233), 0.0, 10),
    (4, 1, 1, (-234, -234), 0.0, 10),
    (3, 3, 1, (-233, -233), 0.0, 10),
    (5, 2, 1, (-234, -234), 0.0, 15),
    (3, 1, 1, (-233, 0), 0.0, 8),
    (3, 1, 2, (0, 0), 0.0, 9),
    (7, 2, 1, (3, 3), 0.0, 7),
]

ROWS_1D = []
for i, (cin, cout) in enumerate(CHANNELS_1D):
    k, stride, dilation, pads, fill, w = GEOMETRIES_1D[i % len(GEOMETRIES_1D)]
    ROWS_1D.append(row1d('c1d_ch%d_%d' % (cin, cout), cin, cout, w, k, stride, dilation, pads, fill,
                         bias=i % 3 != 2, kind=i % 8))
for i, (k, stride, dilation, pads, fill, w) in enumerate(GEOMETRIES_1D):
    cin, cout = [(8, 8), (4, 12), (17, 16), (16, 1)][i % 4]
    ROWS_1D.append(row1d('c1d_geo%d' % i, cin, cout, w, k, stride, dilation, pads, fill, bias=i % 2 == 0,
                         kind=(i * 3) % 8))

ROWS_DECONV = [
    row_deconv('dc_k3s2', 3, 4, 2, 2, 3, 3, stride=(2, 2)),
    row_deconv('dc_k3s2_opad', 4, 3, 2, 2, 3, 3, stride=(2, 2), output_pad=(0, 1), kind=1),
    row_deconv('dc_k3s2_pads1', 1, 8, 2, 2, 3, 3, stride=(2, 2), pads=(1, 1, 1, 1), kind=2),
    row_deconv('dc_size4_233', 8, 1, 2, 2, 3, 3, stride=(2, 2), pads=(-233,) * 4, output_size=(4, 4), kind=3),
    row_deconv('dc_size4_234', 12, 16, 2, 2, 3, 3, stride=(2, 2), pads=(-234,) * 4, output_size=(4, 4), kind=4),
    row_deconv('dc_size_one233', 3, 3, 5, 4, 3, 3, stride=(2, 2), pads=(0, 0, -233, 0), output_size=(8, 9)),
    row_deconv('dc_size_one234', 4, 4, 5, 4, 3, 3, stride=(2, 2), pads=(-234, 0, 0, 0), output_size=(8, 9)),
    row_deconv('dc_size_nosentinel', 3, 5, 5, 4, 3, 3, stride=(2, 2), output_size=(8, 10), bias=False),
    row_deconv('dc_k1', 17, 4, 5, 7, 1, 1, kind=5),
    row_deconv('dc_k5_d2', 4, 17, 5, 6, 5, 5, dilation=(2, 2), kind=6),
    row_deconv('dc_k7_s2', 16, 8, 3, 4, 7, 7, stride=(2, 2), kind=7),
    row_deconv('dc_k3x5', 8, 12, 4, 5, 3, 5, stride=(1, 2), bias=False, kind=1),
    row_deconv('dc_asym_pads', 3, 8, 6, 5, 4, 4, stride=(2, 2), pads=(1, 0, 2, 1), kind=2),
    row_deconv('dc_opad_both', 1, 3, 3, 3, 3, 3, stride=(2, 2), output_pad=(1, 1), kind=4),
    row_deconv('dc_s2_d2', 12, 3, 4, 3, 3, 3, stride=(2, 2), dilation=(2, 1), bias=False),
    row_deconv('dc_odd', 17, 17, 7, 9, 3, 3, kind=3),
]

ROWS_3D = [
    row3d('c3_k3', 3, 4, 5, 5, 5, 3, 3, 3),
    row3d('c3_same233', 4, 3, 6, 6, 6, 3, 3, 3, stride=(2, 2, 2), pads=(-233,) * 6, kind=1),
    row3d('c3_same234', 1, 8, 6, 6, 6, 3, 3, 3, stride=(2, 2, 2), pads=(-234,) * 6, kind=2),
    row3d('c3_one_zero', 8, 1, 6, 6, 6, 3, 3, 3, stride=(2, 2, 2), pads=(-233,) * 5 + (0,), kind=3),
    row3d('c3_k1', 17, 4, 3, 4, 5, 1, 1, 1, kind=4),
    row3d('c3_k135', 4, 12, 4, 6, 7, 1, 3, 5, kind=5),
    row3d('c3_k5_d2', 3, 3, 9, 9, 10, 5, 5, 5, dilation=(2, 2, 2), bias=False, kind=6),
    row3d('c3_k7', 1, 1, 7, 8, 9, 7, 7, 7, kind=7),
    row3d('c3_explicit', 12, 16, 3, 5, 4, 3, 3, 3, pads=(1, 2, 0, 1, 2, 1), fill=0.5, kind=1),
    row3d('c3_s2_mixed', 16, 8, 5, 7, 6, 3, 3, 3, stride=(1, 2, 2), dilation=(2, 1, 1), bias=False, kind=2),
    row3d('c3_same_neg', 4, 4, 5, 5, 5, 1, 1, 3, stride=(3, 3, 1), pads=(-233,) * 6),
    row3d('c3_odd', 17, 17, 3, 5, 7, 3, 3, 3, pads=(-234,) * 6, kind=6),
]

ROWS = ROWS_1D + ROWS_DECONV + ROWS_3D
