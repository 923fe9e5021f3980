"""FullyConnected and MatMul models through drav_run against numpy.

  make_dense_cases.py good|bad DRAV_RUN

good: one model per row, written with the model writer. Each output must
equal, bit for bit, a numpy float32 replay of the kernels' order (the bias
or 0 first, then the products added in ascending k, each product and each
sum rounded to float32), and must lie within gamma(n) * sum |terms| of a
float64 product. MatMul batches follow numpy's matmul broadcasting.
bad: models the framework must refuse, each failing with its message on
standard error, writing nothing.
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

F16, F32, F64 = 10, 11, 12
NOLAYOUT = (0, 1, F32)
U = 2.0 ** -24
ACT = {"None": 0, "LeakyReLU": 7, "PReLU": 9}
FAULTS = []


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


def activate32(kind, a, slopes, y, channel_axis):
    if kind == "None":
        return y
    if kind == "LeakyReLU":
        return np.where(y >= 0, y, (y * np.float32(a)).astype(np.float32)).astype(np.float32)
    shape = [1] * y.ndim
    shape[channel_axis] = -1
    s = slopes.reshape(shape)
    return np.where(y >= 0, y, (y * s).astype(np.float32)).astype(np.float32)


def activate64(kind, a, slopes, y, channel_axis):
    if kind == "None":
        return y, 1.0
    if kind == "LeakyReLU":
        return np.where(y >= 0, y, y * a), max(1.0, abs(a))
    shape = [1] * y.ndim
    shape[channel_axis] = -1
    return np.where(y >= 0, y, y * slopes.astype(np.float64).reshape(shape)), 1.0


def fc_replay(x2, w, bias):
    """x2 [outer, K] float32, w [K, N]: the kernel's order in float32."""
    out = np.zeros((x2.shape[0], w.shape[1]), np.float32) if bias is None else np.tile(bias, (x2.shape[0], 1))
    for k in range(x2.shape[1]):
        out = (out + (x2[:, k, None] * w[k]).astype(np.float32)).astype(np.float32)
    return out


def matmul_replay(a, b):
    """numpy matmul semantics (1-D operands promoted), the kernel's order."""
    a2 = a[None, :] if a.ndim == 1 else a
    b2 = b[:, None] if b.ndim == 1 else b
    out = (a2[..., :, 0, None] * b2[..., 0, None, :]).astype(np.float32)
    for k in range(1, a2.shape[-1]):
        out = (out + (a2[..., :, k, None] * b2[..., k, None, :]).astype(np.float32)).astype(np.float32)
    if a.ndim == 1 and b.ndim == 1:
        return out.reshape(1)
    if b.ndim == 1:
        return out[..., 0]
    if a.ndim == 1:
        return out[..., 0, :]
    return out


def write(m, work, name):
    data, _, _ = m.build()
    path = os.path.join(work, name + ".drav")
    with open(path, "wb") as f:
        f.write(data)
    return path


