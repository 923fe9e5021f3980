# LSTM, RNN and GRU for vorn_run against numpy references in float64,
# written from the layers' definitions: gate sums W x + b + R h, the logistic
# function and tanh, LSTM's c = f c + i g and h = o tanh(c), GRU's reset gate
# on the recurrent candidate product plus its bias row 3, RNN's tanh; the
# reverse direction walks the steps backwards and writes each step's row;
# both directions side by side. Unit counts 1, 7, 8, 9, 16, 17, input widths
# 5, 8, 13, 1, 4 and 9 steps, every direction mode, with and without state
# inputs and outputs (LSTM 3 and 3, RNN and GRU 2 and 2), and an LSTM with
# a second input it ignores. Weights scaled by 1 / sqrt(I), inputs in
# [-1, 1]; every output within 1e-5 of the reference, LSTM's AVX and AVX2
# passes within 1e-4 (with --fp16-weights, AVX2's float16 pass within 5e-3).
# And LSTM's state phase bit for bit (7 and 9 units): zero weight matrices
# make every gate sum its bias, so the generic functions (the C library's
# exp and tanh in double) and the vector passes' polynomial logistic
# function and tanh on whole blocks of 8 units (vector_replay.py) give each
# level's exact values.
#
#   make_recurrent_cases.py DIR [--fp16-weights]
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net  # noqa: E402
import math  # noqa: E402
import vector_replay as vr  # noqa: E402

F32 = np.float32
net = Net.from_command_line()
rng = np.random.default_rng(24201)
FP16_WEIGHTS = '--fp16-weights' in sys.argv[2:]
GENERIC_BOUND = 1e-5
VECTOR_BOUND = 1e-4
HALF_BOUND = 5e-3


def bounds(kind, shape):
    """The bound of each level: LSTM's vector passes on AVX and AVX2."""
    generic = np.full(shape, GENERIC_BOUND)
    if kind != 'LSTM':
        return generic, None
    return generic, {'avx': np.full(shape, VECTOR_BOUND),
                     'avx2': np.full(shape, HALF_BOUND if FP16_WEIGHTS else VECTOR_BOUND)}

# layer: (gate blocks, bias rows, states)
LAYERS = {'LSTM': (4, 4, 2), 'RNN': (1, 1, 1), 'GRU': (3, 4, 1)}


def sigmoid(v):
    return 1.0 / (1.0 + np.exp(-v))


def direction(kind, x, w, b, r, states, reverse):
    """One direction's pass in float64: x (T, I), w (blocks U, I), b (rows,
    U), r (blocks U, U); states: the initial (h,) or (h, c)."""
    u = b.shape[1]
    h = states[0].copy()
    c = states[1].copy() if kind == 'LSTM' else None
    out = np.zeros((x.shape[0], u))
    steps = range(x.shape[0] - 1, -1, -1) if reverse else range(x.shape[0])
    for s in steps:
        if kind == 'LSTM':
            a = w @ x[s] + b.reshape(-1) + r @ h
            i, f, o, g = sigmoid(a[:u]), sigmoid(a[u:2 * u]), sigmoid(a[2 * u:3 * u]), np.tanh(a[3 * u:])
            c = f * c + i * g
            h = o * np.tanh(c)
        elif kind == 'RNN':
            h = np.tanh(w @ x[s] + b[0] + r @ h)
        else:
            rg = sigmoid(b[0] + w[:u] @ x[s] + r[:u] @ h)
            z = sigmoid(b[1] + w[u:2 * u] @ x[s] + r[u:2 * u] @ h)
            n = np.tanh(rg * (b[3] + r[2 * u:] @ h) + b[2] + w[2 * u:] @ x[s])
            h = (1 - z) * n + z * h
        out[s] = h
    return out, [h] if c is None else [h, c]


def reference(kind, mode, x, w, b, r, states):
    """The layer: the output (T, D U) and the final states (D, U) each."""
    d = 2 if mode == 2 else 1
    outs, finals = [], [[] for _ in states]
    for k in range(d):
        out, last = direction(kind, x, w[k], b[k], r[k], [s[k] for s in states], mode == 1 or k == 1)
        outs.append(out)
        for j, value in enumerate(last):
            finals[j].append(value)
    return np.concatenate(outs, axis=1), [np.stack(f) for f in finals]


# (layer, units, input width, steps, direction mode, state inputs, state
# outputs, extra input)
CASES = [
    ('LSTM', 1, 5, 4, 0, False, False, False),
    ('LSTM', 7, 8, 9, 1, True, True, False),
    ('LSTM', 8, 13, 4, 2, False, True, False),
    ('LSTM', 9, 5, 1, 2, True, True, False),
    ('LSTM', 16, 8, 4, 0, True, False, False),
    ('LSTM', 17, 13, 9, 2, False, False, False),
    ('LSTM', 7, 5, 4, 1, False, False, True),
    ('RNN', 1, 8, 9, 2, True, True, False),
    ('RNN', 7, 13, 4, 0, False, True, False),
    ('RNN', 8, 5, 1, 1, True, False, False),
    ('RNN', 9, 8, 4, 2, False, False, False),
    ('RNN', 16, 13, 9, 1, True, True, False),
    ('RNN', 17, 5, 4, 0, False, False, False),
    ('GRU', 1, 13, 4, 1, False, True, False),
    ('GRU', 7, 5, 9, 2, True, True, False),
    ('GRU', 8, 8, 4, 0, True, True, False),
    ('GRU', 9, 13, 1, 0, False, False, False),
    ('GRU', 16, 5, 4, 2, False, False, False),
    ('GRU', 17, 8, 9, 1, True, False, False),
]

