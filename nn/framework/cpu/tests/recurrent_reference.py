"""A float64 cell loop for the recurrent kernels' hand-made cases.

  recurrent_reference.py <cases.json>

Each line of <cases.json> is one case: kind ("Rnn", "Gru", "Lstm"),
direction (0 forward, 1 backward, 2 both), hidden, flags, the activations
per group and direction, the float32 operands, each flat beside its shape (X [T, B, I], W [D, G*H, I],
R [D, G*H, H], optional P [D, 3H], bias, lengths, h0, c0) and the kernel's
outputs Y [T, D, B, H], Y_h and Y_c [D, B, H]. Gates: Gru z, r, h; Lstm
i, o, f, c. Each output must lie within 1e-5 x max(1, max |reference|) of
its hidden or cell vector. Exit 0 when every case holds.
"""
import json
import sys

import numpy as np


def activation(a, x):
    kind, ca, cb = a
    if kind == 17:
        return ca * np.tanh(cb * x)
    if kind == 13:
        return 1.0 / (1.0 + np.exp(-x))
    if kind == 3:
        return np.clip(ca * x + cb, 0.0, 1.0)
    if kind == 10:
        return np.maximum(x, 0.0)
    raise ValueError(kind)


def arr(case, name):
    return np.array(case[name], dtype=np.float64).reshape(case[name + "_shape"])


def run(case):
    kind, H = case["kind"], case["hidden"]
    x = arr(case, "X")
    T, B, _ = x.shape
    D = 2 if case["direction"] == 2 else 1
    G = {"Rnn": 1, "Gru": 3, "Lstm": 4}[kind]
    w = arr(case, "W")
    r = arr(case, "R")
    bias = arr(case, "bias").reshape(D, -1) if "bias" in case else None
    peep = arr(case, "P") if "P" in case else None
    lens = case.get("lengths", [T] * B)
    h_all = arr(case, "h0") if "h0" in case else np.zeros((D, B, H))
    c_all = arr(case, "c0") if "c0" in case else np.zeros((D, B, H))
    clip = case.get("clip")

    def f(a, v):
        return activation(a, np.clip(v, -clip, clip) if clip is not None else v)

    y = np.zeros((T, D, B, H))
    for d in range(D):
        reverse = case["direction"] == 1 or d == 1
        acts = [group[1 if reverse else 0] for group in case["acts"]]
        wb = bias[d][:G * H] if bias is not None else np.zeros(G * H)
        rb = bias[d][G * H:] if bias is not None and kind == "Gru" else np.zeros(G * H)
        for b in range(B):
            h, c = h_all[d, b].copy(), c_all[d, b].copy()
            steps = range(lens[b] - 1, -1, -1) if reverse else range(lens[b])
            for t in steps:
                gx = w[d] @ x[t, b] + wb
                if kind == "Rnn":
                    h = f(acts[0], gx + r[d] @ h)
                elif kind == "Gru":
                    gh = r[d] @ h
                    z = f(acts[0], gx[:H] + gh[:H] + rb[:H])
                    rr = f(acts[0], gx[H:2 * H] + gh[H:2 * H] + rb[H:2 * H])
                    rn = r[d][2 * H:]
                    if case.get("linearBeforeReset"):
                        n = f(acts[1], gx[2 * H:] + rr * (rn @ h + rb[2 * H:]))
                    else:
                        n = f(acts[1], gx[2 * H:] + rn @ (rr * h) + rb[2 * H:])
                    h = (1.0 - z) * n + z * h
                else:
                    g = gx + r[d] @ h
                    gi, go, gf, gc = g[:H], g[H:2 * H], g[2 * H:3 * H], g[3 * H:]
                    if peep is not None:
                        gi = gi + peep[d][:H] * c
                        gf = gf + peep[d][2 * H:] * c
                    i = f(acts[1], gi)
                    fg = 1.0 - i if case.get("inputForget") else f(acts[1], gf)
                    c = fg * c + i * f(acts[0], gc)
                    if peep is not None:
                        go = go + peep[d][H:2 * H] * c
                    h = f(acts[1], go) * f(acts[2], c)
                y[t, d, b] = h
            h_all[d, b], c_all[d, b] = h, c
    return {"Y": y, "Yh": h_all, "Yc": c_all}


def main():
    faults = 0
    count = 0
    with open(sys.argv[1]) as cases:
        for line in cases:
            case = json.loads(line)
            want = run(case)
            for name in ("Y", "Yh", "Yc"):
                if name not in case:
                    continue
                got = arr(case, name)
                ref = want[name]
                scale = np.maximum(1.0, np.max(np.abs(ref), axis=-1, keepdims=True))
                if got.shape != ref.shape or np.any(np.abs(got - ref) > 1e-5 * scale):
                    faults += 1
                    print("%s %s: off the float64 loop\n got %s\n want %s" % (case["name"], name, got, ref))
            count += 1
    print("%d cases" % count)
    return 1 if faults or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
