# numpy's float32 convolutions for the CPU forms' benchmark, as im2col and
# a matrix product (`@`, numpy's BLAS):
#   1x1_s1: 256 -> 64 on 56x56 (the matrix product alone);
#   1x1_s2: the same on every second pixel of every second row;
#   3x3:    64 -> 64 on 56x56 with a border of 1, the 3x3 windows
#           (sliding_window_view) gathered into a (64 x 9) x (56 x 56) matrix.
#
#   conv_forms_numpy.py DIR REPEATS
# DIR holds x256.f32, w1x1.f32, x64.f32, w3x3.f32. Prints "CASE SECONDS"
# (the median of REPEATS runs) for each case and "blas PATH".
import sys

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
from numpy_timing import print_median_times

folder, repeats = sys.argv[1], int(sys.argv[2])
SIDE = 56
x256 = np.fromfile(folder + '/x256.f32', np.float32).reshape(256, SIDE, SIDE)
w1x1 = np.fromfile(folder + '/w1x1.f32', np.float32).reshape(64, 256)
x64 = np.fromfile(folder + '/x64.f32', np.float32).reshape(64, SIDE, SIDE)
w3x3 = np.fromfile(folder + '/w3x3.f32', np.float32).reshape(64, 64 * 9)


def one_by_one_s1():
    return (w1x1 @ x256.reshape(256, -1)).reshape(64, SIDE, SIDE)


def one_by_one_s2():
    shrunk = np.ascontiguousarray(x256[:, ::2, ::2])
    return (w1x1 @ shrunk.reshape(256, -1)).reshape(64, SIDE // 2, SIDE // 2)


def three_by_three():
    padded = np.pad(x64, ((0, 0), (1, 1), (1, 1)))
    windows = sliding_window_view(padded, (3, 3), axis=(1, 2))
    columns = windows.transpose(0, 3, 4, 1, 2).reshape(64 * 9, SIDE * SIDE)
    return (w3x3 @ columns).reshape(64, SIDE, SIDE)


print_median_times((('1x1_s1', one_by_one_s1), ('1x1_s2', one_by_one_s2), ('3x3', three_by_three)), repeats)
