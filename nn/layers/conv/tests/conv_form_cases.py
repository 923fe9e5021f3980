# Cases of the convolution CPU forms' tests, in conv_case_data.py's format:
#
#   conv_form_cases.py DIR shapes    the shape table (conv_shapes.ROWS)
#   conv_form_cases.py DIR dispatch  the dispatch table's layers (DISPATCH)
#   conv_form_cases.py DIR fast      shapes that reach each branch of the
#                                    im2col, 1x1 and 3x3 kernels (FAST)
#   conv_form_cases.py DIR pack1to4  3x3 layers of the pack 1 to 4 kernels
#                                    (PACK1TO4)
#   conv_form_cases.py DIR winograd  3x3 stride-1 layers of the pack 1
#                                    Winograd path (WINOGRAD); the float
#                                    cases' bound is winograd_bound's
#                                    (conv_winograd_bound.py) in F(2x2, 3x3)
#   conv_form_cases.py DIR pack1to8  3x3 layers of the pack 1 to 8 kernels
#                                    (PACK1TO8)
#   conv_form_cases.py DIR pack8     3x3 stride-1 layers of the pack 8
#                                    kernel (PACK8)
#   conv_form_cases.py DIR conv2x2   2x2 layers of the pack 8 kernels
#                                    (CONV2X2)
#
# Besides conv_case_data.py's files, each float case gets NAME.ref16 and
# NAME.bound16: numpy's reference and bound with the weights narrowed to
# float16 by the truncating rule and widened again, what a layer with
# float16 weights computes. Every case the pack 8 Winograd kernel can run
# gets NAME.boundw8, that kernel's bound (conv_winograd8_cases.py).
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conv_case_data  # noqa: E402
import conv_reference as ref  # noqa: E402
import conv_shapes  # noqa: E402
import conv_winograd8_cases  # noqa: E402
from conv_shapes import row  # noqa: E402
from conv_winograd_bound import write_winograd_bounds  # noqa: E402

# name, cin, cout, h, w, kh, kw, stride, dilation, pads: each names the
# kernel it is for in the gtest's table.
DISPATCH = [
    row('d16_8_1x1s1', 16, 8, 6, 5, 1, 1, kind=1),
    row('d16_8_1x1s2', 16, 8, 7, 5, 1, 1, stride=(2, 2), kind=0),
    row('d8_8_5x5', 8, 8, 9, 7, 5, 5, kind=1),
    row('d8_12_3x3', 8, 12, 7, 6, 3, 3, kind=2),
    row('d8_3_3x3', 8, 3, 7, 6, 3, 3, kind=1),
    row('d12_16_3x3', 12, 16, 6, 6, 3, 3, kind=3),
    row('d3_3_3x3', 3, 3, 8, 7, 3, 3, kind=1),
    row('d8_12_3x3s2', 8, 12, 9, 9, 3, 3, stride=(2, 2)),
    row('d8_16_3x3s2', 8, 16, 9, 9, 3, 3, stride=(2, 2), kind=1),
    row('d8_6_3x3s2', 8, 6, 9, 9, 3, 3, stride=(2, 2), kind=6),
    row('d3_16_3x3', 3, 16, 8, 8, 3, 3, kind=1),
    row('d3_16_3x3s2', 3, 16, 9, 8, 3, 3, stride=(2, 2), kind=1),
    row('d3_12_3x3', 3, 12, 8, 9, 3, 3, kind=1),
    row('d3_12_3x3s2', 3, 12, 9, 10, 3, 3, stride=(2, 2), kind=1),
    row('d16_16_3x3', 16, 16, 10, 10, 3, 3, kind=1),
    row('d16_16_3x3_small', 16, 16, 8, 9, 3, 3, kind=1),
    row('d8_8_2x2', 8, 8, 6, 7, 2, 2, kind=1),
    row('d4_4_3x3d2_20', 4, 4, 20, 20, 3, 3, dilation=(2, 2), kind=1),
    row('d4_4_3x3d2_5', 4, 4, 5, 5, 3, 3, dilation=(2, 2), kind=1),
    row('d4_4_3x3d2s2', 4, 4, 9, 9, 3, 3, stride=(2, 2), dilation=(2, 2), kind=1),
    row('d4_4_3x5d2', 4, 4, 9, 13, 3, 5, dilation=(2, 2), kind=1),
    row('d5_6_3x3d3_pad', 5, 6, 11, 12, 3, 3, dilation=(3, 3), pads=(2, 1, 1, 2), fill=0.5, kind=5),
]
# The 3x3 pack 8 kernel's rows (fewer than 16 inputs or outputs) and the
# 5x5 pack 1 to 8 layer that stays with the generic member.
DISPATCH += [
    row('d8_8_3x3', 8, 8, 7, 6, 3, 3, kind=1),
    row('d16_8_3x3', 16, 8, 6, 7, 3, 3, kind=1),
    row('d8_16_3x3', 8, 16, 6, 6, 3, 3),
    row('d3_16_5x5', 3, 16, 9, 8, 5, 5, kind=1),
]

