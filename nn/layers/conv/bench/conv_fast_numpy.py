# numpy's float32 chains of convolutions for the fast-path benchmark, each
# layer as im2col and a matrix product (`@`, numpy's BLAS), the bias added
# and ReLU where the layer fuses it. A 1x1 stride-1 layer is the matrix
# product alone; any other gathers the padded input's windows
# (sliding_window_view) into a (C x K x K) x (OH x OW) matrix.
#
#   conv_fast_numpy.py DIR REPEATS
# DIR/cases.txt holds one line a case: NAME C H W and then one
# COUT,K,STRIDE,PAD,RELU,BIAS group a layer; DIR/NAME.x the input (C x H x W)
# and DIR/NAME_I.w layer I's weights (COUT x C x K x K), float32. Prints
# "NAME SECONDS" (the median of REPEATS runs of the whole chain) for each
# case and "blas PATH".
import sys

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
from numpy_timing import print_median_times


def convolve(x, w, k, stride, pad, relu, bias):
    c, h, width = x.shape
    if k == 1 and stride == 1 and pad == 0:
        columns, oh, ow = x.reshape(c, h * width), h, width
    else:
        padded = np.pad(x, ((0, 0), (pad, pad), (pad, pad))) if pad else x
        windows = sliding_window_view(padded, (k, k), axis=(1, 2))[:, ::stride, ::stride]  # C, OH, OW, K, K
        oh, ow = windows.shape[1:3]
        columns = windows.transpose(0, 3, 4, 1, 2).reshape(c * k * k, oh * ow)
    y = w @ columns
    y += np.float32(bias)
    if relu:
        np.maximum(y, 0, out=y)
    return y.reshape(-1, oh, ow)


def chain(folder, name, c, h, w, layers):
    x = np.fromfile('%s/%s.x' % (folder, name), np.float32).reshape(c, h, w)
    weights = []
    for index, (cout, k, stride, pad, relu, bias) in enumerate(layers):
        weights.append(np.fromfile('%s/%s_%d.w' % (folder, name, index), np.float32).reshape(cout, -1))

    def run():
        y = x
        for (cout, k, stride, pad, relu, bias), wm in zip(layers, weights):
            y = convolve(y, wm, k, stride, pad, relu, bias)
        return y

    return run


def main():
    folder, repeats = sys.argv[1], int(sys.argv[2])
    cases = []
    for line in open(folder + '/cases.txt'):
        fields = line.split()
        if not fields:
            continue
        name, c, h, w = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        layers = [tuple(int(v) for v in group.split(',')[:5]) + (float(group.split(',')[5]),) for group in fields[4:]]
        cases.append((name, chain(folder, name, c, h, w, layers)))
    print_median_times(cases, repeats)


if __name__ == '__main__':
    main()
