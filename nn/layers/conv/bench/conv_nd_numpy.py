# numpy's float32 counterparts of the benchmark's one-dimensional,
# transposed and volumetric convolutions: im2col (sliding_window_view) and a
# matrix product with `@` (numpy's BLAS); for the transposed one the matrix
# product first, then col2im (each tap's rows added into the strided output
# window), then the cut of the pads.
#
#   conv_nd_numpy.py DIR REPEATS
# DIR holds the inputs and weights the benchmark wrote (conv1d.x/.w,
# deconv.x/.w, conv3d.x/.w). Prints "NAME SECONDS" (the median of REPEATS
# runs) per case and "blas PATH", the BLAS library the process loaded.
import sys

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
from numpy_timing import print_median_times

folder, repeats = sys.argv[1], int(sys.argv[2])


def load(name, x_shape, w_shape):
    x = np.fromfile('%s/%s.x' % (folder, name), np.float32).reshape(x_shape)
    w = np.fromfile('%s/%s.w' % (folder, name), np.float32).reshape(w_shape)
    return x, w


# Convolution1D 64 -> 64, kernel 3, pad 1, on 4096 positions.
x1, w1 = load('conv1d', (64, 4096), (64, 64 * 3))


def conv1d():
    padded = np.pad(x1, ((0, 0), (1, 1)))
    columns = sliding_window_view(padded, 3, axis=1).transpose(0, 2, 1).reshape(64 * 3, 4096)
    return w1 @ columns


# Deconvolution 64 -> 32, 4x4, stride 2, pads 1, on 28x28: 56x56.
xd, wd = load('deconv', (64, 28 * 28), (32, 64, 16))
wd_t = np.ascontiguousarray(wd.transpose(0, 2, 1).reshape(32 * 16, 64))


def deconv():
    columns = (wd_t @ xd).reshape(32, 16, 28, 28)
    full = np.zeros((32, 58, 58), np.float32)
    for t in range(16):
        ky, kx = divmod(t, 4)
        full[:, ky:ky + 55:2, kx:kx + 55:2] += columns[:, t]
    return full[:, 1:57, 1:57]


# Convolution3D 16 -> 16, 3x3x3, pad 1, on 16^3.
x3, w3 = load('conv3d', (16, 16, 16, 16), (16, 16 * 27))


def conv3d():
    padded = np.pad(x3, ((0, 0), (1, 1), (1, 1), (1, 1)))
    windows = sliding_window_view(padded, (3, 3, 3), axis=(1, 2, 3))  # C, 16, 16, 16, 3, 3, 3
    columns = windows.transpose(0, 4, 5, 6, 1, 2, 3).reshape(16 * 27, 16 ** 3)
    return w3 @ columns


print_median_times((('conv1d', conv1d), ('deconv', deconv), ('conv3d', conv3d)), repeats)