def fc_model(row, rng, work):
    x = rng.standard_normal(row["x"]).astype(np.float32)
    axis, n_out = row["axis"], row["nout"]
    a = (axis + x.ndim) % x.ndim if x.ndim + axis >= 0 else 0
    n_in = row.get("nin", int(np.prod(x.shape[a:])))
    w = rng.standard_normal(row.get("wshape", (n_in, n_out))).astype(np.float32)
    wkind = F32
    if row.get("fp16"):
        w, wkind = w.astype(np.float16), F16
    bias = None
    if row.get("bias"):
        bias = rng.standard_normal(row.get("biaslen", n_out)).astype(np.float32)
    act = row.get("act", "None")
    slopes = rng.uniform(-0.5, 0.5, n_out).astype(np.float32) if act == "PReLU" else None
    out_shape = tuple(x.shape[:a]) + (n_out,)
    m = dm.Model()
    iX = m.add_rw("X", F32, x.shape)
    iY = m.add_rw("Y", F32, out_shape)
    weights = [m.add_ro("W", wkind, w.shape, w.tobytes())]
    if bias is not None:
        weights.append(m.add_ro("B", F32, bias.shape, bias.tobytes()))
    if slopes is not None:
        weights.append(m.add_ro("P", F32, slopes.shape, slopes.tobytes()))
    params = {"fusedActivationParams": {"activationKind": ACT[act], "constA": row.get("A", 0.0), "constB": 0.0},
              "numInputs": n_in, "numOutputs": n_out, "axis": axis, "hasBias": 1 if bias is not None else 0}
    m.add_op("fc", "FullyConnected", weights=weights, inputs=[iX], outputs=[iY], in_layouts=[NOLAYOUT],
             out_layouts=[NOLAYOUT], hash=NOLAYOUT, params=params)
    m.inputs, m.outputs = [iX], [iY]
    path = write(m, work, row["name"])
    np.save(os.path.join(work, row["name"] + "_X.npy"), x)
    if row.get("refused"):
        return path, ["X"], None
    x2 = x.reshape(-1, n_in)
    w32 = w.astype(np.float32)
    y32 = fc_replay(x2, w32, bias).reshape(out_shape)
    y32 = activate32(act, row.get("A", 0.0), slopes, y32, min(1, len(out_shape) - 1))
    y64 = x2.astype(np.float64) @ w32.astype(np.float64)
    mag = np.abs(x2.astype(np.float64)) @ np.abs(w32.astype(np.float64))
    if bias is not None:
        y64 += bias
        mag += np.abs(bias)
    y64, lip = activate64(act, row.get("A", 0.0), slopes, y64.reshape(out_shape), min(1, len(out_shape) - 1))
    terms = n_in + 1
    bound = lip * terms * U / (1 - terms * U) * mag.reshape(out_shape) + 1e-30
    return path, ["X"], (y32, y64, bound)


def mm_model(row, rng, work):
    a = rng.standard_normal(row["a"]).astype(np.float32)
    b = rng.standard_normal(row["b"]).astype(np.float32)
    a_in, b_in = row.get("a_in", 1), row.get("b_in", 1)
    act = row.get("act", "None")
    if row.get("refused"):
        out_shape = row.get("out", (1,))
    else:
        out_shape = np.matmul(a, b).shape if a.ndim > 1 or b.ndim > 1 else (1,)
    channel_axis = 1 if len(out_shape) > 1 else 0
    slopes = rng.uniform(-0.5, 0.5, out_shape[channel_axis]).astype(np.float32) if act == "PReLU" else None
    m = dm.Model()
    inputs, weights, names = [], [], []
    for label, arr, from_input in (("A", a, a_in), ("B", b, b_in)):
        if from_input:
            inputs.append(m.add_rw(label, F32, arr.shape))
            names.append(label)
            np.save(os.path.join(work, row["name"] + "_" + label + ".npy"), arr)
        else:
            weights.append(m.add_ro(label, F32, arr.shape, arr.tobytes()))
    if slopes is not None:
        weights.append(m.add_ro("P", F32, slopes.shape, slopes.tobytes()))
    iY = m.add_rw("Y", F32, out_shape)
    params = {"fusedActivationParams": {"activationKind": ACT[act], "constA": row.get("A", 0.0), "constB": 0.0},
              "aFromInput": a_in, "bFromInput": b_in}
    m.add_op("mm", "MatMul", weights=weights, inputs=inputs, outputs=[iY], in_layouts=[NOLAYOUT] * len(inputs),
             out_layouts=[NOLAYOUT], hash=NOLAYOUT, params=params)
    m.inputs, m.outputs = inputs, [iY]
    if not inputs:
        # A model needs an input: one the operator does not use.
        m.inputs = [m.add_rw("Z", F32, (1,))]
        names.append("Z")
        np.save(os.path.join(work, row["name"] + "_Z.npy"), np.zeros(1, np.float32))
    path = write(m, work, row["name"])
    if row.get("refused"):
        return path, names, None
    y32 = activate32(act, row.get("A", 0.0), slopes, matmul_replay(a, b), channel_axis)
    y64 = np.matmul(a.astype(np.float64), b.astype(np.float64))
    mag = np.matmul(np.abs(a.astype(np.float64)), np.abs(b.astype(np.float64)))
    y64, lip = activate64(act, row.get("A", 0.0), slopes, np.reshape(y64, out_shape), channel_axis)
    k = a.shape[-1]
    bound = lip * k * U / (1 - k * U) * np.reshape(mag, out_shape) + 1e-30
    return path, names, (y32, y64, bound)


