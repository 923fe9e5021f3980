# The shape table of the convolution tests: each row is one layer and its
# input. The gtests (conv_case_data.py) and vorn_run's networks
# (tools/vorn_run/tests/make_conv_cases.py) read it; later kernel families
# add their rows to ROWS (or a table of their own built with row()).
#
# Every combination the packed forms care about occurs: channels 1, 3, 4, 8,
# 12, 16, 17 and 24 in and out (packs 1, 4 and 8, channel groups of one,
# pairs with an odd tail and 8/4/1 blocks), kernels 1, 3, 5, 7 and 3x5,
# strides 1, 2 and 3, dilations 1 and 2, every border rule, odd sizes and
# inputs equal to the kernel extent, bias on and off, activations 0 to 7.


def row(name, cin, cout, h, w, kh, kw, stride=(1, 1), dilation=(1, 1), pads=(0, 0, 0, 0), fill=0.0, bias=True,
        kind=0, args=None):
    """pads = (left, right, top, bottom); stride and dilation (y, x)."""
    if args is None:
        args = {2: (0.1, 0.0), 3: (-0.75, 1.5), 6: (0.2, 0.5)}.get(kind, (0.0, 0.0))
    return dict(name=name, cin=cin, cout=cout, h=h, w=w, kh=kh, kw=kw, stride=stride, dilation=dilation, pads=pads,
                fill=fill, bias=bias, kind=kind, a0=args[0], a1=args[1])


# Channel pairs covering every pack pair of the SSE2 (4/1) and AVX (8/4/1)
# forms.
CHANNELS = [(1, 1), (3, 8), (4, 4), (8, 8), (12, 12), (16, 24), (17, 4), (24, 17), (8, 1), (1, 4), (4, 8), (8, 4),
            (16, 16), (3, 3), (24, 8), (12, 17), (4, 1), (17, 24), (1, 8), (8, 12)]

# (kh, kw, stride, dilation, pads, fill, h, w)
GEOMETRIES = [
    (3, 3, (1, 1), (1, 1), (0, 0, 0, 0), 0.0, 7, 9),
    (1, 1, (1, 1), (1, 1), (0, 0, 0, 0), 0.0, 6, 5),
    (5, 5, (2, 2), (1, 1), (1, 2, 2, 1), 0.5, 13, 5),
    (7, 7, (1, 1), (1, 1), (-233, -233, -233, -233), 0.0, 9, 8),
    (3, 5, (2, 1), (1, 2), (-234, -234, -234, -234), 0.0, 10, 12),
    (3, 3, (1, 1), (2, 2), (-233, 0, -233, 0), 0.0, 9, 9),
    (3, 3, (2, 2), (1, 1), (1, 1, 1, 1), 0.0, 16, 16),
    (1, 1, (3, 3), (1, 1), (0, 0, 0, 0), 0.0, 7, 8),
    (5, 5, (1, 1), (1, 1), (0, 0, 0, 0), 0.0, 5, 5),
    (3, 3, (1, 1), (2, 2), (0, 0, 0, 0), 0.0, 5, 5),
    (3, 5, (1, 1), (1, 1), (0, 2, 1, 0), 0.5, 4, 3),
    (7, 7, (2, 2), (1, 1), (-234, -234, -234, -234), 0.0, 11, 6),
]


def table():
    rows = []
    for index, (cin, cout) in enumerate(CHANNELS):
        for g in (index % len(GEOMETRIES), (index * 5 + 3) % len(GEOMETRIES)):
            kh, kw, stride, dilation, pads, fill, h, w = GEOMETRIES[g]
            kind = (index + g) % 8
            rows.append(row('c%d_%d_g%d' % (cin, cout, g), cin, cout, h, w, kh, kw, stride, dilation, pads, fill,
                            bias=(index + g) % 3 != 0, kind=kind))
    # A 1x1 output from an input equal to the kernel extent, and one 13x5
    # input with a 3x3 kernel and a 3 stride.
    rows.append(row('equal7', 8, 8, 7, 7, 7, 7, kind=5))
    rows.append(row('strided13x5', 4, 12, 13, 5, 3, 3, stride=(3, 3), kind=6))
    return rows


ROWS = table()

# A stride beyond the kernel extent on one axis with same-size padding: the
# negative amount on that axis counts as 0.
ROWS.append(row('negative_same', 4, 4, 6, 8, 3, 1, stride=(1, 3), pads=(-233, -233, -233, -233), kind=1))

# The unpacked pairs of the loop meet only stride-1 geometries; the direct
# kernel's side-by-side pixels step by the stride, so one pair also runs
# geometry 6 (stride 2, 8 outputs a row).
ROWS.append(row('c3_3_g6', 3, 3, 16, 16, 3, 3, stride=(2, 2), pads=(1, 1, 1, 1), kind=3))
