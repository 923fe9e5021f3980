"""Rnn, Gru and Lstm models through drav_run against numpy cell loops.

  make_rnn_cases.py good|bad DRAV_RUN

The reference is a cell loop written from the kernels' description (gate
orders Gru z, r, h and Lstm i, o, f, c; W [D, G*H, I], R [D, G*H, H],
Y [T, D, B, H]), run twice: in float64, which every output must match
within 1e-5 x max(1, max |reference| of its hidden or cell vector), and,
for the H 4 rows, in float32 op by op in the kernels' order (sums in
increasing k, exp and tanh through Python's math on the widened value),
which the outputs must equal bit for bit. Rows t >= L of a short item must be exactly 0 in Y.
bad: models the framework must refuse, each failing with its message.
Exit 0 when every row passed.
"""
import math
import os
import sys
import tempfile

import numpy as np

import drav_run_server
from norm_support import F32, FAULTS, S32, bits_equal, check_bad, close_scaled, dm, drive, f32, fault, write

TANH = {"activationKind": 17, "constA": 1.0, "constB": 1.0}
SIGMOID = {"activationKind": 13, "constA": 0.0, "constB": 0.0}
HARD_SIGMOID = {"activationKind": 3, "constA": 0.2, "constB": 0.5}
RELU = {"activationKind": 10, "constA": 0.0, "constB": 0.0}
GATES = {"Rnn": 1, "Gru": 3, "Lstm": 4}


class Arith:
    """float64 or float32 arithmetic; float32 rounds after every operation."""

    def __init__(self, exact32):
        self.t = f32 if exact32 else np.float64

    def r(self, v):
        return np.asarray(v, dtype=self.t)

    def widened(self, fn, v):
        v = self.r(v)
        return np.array([fn(float(e)) for e in v.reshape(-1)], dtype=np.float64).astype(self.t).reshape(v.shape)

    def dot_rows(self, a, b):
        """a [M, K] times b [N, K] transposed, one accumulator per (i, j)
        summed in increasing k."""
        acc = np.zeros((a.shape[0], b.shape[0]), dtype=self.t)
        for k in range(a.shape[1]):
            acc = self.r(acc + self.r(a[:, k:k + 1] * b[None, :, k]))
        return acc

    def act(self, params, x):
        kind, a, b = params["activationKind"], self.t(params["constA"]), self.t(params["constB"])
        x = self.r(x)
        if kind == 17:
            return self.r(self.widened(math.tanh, self.r(x * b)) * a)
        if kind == 13:
            return self.r(self.t(1) / self.r(self.widened(math.exp, -x) + self.t(1)))
        if kind == 3:
            return self.r(np.fmin(np.fmax(self.r(self.r(x * a) + b), self.t(0)), self.t(1)))
        if kind == 10:
            return self.r(np.fmax(x, self.t(0)))
        raise ValueError(kind)

    def clip(self, row, x):
        if not row.get("clip"):
            return x
        c = self.t(row["clip"])
        return np.where(x < -c, -c, np.where(x > c, c, x)).astype(self.t)