# The branches of the im2col, 1x1 and 3x3 pack 8 to 1 kernels: fewer pixels
# than a block, fewer than 4 outputs, 12 and 13 outputs on the AVX forms;
# 1x1 at packs 4 and 8 with 1, 6, 7, 12, 13, 23 and 99 pixels and stride 2
# on width 5; 3x3 pack 8 to 1 on a 3x3 input, with one input group, no bias.
FAST = [
    row('i3_3_small', 3, 3, 3, 4, 3, 3, kind=1),
    row('i5_2', 5, 2, 7, 6, 3, 3, bias=False),
    row('i3_12', 3, 12, 6, 7, 3, 3, kind=4),
    row('i6_13', 6, 13, 8, 5, 3, 3, pads=(1, 1, 1, 1)),
    row('i3_13_k5s2', 3, 13, 11, 9, 5, 5, stride=(2, 2), kind=5),
    row('i1_1_k1', 1, 1, 5, 5, 1, 1),
    row('i7_9_k1s3', 7, 9, 9, 10, 1, 1, stride=(3, 3), bias=False),
    row('i2_5_k3x5s21', 2, 5, 10, 12, 3, 5, stride=(2, 1), pads=(-233, -233, -233, -233)),
]
for cin, cout in ((4, 4), (8, 8), (16, 24), (24, 16), (4, 12)):
    for h, w in ((1, 1), (2, 3), (1, 7), (3, 4), (1, 13), (1, 23), (5, 5)):
        FAST.append(row('p%d_%d_%dx%d' % (cin, cout, h, w), cin, cout, h, w, 1, 1, kind=1, bias=(h + w) % 2 == 0))
        sh, sw = 2 * h - 1, 2 * w - 1
        FAST.append(row('p%d_%d_%dx%d_s2' % (cin, cout, sh, sw), cin, cout, sh, sw, 1, 1, stride=(2, 2),
                        bias=(h + w) % 2 == 1))
# More pixels than one run of the 1x1 product (48), split unevenly.
FAST.append(row('p16_24_9x11', 16, 24, 9, 11, 1, 1, kind=1))
FAST.append(row('p4_12_9x11', 4, 12, 9, 11, 1, 1))
FAST.append(row('p8_8_w5_s2', 8, 8, 4, 5, 1, 1, stride=(2, 2)))
FAST.append(row('p4_4_w5_s2', 4, 4, 4, 5, 1, 1, stride=(2, 2)))
for cin, cout, h, w, bias in ((8, 3, 3, 3, True), (8, 5, 7, 9, False), (16, 1, 5, 4, True), (24, 7, 3, 3, False),
                              (8, 1, 3, 3, False)):
    FAST.append(row('e%d_%d_%dx%d' % (cin, cout, h, w), cin, cout, h, w, 3, 3, bias=bias, kind=cout % 7))
FAST.append(row('e16_3_pad', 16, 3, 6, 5, 3, 3, pads=(1, 1, 1, 1), fill=0.5, kind=6))

