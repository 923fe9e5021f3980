"""BatchNorm, Bias and Scale models through drav_run against numpy.

  make_affine_cases.py good|bad DRAV_RUN

good: one model per row, written with the model writer; every output must
equal, bit for bit, numpy float32 arithmetic in the kernels' order:
BatchNorm r = 1 / float32(sqrt(float64(eps + var))), then with one element
per channel and outer index r * ((x - mean) * scale) + bias, otherwise
x * A + B with A = r * scale and B = bias - A * mean; Bias bias + x; Scale
scale * x (+ bias). Vectors come from weights or from further inputs.
bad: models the framework must refuse, each failing with its message on
standard error, writing nothing.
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

F32 = 11
LAYOUT_OF_RANK = {2: 0, 3: 1, 4: 6}  # NoLayout, NCW, NCHW
FAULTS = []
f32 = np.float32


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


def batch_norm_ref(x, axis, eps, scale, bias, mean, var):
    a = axis % x.ndim
    c = x.shape[a]
    inner = int(np.prod(x.shape[a + 1:]))
    shape = [1] * x.ndim
    shape[a] = c
    t = (f32(eps) + var[:c]).astype(f32)
    root = np.array([math.sqrt(float(v)) for v in t], dtype=np.float64).astype(f32)
    r = (f32(1.0) / root).astype(f32)
    sc, bi, mu = scale[:c], bias[:c], mean[:c]
    if inner == 1:
        centred = (x - mu.reshape(shape)).astype(f32)
        scaled = (centred * sc.reshape(shape)).astype(f32)
        normed = (r.reshape(shape) * scaled).astype(f32)
        return (normed + bi.reshape(shape)).astype(f32)
    factor = (r * sc).astype(f32)
    offset = (bi - (factor * mu).astype(f32)).astype(f32)
    return ((x * factor.reshape(shape)).astype(f32) + offset.reshape(shape)).astype(f32)


def span_shape(x, axis, count_dims):
    """The vector broadcast against x: its dims from axis on, 1 elsewhere."""
    a = axis % x.ndim
    shape = [1] * x.ndim
    for i in range(a, a + count_dims):
        shape[i] = x.shape[i]
    return shape


def write(m, work, name):
    data, _, _ = m.build()
    path = os.path.join(work, name + ".drav")
    with open(path, "wb") as f:
        f.write(data)
    return path


def batch_norm_model(row, rng, work):
    x = rng.standard_normal(row["x"]).astype(f32)
    axis = row["axis"]
    c = x.shape[axis % x.ndim]
    count = row.get("count", c)
    vectors = [rng.standard_normal(count).astype(f32), rng.standard_normal(count).astype(f32),
               rng.standard_normal(count).astype(f32), rng.uniform(0.01, 3.0, count).astype(f32)]
    flags = row.get("flags", (0, 0, 0, 0))
    m = dm.Model()
    iX = m.add_rw("X", F32, x.shape)
    np.save(os.path.join(work, row["name"] + "_X.npy"), x)
    inputs, names, weights = [iX], ["X"], []
    for label, vec, flag in zip("SBMV", vectors, flags):
        if flag:
            inputs.append(m.add_rw(label, F32, vec.shape))
            names.append(label)
            np.save(os.path.join(work, row["name"] + "_" + label + ".npy"), vec)
        else:
            weights.append(m.add_ro(label, F32, vec.shape, vec.tobytes()))
    iY = m.add_rw("Y", F32, x.shape)
    lay = (row.get("layout", LAYOUT_OF_RANK.get(x.ndim, 0)), 1, F32)
    eps = row.get("eps", 1e-3)
    params = {"axis": axis, "useGlobalStats": row.get("inference", 1), "movingAverageFraction": 0.9, "eps": eps,
              "hasInput1": flags[0], "hasInput2": flags[1], "hasInput3": flags[2], "hasInput4": flags[3]}
    m.add_op("bn", "BatchNorm", weights=weights, inputs=inputs, outputs=[iY], in_layouts=[lay] * len(inputs),
             out_layouts=[lay], hash=lay, params=params)
    m.inputs, m.outputs = inputs, [iY]
    path = write(m, work, row["name"])
    if row.get("refused"):
        return path, names, None
    return path, names, batch_norm_ref(x, axis, eps, *vectors)


def bias_scale_model(row, rng, work):
    kind = row["kind"]
    x = rng.standard_normal(row["x"]).astype(f32)
    axis, num_axes = row["axis"], row.get("numAxes", 1)
    from_input = row.get("from_input", False)
    vshape = tuple(row["v"])
    vec = rng.standard_normal(vshape).astype(f32)
    has_bias = row.get("hasBias", 0)
    bias = rng.standard_normal(row.get("biasshape", vec.size)).astype(f32) if has_bias else None
    m = dm.Model()
    iX = m.add_rw("X", F32, x.shape)
    np.save(os.path.join(work, row["name"] + "_X.npy"), x)
    inputs, names, weights = [iX], ["X"], []
    if from_input:
        inputs.append(m.add_rw("V", F32, vshape))
        names.append("V")
        np.save(os.path.join(work, row["name"] + "_V.npy"), vec)
    elif not row.get("no_weight"):
        weights.append(m.add_ro("V", F32, (vec.size,), vec.tobytes()))
    if bias is not None:
        weights.append(m.add_ro("B", F32, bias.shape, bias.tobytes()))
    iY = m.add_rw("Y", F32, x.shape)
    lay = (row.get("layout", LAYOUT_OF_RANK.get(x.ndim, 0)), 1, F32)
    params = {"axis": axis, "numAxes": num_axes}
    if kind == "Scale":
        params["hasBias"] = has_bias
    m.add_op("affine", kind, weights=weights, inputs=inputs, outputs=[iY], in_layouts=[lay] * len(inputs),
             out_layouts=[lay], hash=lay, params=params)
    m.inputs, m.outputs = inputs, [iY]
    path = write(m, work, row["name"])
    if row.get("refused"):
        return path, names, None
    if vec.size == 1:
        shape = [1] * x.ndim
    else:
        dims = len(vshape) if from_input else (x.ndim - axis % x.ndim if num_axes == -1 else num_axes)
        shape = span_shape(x, axis, dims)
    v = vec.reshape(shape)
    if kind == "Bias":
        return path, names, (v + x).astype(f32)
    y = (v * x).astype(f32)
    if bias is not None:
        y = (y + bias.reshape(shape)).astype(f32)
    return path, names, y


GOOD = [
    (batch_norm_model, dict(name="bn_2d", x=(6, 5), axis=1)),
    (batch_norm_model, dict(name="bn_4d_axis1", x=(2, 4, 3, 5), axis=1)),
    (batch_norm_model, dict(name="bn_4d_axis-1", x=(2, 3, 4, 6), axis=-1)),
    (batch_norm_model, dict(name="bn_3d_axis1", x=(2, 4, 7), axis=1, eps=1e-5)),
    (batch_norm_model, dict(name="bn_nhwc_axis3", x=(1, 3, 3, 4), axis=3, layout=7)),
    (batch_norm_model, dict(name="bn_2d_inputs", x=(6, 5), axis=1, flags=(1, 1, 1, 1))),
    (batch_norm_model, dict(name="bn_4d_mean_var_in", x=(2, 4, 3, 5), axis=1, flags=(0, 0, 1, 1))),
    (batch_norm_model, dict(name="bn_4d_scale_mean_in", x=(2, 4, 3, 5), axis=1, flags=(1, 0, 1, 0))),
    (batch_norm_model, dict(name="bn_long_vectors", x=(2, 4, 3, 5), axis=1, count=8)),
    (bias_scale_model, dict(name="bias_1axis", kind="Bias", x=(2, 3, 4, 5), axis=1, v=(3,))),
    (bias_scale_model, dict(name="bias_2axes", kind="Bias", x=(2, 3, 4, 5), axis=1, numAxes=2, v=(12,))),
    (bias_scale_model, dict(name="bias_to_end", kind="Bias", x=(2, 3, 4), axis=1, numAxes=-1, v=(12,))),
    (bias_scale_model, dict(name="bias_scalar", kind="Bias", x=(2, 3, 4), axis=1, numAxes=0, v=(1,))),
    (bias_scale_model, dict(name="bias_input", kind="Bias", x=(2, 3, 4), axis=1, v=(3, 4), from_input=True)),
    (bias_scale_model, dict(name="bias_input_scalar", kind="Bias", x=(2, 3, 4), axis=2, v=(1, 1),
                            from_input=True)),
    (bias_scale_model, dict(name="scale_1axis", kind="Scale", x=(2, 3, 4, 5), axis=1, v=(3,))),
    (bias_scale_model, dict(name="scale_1axis_bias", kind="Scale", x=(2, 3, 4, 5), axis=1, v=(3,), hasBias=1)),
    (bias_scale_model, dict(name="scale_2axes_bias", kind="Scale", x=(2, 3, 4, 5), axis=-3, numAxes=2, v=(12,),
                            hasBias=1)),
    (bias_scale_model, dict(name="scale_last", kind="Scale", x=(4, 6), axis=-1, v=(6,))),
    (bias_scale_model, dict(name="scale_input", kind="Scale", x=(2, 3, 4), axis=1, v=(3, 4), from_input=True)),
    (bias_scale_model, dict(name="scale_input_bias", kind="Scale", x=(2, 3, 4), axis=1, v=(3, 4),
                            from_input=True, hasBias=1)),
]


def run(tool, args):
    return drav_run_server.run(tool, args)


def drive(tool, work, name, path, inputs, extra=()):
    out = os.path.join(work, name + "_Y.npy")
    args = list(extra) + [path] + ["%s=%s" % (n, os.path.join(work, "%s_%s.npy" % (name, n))) for n in inputs]
    return run(tool, args + ["--", "Y=" + out]), out


def good(tool):
    rng = np.random.default_rng(104)
    compared = 0
    with tempfile.TemporaryDirectory() as work:
        for make, row in GOOD:
            path, inputs, want = make(row, rng, work)
            for extra in ((), ("--calc-shapes",)):
                r, out = drive(tool, work, row["name"], path, inputs, extra)
                if r.returncode != 0:
                    fault("%s %s: exit %d %s" % (row["name"], extra, r.returncode, r.stderr[-300:]))
                    continue
                got = np.load(out)
                if got.shape != want.shape or not np.array_equal(got.view(np.uint32), want.view(np.uint32)):
                    bad = np.argmax(got != want) if got.shape == want.shape else None
                    fault("%s: differs (first at flat %s)" % (row["name"], bad))
                compared += got.size
                os.remove(out)
    print("%d rows, %d outputs compared" % (len(GOOD), compared))


EXEC = "Failed to execute kernel for Op[0]"
BAD = [
    ("bn_training", batch_norm_model, dict(x=(2, 3), axis=1, inference=0), "BatchNorm training not support yet"),
    ("bn_short", batch_norm_model, dict(x=(2, 4, 3, 3), axis=1, count=3), EXEC),
    ("bn_eps", batch_norm_model, dict(x=(2, 3), axis=1, eps=0.0), "Illegal parameter: eps MUST > 0"),
    ("bias_axis", bias_scale_model, dict(kind="Bias", x=(2, 3), axis=-3, v=(2,)), "Bias op illegal axis"),
    # Stored shapes let the kernel find no weight; derived ones stop first.
    ("bias_no_weight", bias_scale_model, dict(kind="Bias", x=(2, 3), axis=1, v=(3,), no_weight=True),
     "Failed to compile kernel for Op[0]"),
    ("bias_no_weight_shapes", bias_scale_model, dict(kind="Bias", x=(2, 3), axis=1, v=(3,), no_weight=True,
                                                     extra=("--calc-shapes",)), "Bias op missing bias"),
    ("bias_size", bias_scale_model, dict(kind="Bias", x=(2, 3, 4), axis=1, v=(4,)), "Bias op illegal bias size"),
    ("bias_range", bias_scale_model, dict(kind="Bias", x=(2, 3, 4), axis=2, numAxes=2, v=(16,)),
     "Bias op numAxes out of range"),
    ("bias_input_size", bias_scale_model, dict(kind="Bias", x=(2, 3, 4), axis=1, v=(4,), from_input=True),
     "Bias op illegal inputs[1] size"),
    ("scale_axis", bias_scale_model, dict(kind="Scale", x=(2, 3), axis=-5, v=(2,)), "Scale op illegal axis"),
    ("scale_bias_size", bias_scale_model, dict(kind="Scale", x=(2, 3), axis=1, v=(3,), hasBias=1, biasshape=4),
     "Scale op illegal bias size"),
    ("scale_numaxes", bias_scale_model, dict(kind="Scale", x=(2, 3), axis=1, numAxes=9, v=(3,)),
     "Illegal parameter: numAxes MUST in [-1, MaxTensorDim]"),
]


def bad(tool):
    rng = np.random.default_rng(105)
    with tempfile.TemporaryDirectory() as work:
        for name, make, row, message in BAD:
            path, inputs, _ = make(dict(row, name=name, refused=True), rng, work)
            r, out = drive(tool, work, name, path, inputs, row.get("extra", ()))
            if r.returncode == 0 or message not in r.stderr or os.path.exists(out):
                fault("%s: exit %d, output %s, stderr %s" % (name, r.returncode, os.path.exists(out),
                                                             r.stderr[-400:]))
            if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
                fault("%s: sanitizer report" % name)
        print("%d refused models" % len(BAD))


def main():
    what, tool = sys.argv[1], sys.argv[2]
    good(tool) if what == "good" else bad(tool)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
