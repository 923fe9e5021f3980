# Embed networks for vorn_run: indexes written as int32 bit patterns in
# float32 arrays, including -5, 0, 3 and dictionary_size + 10, against numpy's
# take with clipping; with and without the bias row; one-dimensional, a
# two-dimensional and a three-dimensional input with padded channels (one
# row per real element); and floats whose bit patterns name other rows.
#
#   make_embed_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from numpy_net import Net  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(24103)

CASES = [
    # (label, index array, dictionary size, output count, bias)
    ('edges', np.array([-5, 0, 3, 17, 6], np.int32), 7, 5, True),
    ('edges_nobias', np.array([-5, 0, 3, 17, 6], np.int32), 7, 5, False),
    ('plane', rng.integers(-3, 12, (3, 4)).astype(np.int32), 9, 8, True),
    ('padded', rng.integers(-3, 12, (3, 1, 3)).astype(np.int32), 9, 3, False),
    ('one_row', np.array([2, -1, 100], np.int32), 1, 4, True),
    # 1.0f is 0x3f800000: beyond the dictionary, so the last row.
    ('floats', np.array([1.0, 0.0, -2.0], np.float32).view(np.int32), 6, 2, False),
]

for label, indexes, dictionary, outputs, bias in CASES:
    table = rng.standard_normal((dictionary, outputs)).astype(np.float32)
    b = rng.standard_normal(outputs).astype(np.float32)
    rows = np.take(table, np.clip(indexes.reshape(-1), 0, dictionary - 1), axis=0)
    expected = rows + b if bias else rows
    name = net.unique_name('embed_%s_' % label)
    net.input(name + '_in', indexes.view(np.float32))
    net.layer('Embed', name, [name + '_in'], [name + '_out'],
              '0=%d 1=%d 2=%d 3=%d' % (outputs, dictionary, int(bias), table.size))
    net.tagged_float32(table.reshape(-1))
    if bias:
        net.raw_float32(b)
    net.output(name + '_out', expected)

net.write()