def reference(row, data, exact32):
    m = Arith(exact32)
    kind = row["kind"]
    x, w, r = (m.r(data[k]) for k in ("X", "W", "R"))
    T, B, I = x.shape
    H, D, G = row["H"], (2 if row["dir"] == 2 else 1), GATES[kind]
    bias = m.r(data["bias"]) if "bias" in data else None
    peep = m.r(data["P"]) if "P" in data else None
    lens = data.get("lens", np.full(B, T, dtype=np.int32))
    h0 = m.r(data["h0"]) if "h0" in data else np.zeros((D, B, H), dtype=m.t)
    c0 = m.r(data["c0"]) if "c0" in data else np.zeros((D, B, H), dtype=m.t)
    y = np.zeros((T, D, B, H), dtype=m.t)
    yh = h0.copy()
    yc = c0.copy()
    acts = row["acts"]  # per group: (forward, backward)
    for pas in range(D):
        reverse = row["dir"] == 1 or pas == 1
        s = pas
        gact = [grp[1] if reverse else grp[0] for grp in acts]
        in_bias = bias[s][: 3 * H] if (bias is not None and kind == "Gru") else (
            bias[s] if bias is not None else np.zeros(G * H, dtype=m.t))
        # Input side: the GEMM sum added onto the bias.
        proj_x = m.r(m.dot_rows(x.reshape(T * B, I), w[s]) + in_bias[None, :]).reshape(T, B, G * H)
        h = yh[s]
        c = yc[s]
        for t in range(T):
            rows = G * H if kind != "Gru" else 2 * H
            proj_h = m.dot_rows(h, r[s][:rows])
            newh = h.copy()
            newc = c.copy()
            for b in range(B):
                L = int(lens[b])
                if t >= L:
                    y[t, s, b] = 0
                    continue
                tt = L - 1 - t if reverse else t
                xr, pr, ho = proj_x[tt, b], proj_h[b], h[b]
                if kind == "Rnn":
                    hn = m.act(gact[0], m.clip(row, m.r(xr + pr)))
                elif kind == "Gru":
                    rb = bias[s][3 * H:] if bias is not None else np.zeros(3 * H, dtype=m.t)
                    zr = m.act(gact[0], m.clip(row, m.r(m.r(xr[:2 * H] + pr) + rb[:2 * H])))
                    z, rr = zr[:H], zr[H:]
                    rn = r[s][2 * H:]
                    if row.get("lbr"):
                        inner = m.r(m.dot_rows(ho[None, :], rn)[0] + rb[2 * H:])
                        n = m.act(gact[1], m.clip(row, m.r(m.r(rr * inner) + xr[2 * H:])))
                    else:
                        cand = m.dot_rows(m.r(rr * ho)[None, :], rn)[0]
                        n = m.act(gact[1], m.clip(row, m.r(m.r(cand + xr[2 * H:]) + rb[2 * H:])))
                    hn = m.r(m.r(m.r(m.t(1) - z) * n) + m.r(z * ho))
                else:
                    co = c[b]
                    ai = m.r(xr[:H] + pr[:H])
                    ao = m.r(xr[H:2 * H] + pr[H:2 * H])
                    af = m.r(xr[2 * H:3 * H] + pr[2 * H:3 * H])
                    ac = m.r(xr[3 * H:] + pr[3 * H:])
                    if peep is not None:
                        ai = m.r(ai + m.r(peep[s][:H] * co))
                        af = m.r(af + m.r(peep[s][2 * H:] * co))
                    gi = m.act(gact[1], m.clip(row, ai))
                    gf = m.r(m.t(1) - gi) if row.get("inputForget") else m.act(gact[1], m.clip(row, af))
                    cc = m.act(gact[0], m.clip(row, ac))
                    cn = m.r(m.r(gf * co) + m.r(cc * gi))
                    if peep is not None:
                        ao = m.r(ao + m.r(peep[s][H:2 * H] * cn))
                    go = m.act(gact[1], m.clip(row, ao))
                    hn = m.r(m.act(gact[2], m.clip(row, cn)) * go)
                    newc[b] = cn
                newh[b] = hn
                y[tt, s, b] = hn
            h, c = newh, newc
        yh[s] = h
        yc[s] = c
    return y, yh, yc


