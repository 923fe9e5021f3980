"""Pooling1D, Pooling2D and GlobalPooling models through drav_run.

  make_pool_cases.py good|bad DRAV_RUN

good: one model per row, channels first and last. The output size comes
from the pooling size rule written out here again (ceil mode: the last
window must start inside the input or its leading padding); each row runs
with the stored shapes and once more with --calc-shapes. Max must equal a
fold with fmax over every position inside the widened window; Avg must
equal, bit for bit, a float32 replay of the tap order (height outer, width
inner, one accumulator, then one division by the taps taken, or with
countIncludePad by the window clipped only at the padded end).
bad: models the framework must refuse, each failing with its message.
Exit 0 when every row passed.
"""
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "nn", "framework", "runtime", "testing"))
import drav_model as dm  # noqa: E402
import drav_run_server  # noqa: E402

F32 = 11
FIRST = {1: 1, 2: 6}   # NCW, NCHW
LAST = {1: 2, 2: 7}    # NWC, NHWC
FLT_MAX = np.float32(3.4028235e38)
FAULTS = []
f32 = np.float32


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


def out_size(n, k, s, d, before, after, same, ceil):
    if same:
        return (n + s - 1) // s
    c = n + before + after - d * (k - 1) - 1
    if not ceil:
        return int(c / s) + 1
    q = (c + s - 1) // s
    if before + after == 0 or s * q < n + before:
        return q + 1
    if s * (q - 1) < n + before:
        return q
    return None


def same_pads(n, out, k, s, d):
    total = max(0, s * (out - 1) + (k - 1) * d + 1 - n)
    return total // 2, total - total // 2


def axis_taps(n, k, s, d, before, after, o):
    w0 = o * s - before
    e = d * (k - 1) + 1
    taps = [t for t in range(w0, min(w0 + e, n), d) if t >= 0]
    positions = list(range(max(w0, 0), min(w0 + e, n)))
    padded = min(k, n + before + after - o * s)
    return taps, positions, padded


def pool_ref(x, kind, ks, ss, ds, pads, outs, include_pad):
    """x [N, C, *in] float32: the replay, channels first."""
    spatial = len(ks)
    ins = x.shape[2:]
    y = np.zeros(x.shape[:2] + tuple(outs), f32)
    for o in np.ndindex(*outs):
        per_axis = [axis_taps(ins[a], ks[a], ss[a], ds[a], pads[a][0], pads[a][1], o[a]) for a in range(spatial)]
        idx = (slice(None), slice(None)) + o
        if kind == 0:
            acc = np.zeros(x.shape[:2], f32)
            count = 1
            padded = 1
            taps = [p[0] for p in per_axis]
            for t in np.ndindex(*[len(v) for v in taps]):
                pos = tuple(taps[a][t[a]] for a in range(spatial))
                acc = (acc + x[(slice(None), slice(None)) + pos]).astype(f32)
            for p in per_axis:
                count *= len(p[0])
                padded *= p[2]
            divisor = padded if include_pad else count
            y[idx] = acc if divisor < 1 else (acc / f32(divisor)).astype(f32)
        else:
            acc = np.full(x.shape[:2], -FLT_MAX, f32)
            positions = [p[1] for p in per_axis]
            for t in np.ndindex(*[len(v) for v in positions]):
                pos = tuple(positions[a][t[a]] for a in range(spatial))
                acc = np.fmax(acc, x[(slice(None), slice(None)) + pos])
            y[idx] = acc
    return y


def to_last(a):
    return np.moveaxis(a, 1, -1)


def write(m, work, name):
    data, _, _ = m.build()
    path = os.path.join(work, name + ".drav")
    with open(path, "wb") as f:
        f.write(data)
    return path


