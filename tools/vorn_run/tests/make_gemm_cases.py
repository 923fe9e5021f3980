# Gemm for vorn_run against numpy in float64: output_scale x (addend_scale x
# C + A B) for every transpose pair, every broadcast shape of C (a column of
# M values, one value from a vector of another length, M x 1, M x N, 1 x N,
# another matrix shape, three dimensions) and no C, with N = 1 and M = 1
# among the shapes, at scales (1, 1) and (2, 3): within the bound of a
# float32 sum of K + 1 terms. And A B = 0 with C = 1 at scales (2, 3): 6.
#
#   make_gemm_cases.py DIR
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net  # noqa: E402

F32 = np.float32
net = Net.from_command_line()
rng = np.random.default_rng(24205)
U = 2.0 ** -24


def addend(kind, m, n):
    """C of a broadcast kind, and what it adds at each (m, n)."""
    shapes = {'column': (m,), 'single': (m + 2,), 'rows': (m, 1), 'full': (m, n), 'row': (1, n),
              'other': (m + 1, n + 2), 'volume': (2, m, n)}
    c = rng.uniform(-2, 2, shapes[kind]).astype(F32)
    if kind == 'column' or (kind == 'rows' and not (n == 1)):
        added = np.repeat(c.reshape(m, 1), n, axis=1)
    elif kind == 'rows':  # N = 1: the full-matrix rule, same values
        added = c.reshape(m, 1)
    elif kind == 'full':
        added = c
    elif kind == 'row':
        added = np.repeat(c.reshape(1, n), m, axis=0)
    else:
        added = np.full((m, n), c.reshape(-1)[0], F32)
    return c, added


def case(label, m, k, n, ta, tb, kind, scales, zero=False):
    a = np.zeros((m, k), F32) if zero else rng.uniform(-1, 1, (m, k)).astype(F32)
    b = np.zeros((k, n), F32) if zero else rng.uniform(-1, 1, (k, n)).astype(F32)
    out_scale, add_scale = scales
    product = a.astype(np.float64) @ b.astype(np.float64)
    magnitude = np.abs(a.astype(np.float64)) @ np.abs(b.astype(np.float64))
    name = net.unique_name('gemm_%s_' % label)
    net.input(name + '_a', a.T.copy() if ta else a)
    net.input(name + '_b', b.T.copy() if tb else b)
    bottoms = [name + '_a', name + '_b']
    reference = product
    if kind is not None:
        c, added = addend(kind, m, n)
        if zero:
            c = np.ones_like(c)
            added = np.ones((m, n), F32)
        net.input(name + '_c', c)
        bottoms.append(name + '_c')
        reference = reference + float(add_scale) * added.astype(np.float64)
        magnitude = magnitude + np.abs(float(add_scale) * added.astype(np.float64))
    reference = float(out_scale) * reference
    gamma = (k + 1) * U / (1 - (k + 1) * U)
    bound = abs(float(out_scale)) * gamma * magnitude
    net.layer('Gemm', name, bottoms, [name + '_out'], '0=%r 1=%r 2=%d 3=%d' % (out_scale, add_scale, ta, tb))
    net.output(name + '_out', reference.astype(F32), reference=reference, bound=bound)


KINDS = [None, 'column', 'single', 'rows', 'full', 'row', 'other', 'volume']
for ta in (0, 1):
    for tb in (0, 1):
        for kind in KINDS:
            for scales in ((1.0, 1.0), (2.0, 3.0)):
                case('t%d%d' % (ta, tb), 3, 5, 4, ta, tb, kind, scales)
# N = 1 and M = 1: a column of M x 1 and a row of 1 x N take the later rules.
for kind in ('rows', 'column', 'full'):
    case('n1', 4, 6, 1, 0, 1, kind, (2.0, 3.0))
for kind in ('row', 'full', 'single'):
    case('m1', 1, 6, 5, 1, 0, kind, (1.0, 1.0))
case('six', 3, 4, 2, 0, 0, 'full', (2.0, 3.0), zero=True)

net.write()