GOOD = [
    (fc_model, dict(name="fc4d_axis1", x=(2, 3, 4, 5), axis=1, nout=10, bias=True)),
    (fc_model, dict(name="fc4d_axis-3", x=(2, 3, 4, 5), axis=-3, nout=10)),
    (fc_model, dict(name="fc4d_axis5", x=(2, 3, 4, 5), axis=5, nout=7, bias=True)),
    (fc_model, dict(name="fc3d_axis-2", x=(4, 2, 5), axis=-2, nout=6)),
    (fc_model, dict(name="fc_row", x=(1, 64), axis=1, nout=8, bias=True)),
    (fc_model, dict(name="fc_fp16", x=(3, 33), axis=1, nout=5, fp16=True, bias=True)),
    (fc_model, dict(name="fc_leaky", x=(5, 12), axis=1, nout=9, bias=True, act="LeakyReLU", A=0.1)),
    (fc_model, dict(name="fc_prelu", x=(5, 12), axis=1, nout=9, act="PReLU")),
    (fc_model, dict(name="fc_prelu_bias", x=(5, 12), axis=-1, nout=9, bias=True, act="PReLU")),
    (mm_model, dict(name="mm_batch_weight", a=(2, 3, 4), b=(4, 5), b_in=0)),
    (mm_model, dict(name="mm_2d", a=(2, 3), b=(3, 2), b_in=0)),
    (mm_model, dict(name="mm_vec", a=(3, 4), b=(4,))),
    (mm_model, dict(name="mm_vec_vec", a=(4,), b=(4,))),
    (mm_model, dict(name="mm_vec_mat", a=(4,), b=(2, 4, 3))),
    (mm_model, dict(name="mm_23_vs_3", a=(2, 3, 4, 6), b=(3, 6, 5))),
    (mm_model, dict(name="mm_23_vs_21", a=(2, 3, 4, 6), b=(2, 1, 6, 5))),
    (mm_model, dict(name="mm_21_vs_23", a=(2, 1, 4, 6), b=(2, 3, 6, 5))),
    (mm_model, dict(name="mm_a_weight", a=(3, 7), b=(2, 7, 5), a_in=0)),
    (mm_model, dict(name="mm_long_k", a=(2, 5, 300), b=(300, 4), b_in=0)),
    (mm_model, dict(name="mm_leaky", a=(2, 3, 4), b=(2, 4, 5), act="LeakyReLU", A=0.2)),
    (mm_model, dict(name="mm_prelu", a=(2, 3, 4), b=(4, 5), b_in=0, act="PReLU")),
]


def run(tool, args):
    return drav_run_server.run(tool, args)


def drive(tool, work, name, path, inputs, extra=()):
    out = os.path.join(work, name + "_Y.npy")
    args = list(extra) + [path] + ["%s=%s" % (n, os.path.join(work, "%s_%s.npy" % (name, n))) for n in inputs]
    return run(tool, args + ["--", "Y=" + out]), out


def good(tool):
    rng = np.random.default_rng(91)
    compared = 0
    with tempfile.TemporaryDirectory() as work:
        for make, row in GOOD:
            path, inputs, (y32, y64, bound) = make(row, rng, work)
            # Shapes as stored, and once more derived by the shape rules.
            for extra in ((), ("--calc-shapes",)):
                r, out = drive(tool, work, row["name"], path, inputs, extra)
                if r.returncode != 0:
                    fault("%s %s: exit %d %s" % (row["name"], extra, r.returncode, r.stderr[-300:]))
                    continue
                got = np.load(out)
                if got.shape != y32.shape:
                    fault("%s: shape %s, want %s" % (row["name"], got.shape, y32.shape))
                    continue
                if not np.array_equal(got.view(np.uint32), y32.view(np.uint32)):
                    i = np.unravel_index(np.argmax(got != y32), got.shape)
                    fault("%s: not the float32 replay at %s: %r vs %r" % (row["name"], i, got[i], y32[i]))
                err = np.abs(got.astype(np.float64) - y64)
                if not np.all(err <= bound):
                    fault("%s: outside the float64 bound" % row["name"])
                compared += got.size
                os.remove(out)
    print("%d rows, %d outputs compared" % (len(GOOD), compared))