def build(row, rng, work):
    kind, H = row["kind"], row["H"]
    T, B, I = row.get("shape", (5, 2, 8))
    D, G = (2 if row["dir"] == 2 else 1), GATES[kind]
    scale = 1.0 / math.sqrt(H)
    data = {"X": rng.standard_normal((T, B, I)).astype(f32),
            "W": (rng.standard_normal(row.get("wshape", (D, G * H, I))) * scale).astype(f32),
            "R": (rng.standard_normal((D, G * H, H)) * scale).astype(f32)}
    m = dm.Model()
    iX = m.add_rw("X", F32, data["X"].shape)
    inputs, names = [iX], ["X"]
    np.save(os.path.join(work, row["name"] + "_X.npy"), data["X"])
    weights = [m.add_ro("W", F32, data["W"].shape, data["W"].tobytes()),
               m.add_ro("R", F32, data["R"].shape, data["R"].tobytes())]
    if row.get("peephole"):
        data["P"] = (rng.standard_normal((D, 3 * H)) * 0.5).astype(f32)
        weights.append(m.add_ro("P", F32, data["P"].shape, data["P"].tobytes()))
    if row.get("bias", True):
        per = {"Rnn": H, "Gru": 6 * H, "Lstm": 4 * H}[kind]
        data["bias"] = (rng.standard_normal((D, per)) * 0.5).astype(f32)
        weights.append(m.add_ro("bias", F32, data["bias"].shape, data["bias"].tobytes()))
    lens_input = h_input = c_input = False
    if "lens" in row:
        data["lens"] = np.array(row["lens"], dtype=np.int32)
        lens_input = row.get("lens_input", True)
        if lens_input:
            inputs.append(m.add_rw("L", S32, (B,)))
            names.append("L")
            np.save(os.path.join(work, row["name"] + "_L.npy"), data["lens"])
        else:
            weights.append(m.add_ro("L", S32, (B,), data["lens"].tobytes()))
    for key, flag in (("h0", "init_h"), ("c0", "init_c")):
        if row.get(flag):
            data[key] = rng.standard_normal((D, B, H)).astype(f32)
            from_input = row[flag] == "input"
            if from_input:
                inputs.append(m.add_rw(key.upper(), F32, (D, B, H)))
                names.append(key.upper())
                np.save(os.path.join(work, row["name"] + "_" + key.upper() + ".npy"), data[key])
            else:
                weights.append(m.add_ro(key.upper(), F32, (D, B, H), data[key].tobytes()))
            if key == "h0":
                h_input = from_input
            else:
                c_input = from_input
    outs = ["Y", "YH", "YC"][: row.get("outputs", 3 if kind == "Lstm" else 2)]
    out_ids = [m.add_rw("Y", F32, (T, D, B, H))] + [m.add_rw(n, F32, (D, B, H)) for n in outs[1:]]
    has_bias, has_lens = int(row.get("bias", True)), int("lens" in row)
    has_h, has_c = int(bool(row.get("init_h"))), int(bool(row.get("init_c")))
    clip_on = int(bool(row.get("clip")))
    acts = row["acts"]
    if kind == "Rnn":
        flags = [has_bias, has_lens, has_h, int(lens_input), int(h_input), clip_on]
        params = {"activationFw": acts[0][0], "activationBw": acts[0][1]}
    elif kind == "Gru":
        flags = [int(bool(row.get("lbr"))), has_bias, has_lens, has_h, int(lens_input), int(h_input), clip_on]
        params = {"activationFwZR": acts[0][0], "activationBwZR": acts[0][1], "activationFwH": acts[1][0],
                  "activationBwH": acts[1][1]}
    else:
        flags = [int(bool(row.get("inputForget"))), int(bool(row.get("peephole"))), has_bias, has_lens, has_h, has_c,
                 int(lens_input), int(h_input), int(c_input), clip_on]
        params = {"activationFwG": acts[0][0], "activationBwG": acts[0][1], "activationFwIOF": acts[1][0],
                  "activationBwIOF": acts[1][1], "activationFwH": acts[2][0], "activationBwH": acts[2][1]}
    for i, v in enumerate(flags):
        params["rnnFlag%d" % (i + 1)] = v
    params.update({"hiddenSize": row.get("hidden_field", H), "rnnOption": dm.f32_bits(float(row.get("clip", 0.0))),
                   "direction": row["dir"]})
    lay = (0, 1, F32)
    m.add_op("rnn", kind, weights=weights, inputs=inputs, outputs=out_ids, in_layouts=[lay] * len(inputs),
             out_layouts=[lay] * len(out_ids), hash=lay, params=params)
    m.inputs, m.outputs = inputs, out_ids
    return write(m, work, row["name"]), names, outs, data


DEFAULT = {"Rnn": [(TANH, TANH)], "Gru": [(SIGMOID, SIGMOID), (TANH, TANH)],
           "Lstm": [(TANH, TANH), (SIGMOID, SIGMOID), (TANH, TANH)]}
OTHER = {"Rnn": [(RELU, TANH)], "Gru": [(HARD_SIGMOID, HARD_SIGMOID), (RELU, TANH)],
         "Lstm": [(RELU, TANH), (HARD_SIGMOID, SIGMOID), (TANH, RELU)]}
DIRS = {0: "fw", 1: "bw", 2: "bi"}

GOOD = []
for kind in ("Rnn", "Gru", "Lstm"):
    for d in (0, 1, 2):
        base = dict(kind=kind, H=16, dir=d, acts=DEFAULT[kind])
        GOOD.append(dict(base, name="%s_%s" % (kind, DIRS[d])))
        GOOD.append(dict(base, name="%s_%s_lens_init" % (kind, DIRS[d]), lens=[5, 3], init_h="input",
                         init_c="weight" if kind == "Lstm" else None))
        GOOD.append(dict(base, name="%s_%s_other_acts" % (kind, DIRS[d]), acts=OTHER[kind], lens=[5, 3],
                         lens_input=False))
    GOOD.append(dict(kind=kind, H=4, dir=2, acts=DEFAULT[kind], name="%s_h4_exact" % kind, lens=[5, 3],
                     init_h="weight", exact=True))
    GOOD.append(dict(kind=kind, H=4, dir=1, acts=OTHER[kind], name="%s_h4_exact_other" % kind, exact=True,
                     clip=1.0))
