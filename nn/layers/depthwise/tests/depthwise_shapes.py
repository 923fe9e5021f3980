# The shape tables of the grouped convolution tests: each row is one layer
# and its input. vorn_run's networks (tools/vorn_run/tests/
# make_depthwise_cases.py, make_depthwise_nd_cases.py) read them.
#
# Two dimensions: depthwise channel counts 1, 3, 4, 8, 12, 16, 17 and 24,
# a channel multiplier (one input, two outputs per group), and 2, 4 and 8
# groups of 2 to 4 channels; kernels 1, 3, 5, 7 and 3x5, strides 1 and 2,
# dilations 1 and 2, explicit, asymmetric (with a fill of 0.5) and both
# same-size borders, odd sizes, bias on and off, activations 0 to 6; the
# documented cases: inputs 7 and 8 wide with a 3x3 kernel and stride 2 in
# both same-size modes, and a 1x1 kernel.

ARGS = {2: (0.1, 0.0), 3: (-0.75, 1.5), 6: (0.2, 0.5)}


def args_of(kind):
    return ARGS.get(kind, (0.0, 0.0))


def row2d(name, cin, cout, groups, h, w, kh, kw, stride=(1, 1), dilation=(1, 1), pads=(0, 0, 0, 0), fill=0.0,
          bias=True, kind=0):
    """pads (left, right, top, bottom); stride and dilation (y, x)."""
    return dict(name=name, cin=cin, cout=cout, groups=groups, h=h, w=w, kh=kh, kw=kw, stride=stride,
                dilation=dilation, pads=pads, fill=fill, bias=bias, kind=kind, args=args_of(kind))


# (kh, kw, stride, dilation, pads, fill, h, w)
GEOMETRIES_2D = [
    (3, 3, (1, 1), (1, 1), (0, 0, 0, 0), 0.0, 7, 9),
    (5, 5, (2, 2), (1, 1), (1, 2, 2, 1), 0.5, 13, 11),
    (7, 7, (1, 1), (1, 1), (-233,) * 4, 0.0, 9, 8),
    (3, 5, (2, 1), (1, 2), (-234,) * 4, 0.0, 10, 12),
    (3, 3, (1, 1), (2, 2), (1, 1, 1, 1), 0.0, 9, 9),
    (5, 5, (1, 1), (2, 2), (0, 0, 0, 0), 0.0, 11, 10),
    (3, 3, (1, 2), (1, 1), (2, 0, 1, 3), 0.5, 6, 7),
    (1, 1, (2, 2), (1, 1), (0, 0, 0, 0), 0.0, 5, 6),
]

# (input channels, output channels, groups)
CHANNELS_2D = [(1, 1, 1), (3, 3, 3), (4, 4, 4), (8, 8, 8), (12, 12, 12), (16, 16, 16), (17, 17, 17), (24, 24, 24),
               (4, 8, 4), (4, 6, 2), (12, 8, 4), (16, 32, 8), (32, 24, 8), (8, 8, 4), (6, 8, 2)]


def table2d():
    rows = []
    for i, (cin, cout, groups) in enumerate(CHANNELS_2D):
        for g in (i % len(GEOMETRIES_2D), (i * 3 + 5) % len(GEOMETRIES_2D)):
            kh, kw, stride, dilation, pads, fill, h, w = GEOMETRIES_2D[g]
            rows.append(row2d('dw%d_%d_g%d_geo%d' % (cin, cout, groups, g), cin, cout, groups, h, w, kh, kw, stride,
                              dilation, pads, fill, bias=(i + g) % 3 != 0, kind=(i + g) % 7))
    # The documented cases.
    for width in (7, 8):
        for same in (-233, -234):
            rows.append(row2d('edge%d_%d' % (width, -same), 3, 3, 3, width, width, 3, 3, stride=(2, 2),
                              pads=(same,) * 4, kind=1))
    rows.append(row2d('edge_1x1', 5, 5, 5, 4, 6, 1, 1, kind=0))
    return rows


