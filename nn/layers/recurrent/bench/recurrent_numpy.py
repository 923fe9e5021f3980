# numpy's float32 references of the recurrent benchmark: a bidirectional
# LSTM and GRU (128 units, inputs of 64, 32 steps) as a step loop of `@`
# products, and multi-head attention (E 256, 8 heads, 64 steps) with its
# projections and softmax(Q K^T / sqrt(d)) V.
#
#   recurrent_numpy.py REPEATS
#
# Prints "CASE SECONDS" (the median of REPEATS runs) for lstm_bi_128x64x32,
# gru_bi_128x64x32 and attention_256x8x64, and "blas PATH".
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'conv', 'bench'))
from numpy_timing import print_median_times  # noqa: E402

F32 = np.float32
rng = np.random.default_rng(1)
U, I, T = 128, 64, 32
E, H, S = 256, 8, 64
x = rng.uniform(-1, 1, (T, I)).astype(F32)


def weights(*shape):
    return (rng.uniform(-1, 1, shape) / np.sqrt(shape[-1])).astype(F32)


def sigmoid(v):
    return F32(1) / (F32(1) + np.exp(-v))


lstm = [(weights(4 * U, I), weights(4 * U), weights(4 * U, U)) for _ in range(2)]
gru = [(weights(3 * U, I), weights(4, U), weights(3 * U, U)) for _ in range(2)]


def run_lstm():
    outs = []
    for d, (w, b, r) in enumerate(lstm):
        h = np.zeros(U, F32)
        c = np.zeros(U, F32)
        out = np.empty((T, U), F32)
        for t in range(T):
            s = T - 1 - t if d else t
            a = w @ x[s] + b + r @ h
            c = sigmoid(a[U:2 * U]) * c + sigmoid(a[:U]) * np.tanh(a[3 * U:])
            h = sigmoid(a[2 * U:3 * U]) * np.tanh(c)
            out[s] = h
        outs.append(out)
    return np.concatenate(outs, axis=1)


def run_gru():
    outs = []
    for d, (w, b, r) in enumerate(gru):
        h = np.zeros(U, F32)
        out = np.empty((T, U), F32)
        for t in range(T):
            s = T - 1 - t if d else t
            wx = w @ x[s]
            rh = r @ h
            rg = sigmoid(b[0] + wx[:U] + rh[:U])
            z = sigmoid(b[1] + wx[U:2 * U] + rh[U:2 * U])
            n = np.tanh(rg * (b[3] + rh[2 * U:]) + b[2] + wx[2 * U:])
            h = (F32(1) - z) * n + z * h
            out[s] = h
        outs.append(out)
    return np.concatenate(outs, axis=1)


q_in = rng.uniform(-1, 1, (S, E)).astype(F32)
wq, wk, wv, wo = (weights(E, E) for _ in range(4))
bq, bk, bv, bo = (weights(E) for _ in range(4))


def run_attention():
    d = E // H
    q = (q_in @ wq.T + bq) * F32(1 / np.sqrt(d))
    k = q_in @ wk.T + bk
    v = q_in @ wv.T + bv
    out = np.empty((S, E), F32)
    for h in range(H):
        cols = slice(h * d, (h + 1) * d)
        scores = q[:, cols] @ k[:, cols].T
        scores = np.exp(scores - scores.max(axis=1, keepdims=True))
        scores /= scores.sum(axis=1, keepdims=True)
        out[:, cols] = scores @ v[:, cols]
    return out @ wo.T + bo


print_median_times((('lstm_bi_128x64x32', run_lstm), ('gru_bi_128x64x32', run_gru),
                    ('attention_256x8x64', run_attention)), int(sys.argv[1]))