def pool_model(row, rng, work):
    spatial = row["S"]
    ins, ks = row["in"], row["k"]
    ss, ds = row.get("s", [1] * spatial), row.get("d", [1] * spatial)
    same = row.get("pad") == "SAME"
    ceil = row.get("ceil", 0)
    n, c = row.get("N", 2), row.get("C", 3)
    explicit = [(0, 0)] * spatial if same else row.get("pad", [(0, 0)] * spatial)
    outs = row.get("out") or [out_size(ins[a], ks[a], ss[a], ds[a], explicit[a][0], explicit[a][1], same, ceil)
                              for a in range(spatial)]
    pads = [same_pads(ins[a], outs[a], ks[a], ss[a], ds[a]) for a in range(spatial)] if same else explicit
    x = rng.standard_normal((n, c) + tuple(ins)).astype(f32)
    if row.get("nan"):
        x.flat[::7] = np.nan
    last = row.get("last", False)
    xin = to_last(x) if last else x
    yshape = (n, c) + tuple(outs)
    m = dm.Model()
    iX = m.add_rw("X", F32, xin.shape)
    iY = m.add_rw("Y", F32, to_last(np.zeros(yshape)).shape if last else yshape)
    lay = ((LAST if last else FIRST)[row.get("layout_rank", spatial)], 1, F32)
    kind, act = row["kind"], row.get("act", 0)
    if spatial == 1:
        filt = {"kernelSize": ks[0], "paddingMode": 1 if same else 0, "paddingBefore": explicit[0][0],
                "paddingAfter": explicit[0][1], "stride": ss[0], "dilation": ds[0]}
        fname = "filter1DParams"
    else:
        filt = {"kernelH": ks[0], "kernelW": ks[1], "paddingMode": 1 if same else 0, "padTop": explicit[0][0],
                "padBottom": explicit[0][1], "padLeft": explicit[1][0], "padRight": explicit[1][1],
                "strideH": ss[0], "strideW": ss[1], "dilationH": ds[0], "dilationW": ds[1]}
        fname = "filter2DParams"
    params = {"fusedActivationParams": {"activationKind": act, "constA": 0.0, "constB": 0.0}, fname: filt,
              "poolingKind": kind, "ceilMode": ceil, "poolOption": row.get("include", 0)}
    m.add_op("pool", "Pooling%dD" % spatial, inputs=[iX], outputs=[iY], in_layouts=[lay], out_layouts=[lay],
             hash=lay, params=params)
    m.inputs, m.outputs = [iX], [iY]
    path = write(m, work, row["name"])
    np.save(os.path.join(work, row["name"] + "_X.npy"), np.ascontiguousarray(xin))
    if row.get("refused"):
        return path, None
    y = pool_ref(x, kind, ks, ss, ds, pads, outs, row.get("include", 0))
    if act == 10:
        y = np.where(y > 0, y, f32(0)).astype(f32)
    return path, to_last(y) if last else y


def global_model(row, rng, work):
    n, c, ins = row.get("N", 2), row.get("C", 5), row["in"]
    x = rng.standard_normal((n, c) + tuple(ins)).astype(f32)
    last = row.get("last", False)
    xin = to_last(x) if last else x
    yshape = (n, c) + (1,) * len(ins)
    m = dm.Model()
    iX = m.add_rw("X", F32, xin.shape)
    iY = m.add_rw("Y", F32, to_last(np.zeros(yshape)).shape if last else yshape)
    lay = ((7 if last else 6), 1, F32)
    kind, act = row["kind"], row.get("act", 0)
    m.add_op("gpool", "GlobalPooling", inputs=[iX], outputs=[iY], in_layouts=[lay], out_layouts=[lay], hash=lay,
             params={"fusedActivationParams": {"activationKind": act, "constA": 0.0, "constB": 0.0},
                     "poolingKind": kind})
    m.inputs, m.outputs = [iX], [iY]
    path = write(m, work, row["name"])
    np.save(os.path.join(work, row["name"] + "_X.npy"), np.ascontiguousarray(xin))
    flat = x.reshape(n, c, -1)
    if kind == 0:
        acc = np.zeros((n, c), f32)
        for s in range(flat.shape[2]):
            acc = (acc + flat[:, :, s]).astype(f32)
        y = (acc / f32(flat.shape[2])).astype(f32)
    else:
        y = flat[:, :, 0]
        for s in range(1, flat.shape[2]):
            y = np.fmax(y, flat[:, :, s])
    if act == 10:
        y = np.where(y > 0, y, f32(0)).astype(f32)
    y = y.reshape(yshape)
    return path, to_last(y) if last else y


