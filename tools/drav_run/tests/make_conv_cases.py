"""Convolution models through drav_run against a numpy float64 reference.

  make_conv_cases.py good|bad DRAV_RUN

good: one model per row (Conv1D/2D/3D, Conv2DTranspose; channels first and
last; kernels, strides, dilations, paddings, groups, bias, fused activations,
fp16 weights), written with the model writer. The reference loops over the
taps (forward: gather; transposed: scatter), in float64. Each output must
lie within gamma(n) * S of it, S = |bias| + sum |w * x| over the n terms,
times the activation's Lipschitz factor (plus a few float32 steps of the
activation itself); integer rows must match exactly.
bad: models the framework must refuse, each failing with its message on
standard error and writing nothing.
Exit 0 when every row passed.
"""
import math
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "nn", "framework", "runtime", "testing"))
import drav_model as dm  # noqa: E402
import drav_run_server  # noqa: E402

F16, F32, F64 = 10, 11, 12
FIRST = {1: 1, 2: 6, 3: 14}   # NCW, NCHW, NCDHW
LAST = {1: 2, 2: 7, 3: 15}    # NWC, NHWC, NDHWC
KINDS = {(1, False): "Conv1D", (2, False): "Conv2D", (3, False): "Conv3D", (2, True): "Conv2DTranspose"}
U = 2.0 ** -24
FAULTS = []


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


def act64(kind, a, b, v):
    """The activation on float64 values, with its Lipschitz factor."""
    if kind == "None":
        return v, 1.0
    if kind == "ReLU":
        return np.maximum(v, 0), 1.0
    if kind == "Clip":
        return np.minimum(np.maximum(v, a), b), 1.0
    if kind == "LeakyReLU":
        return np.where(v >= 0, v, v * a), max(1.0, abs(a))
    if kind == "Sigmoid":
        return 1 / (1 + np.exp(-v)), 0.25
    if kind == "HardSwish":
        return v * np.minimum(np.maximum(v * a + b, 0), 1), 1 + abs(a) * 8
    raise ValueError(kind)


ACT_NUMBER = {"None": 0, "Clip": 2, "HardSwish": 4, "LeakyReLU": 7, "PReLU": 9, "ReLU": 10, "Sigmoid": 13}


