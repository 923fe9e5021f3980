# numpy's float32 depthwise convolution of the benchmark's cases: the padded
# input's windows (sliding_window_view, the stride taken by slicing) summed
# with each channel's kernel by einsum.
#
#   depthwise_numpy.py INPUT.f32 WEIGHTS3.f32 WEIGHTS5.f32 REPEATS
#
# Prints "CASE SECONDS" (the median of REPEATS runs) for dw3x3_s1,
# dw3x3_s2 and dw5x5_s1, and "blas PATH", the BLAS library the process
# loaded.
import os
import sys

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'conv', 'bench'))
from numpy_timing import print_median_times  # noqa: E402

C, SIDE = 64, 112
x = np.fromfile(sys.argv[1], np.float32).reshape(C, SIDE, SIDE)
w3 = np.fromfile(sys.argv[2], np.float32).reshape(C, 3, 3)
w5 = np.fromfile(sys.argv[3], np.float32).reshape(C, 5, 5)
repeats = int(sys.argv[4])


def depthwise(w, pad, stride):
    k = w.shape[1]
    padded = np.pad(x, ((0, 0), (pad, pad), (pad, pad)))
    windows = sliding_window_view(padded, (k, k), axis=(1, 2))[:, ::stride, ::stride]
    return np.einsum('cyxij,cij->cyx', windows, w)


print_median_times((('dw3x3_s1', lambda: depthwise(w3, 1, 1)), ('dw3x3_s2', lambda: depthwise(w3, 1, 2)),
                    ('dw5x5_s1', lambda: depthwise(w5, 2, 1))), repeats)