def rows():
    r = []
    for last in (False, True):
        t = "L" if last else "F"
        for kind in (0, 1):
            k = "avg" if kind == 0 else "max"
            r += [
                (pool_model, dict(name="p1_k3s2_" + k + t, S=1, kind=kind, last=last, **{"in": [10]}, k=[3],
                                  s=[2])),
                (pool_model, dict(name="p1_ceil_" + k + t, S=1, kind=kind, last=last, **{"in": [10]}, k=[3],
                                  s=[2], ceil=1)),
                (pool_model, dict(name="p1_ceil_pad_" + k + t, S=1, kind=kind, last=last, **{"in": [5]}, k=[2],
                                  s=[2], pad=[(0, 1)], ceil=1)),
                (pool_model, dict(name="p1_d2_" + k + t, S=1, kind=kind, last=last, **{"in": [9]}, k=[3],
                                  d=[2], pad=[(2, 1)], act=10)),
                (pool_model, dict(name="p1_same_" + k + t, S=1, kind=kind, last=last, **{"in": [11]}, k=[2],
                                  s=[2], pad="SAME")),
                (pool_model, dict(name="p2_k1_" + k + t, S=2, kind=kind, last=last, **{"in": [4, 5]}, k=[1, 1])),
                (pool_model, dict(name="p2_k3s2_" + k + t, S=2, kind=kind, last=last, **{"in": [9, 8]},
                                  k=[3, 3], s=[2, 2])),
                (pool_model, dict(name="p2_pad_" + k + t, S=2, kind=kind, last=last, **{"in": [7, 6]},
                                  k=[3, 2], s=[1, 2], pad=[(1, 2), (0, 1)])),
                (pool_model, dict(name="p2_pad_incl_" + k + t, S=2, kind=kind, last=last, **{"in": [7, 6]},
                                  k=[3, 3], s=[2, 2], pad=[(1, 2), (2, 1)], include=1)),
                (pool_model, dict(name="p2_ceil_" + k + t, S=2, kind=kind, last=last, **{"in": [8, 7]},
                                  k=[3, 2], s=[2, 2], pad=[(1, 0), (0, 1)], ceil=1, include=1)),
                (pool_model, dict(name="p2_ceil_q_" + k + t, S=2, kind=kind, last=last, **{"in": [6, 6]},
                                  k=[2, 2], s=[2, 2], pad=[(0, 2), (0, 0)], ceil=1)),
                (pool_model, dict(name="p2_same_" + k + t, S=2, kind=kind, last=last, **{"in": [7, 6]},
                                  k=[3, 3], s=[2, 2], pad="SAME", act=10)),
                (pool_model, dict(name="p2_same_d2_" + k + t, S=2, kind=kind, last=last, **{"in": [9, 7]},
                                  k=[3, 2], s=[1, 2], d=[2, 1], pad="SAME")),
                (pool_model, dict(name="p2_d2_" + k + t, S=2, kind=kind, last=last, **{"in": [9, 10]},
                                  k=[3, 3], s=[2, 1], d=[2, 2], pad=[(1, 1), (2, 0)])),
                (pool_model, dict(name="p2_allpad_" + k + t, S=2, kind=kind, last=last, **{"in": [2, 2]},
                                  k=[2, 2], s=[2, 2], pad=[(0, 3), (0, 3)])),
                (pool_model, dict(name="p2_nan_" + k + t, S=2, kind=kind, last=last, **{"in": [6, 6]},
                                  k=[2, 2], s=[2, 2], nan=True)),
                (global_model, dict(name="g_" + k + t, kind=kind, last=last, **{"in": [7, 7]})),
                (global_model, dict(name="g_relu_" + k + t, kind=kind, last=last, **{"in": [3, 5]}, act=10)),
            ]
    return r


def run(tool, args):
    return drav_run_server.run(tool, args)


def drive(tool, work, name, path, extra=()):
    out = os.path.join(work, name + "_Y.npy")
    args = list(extra) + [path, "X=" + os.path.join(work, name + "_X.npy"), "--", "Y=" + out]
    return run(tool, args), out