GOOD += [
    dict(kind="Gru", H=16, dir=2, acts=DEFAULT["Gru"], name="Gru_lbr_bi", lbr=1, lens=[5, 3]),
    dict(kind="Gru", H=4, dir=0, acts=DEFAULT["Gru"], name="Gru_lbr_exact", lbr=1, exact=True),
    dict(kind="Gru", H=16, dir=0, acts=DEFAULT["Gru"], name="Gru_no_bias_one_output", bias=False, outputs=1),
    dict(kind="Lstm", H=16, dir=2, acts=DEFAULT["Lstm"], name="Lstm_peephole_bi", peephole=True, lens=[5, 3],
         init_h="input", init_c="input"),
    dict(kind="Lstm", H=16, dir=0, acts=DEFAULT["Lstm"], name="Lstm_input_forget", inputForget=True),
    dict(kind="Lstm", H=16, dir=1, acts=DEFAULT["Lstm"], name="Lstm_clip", clip=0.5, peephole=True),
    dict(kind="Lstm", H=4, dir=2, acts=DEFAULT["Lstm"], name="Lstm_h4_all", peephole=True, inputForget=True,
         clip=0.75, lens=[5, 3], init_h="input", init_c="weight", exact=True),
    dict(kind="Lstm", H=16, dir=0, acts=DEFAULT["Lstm"], name="Lstm_one_output", outputs=1, lens=[5, 3]),
]


def good(tool):
    rng = np.random.default_rng(138)
    compared = exact = 0
    with tempfile.TemporaryDirectory() as work:
        for row in GOOD:
            path, inputs, outs, data = build(row, rng, work)
            r, files = drive(tool, work, row["name"], path, inputs, outs)
            if r.returncode != 0:
                fault("%s: exit %d %s" % (row["name"], r.returncode, r.stderr[-300:]))
                continue
            got = [np.load(f) for f in files]
            ref64 = reference(row, data, False)
            for name, g, want in zip(outs, got, ref64):
                # A slice is one hidden or cell vector: the last axis.
                if g.shape != want.shape or not close_scaled(g, want, slice_axes=(-1,)):
                    fault("%s %s: off the float64 loop (max %s)" % (row["name"], name,
                          np.max(np.abs(g - want)) if g.shape == want.shape else g.shape))
                compared += g.size
            if "lens" in row:
                for b, L in enumerate(row["lens"]):
                    if np.any(got[0][L:, :, b] != 0) or np.any(np.signbit(got[0][L:, :, b])):
                        fault("%s: rows past length %d of item %d are not 0" % (row["name"], L, b))
            if row.get("exact"):
                ref32 = reference(row, data, True)
                for name, g, want in zip(outs, got, ref32):
                    if not bits_equal(g, want):
                        fault("%s %s: differs from the float32 replay (max %g)" % (row["name"], name,
                                                                                  np.max(np.abs(g - want))))
                    exact += g.size
    print("%d rows, %d outputs within the float64 bound, %d bit for bit" % (len(GOOD), compared, exact))


EXEC = "Failed to execute kernel for Op[0]"
BAD = [
    ("lstm_w_shape", dict(kind="Lstm", H=16, dir=0, acts=DEFAULT["Lstm"], wshape=(1, 64, 7)), EXEC),
    ("lstm_w_rows", dict(kind="Lstm", H=16, dir=0, acts=DEFAULT["Lstm"], wshape=(1, 48, 8)), EXEC),
    ("hidden_zero", dict(kind="Gru", H=4, dir=0, acts=DEFAULT["Gru"], hidden_field=0),
     "Illegal parameter: Hidden size should >= 1"),
    ("direction_three", dict(kind="Rnn", H=4, dir=3, acts=DEFAULT["Rnn"]),
     "Illegal parameter: direction MUST in [0, RnnDirectionKindCount)"),
    ("length_above_t", dict(kind="Rnn", H=4, dir=0, acts=DEFAULT["Rnn"], lens=[6, 2]), EXEC),
    ("activation_kind", dict(kind="Rnn", H=4, dir=0, acts=[(TANH, dict(TANH, activationKind=25))]),
     "Illegal parameter: activationKind MUST in [0, ActivationKindCount)"),
]


def bad(tool):
    rng = np.random.default_rng(139)
    with tempfile.TemporaryDirectory() as work:
        for name, row, message in BAD:
            path, inputs, outs, _ = build(dict(row, name=name), rng, work)
            check_bad(tool, work, name, path, inputs, outs, message)
        print("%d refused models" % len(BAD))


def main():
    what, tool = sys.argv[1], sys.argv[2]
    good(tool) if what == "good" else bad(tool)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