def same_pads(spatial, ins, k, s, d, transposed):
    pads = []
    for a in range(spatial):
        if transposed:
            total = max(0, (k[a] - 1) * d[a] - s[a] + 1)
        else:
            out = -(-ins[a] // s[a])
            total = max(0, s[a] * (out - 1) + (k[a] - 1) * d[a] + 1 - ins[a])
        pads.append((total // 2, total - total // 2))
    return pads


def out_sizes(ins, k, s, d, pads, same, transposed):
    res = []
    for a in range(len(ins)):
        if transposed:
            res.append(ins[a] * s[a] if same else (k[a] - 1) * d[a] + s[a] * (ins[a] - 1) - pads[a][0] - pads[a][1] + 1)
        else:
            res.append(-(-ins[a] // s[a]) if same else (ins[a] + pads[a][0] + pads[a][1] - (k[a] - 1) * d[a] - 1) // s[a] + 1)
    return res


def reference(x, w, bias, groups, s, d, before, outs, transposed):
    """x [N, C, *in], w [O, C/g, *k]: float64 result and the bound's S and n."""
    n, c = x.shape[:2]
    o, cg = w.shape[:2]
    og = o // groups
    ks = w.shape[2:]
    ins = x.shape[2:]
    y = np.zeros((n, o) + tuple(outs))
    mag = np.zeros_like(y)
    terms = 0
    for tap in np.ndindex(*ks):
        if not transposed:
            idx, ok = [], np.ones(tuple(outs), bool)
            grids = np.meshgrid(*[np.arange(v) for v in outs], indexing="ij")
            for a in range(len(ks)):
                p = grids[a] * s[a] - before[a] + tap[a] * d[a]
                ok &= (p >= 0) & (p < ins[a])
                idx.append(np.clip(p, 0, ins[a] - 1))
            for oc in range(o):
                g = oc // og
                for ci in range(cg):
                    v = x[:, g * cg + ci][(slice(None),) + tuple(idx)] * ok
                    prod = w[oc, ci][tap] * v
                    y[:, oc] += prod
                    mag[:, oc] += np.abs(prod)
            terms += cg
        else:
            grids = np.meshgrid(*[np.arange(v) for v in ins], indexing="ij")
            ok = np.ones(tuple(ins), bool)
            full = []
            for a in range(len(ks)):
                p = grids[a] * s[a] - before[a] + tap[a] * d[a]
                ok &= (p >= 0) & (p < outs[a])
                full.append(p)
            pos = [p[ok] for p in full]
            for oc in range(o):
                g = oc // og
                for ci in range(cg):
                    vals = x[:, g * cg + ci][(slice(None),) + (ok,)] * w[oc, ci][tap]
                    for b in range(n):
                        np.add.at(y[b, oc], tuple(pos), vals[b])
                        np.add.at(mag[b, oc], tuple(pos), np.abs(vals[b]))
            terms += cg
    if bias is not None:
        shape = (1, o) + (1,) * len(ks)
        y += bias[:o].reshape(shape)
        mag += np.abs(bias[:o]).reshape(shape)
        terms += 1
    # Transposed: a position gathers at most every tap of every channel.
    if transposed:
        terms = cg * int(np.prod(ks)) + (bias is not None)
    return y, mag, terms


def to_last(a):
    return np.moveaxis(a, 1, -1)


def build(row, work, rng):
    spatial, transposed = row["S"], row.get("T", False)
    kind = KINDS[(spatial, transposed)]
    k, s, d = row["k"], row.get("s", [1] * spatial), row.get("d", [1] * spatial)
    inC, outC, groups = row["inC"], row["outC"], row.get("g", 1)
    ins = row["in"]
    same = row.get("pad") == "SAME"
    pads = same_pads(spatial, ins, k, s, d, transposed) if same else row.get("pad", [(0, 0)] * spatial)
    outs = out_sizes(ins, k, s, d, pads, same, transposed)
    integer = row.get("int", False)
    n = row.get("N", 1)
    if integer:
        x = rng.integers(-4, 5, (n, inC) + tuple(ins)).astype(np.float32)
        w = rng.integers(-4, 5, (outC, inC // groups) + tuple(k)).astype(np.float32)
        bias = rng.integers(-4, 5, outC + 1).astype(np.float32) if row.get("bias") else None
    else:
        x = rng.standard_normal((n, inC) + tuple(ins)).astype(np.float32)
        w = rng.standard_normal((outC, inC // groups) + tuple(k)).astype(np.float32)
        bias = rng.standard_normal(outC + 2).astype(np.float32) if row.get("bias") else None
    wkind = F16 if row.get("fp16") else F32
    if wkind == F16:
        w = w.astype(np.float16)
    # The refused rows bend one thing the framework must notice.
    if "wshape" in row:
        w = rng.standard_normal(row["wshape"]).astype(np.float32)
    if row.get("fp64"):
        w, wkind = w.astype(np.float64), F64
    if "biaslen" in row:
        bias = np.ones(row["biaslen"], np.float32)
    if "xshape" in row:
        x = rng.standard_normal(row["xshape"]).astype(np.float32)
    last = row.get("last", False)
    layout = (LAST if last else FIRST)[spatial]
    act = row.get("act", "None")
    a, b = row.get("A", 0.0), row.get("B", 0.0)

    m = dm.Model()
    xin = x if not last else to_last(x)
    yshape = (n, outC) + tuple(outs)
    iX = m.add_rw("X", F32, xin.shape)
    iY = m.add_rw("Y", F32, to_last(np.zeros(yshape)).shape if last else yshape)
    weights = [m.add_ro("W", wkind, w.shape, np.ascontiguousarray(w).tobytes())]
    if bias is not None:
        weights.append(m.add_ro("B", F32, bias.shape, bias.tobytes()))
    slopes = None
    if act == "PReLU":
        slopes = rng.uniform(-0.5, 0.5, outC).astype(np.float32)
        weights.append(m.add_ro("P", F32, slopes.shape, slopes.tobytes()))
    filt = {}
    names = {1: ["W"], 2: ["H", "W"], 3: ["D", "H", "W"]}[spatial]
    if spatial == 1:
        filt = {"kernelSize": k[0], "paddingMode": 1 if same else 0, "paddingBefore": pads[0][0],
                "paddingAfter": pads[0][1], "stride": s[0], "dilation": d[0]}
    else:
        sides = {"D": ("padFront", "padBack"), "H": ("padTop", "padBottom"), "W": ("padLeft", "padRight")}
        filt["paddingMode"] = 1 if same else 0
        for a_, nm in enumerate(names):
            filt["kernel" + nm] = k[a_]
            filt["stride" + nm] = s[a_]
            filt["dilation" + nm] = d[a_]
            filt[sides[nm][0]] = 0 if same else pads[a_][0]
            filt[sides[nm][1]] = 0 if same else pads[a_][1]
    fname = {1: "filter1DParams", 2: "filter2DParams", 3: "filter3DParams"}[spatial]
    params = {"fusedActivationParams": {"activationKind": ACT_NUMBER[act], "constA": a, "constB": b},
              fname: filt, "inC": inC, "outC": outC, "groups": groups, "hasBias": 1 if bias is not None else 0}
    for key, value in row.get("params", {}).items():
        if key in filt:
            filt[key] = value
        else:
            params[key] = value
    lay = (layout, 1, F32)
    m.add_op("conv", kind, weights=weights, inputs=[iX], outputs=[iY], in_layouts=[lay], out_layouts=[lay],
             hash=lay, params=params)
    m.inputs, m.outputs = [iX], [iY]
    data, _, _ = m.build()
    path = os.path.join(work, row["name"] + ".drav")
    with open(path, "wb") as f:
        f.write(data)
    np.save(os.path.join(work, row["name"] + "_x.npy"), np.ascontiguousarray(xin))

    if row.get("refused"):
        return path, None, None, False
    before = [p[0] for p in pads]
    ref, mag, terms = reference(x.astype(np.float64), w.astype(np.float64),
                                None if bias is None else bias.astype(np.float64), groups, s, d, before, outs,
                                transposed)
    if act == "PReLU":
        sl = slopes.astype(np.float64).reshape((1, outC) + (1,) * spatial)
        refa, lip = np.where(ref >= 0, ref, ref * sl), 1.0
    else:
        refa, lip = act64(act, a, b, ref)
    gamma = terms * U / (1 - terms * U)
    bound = lip * gamma * mag + 8 * U * np.abs(refa) + 1e-30
    if last:
        refa, bound = to_last(refa), to_last(bound)
    return path, refa, bound, integer


ROWS = []


def rows():
    r = []
    for last in (False, True):
        t = "L" if last else "F"
        r += [
            dict(name="c1k3" + t, S=1, k=[3], inC=4, outC=6, in_=None, **{"in": [11]}, last=last, bias=True),
            dict(name="c1k5s2d2" + t, S=1, k=[5], s=[2], d=[2], inC=2, outC=4, g=2, **{"in": [17]}, last=last,
                 pad=[(2, 1)], act="ReLU"),
            dict(name="c1same" + t, S=1, k=[3], s=[2], inC=3, outC=3, g=3, **{"in": [10]}, last=last, pad="SAME"),
            dict(name="c2k1" + t, S=2, k=[1, 1], inC=5, outC=3, **{"in": [4, 6]}, last=last, N=2),
            dict(name="c2k3p1" + t, S=2, k=[3, 3], inC=4, outC=8, **{"in": [7, 6]}, last=last,
                 pad=[(1, 1), (1, 1)], bias=True, act="Clip", A=0.0, B=6.0),
            dict(name="c2k35" + t, S=2, k=[3, 5], s=[2, 1], d=[1, 2], inC=4, outC=4, g=2, **{"in": [9, 12]},
                 last=last, pad=[(0, 2), (3, 1)], act="LeakyReLU", A=0.1),
            dict(name="c2same" + t, S=2, k=[3, 3], s=[2, 2], inC=3, outC=5, **{"in": [7, 6]}, last=last,
                 pad="SAME", act="Sigmoid", bias=True),
            dict(name="c2dw1" + t, S=2, k=[3, 3], inC=6, outC=6, g=6, **{"in": [5, 5]}, last=last,
                 pad=[(1, 1), (1, 1)], act="HardSwish", A=1 / 6, B=0.5),
            dict(name="c2dw2" + t, S=2, k=[5, 5], s=[2, 2], inC=3, outC=6, g=3, **{"in": [9, 8]}, last=last,
                 pad="SAME", act="PReLU", bias=True),
            dict(name="c2fp16" + t, S=2, k=[3, 3], inC=4, outC=4, **{"in": [6, 6]}, last=last, fp16=True,
                 pad=[(1, 0), (0, 1)]),
            dict(name="c2int" + t, S=2, k=[3, 3], s=[1, 2], inC=4, outC=6, g=2, **{"in": [7, 7]}, last=last,
                 int=True, bias=True, pad=[(2, 0), (1, 1)], act="ReLU"),
            dict(name="c3k3" + t, S=3, k=[3, 3, 3], inC=2, outC=4, **{"in": [4, 5, 6]}, last=last,
                 pad=[(1, 1), (0, 1), (1, 0)], bias=True),
            dict(name="c3s2" + t, S=3, k=[1, 3, 3], s=[2, 2, 1], d=[1, 2, 1], inC=4, outC=2, g=2,
                 **{"in": [5, 7, 6]}, last=last, pad="SAME", act="ReLU"),
            dict(name="t2k2s2" + t, S=2, T=True, k=[2, 2], s=[2, 2], inC=3, outC=4, **{"in": [4, 5]}, last=last,
                 bias=True),
            dict(name="t2k3s2p" + t, S=2, T=True, k=[3, 3], s=[2, 2], inC=4, outC=6, g=2, **{"in": [5, 4]},
                 last=last, pad=[(1, 0), (1, 1)], act="ReLU"),
            dict(name="t2k1s2" + t, S=2, T=True, k=[1, 1], s=[2, 2], inC=2, outC=2, **{"in": [5, 3]}, last=last),
            dict(name="t2same" + t, S=2, T=True, k=[3, 3], s=[2, 1], d=[1, 2], inC=2, outC=4, **{"in": [4, 5]},
                 last=last, pad="SAME", fp16=True),
            dict(name="t2dw" + t, S=2, T=True, k=[3, 3], inC=3, outC=6, g=3, **{"in": [4, 4]}, last=last,
                 int=True, pad=[(1, 1), (1, 1)]),
        ]
    for row in r:
        row.pop("in_", None)
    return r


def run(tool, args):
    return drav_run_server.run(tool, args)


def good(tool):
    rng = np.random.default_rng(103)
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        for row in rows():
            path, ref, bound, integer = build(row, work, rng)
            out = os.path.join(work, row["name"] + "_y.npy")
            r = run(tool, [path, "X=" + os.path.join(work, row["name"] + "_x.npy"), "--", "Y=" + out])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (row["name"], r.returncode, r.stderr[-300:]))
                continue
            got = np.load(out).astype(np.float64)
            if got.shape != ref.shape:
                fault("%s: shape %s, want %s" % (row["name"], got.shape, ref.shape))
                continue
            checked += got.size
            if integer:
                if not np.array_equal(got, ref):
                    fault("%s: integer result differs" % row["name"])
            else:
                err = np.abs(got - ref)
                if not np.all(err <= bound):
                    i = np.unravel_index(np.argmax(err - bound), err.shape)
                    fault("%s: at %s got %r want %r bound %r" % (row["name"], i, got[i], ref[i], bound[i]))
    print("%d rows, %d outputs compared" % (len(rows()), checked))


def bad(tool):
    base = dict(S=2, k=[3, 3], inC=4, outC=4, **{"in": [5, 5]}, pad=[(1, 1), (1, 1)], refused=True)
    cases = [
        ("groups0", dict(params={"groups": 0}), "Illegal parameter: Groups should >= 1"),
        ("kernel0", dict(params={"kernelH": 0}), "Illegal parameter: Kernel size should >= 1"),
        ("negpad", dict(params={"padLeft": -1}), "Illegal parameter: Padding should >= 0"),
        ("inCgroups", dict(params={"groups": 3}), "Conv2D op inputC % groups != 0"),
        ("channels", dict(xshape=(1, 3, 5, 5)), "Conv2D op illegal inputC"),
        ("rank5", dict(xshape=(1, 4, 5, 5, 2)), "Conv2D op unsupported tensor dim: 5"),
        ("weightshape", dict(wshape=(4, 4, 3, 2)), "Failed to execute kernel for Op[0]"),
        ("weightshape1d", dict(S=1, k=[3], **{"in": [6]}, pad=[(1, 1)], wshape=(4, 4, 2)), "Failed to execute kernel for Op[0]"),
        ("shortbias", dict(biaslen=3, bias=True), "Failed to execute kernel for Op[0]"),
        ("fp64weight", dict(fp64=True), "Failed to compile kernel for operator 0: conv"),
    ]
    rng = np.random.default_rng(104)
    with tempfile.TemporaryDirectory() as work:
        for name, change, message in cases:
            row = dict(base, name=name)
            row.update(change)
            path, _, _, _ = build(row, work, rng)
            out = os.path.join(work, name + "_y.npy")
            r = run(tool, [path, "X=" + os.path.join(work, name + "_x.npy"), "--", "Y=" + out])
            if r.returncode == 0 or message not in r.stderr or os.path.exists(out):
                fault("%s: exit %d, output %s, stderr %s" % (name, r.returncode, os.path.exists(out), r.stderr[-300:]))
            if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
                fault("%s: sanitizer report" % name)
    print("%d refused models" % len(cases))


def main():
    what, tool = sys.argv[1], sys.argv[2]
    if what == "good":
        good(tool)
    else:
        bad(tool)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
