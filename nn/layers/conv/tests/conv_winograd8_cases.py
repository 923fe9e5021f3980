# Cases of the pack 8 Winograd convolution's tests, in conv_case_data.py's
# format, and the limit its transforms' arithmetic allows:
#
#   conv_winograd8_cases.py DIR   the WINOGRAD8 rows; every case's bound
#                                 (float and integer) is winograd8_bound's
#
# conv_form_cases.py writes NAME.boundw8 with write_winograd8_bounds for
# every case of its tables that the pack 8 Winograd kernel can run, for
# the tests that see whichever kernel a form picks.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conv_case_data  # noqa: E402
import conv_reference as ref  # noqa: E402
import conv_shapes  # noqa: E402
from conv_shapes import row  # noqa: E402
from conv_winograd_bound import winograd_bound, write_winograd_bounds  # noqa: E402

# name, cin, cout, h, w: 1 tile (output up to 6x6), 11 tiles (groups of 8
# and 2, one single), 13 tiles (12 and one single), 30 tiles (12, 12, 4,
# 2); outw 7 (12 wide in tiles, five columns cut); outw6 = outw and outh6 =
# outh (no cut, no border); no bias; explicit padding with fill 0.5 and
# ReLU after; three and four input blocks.
WINOGRAD8 = [
    row('v16_16_1tile', 16, 16, 8, 7, 3, 3),
    row('v16_24_11tiles', 16, 24, 8, 68, 3, 3, kind=1),
    row('v24_16_13tiles', 24, 16, 7, 77, 3, 3, bias=False),
    row('v16_16_30tiles', 16, 16, 32, 37, 3, 3),
    row('v16_16_w7', 16, 16, 14, 9, 3, 3),
    row('v32_16_whole', 32, 16, 14, 20, 3, 3),
    row('v16_32_pad', 16, 32, 11, 10, 3, 3, pads=(1, 1, 1, 1), fill=0.5, kind=1),
    row('v24_24_onehot', 24, 24, 15, 17, 3, 3),
]

# The one-hot weights of v24_24_onehot_int: output channel p reads input
# channel (5p + 2) mod 24 at tap p mod 9 with weight 1, so together every
# input lane, output lane, block and tap, and no two lanes that a swapped
# index would confuse (lane j reads lane 5j + 2 mod 8); integer inputs,
# bias 100p. A misplaced weight moves an output by a whole input value.
ONE_HOT = 'v24_24_onehot_int'


def write_one_hot(out_dir):
    cin = cout = 24
    h, w = 15, 17
    x = (np.arange(cin * h * w) * 7 % 23 - 11).astype(np.float32).reshape(cin, h, w)
    weights = np.zeros((cout, cin, 3, 3), np.float32)
    for p in range(cout):
        weights[p, (5 * p + 2) % cin, p % 9 // 3, p % 3] = 1
    bias = (100 * np.arange(cout)).astype(np.float32)
    expected, _ = ref.reference(x, weights, bias, (1, 1), (1, 1), (0, 0, 0, 0), 0.0, 0, np.float32(0), np.float32(0),
                                True)
    x.tofile('%s/%s.x' % (out_dir, ONE_HOT))
    weights.tofile('%s/%s.w' % (out_dir, ONE_HOT))
    bias.tofile('%s/%s.b' % (out_dir, ONE_HOT))
    expected.astype(np.float64).tofile('%s/%s.ref' % (out_dir, ONE_HOT))

# F(6x6, 3x3)'s matrices in float64.
G = np.array([[1, 0, 0], [-2 / 9, -2 / 9, -2 / 9], [-2 / 9, 2 / 9, -2 / 9], [1 / 90, 1 / 45, 2 / 45],
              [1 / 90, -1 / 45, 2 / 45], [1 / 45, 1 / 90, 1 / 180], [1 / 45, -1 / 90, 1 / 180], [0, 0, 1]])
BT = np.array([[1, 0, -5.25, 0, 5.25, 0, -1, 0], [0, 1, 1, -4.25, -4.25, 1, 1, 0], [0, -1, 1, 4.25, -4.25, -1, 1, 0],
               [0, 0.5, 0.25, -2.5, -1.25, 2, 1, 0], [0, -0.5, 0.25, 2.5, -1.25, -2, 1, 0],
               [0, 2, 4, -2.5, -5, 0.5, 1, 0], [0, -2, 4, 2.5, -5, -0.5, 1, 0], [0, -1, 0, 5.25, 0, -5.25, 0, 1]])
AT = np.array([[1, 1, 1, 1, 1, 32, 32, 0], [0, 1, -1, 2, -2, 16, -16, 0], [0, 1, 1, 4, 4, 8, 8, 0],
               [0, 1, -1, 8, -8, 4, -4, 0], [0, 1, 1, 16, 16, 2, 2, 0], [0, 1, -1, 32, -32, 1, -1, 1]])


def winograd8_bound(x, w, b, pads, fill):
    """gamma(C + 40) * S_W for F(6x6, 3x3). x (C, H, W) before padding."""
    return winograd_bound(x, w, b, pads, fill, G, BT, AT)


def runs_winograd8(f):
    """The case's layer can take the pack 8 Winograd kernel: 3x3, stride
    and dilation 1, channels multiples of 8, at least 16 each way."""
    cin, cout = int(f['cin']), int(f['cout'])
    geometry = tuple(int(f[k]) for k in ('kh', 'kw', 'sy', 'sx', 'dy', 'dx'))
    return geometry == (3, 3, 1, 1, 1, 1) and cin % 8 == 0 and cout % 8 == 0 and cin >= 16 and cout >= 16


def write_winograd8_bounds(out_dir, suffix):
    """NAME + suffix: winograd8_bound for every case the kernel can run."""
    write_winograd_bounds(out_dir, suffix, runs_winograd8, G, BT, AT)


def main():
    out_dir = sys.argv[1]
    conv_shapes.ROWS[:] = WINOGRAD8
    sys.argv = [sys.argv[0], out_dir]
    conv_case_data.main()
    write_one_hot(out_dir)
    write_winograd8_bounds(out_dir, '.bound')


if __name__ == '__main__':
    main()
