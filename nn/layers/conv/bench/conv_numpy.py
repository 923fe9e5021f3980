# numpy's float32 convolution of the benchmark's case by im2col and a matrix
# product: the padded input's 3x3 windows (sliding_window_view) gathered
# into a (64 x 9) x (56 x 56) matrix, multiplied by the (64) x (64 x 9)
# weights with `@` (numpy's BLAS).
#
#   conv_numpy.py INPUT.f32 WEIGHTS.f32 REPEATS
#
# Prints "im2col_matmul SECONDS" (the median of REPEATS runs) and "blas
# PATH", the BLAS library the process loaded.
import sys

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
from numpy_timing import print_median_times

C, O, SIDE, K = 64, 64, 56, 3
x = np.fromfile(sys.argv[1], np.float32).reshape(C, SIDE, SIDE)
w = np.fromfile(sys.argv[2], np.float32).reshape(O, C * K * K)
repeats = int(sys.argv[3])


def convolve():
    padded = np.pad(x, ((0, 0), (1, 1), (1, 1)))
    windows = sliding_window_view(padded, (K, K), axis=(1, 2))  # C, 56, 56, 3, 3
    columns = windows.transpose(0, 3, 4, 1, 2).reshape(C * K * K, SIDE * SIDE)
    return (w @ columns).reshape(O, SIDE, SIDE)


print_median_times((('im2col_matmul', convolve),), repeats)