ROWS_2D = table2d()


def row1d(name, cin, cout, groups, w, k, stride=1, dilation=1, pads=(0, 0), fill=0.0, bias=True, kind=0):
    return dict(name=name, cin=cin, cout=cout, groups=groups, w=w, k=k, stride=stride, dilation=dilation, pads=pads,
                fill=fill, bias=bias, kind=kind, args=args_of(kind))


def row3d(name, cin, cout, groups, d, h, w, kd, kh, kw, stride=(1, 1, 1), dilation=(1, 1, 1), pads=(0,) * 6,
          fill=0.0, bias=True, kind=0):
    """pads (left, right, top, bottom, front, behind); stride and dilation
    (z, y, x)."""
    return dict(name=name, cin=cin, cout=cout, groups=groups, d=d, h=h, w=w, kd=kd, kh=kh, kw=kw, stride=stride,
                dilation=dilation, pads=pads, fill=fill, bias=bias, kind=kind, args=args_of(kind))


# One dimension: the documented lengths 7 and 8 with a kernel of 3 and stride
# 2 in both same-size modes, and depthwise, multiplier and grouped rows over
# kernels 1 to 7, strides, dilations and borders.
ROWS_1D = [
    row1d('sig7_233', 4, 4, 4, 7, 3, stride=2, pads=(-233, -233), kind=1),
    row1d('sig8_233', 4, 4, 4, 8, 3, stride=2, pads=(-233, -233), kind=2),
    row1d('sig7_234', 4, 4, 4, 7, 3, stride=2, pads=(-234, -234), kind=3),
    row1d('sig8_234', 4, 4, 4, 8, 3, stride=2, pads=(-234, -234), kind=4),
    row1d('sig_k1', 3, 3, 3, 9, 1, bias=False, kind=5),
    row1d('sig_k5_d2', 8, 8, 8, 21, 5, dilation=2, kind=6),
    row1d('sig_k7_fill', 17, 17, 17, 15, 7, stride=2, pads=(3, 1), fill=0.5, kind=0),
    row1d('sig_mult', 4, 8, 4, 13, 3, pads=(1, 1), kind=1),
    row1d('sig_groups2', 6, 8, 2, 12, 3, stride=2, pads=(-233, -233), bias=False, kind=2),
    row1d('sig_groups4', 12, 8, 4, 11, 5, pads=(2, 2), kind=6),
    row1d('sig_groups8', 16, 24, 8, 10, 3, dilation=2, kind=5),
]

# Three dimensions: the documented 7 x 7 x 8 input (w, h, d) with a 3x3x3
# kernel and stride 2 in both same-size modes, a border in front alone, and
# depthwise, multiplier and grouped rows.
ROWS_3D = [
    row3d('vol_233', 3, 3, 3, 8, 7, 7, 3, 3, 3, stride=(2, 2, 2), pads=(-233,) * 6, kind=1),
    row3d('vol_234', 3, 3, 3, 8, 7, 7, 3, 3, 3, stride=(2, 2, 2), pads=(-234,) * 6, kind=6),
    row3d('vol_front', 4, 4, 4, 3, 4, 5, 2, 1, 1, pads=(0, 0, 0, 0, 1, 0), fill=0.5, kind=0),
    row3d('vol_k135', 8, 8, 8, 4, 6, 7, 1, 3, 5, kind=2),
    row3d('vol_dilated', 4, 8, 4, 7, 7, 8, 3, 3, 3, dilation=(2, 1, 2), bias=False, kind=3),
    row3d('vol_groups2', 6, 4, 2, 5, 6, 5, 3, 3, 3, stride=(1, 2, 2), pads=(1, 1, 1, 1, 1, 1), kind=4),
    row3d('vol_groups4', 16, 12, 4, 4, 5, 6, 3, 3, 3, pads=(-234,) * 6, kind=5),
]