def good(tool):
    rng = np.random.default_rng(105)
    compared = 0
    table = rows()
    with tempfile.TemporaryDirectory() as work:
        for make, row in table:
            path, want = make(row, rng, work)
            for extra in ((), ("--calc-shapes",)):
                r, out = drive(tool, work, row["name"], path, extra)
                if r.returncode != 0:
                    fault("%s %s: exit %d %s" % (row["name"], extra, r.returncode, r.stderr[-300:]))
                    continue
                got = np.load(out)
                same = got.shape == want.shape and np.array_equal(got.view(np.uint32), want.view(np.uint32))
                if not same:
                    fault("%s %s: differs, shape %s want %s" % (row["name"], extra, got.shape, want.shape))
                compared += got.size
                os.remove(out)
    print("%d rows, %d outputs compared" % (len(table), compared))


EXEC = "Failed to execute kernel for Op[0]"
BAD = [
    ("include_d2", dict(S=2, kind=0, **{"in": [6, 6]}, k=[3, 3], d=[2, 1], include=1), (), EXEC),
    ("include_d2_1d", dict(S=1, kind=0, **{"in": [6]}, k=[2], d=[2], include=1), (), EXEC),
    ("ceil_far_pad", dict(S=2, kind=1, **{"in": [4, 4]}, k=[2, 2], s=[2, 2], pad=[(0, 9), (0, 0)], ceil=1,
                          out=[8, 2]), ("--calc-shapes",), "Pooling2D op illegal output size"),
    ("ceil_far_pad_1d", dict(S=1, kind=0, **{"in": [4]}, k=[2], s=[2], pad=[(0, 9)], ceil=1, out=[7]),
     ("--calc-shapes",), "Pooling1D op illegal output size"),
    ("pool_kind", dict(S=2, kind=2, **{"in": [4, 4]}, k=[2, 2]), (),
     "Illegal parameter: poolingKind MUST in [0, PoolingKindCount)"),
    ("rank3_2d", dict(S=2, kind=1, **{"in": [6]}, k=[2, 2], out=[5], layout_rank=2), ("--calc-shapes",),
     "Pooling2D op unsupported tensor dim: 3"),
]


def bad(tool):
    rng = np.random.default_rng(106)
    with tempfile.TemporaryDirectory() as work:
        for name, row, extra, message in BAD:
            row = dict(row, name=name, refused=True)
            if name == "rank3_2d":
                row["k"] = [2]
                row["S"] = 1
            path, _ = pool_model(row, rng, work)
            if name == "rank3_2d":
                path = rank3_as_2d(path, row, rng, work)
            r, out = drive(tool, work, name, path, extra)
            if r.returncode == 0 or message not in r.stderr or os.path.exists(out):
                fault("%s: exit %d, output %s, stderr %s" % (name, r.returncode, os.path.exists(out),
                                                             r.stderr[-400:]))
            if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
                fault("%s: sanitizer report" % name)
        print("%d refused models" % len(BAD))


def rank3_as_2d(path, row, rng, work):
    """A Pooling2D operator over a rank-3 input in an NCHW-family layout."""
    x = rng.standard_normal((1, 3, 6)).astype(f32)
    m = dm.Model()
    iX = m.add_rw("X", F32, x.shape)
    iY = m.add_rw("Y", F32, (1, 3, 5))
    lay = (6, 1, F32)
    filt = {"kernelH": 2, "kernelW": 2, "paddingMode": 0, "padTop": 0, "padBottom": 0, "padLeft": 0,
            "padRight": 0, "strideH": 1, "strideW": 1, "dilationH": 1, "dilationW": 1}
    m.add_op("pool", "Pooling2D", inputs=[iX], outputs=[iY], in_layouts=[lay], out_layouts=[lay], hash=lay,
             params={"fusedActivationParams": {"activationKind": 0, "constA": 0.0, "constB": 0.0},
                     "filter2DParams": filt, "poolingKind": 1, "ceilMode": 0, "poolOption": 0})
    m.inputs, m.outputs = [iX], [iY]
    np.save(os.path.join(work, row["name"] + "_X.npy"), x)
    return write(m, work, row["name"])


def main():
    what, tool = sys.argv[1], sys.argv[2]
    good(tool) if what == "good" else bad(tool)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