# name, cin, cout, h, w: 16 tiles of the smallest case, odd output sizes
# (a zero row and column added, then cut), outputs 17, 18, 19 (channels
# after the groups of four), 18 inputs (steps of four, then two), no bias,
# explicit padding with fill 0.5 and ReLU after; 7 wide or high: im2col.
WINOGRAD = [
    row('w16_16_8x8', 16, 16, 10, 10, 3, 3),
    row('w17_17_odd', 17, 17, 11, 13, 3, 3),
    row('w18_18_nobias', 18, 18, 12, 12, 3, 3, bias=False),
    row('w16_19', 16, 19, 10, 11, 3, 3),
    row('w20_17_pad', 20, 17, 8, 9, 3, 3, pads=(1, 1, 1, 1), fill=0.5, kind=1),
    row('w16_16_7wide', 16, 16, 12, 9, 3, 3),
    row('w16_16_7high', 16, 16, 9, 12, 3, 3),
]

# 3x3 from few input channels to 1, 2 and 3 groups of 4 (tail loop only,
# pair loop only, both); outputs 7 and 1 wide; stride 2 with outw 15 from
# odd (31) and even (32) padded widths and heights, explicit padding, no
# bias.
PACK1TO4 = []
for cout in (4, 8, 12):
    PACK1TO4.append(row('q3_%d_s1_w7' % cout, 3, cout, 6, 9, 3, 3, kind=1))
    PACK1TO4.append(row('q1_%d_s1_w1' % cout, 1, cout, 5, 3, 3, 3, bias=False))
    PACK1TO4.append(row('q3_%d_s2_w31' % cout, 3, cout, 7, 31, 3, 3, stride=(2, 2)))
    PACK1TO4.append(row('q2_%d_s2_w32' % cout, 2, cout, 8, 32, 3, 3, stride=(2, 2), kind=2))
    PACK1TO4.append(row('q3_%d_s2_pad' % cout, 3, cout, 8, 29, 3, 3, stride=(2, 2), pads=(1, 2, 1, 0),
                        fill=0.5, bias=False))

# 3x3 from few input channels to 1, 2 and 3 groups of 8 (single-group loop
# only, pair loop only, both); outputs 7 and 1 wide and one 18 wide (column
# blocks 4, 4, 4, 4, 2); stride 2 with outw 15 from odd (31) and even (32)
# padded widths and heights, explicit padding, no bias.
PACK1TO8 = []
for cout in (8, 16, 24):
    PACK1TO8.append(row('r3_%d_s1_w7' % cout, 3, cout, 6, 9, 3, 3, kind=1))
    PACK1TO8.append(row('r1_%d_s1_w1' % cout, 1, cout, 5, 3, 3, 3, bias=False))
    PACK1TO8.append(row('r3_%d_s2_w31' % cout, 3, cout, 7, 31, 3, 3, stride=(2, 2)))
    PACK1TO8.append(row('r2_%d_s2_w32' % cout, 2, cout, 8, 32, 3, 3, stride=(2, 2), kind=2))
    PACK1TO8.append(row('r3_%d_s2_pad' % cout, 3, cout, 8, 29, 3, 3, stride=(2, 2), pads=(1, 2, 1, 0),
                        fill=0.5, bias=False))
PACK1TO8.append(row('r5_16_s1_w18', 5, 16, 7, 20, 3, 3))

# 3x3 stride 1 between blocks packed by 8 with fewer than 16 inputs or
# outputs: 1, 2 and 3 input and output groups, outputs 7 wide (pixel pairs
# and one single), 1 wide and 8 wide, explicit padding with fill 0.5, no
# bias, activations after.
PACK8 = [
    row('k8_8_w7', 8, 8, 6, 9, 3, 3, kind=1),
    row('k8_8_w1', 8, 8, 5, 3, 3, 3, bias=False),
    row('k16_8_w8', 16, 8, 7, 10, 3, 3),
    row('k8_16_w5', 8, 16, 6, 7, 3, 3),
    row('k24_8_pad', 24, 8, 5, 6, 3, 3, pads=(1, 1, 1, 1), fill=0.5, kind=3),
    row('k8_24_nobias', 8, 24, 9, 5, 3, 3, bias=False),
    row('k16_8_odd', 16, 8, 11, 13, 3, 3, kind=6),
]

