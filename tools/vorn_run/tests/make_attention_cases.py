# MultiHeadAttention for vorn_run against numpy in float64: per head the
# projected queries (bias included) times 1 / sqrt(d), scores against the
# projected keys, a softmax per query row, the weighted projected values;
# the heads side by side through the output projection. H = 1, 2, 4, E = 8
# and 16, T = 1 and 5, one input and three (keys and values of more rows
# than the query); equal scores (zero query projection): each head's mean
# of its projected values. Every output within 1e-5.
#
#   make_attention_cases.py DIR
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net  # noqa: E402

F32 = np.float32
net = Net.from_command_line()
rng = np.random.default_rng(24206)
TOLERANCE = 1e-5


def attention(q, k, v, weights, heads):
    """The layer in float64; weights: (wq, bq, wk, bk, wv, bv, wo, bo)."""
    wq, bq, wk, bk, wv, bv, wo, bo = [w.astype(np.float64) for w in weights]
    t, e = q.shape
    d = e // heads
    qp = (q @ wq.T + bq) / np.sqrt(d)
    kp = k[:t] @ wk.T + bk
    vp = v[:t] @ wv.T + bv
    out = np.zeros((t, e))
    for h in range(heads):
        cols = slice(h * d, (h + 1) * d)
        scores = qp[:, cols] @ kp[:, cols].T
        scores = np.exp(scores - scores.max(axis=1, keepdims=True))
        scores /= scores.sum(axis=1, keepdims=True)
        out[:, cols] = scores @ vp[:, cols]
    return out @ wo.T + bo


# (heads, E, T, three inputs, zero query projection)
CASES = [
    (1, 8, 5, False, False),
    (2, 8, 1, True, False),
    (4, 16, 5, True, False),
    (2, 16, 5, False, False),
    (4, 8, 5, False, True),
    (1, 16, 1, False, False),
    (2, 8, 5, True, True),
]

for heads, e, t, three, zero_query in CASES:
    scale = 1.0 / np.sqrt(e)
    weights = []
    for which in range(4):
        w = (rng.uniform(-1, 1, (e, e)) * scale * 2).astype(F32)
        b = rng.uniform(-0.5, 0.5, e).astype(F32)
        if which == 0 and zero_query:
            w[:] = 0
            b[:] = 0
        weights += [w, b]
    q = rng.uniform(-1, 1, (t, e)).astype(F32)
    k = rng.uniform(-1, 1, (t + 2, e)).astype(F32) if three else q
    v = rng.uniform(-1, 1, (t + 2, e)).astype(F32) if three else q
    reference = attention(q.astype(np.float64), k.astype(np.float64), v.astype(np.float64), weights, heads)
    name = net.unique_name('mha_')
    net.input(name + '_q', q)
    bottoms = [name + '_q']
    if three:
        net.input(name + '_k', k)
        net.input(name + '_v', v)
        bottoms += [name + '_k', name + '_v']
    net.layer('MultiHeadAttention', name, bottoms, [name + '_out'], '0=%d 1=%d 2=%d' % (e, heads, e * e))
    for index, w in enumerate(weights):
        if index % 2 == 0:
            net.tagged_float32(w.reshape(-1))
        else:
            net.raw_float32(w)
    net.output(name + '_out', reference.astype(F32), tolerance=TOLERANCE)

net.write()
