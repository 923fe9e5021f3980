# Like make_cases.py, for the layers that reorder axes and channels:
# Squeeze, ExpandDims, Permute, ShuffleChannel, Reorg and PixelShuffle.
#
#   make_reorder_cases.py DIR
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, array_param, from_logical, rand, to_logical  # noqa: E402

net = Net.from_command_line()


def case(kind, a, params, expected):
    net.one_layer(kind, kind.lower(), a, params, expected)


# --- Squeeze -------------------------------------------------------------------
# numpy axes are outermost first, as the layer's axis positions are.
def squeeze(a, axes):
    keep = [i for i in range(a.ndim) if not (i in axes and a.shape[i] == 1)]
    shape = tuple(a.shape[i] for i in keep) or (1,)
    return a.reshape(shape)


for shape in ((1, 5, 3)[::-1], (3, 5, 1), (1, 1, 4), (1, 1, 1), (3, 1, 4), (1, 6), (6, 1), (1, 1), (1,), (4,)):
    a = rand(*shape)
    for flags in ((1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1), (1, 0, 1)):
        dw, dh, dc = flags
        axes = set()
        if dw:
            axes.add(a.ndim - 1)
        if dh and a.ndim >= 2:
            axes.add(a.ndim - 2)
        if dc and a.ndim == 3:
            axes.add(0)
        case('Squeeze', a, '0=%d 1=%d 2=%d' % flags, squeeze(a, axes))
    for axes in ([0], [-1], [0, -1], [1], [-2, 2]):
        resolved = {x + a.ndim if x < 0 else x for x in axes}
        case('Squeeze', a, array_param(3, axes), squeeze(a, {x for x in resolved if x < a.ndim}))
a4 = rand(1, 1, 3, 1)
case('Squeeze', a4, '0=1 1=1 2=1', a4)


# --- ExpandDims ---------------------------------------------------------------
def expand(a, w, h, c):
    if a.ndim == 1:
        if w and h:
            return a.reshape(1, a.shape[0], 1)
        if w:
            return a.reshape(a.shape[0], 1)
        if h:
            return a.reshape(1, a.shape[0])
        return a
    if a.ndim == 2:
        hh, ww = a.shape
        if w:
            return a.reshape(hh, ww, 1)
        if h:
            return a.reshape(hh, 1, ww)
        if c:
            return a.reshape(1, hh, ww)
    return a


for shape in ((7,), (3, 4), (2, 3, 4)):
    a = rand(*shape)
    for flags in ((1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (0, 1, 1), (1, 1, 1)):
        case('ExpandDims', a, '0=%d 1=%d 2=%d' % flags, expand(a, *flags))
    for axes in ([0], [-1], [0, 1], [1], [2], [-3]):
        w = h = c = False
        for x in axes:
            x = x + a.ndim + 1 if x < 0 else x
            if a.ndim == 1:
                h = h or x == 0
                w = w or x == 1
            elif a.ndim == 2:
                c = c or x == 0
                h = h or x == 1
                w = w or x == 2
        case('ExpandDims', a, array_param(3, axes), expand(a, w, h, c))

# --- Permute: every order against np.transpose -----------------------------------
orders3 = ['whc', 'hwc', 'wch', 'cwh', 'hcw', 'chw']
orders4 = ['whdc', 'hwdc', 'wdhc', 'dwhc', 'hdwc', 'dhwc', 'whcd', 'hwcd', 'wchd', 'cwhd', 'hcwd', 'chwd',
           'wdch', 'dwch', 'wcdh', 'cwdh', 'dcwh', 'cdwh', 'hdcw', 'dhcw', 'hcdw', 'chdw', 'dchw', 'cdhw']
a = rand(7)
case('Permute', a, '0=1', a)
a = rand(3, 5)
case('Permute', a, '0=0', a)
case('Permute', a, '0=1', a.T)
a = rand(2, 3, 5)
index3 = {'c': 0, 'h': 1, 'w': 2}
for k, order in enumerate(orders3):
    case('Permute', a, '0=%d' % k, np.transpose(a, [index3[order[2]], index3[order[1]], index3[order[0]]]))
a = rand(4, 3, 5, 2)  # (d, c, h, w)
index4 = {'c': 0, 'd': 1, 'h': 2, 'w': 3}
for k, order in enumerate(orders4):
    logical = np.transpose(to_logical(a), [index4[order[3]], index4[order[2]], index4[order[1]], index4[order[0]]])
    case('Permute', a, '0=%d' % k, from_logical(logical))


# --- ShuffleChannel, Reorg, PixelShuffle -----------------------------------------
def shuffle(a, groups):
    c, h, w = a.shape
    return a.reshape(groups, c // groups, h, w).transpose(1, 0, 2, 3).reshape(c, h, w)


for c, group in ((6, 2), (6, 3), (12, 4), (8, 1), (5, 5)):
    a = rand(c, 3, 2)
    case('ShuffleChannel', a, '0=%d' % group, shuffle(a, group))
    case('ShuffleChannel', a, '0=%d 1=1' % group, shuffle(a, c // group))
    # The reverse undoes the shuffle.
    n = net.unique_name('roundtrip')
    net.input(n + '_in', a)
    net.layer('ShuffleChannel', n + '_a', [n + '_in'], [n + '_mid'], '0=%d' % group)
    net.layer('ShuffleChannel', n + '_b', [n + '_mid'], [n + '_out'], '0=%d 1=1' % group)
    net.output(n + '_out', a)


def reorg(a, s, mode):
    c, h, w = a.shape
    oh, ow = h // s, w // s
    b = a[:, :oh * s, :ow * s].reshape(c, oh, s, ow, s)
    b = b.transpose(0, 2, 4, 1, 3) if mode == 0 else b.transpose(2, 4, 0, 1, 3)
    return b.reshape(c * s * s, oh, ow)


def pixel_shuffle(a, r, mode):
    c, h, w = a.shape
    oc = c // (r * r)
    b = a[:oc * r * r]
    b = b.reshape(oc, r, r, h, w) if mode == 0 else b.reshape(r, r, oc, h, w).transpose(2, 0, 1, 3, 4)
    return b.transpose(0, 3, 1, 4, 2).reshape(oc, h * r, w * r)


for shape, s in (((1, 4, 4), 2), ((3, 5, 5), 2), ((2, 6, 9), 3), ((4, 6, 4), 2), ((12, 3, 3), 1)):
    a = rand(*shape)
    for mode in (0, 1):
        case('Reorg', a, '0=%d 1=%d' % (s, mode), reorg(a, s, mode))
for shape, r in (((8, 3, 2), 2), ((9, 2, 3), 2), ((18, 2, 2), 3), ((16, 1, 5), 4)):
    a = rand(*shape)
    for mode in (0, 1):
        case('PixelShuffle', a, '0=%d 1=%d' % (r, mode), pixel_shuffle(a, r, mode))
# PixelShuffle after Reorg gives the input back.
a = rand(3, 6, 4)
for mode in (0, 1):
    n = net.unique_name('spacedepth')
    net.input(n + '_in', a)
    net.layer('Reorg', n + '_a', [n + '_in'], [n + '_mid'], '0=2 1=%d' % mode)
    net.layer('PixelShuffle', n + '_b', [n + '_mid'], [n + '_out'], '0=2 1=%d' % mode)
    net.output(n + '_out', a)

net.write()