# 2x2 between multiples of 8 channels: outputs 1 wide (single loop only),
# even (pair loop only) and odd (both), one output row, several input and
# output groups, explicit padding with fill 0.5, same-size padding at the
# end (-233) and at the start (-234), no bias, activations after.
CONV2X2 = [
    row('k8_8_w1', 8, 8, 5, 2, 2, 2, kind=1),
    row('k8_8_w8', 8, 8, 4, 9, 2, 2),
    row('k8_8_w7_nobias', 8, 8, 6, 8, 2, 2, bias=False),
    row('k8_8_h1', 8, 8, 2, 12, 2, 2, kind=6),
    row('k16_24_w5', 16, 24, 7, 6, 2, 2, kind=2),
    row('k24_16_pad', 24, 16, 5, 5, 2, 2, pads=(1, 0, 1, 1), fill=0.5, kind=5),
    row('k8_16_same', 8, 16, 7, 6, 2, 2, pads=(-233, -233, -233, -233)),
    row('k16_8_same_start', 16, 8, 6, 7, 2, 2, pads=(-234, -234, -234, -234), bias=False, kind=4),
    row('k32_8_w9', 32, 8, 9, 10, 2, 2, kind=3),
]

# F(2x2, 3x3)'s transforms in float64.
G = np.array([[1, 0, 0], [0.5, 0.5, 0.5], [0.5, -0.5, 0.5], [0, 0, 1]])
BT = np.array([[1, 0, -1, 0], [0, 1, 1, 0], [0, -1, 1, 0], [0, -1, 0, 1]], dtype=np.float64)
AT = np.array([[1, 1, 1, 0], [0, 1, -1, 1]], dtype=np.float64)


def main():
    out_dir, table = sys.argv[1], sys.argv[2]
    if table == 'conv2x2':
        # Its rows, then the shape table's steps.
        conv_shapes.ROWS[:] = CONV2X2
        table = 'shapes'
    if table != 'shapes':
        conv_shapes.ROWS[:] = {'dispatch': DISPATCH, 'fast': FAST, 'winograd': WINOGRAD, 'pack1to4': PACK1TO4,
                               'pack1to8': PACK1TO8, 'pack8': PACK8}[table]
    sys.argv = [sys.argv[0], out_dir]
    conv_case_data.main()
    if table == 'winograd':
        write_winograd_bounds(out_dir, '.bound', lambda f: f['integer'] != '1', G, BT, AT)
    for line in open(out_dir + '/cases.txt'):
        f = dict(kv.split('=', 1) for kv in line.split())
        if not f or f['integer'] == '1':
            continue
        name = f['name']
        cin, cout, kh, kw = (int(f[k]) for k in ('cin', 'cout', 'kh', 'kw'))
        x = np.fromfile('%s/%s.x' % (out_dir, name), np.float32).reshape(cin, int(f['h']), int(f['w']))
        w = np.fromfile('%s/%s.w' % (out_dir, name), np.float32).reshape(cout, cin, kh, kw)
        w = ref.float_from_half(ref.half_from_float(w)).reshape(w.shape)
        b = np.fromfile('%s/%s.b' % (out_dir, name), np.float32) if f['bias'] == '1' else None
        pads = tuple(int(f[k]) for k in ('pl', 'pr', 'pt', 'pb'))
        expected, bound = ref.reference(x, w, b, (int(f['sy']), int(f['sx'])), (int(f['dy']), int(f['dx'])), pads,
                                        float(f['fill']), int(f['kind']), np.float32(float(f['a0'])),
                                        np.float32(float(f['a1'])))
        expected.astype(np.float64).tofile('%s/%s.ref16' % (out_dir, name))
        bound.astype(np.float64).tofile('%s/%s.bound16' % (out_dir, name))
    # NAME.boundw8: the pack 8 Winograd kernel's limit, for the layers it
    # can run.
    conv_winograd8_cases.write_winograd8_bounds(out_dir, '.boundw8')


if __name__ == '__main__':
    main()