def gemm_model(work):
    m = dm.Model()
    iA = m.add_rw("A", F32, (2, 3))
    iB = m.add_rw("B", F32, (3, 2))
    iY = m.add_rw("Y", F32, (2, 2))
    m.add_op("gemm", "Gemm", inputs=[iA, iB], outputs=[iY], in_layouts=[NOLAYOUT] * 2, out_layouts=[NOLAYOUT],
             hash=NOLAYOUT, params={})
    m.inputs, m.outputs = [iA, iB], [iY]
    np.save(os.path.join(work, "gemm_A.npy"), np.ones((2, 3), np.float32))
    np.save(os.path.join(work, "gemm_B.npy"), np.ones((3, 2), np.float32))
    return write(m, work, "gemm"), ["A", "B"]


BAD = [
    ("fc_weight_size", fc_model, dict(x=(2, 6), axis=1, nout=4, wshape=(6, 5)), (), "Failed to execute kernel for Op[0]"),
    ("fc_short_bias", fc_model, dict(x=(2, 6), axis=1, nout=4, bias=True, biaslen=3), (),
     "Failed to execute kernel for Op[0]"),
    ("fc_long_bias", fc_model, dict(x=(2, 6), axis=1, nout=4, bias=True, biaslen=5), (),
     "Failed to execute kernel for Op[0]"),
    ("fc_axis_below_rank", fc_model, dict(x=(2, 6), axis=-3, nout=4, nin=12), ("--calc-shapes",),
     "FullyConnected op illegal axis"),
    ("fc_numin", fc_model, dict(x=(2, 3, 4, 5), axis=1, nout=4, nin=20), ("--calc-shapes",),
     "FullyConnected op illegal weight shape"),
    # Shapes from inputs are checked again before each run.
    ("mm_k_mismatch", mm_model, dict(a=(2, 3, 4), b=(5, 2), b_in=0, out=(2, 3, 2)), (),
     "Failed in CheckAndProcessReshape() for Op[0]"),
    ("mm_no_broadcast", mm_model, dict(a=(2, 1, 3, 4), b=(1, 3, 4, 2), out=(2, 3, 3, 2)), (),
     "Failed in CheckAndProcessReshape() for Op[0]"),
    ("mm_refused_batch", mm_model, dict(a=(2, 1, 3, 4), b=(5, 4, 6), out=(2, 5, 3, 6)), ("--calc-shapes",),
     "0x8002000A"),
    ("mm_two_weights", mm_model, dict(a=(3, 4), b=(4, 2), a_in=0, b_in=0, out=(3, 2)), (),
     "MatMul op needs an input operand"),
]


def bad(tool):
    rng = np.random.default_rng(92)
    with tempfile.TemporaryDirectory() as work:
        cases = []
        for name, make, row, extra, message in BAD:
            row = dict(row, name=name, refused=True)
            path, inputs, _ = make(row, rng, work)
            cases.append((name, path, inputs, extra, message))
        path, inputs = gemm_model(work)
        cases.append(("gemm", path, inputs, (), "Failed to create kernel for Op[0]"))
        cases.append(("gemm", path, inputs, ("--calc-shapes",), "0x8002000A"))
        for name, path, inputs, extra, message in cases:
            r, out = drive(tool, work, name, path, inputs, extra)
            if r.returncode == 0 or message not in r.stderr or os.path.exists(out):
                fault("%s %s: exit %d, output %s, stderr %s" % (name, extra, r.returncode, os.path.exists(out),
                                                               r.stderr[-400:]))
            if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
                fault("%s: sanitizer report" % name)
        print("%d refused models" % len(cases))


def main():
    what, tool = sys.argv[1], sys.argv[2]
    good(tool) if what == "good" else bad(tool)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
