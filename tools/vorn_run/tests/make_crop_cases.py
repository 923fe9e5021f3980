# Like make_cases.py, for the Crop layer in its four forms (offsets, ranges,
# a reference input, values of a second input), on inputs the library keeps
# packed or not, with boxes that keep whole packs and boxes that cut them.
#
#   make_crop_cases.py DIR
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, array_param, from_logical, rand, to_logical  # noqa: E402

net = Net.from_command_line()
NG = -233
# Logical numpy axis of each extent name, by ndims.
AXES = {1: {'w': 0}, 2: {'h': 0, 'w': 1}, 3: {'c': 0, 'h': 1, 'w': 2}, 4: {'c': 0, 'd': 1, 'h': 2, 'w': 3}}


def take(a, box):
    lg = to_logical(a)
    index = [slice(None)] * lg.ndim
    for name, (offset, size) in box.items():
        if name in AXES[lg.ndim]:
            index[AXES[lg.ndim][name]] = slice(offset, offset + size)
    return from_logical(lg[tuple(index)])


def extents(a):
    lg = to_logical(a)
    return {name: lg.shape[axis] for name, axis in AXES[lg.ndim].items()}


def offsets_case(a, offsets, sizes=None, trims=None):
    sizes = sizes or {}
    trims = trims or {}
    ids = {'w': (0, 3, 6), 'h': (1, 4, 7), 'd': (13, 14, 15), 'c': (2, 5, 8)}
    params = []
    box = {}
    for name, extent in extents(a).items():
        off, size, trim = offsets.get(name, 0), sizes.get(name, NG), trims.get(name, 0)
        s = extent - trim - off
        if size != NG:
            s = min(s, size)
        box[name] = (off, s)
    for name, (i_off, i_size, i_trim) in ids.items():
        params.append('%d=%d %d=%d %d=%d' % (i_off, offsets.get(name, 0), i_size, sizes.get(name, NG), i_trim,
                                            trims.get(name, 0)))
    net.one_layer('Crop', 'crop', a, ' '.join(params), take(a, box))


def range_case(a, begins, ends, axes=None):
    lg = to_logical(a)
    index = [slice(None)] * lg.ndim
    for i, (b, e) in enumerate(zip(begins, ends)):
        axis = axes[i] if axes else i
        if axis < 0:
            axis += lg.ndim
        extent = lg.shape[axis]
        b = 0 if b == NG else (b + extent if b < 0 else b)
        e = extent if e == NG else (e + extent if e <= 0 else e)
        index[axis] = slice(b, min(e, extent))
    params = array_param(9, begins) + ' ' + array_param(10, ends)
    if axes:
        params += ' ' + array_param(11, axes)
    net.one_layer('Crop', 'crop', a, params, from_logical(lg[tuple(index)]))


def reference_case(a, reference, offsets):
    ids = {'w': 0, 'h': 1, 'd': 13, 'c': 2}
    ref_ext = extents(reference)
    box = {}
    for name, extent in extents(a).items():
        size = ref_ext.get(name, extent if name == 'c' else 1)
        box[name] = (offsets.get(name, 0), size)
    n = net.unique_name('crop')
    net.input(n + '_in', a)
    net.input(n + '_ref', reference)
    params = ' '.join('%d=%d' % (ids[k], v) for k, v in offsets.items())
    net.layer('Crop', n, [n + '_in', n + '_ref'], [n + '_out'], params)
    net.output(n + '_out', take(a, box))


def values_case(a, values):
    names = {1: ['w'], 2: ['w', 'h'], 3: ['w', 'h', 'c'], 4: ['w', 'h', 'd', 'c']}[to_logical(a).ndim]
    # Sizes follow the offsets from int 3 on (int 4 for four dimensions).
    first_size = 4 if len(names) == 4 else 3
    box = {name: (values[i], values[first_size + i]) for i, name in enumerate(names)}
    n = net.unique_name('crop')
    net.input(n + '_in', a)
    net.input(n + '_val', np.array(values, np.int32).view(np.float32))
    net.layer('Crop', n, [n + '_in', n + '_val'], [n + '_out'], '0=-233')
    net.output(n + '_out', take(a, box))


# Offsets form.
offsets_case(rand(10), {'w': 1}, trims={'w': 2})
offsets_case(rand(16), {'w': 4}, sizes={'w': 8})
offsets_case(rand(16), {'w': 2}, sizes={'w': 8})
offsets_case(rand(12, 5), {'h': 4, 'w': 1}, sizes={'h': 4, 'w': 3})
offsets_case(rand(12, 5), {'h': 1, 'w': 0}, sizes={'h': 8})
offsets_case(rand(32, 3, 2), {'c': 4}, sizes={'c': 8})
offsets_case(rand(32, 3, 2), {'c': 2}, sizes={'c': 8})
offsets_case(rand(16, 3, 4), {'c': 4}, sizes={'c': 12})
offsets_case(rand(16, 3, 4), {'c': 0}, sizes={'c': 16})
offsets_case(rand(16, 3, 4), {'h': 1, 'w': 1}, sizes={'h': 2, 'w': 2})
offsets_case(rand(16, 3, 4), {'c': 8, 'h': 1}, trims={'w': 1})
offsets_case(rand(6, 4, 5), {'c': 1, 'h': 1, 'w': 2}, sizes={'c': 3}, trims={'h': 1})
offsets_case(rand(3, 8, 4, 5), {'c': 4, 'd': 1, 'h': 1}, sizes={'c': 4, 'd': 2})
offsets_case(rand(3, 16, 4, 5), {'c': 3}, sizes={'c': 8})
offsets_case(rand(2, 8, 3, 3), {'d': 0}, sizes={'w': NG})
# Range form.
for shape in ((6, 4, 5), (16, 3, 4), (12, 2, 4)):
    a = rand(*shape)
    range_case(a, [1], [-1], [0])
    range_case(a, [2], [0], [2])
    range_case(a, [NG], [NG], [1])
    range_case(a, [4, 1, 0], [12, 3, NG])
range_case(rand(10), [3], [-2])
range_case(rand(8, 6), [-3, 1], [NG, 4], [0, -1])
range_case(rand(3, 8, 4, 5), [0, 1], [4, 3], [0, 1])
# Reference form.
reference_case(rand(10, 10), rand(3, 4), {'w': 1, 'h': 2})
reference_case(rand(16, 5, 6), rand(8, 2, 3), {'c': 4, 'w': 1})
reference_case(rand(16, 5, 6), rand(2, 3), {'h': 1})
reference_case(rand(12), rand(5), {'w': 7})
# Values form.
values_case(rand(3, 6, 6), [0, 0, 0, 5, 5, 3])
values_case(rand(16, 4, 4), [1, 1, 4, 2, 3, 8])
values_case(rand(10), [2, 0, 0, 5])
values_case(rand(8, 5), [1, 2, 0, 3, 4])
values_case(rand(4, 8, 3, 3), [0, 1, 1, 4, 3, 2, 2, 4])

net.write()