for kind, u, i, t, mode, states_in, states_out, extra in CASES:
    blocks, rows, count = LAYERS[kind]
    d = 2 if mode == 2 else 1
    scale = 1.0 / np.sqrt(i)
    x = rng.uniform(-1, 1, (t, i)).astype(F32)
    w = (rng.uniform(-1, 1, (d, blocks * u, i)) * scale).astype(F32)
    b = (rng.uniform(-1, 1, (d, rows, u)) * scale).astype(F32)
    r = (rng.uniform(-1, 1, (d, blocks * u, u)) * scale).astype(F32)
    initial = [rng.uniform(-1, 1, (d, u)).astype(F32) for _ in range(count)]
    start = initial if states_in else [np.zeros((d, u), F32) for _ in range(count)]
    out, finals = reference(kind, mode, x.astype(np.float64), w.astype(np.float64), b.astype(np.float64),
                            r.astype(np.float64), [s.astype(np.float64) for s in start])

    name = net.unique_name('%s_' % kind.lower())
    bottoms = [name + '_x']
    net.input(name + '_x', x)
    if states_in:
        for k in range(count):
            net.input('%s_s%d' % (name, k), initial[k])
            bottoms.append('%s_s%d' % (name, k))
    elif extra:
        net.input(name + '_extra', initial[0])
        bottoms.append(name + '_extra')
    tops = [name + '_out'] + (['%s_f%d' % (name, k) for k in range(count)] if states_out else [])
    net.layer(kind, name, bottoms, tops, '0=%d 1=%d 2=%d' % (u, w.size, mode))
    net.tagged_float32(w.reshape(-1))
    net.tagged_float32(b.reshape(-1))
    net.tagged_float32(r.reshape(-1))
    bound, per_level = bounds(kind, out.shape)
    net.output(name + '_out', out.astype(F32), reference=out, bound=bound, bound_per_level=per_level)
    if states_out:
        for k in range(count):
            bound, per_level = bounds(kind, finals[k].shape)
            net.output('%s_f%d' % (name, k), finals[k].astype(F32), reference=finals[k], bound=bound,
                       bound_per_level=per_level)


def state_phase_generic(a, c):
    """The generic state phase of one unit, float32 steps, exp and tanh of
    the C library in double."""
    def sig(v):
        return F32(1.0 / (1.0 + math.exp(-float(v))))
    i, f, o = sig(a[0]), sig(a[1]), sig(a[2])
    g = F32(math.tanh(float(a[3])))
    c = F32(F32(f * c) + F32(i * g))
    return F32(float(o) * math.tanh(float(c))), c


def state_phase_lanes(a, c):
    """The vector passes' state phase on 8 units: a (4, 8) gate sums."""
    i, f, o = vr.sigmoid_simd(a[0]), vr.sigmoid_simd(a[1]), vr.sigmoid_simd(a[2])
    g = vr.tanh_simd(a[3])
    c = (f * c).astype(F32) + (g * i).astype(F32)
    return (o * vr.tanh_simd(c)).astype(F32), c.astype(F32)


# LSTM with zero weight matrices: gate sums = biases (spread over the
# logistic function's range), 7 units (none in a vector block: every level
# gives the generic values) and 9 (8 in a block, 1 after it), a cell state
# carried over 3 steps from a state input.
for u in (7, 9):
    i, t = 5, 3
    b = rng.uniform(-6, 6, (1, 4, u)).astype(F32)
    c0 = rng.uniform(-2, 2, (1, u)).astype(F32)
    h0 = rng.uniform(-1, 1, (1, u)).astype(F32)
    expected = {}
    for level in ('base', 'sse2', 'avx', 'avx2'):
        blocked = 8 * (u // 8) if level in ('avx', 'avx2') else 0
        c = c0[0].copy()
        rows = []
        for _ in range(t):
            h = np.zeros(u, F32)
            if blocked:
                h[:blocked], c[:blocked] = state_phase_lanes(b[0][:, :blocked], c[:blocked])
            for k in range(blocked, u):
                h[k], c[k] = state_phase_generic(b[0][:, k], c[k])
            rows.append(h)
        expected[level] = (np.stack(rows), c.reshape(1, u))
    name = net.unique_name('lstm_phase_')
    net.input(name + '_x', rng.uniform(-1, 1, (t, i)).astype(F32))
    net.input(name + '_h', h0)
    net.input(name + '_c', c0)
    net.layer('LSTM', name, [name + '_x', name + '_h', name + '_c'], [name + '_out', name + '_fh', name + '_fc'],
              '0=%d 1=%d 2=0' % (u, 4 * u * i))
    net.tagged_float32(np.zeros(4 * u * i, F32))
    net.tagged_float32(b.reshape(-1))
    net.tagged_float32(np.zeros(4 * u * u, F32))
    net.output(name + '_out', expected['base'][0], per_level={k: v[0] for k, v in expected.items()})
    net.output(name + '_fc', expected['base'][1], per_level={k: v[1] for k, v in expected.items()})

net.write()
