# Like make_cases.py, for the Padding layer against np.pad (modes constant,
# edge and reflect), on 1- to 4-D inputs that the library keeps packed or
# not, with per-channel fill values and with front and behind planes.
#
#   make_padding_cases.py DIR
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, from_logical, rand, to_logical  # noqa: E402

net = Net.from_command_line()
modes = {0: 'constant', 1: 'edge', 2: 'reflect'}


def padded(a, pads, kind, fill, channel_values=None):
    """pads: numpy-order (before, after) per axis of the logical array."""
    lg = to_logical(a)
    if kind == 0:
        if channel_values is None:
            return from_logical(np.pad(lg, pads, mode='constant', constant_values=fill))
        if lg.ndim == 3:
            # One constant per output channel, the new ones included.
            out = np.empty(tuple(s + b + e for s, (b, e) in zip(lg.shape, pads)), np.float32)
            front = pads[0][0]
            for q in range(out.shape[0]):
                u = q - front
                if 0 <= u < lg.shape[0]:
                    out[q] = np.pad(lg[u], pads[1:], mode='constant', constant_values=channel_values[q])
                else:
                    out[q] = channel_values[q]
            return out
        out = np.stack([np.pad(lg[q], pads[1:], mode='constant', constant_values=channel_values[q])
                        for q in range(lg.shape[0])])
        return from_logical(out)
    return from_logical(np.pad(lg, pads, mode=modes[kind]))


def case(a, top=0, bottom=0, left=0, right=0, front=0, behind=0, kind=0, fill=0.0, channel_values=None):
    params = '0=%d 1=%d 2=%d 3=%d 4=%d 5=%s 7=%d 8=%d' % (top, bottom, left, right, kind, repr(float(fill)), front,
                                                           behind)
    if channel_values is not None:
        params += ' 6=%d' % len(channel_values)
        net.weights += np.asarray(channel_values, np.float32).tobytes()
    nd = a.ndim
    if nd == 1:
        pads = [(left, right)]
    elif nd == 2:
        pads = [(top, bottom), (left, right)]
    elif nd == 3:
        pads = [(front, behind), (top, bottom), (left, right)]
    else:
        pads = [(0, 0), (front, behind), (top, bottom), (left, right)]
    net.one_layer('Padding', 'pad', a, params, padded(a, pads, kind, fill, channel_values))


for kind in (0, 1, 2):
    fill = 2.5 if kind == 0 else 0.0
    # 1-D: 8 and 12 scalars get packed; pads that keep whole packs and some that do not.
    for w, left, right in ((4, 2, 2), (8, 4, 4), (8, 4, 0), (12, 3, 1), (12, 8, 4), (7, 1, 3)):
        case(rand(w), left=left, right=right, kind=kind, fill=fill, top=1, bottom=2)
    # 2-D: rows packed by 4 or 8.
    for h, w, top, bottom, left, right in ((4, 5, 2, 2, 1, 3), (12, 3, 4, 0, 1, 1), (12, 3, 2, 0, 0, 2),
                                          (16, 2, 8, 8, 1, 0), (8, 4, 3, 1, 2, 2), (3, 6, 1, 1, 0, 0)):
        case(rand(h, w), top, bottom, left, right, kind=kind, fill=fill)
    # 3-D: channels 2, 6, 8, 12, 16, with and without front and behind.
    for c, h, w, top, bottom, left, right, front, behind in (
            (2, 3, 4, 1, 2, 2, 1, 1, 1), (6, 3, 3, 1, 1, 1, 1, 0, 0), (8, 3, 4, 2, 1, 1, 2, 0, 0),
            (8, 2, 3, 1, 1, 1, 1, 4, 4), (12, 3, 3, 0, 0, 2, 2, 2, 2), (16, 4, 3, 1, 2, 0, 1, 8, 0),
            (16, 3, 4, 1, 1, 1, 1, 0, 0), (4, 2, 5, 0, 1, 0, 0, 3, 1)):
        if kind == 2 and (front >= c or behind >= c):
            continue
        case(rand(c, h, w), top, bottom, left, right, front, behind, kind=kind, fill=fill)
    # 4-D (d, c, h, w): front and behind are depth planes.
    for d, c, h, w, top, bottom, left, right, front, behind in (
            (3, 2, 3, 4, 1, 1, 2, 0, 1, 1), (4, 8, 2, 3, 0, 1, 1, 1, 2, 1), (2, 4, 3, 3, 1, 0, 0, 1, 0, 0),
            (5, 16, 2, 2, 1, 1, 1, 1, 3, 2)):
        if kind == 2 and (front >= d or behind >= d):
            continue
        case(rand(d, c, h, w), top, bottom, left, right, front, behind, kind=kind, fill=fill)

# Per-channel fill values (border type 0).
case(rand(2, 3, 4), 1, 1, 1, 1, 1, 1, channel_values=[10, 11, 12, 13])
case(rand(8, 2, 3), 1, 0, 0, 1, 4, 4, channel_values=list(range(16)))
case(rand(12, 2, 2), 1, 1, 1, 1, 0, 0, channel_values=[float(i) / 4 for i in range(12)])
case(rand(3, 4, 2, 2), 1, 1, 0, 1, 1, 1, channel_values=[-1.5, 2.25, 7.0, 0.5])
case(rand(2, 8, 2, 2), 0, 1, 1, 0, 0, 1, channel_values=list(range(8)))
# No pads at all with reflect: the input itself.
case(rand(2, 3, 4), kind=2)

net.write()
