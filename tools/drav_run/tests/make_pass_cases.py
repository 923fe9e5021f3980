"""Graph passes through drav_run against numpy.

  make_pass_cases.py good DRAV_RUN

A detector-like model recorded channels last (Conv2D 3x3 stride 2 SAME with
ReLU, depthwise 3x3, max pooling, a 1x1 side branch, Concat, Permute,
Reshape, Softmax) runs on the product's options (--engine): the ReLayouts
inserted around every operator merge down to one NHWC to NCHW in front of
the first convolution and one back before the layout-free tail, none next
to its inverse; threads 1 and 4 give the same bytes, and both it and the
model run as recorded lie within the propagated convolution rounding bound
of a float64 numpy replay. Reshape -> Permute -> Reshape between two ReLUs
becomes ShuffleChannel groups 4 with both flags on, with numpy's bytes
either way.
A channels-first model Conv2D 3x3 (bias) -> BatchNorm -> Scale (bias) ->
ReLU Activation -> Conv2D 1x1 (no bias) -> BatchNorm runs three ways: with
the optimisation flags off, with both on (the Scale folds into the first
BatchNorm, each BatchNorm into its convolution, the ReLU into the first
convolution), and with both on at four kernel threads. Each output must lie
within 1e-4 x max(1, max |reference|) of a float64 numpy replay of the
unfolded model; the two thread counts must give the same bytes, the
fusion's INFO line must appear on standard error with --verbose, and the
graph --dump-passes writes on standard output after
each pass must hold together (one producer per operand, every read operand
produced earlier or a model input) and show the folding and the fusion. Conv -> FakeQuantize -> Conv, both flags
on and off, matches numpy's conv, fake-quantize (-127..127), conv; with a
second FakeQuantize and a third convolution the middle one becomes s8
between a quantize and a dequantize ReLayout; the CPU has no s8
convolution kernel, so compilation fails with the kernel message naming
that convolution.
Conv -> Dropout -> ReLU gives the same bytes with the flags on (Dropout
removed, ReLU fused) as off. Exit 0 when every check held.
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
NCHW = (6, 1, F32)
FAULTS = []
f32 = np.float32


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


def conv_params(inC, outC, k, has_bias):
    pad = k // 2
    filt = {"paddingMode": 0, "kernelH": k, "kernelW": k, "strideH": 1, "strideW": 1, "dilationH": 1,
            "dilationW": 1, "padTop": pad, "padBottom": pad, "padLeft": pad, "padRight": pad}
    return {"fusedActivationParams": {"activationKind": 0, "constA": 0.0, "constB": 0.0}, "filter2DParams": filt,
            "inC": inC, "outC": outC, "groups": 1, "hasBias": has_bias}


def conv64(x, w, b):
    n, c, h, wd = x.shape
    o, _, k, _ = w.shape
    p = k // 2
    xp = np.pad(x, ((0, 0), (0, 0), (p, p), (p, p)))
    y = np.zeros((n, o, h, wd))
    for i in range(k):
        for j in range(k):
            y += np.einsum("nchw,oc->nohw", xp[:, :, i:i + h, j:j + wd], w[:, :, i, j])
    return y + (b.reshape(1, -1, 1, 1) if b is not None else 0.0)


def bn64(x, g, b, m, v, eps):
    s = (1, -1, 1, 1)
    return (x - m.reshape(s)) / np.sqrt(v.reshape(s) + eps) * g.reshape(s) + b.reshape(s)


def build(work, rng):
    x = rng.standard_normal((1, 3, 12, 12)).astype(f32)
    w1 = (rng.standard_normal((8, 3, 3, 3)) * 0.3).astype(f32)
    b1 = rng.standard_normal(8).astype(f32)
    w2 = (rng.standard_normal((4, 8, 1, 1)) * 0.3).astype(f32)
    stats = [[rng.uniform(0.5, 1.5, c).astype(f32), rng.standard_normal(c).astype(f32),
              rng.standard_normal(c).astype(f32), rng.uniform(0.2, 2.0, c).astype(f32)] for c in (8, 4)]
    sv, sb = rng.uniform(0.5, 2.0, 8).astype(f32), rng.standard_normal(8).astype(f32)
    eps = 1e-3
    m = dm.Model()
    iX = m.add_rw("X", F32, x.shape)
    ids = [m.add_rw(n, F32, (1, 8, 12, 12)) for n in ("A", "B", "C", "D")]
    iE = m.add_rw("E", F32, (1, 4, 12, 12))
    iY = m.add_rw("Y", F32, (1, 4, 12, 12))

    def ro(name, v):
        return m.add_ro(name, F32, v.shape, np.ascontiguousarray(v).tobytes())

    def op(name, kind, weights, i, o, params):
        m.add_op(name, kind, weights=weights, inputs=[i], outputs=[o], in_layouts=[NCHW], out_layouts=[NCHW],
                 hash=NCHW, params=params)

    def bn_params():
        return {"axis": 1, "useGlobalStats": 1, "movingAverageFraction": 0.9, "eps": eps, "hasInput1": 0,
                "hasInput2": 0, "hasInput3": 0, "hasInput4": 0}

    op("conv1", "Conv2D", [ro("w1", w1), ro("b1", b1)], iX, ids[0], conv_params(3, 8, 3, 1))
    op("bn1", "BatchNorm", [ro("g1", stats[0][0]), ro("be1", stats[0][1]), ro("m1", stats[0][2]),
                            ro("v1", stats[0][3])], ids[0], ids[1], bn_params())
    op("scale1", "Scale", [ro("s", sv), ro("sb", sb)], ids[1], ids[2], {"axis": 1, "numAxes": 1, "hasBias": 1})
    op("relu1", "Activation", [], ids[2], ids[3], {"activationKind": 10, "constA": 0.0, "constB": 0.0})
    op("conv2", "Conv2D", [ro("w2", w2)], ids[3], iE, conv_params(8, 4, 1, 0))
    op("bn2", "BatchNorm", [ro("g2", stats[1][0]), ro("be2", stats[1][1]), ro("m2", stats[1][2]),
                            ro("v2", stats[1][3])], iE, iY, bn_params())
    m.inputs, m.outputs = [iX], [iY]
    data, _, _ = m.build()
    path = os.path.join(work, "fold.drav")
    with open(path, "wb") as f:
        f.write(data)
    np.save(os.path.join(work, "X.npy"), x)
    d = lambda v: v.astype(np.float64)  # noqa: E731
    h = bn64(conv64(d(x), d(w1), d(b1)), *[d(s) for s in stats[0]], eps)
    h = np.maximum(h * d(sv).reshape(1, -1, 1, 1) + d(sb).reshape(1, -1, 1, 1), 0.0)
    ref = bn64(conv64(h, d(w2), None), *[d(s) for s in stats[1]], eps)
    return path, ref


def read_dump(text):
    """The graphs --dump-passes wrote: [(pass, {"inputs", "outputs",
    "operands", "ops": [{"title", "kind", "name", "inputs", "outputs"}]})]."""
    graphs = []
    for line in text.splitlines():
        if line.startswith("Pass: "):
            graph = {"ops": []}
            graphs.append((line[6:], graph))
        elif not graphs:
            continue
        elif line.startswith("Model inputs:"):
            graph["inputs"] = [int(v) for v in line.split(":")[1].split()]
        elif line.startswith("Model outputs:"):
            graph["outputs"] = [int(v) for v in line.split(":")[1].split()]
        elif line.startswith("Operands: "):
            graph["operands"] = int(line[10:])
        elif line.startswith("Op["):
            graph["ops"].append({"title": line.split("]: ", 1)[1]})
        elif line.startswith("    ") and ": " in line or line.rstrip().endswith(":"):
            key, _, value = line.strip().partition(":")
            op = graph["ops"][-1]
            if key in ("Inputs", "Outputs"):
                op[key.lower()] = [int(v) for v in value.split()]
            else:
                op[key.lower()] = value.strip()
    return graphs


def consistency(graph):
    """Problems of a dumped graph: an operand with two producers, one read
    but neither produced nor a model input, an index out of range."""
    problems = []
    n = graph["operands"]
    producer = {}
    for i, op in enumerate(graph["ops"]):
        for o in op["outputs"]:
            if not 0 <= o < n:
                problems.append("op %d writes %d" % (i, o))
            if o in producer:
                problems.append("operand %d has two producers" % o)
            producer[o] = i
    for i, op in enumerate(graph["ops"]):
        for v in op["inputs"]:
            if not 0 <= v < n:
                problems.append("op %d reads %d" % (i, v))
            elif v not in producer and v not in graph["inputs"]:
                problems.append("op %d reads %d, neither produced nor an input" % (i, v))
            elif v in producer and producer[v] >= i:
                problems.append("op %d reads %d before it is written" % (i, v))
    for v in graph["outputs"]:
        if v not in producer and v not in graph["inputs"]:
            problems.append("output %d is never written" % v)
    return problems


def check_fold_dump(text):
    graphs = read_dump(text)
    names = [p for p, _ in graphs]
    want = ["RemoveTrivialOperators", "MatchShuffleCh", "MergeScale2BN", "MergeBN2Conv", "MergeBN2FullCon",
            "RemoveOrphanROOperands", "FuseActivation", "InsertQuantize", "MergeQuantize", "InsertReLayout",
            "MergeReLayout"]
    if names != want:
        fault("passes dumped: %s" % names)
    for name, graph in graphs:
        for problem in consistency(graph):
            fault("after %s: %s" % (name, problem))
    kinds = {name: [op["kind"] for op in graph["ops"]] for name, graph in graphs}
    if kinds.get("MergeScale2BN") != ["Conv2D", "BatchNorm", "Activation", "Conv2D", "BatchNorm"]:
        fault("after MergeScale2BN: %s" % kinds.get("MergeScale2BN"))
    if kinds.get("MergeReLayout") != ["Conv2D", "Conv2D"]:
        fault("at the end: %s" % kinds.get("MergeReLayout"))
    final = graphs[-1][1]["ops"] if graphs else []
    if not final or final[0]["title"] != "Conv2D3x3s1p1 (+) ReLU" or final[0]["name"] != "conv1_(+)_relu1":
        fault("fused operator: %s" % (final[:1],))


def good(tool):
    rng = np.random.default_rng(141)
    with tempfile.TemporaryDirectory() as work:
        path, ref = build(work, rng)
        flags = ["--layout-optimization=1", "--graph-optimization=1", "--io-layout=NCHW", "--op-layout=NCHW"]
        runs = {"off": [], "on": flags + ["--dump-passes", "--verbose"], "on4": flags + ["--threads=4"]}
        outs = {}
        for label, extra in runs.items():
            out = os.path.join(work, "Y_%s.npy" % label)
            r = drav_run_server.run(tool, extra + [path, "X=" + os.path.join(work, "X.npy"), "--", "@0=" + out])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (label, r.returncode, r.stderr[-600:]))
                continue
            outs[label] = np.load(out)
            bound = 1e-4 * max(1.0, float(np.max(np.abs(ref))))
            diff = float(np.max(np.abs(outs[label].astype(np.float64) - ref)))
            if outs[label].shape != ref.shape or diff > bound:
                fault("%s: off the float64 reference by %g (bound %g)" % (label, diff, bound))
            if label == "on" and "Fuse conv1 with relu1" not in r.stderr:
                fault("on: no fusion line in %s" % r.stderr[-600:])
            if label == "on":
                check_fold_dump(r.stdout)
            print("%s: max difference %.3g" % (label, diff))
        if "on" in outs and "on4" in outs and outs["on"].tobytes() != outs["on4"].tobytes():
            fault("threads 1 and 4 give different bytes")


def fake_quant32(x, scale):
    v = (x.astype(f32) * (f32(1) / f32(scale))).astype(f32)
    q = np.clip(np.rint(v), -127, 127)
    return (q.astype(f32) * f32(scale)).astype(f32)


def quant_model(work, rng, convs, weight_quant=False):
    """convs convolutions with a FakeQuantize (scale 0.05, zero point 0)
    between each pair; the reference for two. weight_quant: the middle
    convolutions' weights carry symmetric quantization (scale 0.01)."""
    x = rng.standard_normal((1, 3, 8, 8)).astype(f32)
    chans = [3] + [4] * (convs - 1) + [2]
    ws = [(rng.standard_normal((chans[i + 1], chans[i], 3 if i == 0 else 1, 3 if i == 0 else 1)) * 0.4).astype(f32)
          for i in range(convs)]
    b0 = rng.standard_normal(chans[1]).astype(f32)
    m = dm.Model()
    cur = m.add_rw("X", F32, x.shape)
    for i, w in enumerate(ws):
        out = m.add_rw("C%d" % i, F32, (1, chans[i + 1], 8, 8))
        middle = 0 < i < convs - 1
        wq = dm.Quant(scales=[0.01], zero_points=[0]) if weight_quant and middle else None
        weights = [m.add_ro("w%d" % i, F32, w.shape, w.tobytes(), quant=wq)]
        if i == 0:
            weights.append(m.add_ro("b0", F32, b0.shape, b0.tobytes()))
        m.add_op("conv%d" % i, "Conv2D", weights=weights, inputs=[cur], outputs=[out], in_layouts=[NCHW],
                 out_layouts=[NCHW], hash=NCHW, params=conv_params(chans[i], chans[i + 1], w.shape[2], int(i == 0)))
        cur = out
        if i + 1 < convs:
            fq = m.add_rw("Q%d" % i, F32, (1, chans[i + 1], 8, 8))
            weights = [m.add_ro("s%d" % i, F32, (1,), np.array([0.05], f32).tobytes()),
                       m.add_ro("z%d" % i, 6, (1,), np.array([0], np.int8).tobytes())]
            m.add_op("fq%d" % i, "FakeQuantize", weights=weights, inputs=[cur], outputs=[fq], in_layouts=[NCHW],
                     out_layouts=[NCHW], hash=NCHW,
                     params={"bitDepth": 8, "fullRange": 0, "axis": 0, "numScaleAndZeroPoints": 1})
            cur = fq
    m.inputs, m.outputs = [0], [cur]
    data, _, _ = m.build()
    path = os.path.join(work, "quant%d.drav" % convs)
    with open(path, "wb") as f:
        f.write(data)
    np.save(os.path.join(work, "QX.npy"), x)
    d = lambda v: v.astype(np.float64)  # noqa: E731
    h = fake_quant32(conv64(d(x), d(ws[0]), d(b0)).astype(f32), 0.05)
    ref = conv64(d(h), d(ws[1]), None) if convs == 2 else None
    return path, ref


def quant(tool):
    rng = np.random.default_rng(143)
    flags = ["--layout-optimization=1", "--graph-optimization=1", "--io-layout=NCHW", "--op-layout=NCHW"]
    with tempfile.TemporaryDirectory() as work:
        path, ref = quant_model(work, rng, 2)
        for label, extra in (("quant off", []), ("quant on", flags)):
            out = os.path.join(work, "QY.npy")
            r = drav_run_server.run(tool, extra + [path, "X=" + os.path.join(work, "QX.npy"), "--", "@0=" + out])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (label, r.returncode, r.stderr[-600:]))
                continue
            got = np.load(out)
            diff = float(np.max(np.abs(got.astype(np.float64) - ref)))
            if diff > 1e-4 * max(1.0, float(np.max(np.abs(ref)))):
                fault("%s: off conv, fake-quantize, conv by %g" % (label, diff))
            print("%s: max difference %.3g" % (label, diff))
        path, _ = quant_model(work, rng, 3)
        r = drav_run_server.run(tool, flags + [path, "X=" + os.path.join(work, "QX.npy"), "--",
                                               "@0=" + os.path.join(work, "QZ.npy")])
        # The quantize and dequantize ReLayouts have kernels: the s8
        # convolution between them is the one refused.
        if r.returncode != 1 or "Failed to create kernel for operator 2: conv1" not in r.stderr:
            fault("s8 middle convolution: exit %d %s" % (r.returncode, r.stderr[-600:]))
        if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
            fault("s8 middle convolution: sanitizer report")
        print("s8 middle convolution: %s" % " / ".join(r.stderr.strip().splitlines()[-3:]))
        # Working out shapes checks the s8 convolution's quantization first:
        # without it on the weight, the shape routine stops the compilation;
        # with it, the missing kernel does again.
        for weight_quant, message in ((False, "Conv2D op missing quantize params"),
                                      (True, "Failed to create kernel for operator 2: conv1")):
            path, _ = quant_model(work, rng, 3, weight_quant)
            out = os.path.join(work, "QC.npy")
            r = drav_run_server.run(tool, ["--calc-shapes"] + flags + [path, "X=" + os.path.join(work, "QX.npy"), "--",
                                                                       "@0=" + out])
            label = "s8 middle convolution, shapes worked out, weight %squantized" % ("" if weight_quant else "not ")
            if r.returncode != 1 or message not in r.stderr or os.path.exists(out):
                fault("%s: exit %d %s" % (label, r.returncode, r.stderr[-600:]))
            if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
                fault("%s: sanitizer report" % label)
            print("%s: %s" % (label, r.stderr.strip().splitlines()[-2] if r.stderr.strip() else ""))


def clean_up(tool):
    """Conv -> Dropout (identity at inference) -> ReLU: the passes move no
    arithmetic, so both flags on give the bytes of both flags off, and the
    dump ends with one fused convolution."""
    rng = np.random.default_rng(140)
    x = rng.standard_normal((1, 3, 6, 6)).astype(f32)
    w = (rng.standard_normal((4, 3, 3, 3)) * 0.4).astype(f32)
    m = dm.Model()
    ids = [m.add_rw(n, F32, s) for n, s in (("X", x.shape), ("A", (1, 4, 6, 6)), ("B", (1, 4, 6, 6)),
                                             ("Y", (1, 4, 6, 6)))]
    m.add_op("conv", "Conv2D", weights=[m.add_ro("w", F32, w.shape, w.tobytes())], inputs=[ids[0]], outputs=[ids[1]],
             in_layouts=[NCHW], out_layouts=[NCHW], hash=NCHW, params=conv_params(3, 4, 3, 0))
    m.add_op("drop", "Dropout", inputs=[ids[1]], outputs=[ids[2]], in_layouts=[NCHW], out_layouts=[NCHW], hash=NCHW,
             params={"dropoutRatio": 0.5, "scale": 1})
    m.add_op("relu", "Activation", inputs=[ids[2]], outputs=[ids[3]], in_layouts=[NCHW], out_layouts=[NCHW],
             hash=NCHW, params={"activationKind": 10, "constA": 0.0, "constB": 0.0})
    m.inputs, m.outputs = [ids[0]], [ids[3]]
    data, _, _ = m.build()
    flags = ["--layout-optimization=1", "--graph-optimization=1", "--io-layout=NCHW", "--op-layout=NCHW",
             "--dump-passes"]
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "clean.drav")
        with open(path, "wb") as f:
            f.write(data)
        np.save(os.path.join(work, "X.npy"), x)
        outs = {}
        for label, extra in (("clean-up off", []), ("clean-up on", flags)):
            out = os.path.join(work, "Y.npy")
            r = drav_run_server.run(tool, extra + [path, "X=" + os.path.join(work, "X.npy"), "--", "@0=" + out])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (label, r.returncode, r.stderr[-600:]))
                return
            with open(out, "rb") as f:
                outs[label] = f.read()
            if extra:
                graphs = read_dump(r.stdout)
                kinds = {name: [op["kind"] for op in g["ops"]] for name, g in graphs}
                if kinds.get("RemoveTrivialOperators") != ["Conv2D", "Activation"] or \
                        kinds.get("MergeReLayout") != ["Conv2D"]:
                    fault("clean-up: %s" % kinds)
                for name, g in graphs:
                    for problem in consistency(g):
                        fault("clean-up after %s: %s" % (name, problem))
        if outs["clean-up off"] != outs["clean-up on"]:
            fault("clean-up and fusion changed the output bytes")
        print("clean-up and fusion: bit-equal with the flags off")


NHWC = (7, 1, F32)
NOLAYOUT = (0, 1, F32)
U = 2.0 ** -24


def conv_nhwc64(x, w, b, stride, groups):
    """SAME convolution of an NHWC float64 tensor with OIHW weights; also
    the sum of |terms| and the term count, for the rounding bound."""
    n, h, wd, c = x.shape
    o, cg, k, _ = w.shape
    oh, ow = -(-h // stride), -(-wd // stride)
    th, tw = max(0, (oh - 1) * stride + k - h), max(0, (ow - 1) * stride + k - wd)
    xp = np.pad(x, ((0, 0), (th // 2, th - th // 2), (tw // 2, tw - tw // 2), (0, 0)))
    y = np.zeros((n, oh, ow, o))
    mag = np.zeros((n, oh, ow, o))
    og = o // groups
    for i in range(k):
        for j in range(k):
            win = xp[:, i:i + stride * oh:stride, j:j + stride * ow:stride, :]
            for g in range(groups):
                ws = w[g * og:(g + 1) * og, :, i, j]
                part = win[..., g * cg:(g + 1) * cg]
                y[..., g * og:(g + 1) * og] += np.einsum("nhwc,oc->nhwo", part, ws)
                mag[..., g * og:(g + 1) * og] += np.einsum("nhwc,oc->nhwo", np.abs(part), np.abs(ws))
    if b is not None:
        y += b
        mag += np.abs(b)
    return y, mag, cg * k * k + (b is not None)


def gamma(n):
    return n * U / (1 - n * U)


def detector(work, rng):
    """The detector-like model recorded as its converter writes it, every
    operator NHWC: Conv2D 3x3 stride 2 SAME with fused ReLU, depthwise 3x3,
    max pooling 2x2, a 1x1 stride-2 branch from the first convolution,
    Concat on the channels, Permute (rows and columns swapped), Reshape to
    (anchors, classes) and Softmax over the classes. Returns the model, the
    float64 reference and its bound: each convolution's rounding
    gamma(n) x sum |terms| plus what the weights carry of the error before
    it; the max pooling, moves and Softmax add at most a few units of the
    output (Softmax's Jacobian is at most 1 in every row)."""
    x = rng.standard_normal((1, 64, 64, 3)).astype(f32)
    w1 = (rng.standard_normal((8, 3, 3, 3)) * 0.4).astype(f32)
    b1 = (rng.standard_normal(8) * 0.1).astype(f32)
    wd = (rng.standard_normal((8, 1, 3, 3)) * 0.4).astype(f32)
    w3 = (rng.standard_normal((4, 8, 1, 1)) * 0.4).astype(f32)
    d = lambda v: v.astype(np.float64)  # noqa: E731
    h1, m1, n1 = conv_nhwc64(d(x), d(w1), d(b1), 2, 1)
    e1 = gamma(n1) * m1 + 8 * U * np.abs(h1)
    h1 = np.maximum(h1, 0.0)
    h2, m2, n2 = conv_nhwc64(h1, d(wd), None, 1, 8)
    e2 = gamma(n2) * m2 + conv_nhwc64(e1, np.abs(d(wd)), None, 1, 8)[0] + 8 * U * np.abs(h2)
    pool = lambda v: v.reshape(1, 16, 2, 16, 2, 8).max(axis=(2, 4))  # noqa: E731
    h2, e2 = pool(h2), pool(e2)
    h3, m3, n3 = conv_nhwc64(h1, d(w3), None, 2, 1)
    e3 = gamma(n3) * m3 + conv_nhwc64(e1, np.abs(d(w3)), None, 2, 1)[0] + 8 * U * np.abs(h3)
    cat, err = np.concatenate([h2, h3], axis=3), np.concatenate([e2, e3], axis=3)
    logits = np.transpose(cat, (0, 2, 1, 3)).reshape(1, 16 * 16 * 4, 3)
    err = np.transpose(err, (0, 2, 1, 3)).reshape(1, 16 * 16 * 4, 3)
    ex = np.exp(logits - logits.max(axis=2, keepdims=True))
    ref = ex / ex.sum(axis=2, keepdims=True)
    bound = 2 * err.max(axis=2, keepdims=True) + 16 * U * ref + 1e-30

    m = dm.Model()
    ids = {n: m.add_rw(n, F32, s) for n, s in (("X", (1, 64, 64, 3)), ("A", (1, 32, 32, 8)), ("B", (1, 32, 32, 8)),
                                              ("P", (1, 16, 16, 8)), ("S", (1, 16, 16, 4)), ("C", (1, 16, 16, 12)),
                                              ("T", (1, 16, 16, 12)), ("R", (1, 1024, 3)), ("Y", (1, 1024, 3)))}

    def ro(name, v):
        return m.add_ro(name, F32, v.shape, np.ascontiguousarray(v).tobytes())

    def op(name, kind, ins, outs, params, weights=(), lay=NHWC):
        m.add_op(name, kind, weights=list(weights), inputs=[ids[i] for i in ins], outputs=[ids[o] for o in outs],
                 in_layouts=[lay] * len(ins), out_layouts=[lay] * len(outs), hash=lay, params=params)

    def conv(k, stride, inC, outC, groups, act, bias):
        filt = {"paddingMode": 1, "kernelH": k, "kernelW": k, "strideH": stride, "strideW": stride,
                "dilationH": 1, "dilationW": 1, "padTop": 0, "padBottom": 0, "padLeft": 0, "padRight": 0}
        return {"fusedActivationParams": {"activationKind": act, "constA": 0.0, "constB": 0.0},
                "filter2DParams": filt, "inC": inC, "outC": outC, "groups": groups, "hasBias": bias}

    op("conv1", "Conv2D", ["X"], ["A"], conv(3, 2, 3, 8, 1, 10, 1), [ro("w1", w1), ro("b1", b1)])
    op("dw", "Conv2D", ["A"], ["B"], conv(3, 1, 8, 8, 8, 0, 0), [ro("wd", wd)])
    pool_filt = {"paddingMode": 0, "kernelH": 2, "kernelW": 2, "strideH": 2, "strideW": 2, "dilationH": 1,
                 "dilationW": 1, "padTop": 0, "padBottom": 0, "padLeft": 0, "padRight": 0}
    op("pool", "Pooling2D", ["B"], ["P"], {"fusedActivationParams": {"activationKind": 0, "constA": 0.0,
                                                                       "constB": 0.0},
                                           "filter2DParams": pool_filt, "poolingKind": 1, "ceilMode": 0,
                                           "poolOption": 0})
    op("side", "Conv2D", ["A"], ["S"], conv(1, 2, 8, 4, 1, 0, 0), [ro("w3", w3)])
    op("cat", "Concat", ["P", "S"], ["C"], {"axis": 3})
    # The moves and the Softmax are layout-free, as a converter records them.
    op("swap", "Permute", ["C"], ["T"], {"orders": [0, 2, 1, 3]}, lay=NOLAYOUT)
    op("rows", "Reshape", ["T"], ["R"], {"useOrders": 0, "useDynamicShapeOrOrders": 0,
                                         "shapeOrOrders": [1, 1024, 3]}, lay=NOLAYOUT)
    op("soft", "Softmax", ["R"], ["Y"], {"axis": -1, "beta": 1.0, "softmaxOption": 0}, lay=NOLAYOUT)
    m.inputs, m.outputs = [ids["X"]], [ids["Y"]]
    data, _, _ = m.build()
    path = os.path.join(work, "detector.drav")
    with open(path, "wb") as f:
        f.write(data)
    np.save(os.path.join(work, "DX.npy"), x)
    return path, ref, bound


def detector_run(tool):
    """The product's options (--engine: layout optimisation on, graph
    optimisation off, operators NCHW, model IO NHWC): ReLayouts go in and
    merge, one NHWC to NCHW in front of the first convolution and no
    adjacent inverse pair is left; threads 1 and 4 give the same bytes; the
    model run as recorded (no flags) is within the same bound."""
    rng = np.random.default_rng(144)
    with tempfile.TemporaryDirectory() as work:
        path, ref, bound = detector(work, rng)
        outs = {}
        for label, extra in (("detector recorded", []), ("detector product", ["--engine", "--dump-passes"]),
                             ("detector product x4", ["--engine", "--threads=4"])):
            out = os.path.join(work, "DY.npy")
            r = drav_run_server.run(tool, extra + [path, "X=" + os.path.join(work, "DX.npy"), "--", "@0=" + out])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (label, r.returncode, r.stderr[-600:]))
                continue
            got = np.load(out)
            outs[label] = got.tobytes()
            err = np.abs(got.astype(np.float64) - ref) if got.shape == ref.shape else None
            if err is None or not np.all(err <= bound):
                fault("%s: off numpy (shape %s, worst %s)" % (label, got.shape,
                                                               None if err is None else float(np.max(err - bound))))
            else:
                print("%s: max difference %.3g, at most %.3g of its bound" % (label, float(err.max()),
                                                                                float((err / bound).max())))
            if "--dump-passes" in extra:
                check_detector_dump(r.stdout)
        if len(outs) == 3 and outs["detector product"] != outs["detector product x4"]:
            fault("detector: threads 1 and 4 give different bytes")


def check_detector_dump(text):
    graphs = read_dump(text)
    names = [p for p, _ in graphs]
    if names != ["InsertReLayout", "MergeReLayout"]:
        fault("detector: passes dumped %s" % names)
    for name, graph in graphs:
        for problem in consistency(graph):
            fault("detector after %s: %s" % (name, problem))
    if not graphs:
        return
    inserted = sum(op["kind"] == "ReLayout" for op in graphs[0][1]["ops"])
    ops = graphs[-1][1]["ops"]
    if inserted <= sum(op["kind"] == "ReLayout" for op in ops):
        fault("detector: merging left %d ReLayouts of %d" % (sum(op["kind"] == "ReLayout" for op in ops), inserted))
    print("detector: %d ReLayouts inserted" % inserted)
    relayouts = [i for i, op in enumerate(ops) if op["kind"] == "ReLayout"]
    into = "[NHWC (CPU, fp32), fp32] to [NCHW (CPU, fp32), fp32]"
    first_conv = next((i for i, op in enumerate(ops) if op["kind"] == "Conv2D"), None)
    leading = [i for i in relayouts if ops[i].get("desc") == into]
    if len(leading) != 1 or first_conv is None or ops[first_conv]["inputs"] != ops[leading[0]]["outputs"]:
        fault("detector: ReLayouts into NCHW %s, first convolution %s" % (leading, first_conv))
    for i in relayouts:
        for j in relayouts:
            if ops[j]["inputs"] == ops[i]["outputs"]:
                fault("detector: ReLayouts %d and %d adjacent: %s / %s" % (i, j, ops[i].get("desc"),
                                                                         ops[j].get("desc")))
    print("detector after merging: %s" % " ".join(op["kind"] for op in ops))
    for i in relayouts:
        print("  ReLayout %d: %s" % (i, ops[i].get("desc")))


def shuffle_run(tool):
    """Reshape [1,4,8,5,5] -> Permute [0,2,1,3,4] -> Reshape [1,32,5,5]
    between two ReLUs: with both flags on the three become one
    ShuffleChannel (groups 4), and the bytes are those of the flags off
    and of numpy."""
    rng = np.random.default_rng(142)
    x = rng.standard_normal((1, 32, 5, 5)).astype(f32)
    m = dm.Model()
    shapes = (("X", (1, 32, 5, 5)), ("A", (1, 32, 5, 5)), ("B", (1, 4, 8, 5, 5)), ("C", (1, 8, 4, 5, 5)),
              ("D", (1, 32, 5, 5)), ("Y", (1, 32, 5, 5)))
    ids = {n: m.add_rw(n, F32, s) for n, s in shapes}
    relu = {"activationKind": 10, "constA": 0.0, "constB": 0.0}

    def op(name, kind, i, o, params, lay):
        m.add_op(name, kind, inputs=[ids[i]], outputs=[ids[o]], in_layouts=[lay], out_layouts=[lay], hash=lay,
                 params=params)

    op("relu0", "Activation", "X", "A", relu, NCHW)
    op("split", "Reshape", "A", "B", {"useOrders": 0, "useDynamicShapeOrOrders": 0,
                                      "shapeOrOrders": [1, 4, 8, 5, 5]}, NOLAYOUT)
    op("swap", "Permute", "B", "C", {"orders": [0, 2, 1, 3, 4]}, NOLAYOUT)
    op("join", "Reshape", "C", "D", {"useOrders": 0, "useDynamicShapeOrOrders": 0,
                                     "shapeOrOrders": [1, 32, 5, 5]}, NOLAYOUT)
    op("relu1", "Activation", "D", "Y", relu, NCHW)
    m.inputs, m.outputs = [ids["X"]], [ids["Y"]]
    data, _, _ = m.build()
    want = np.maximum(x, 0).reshape(1, 4, 8, 5, 5).transpose(0, 2, 1, 3, 4).reshape(1, 32, 5, 5)
    flags = ["--layout-optimization=1", "--graph-optimization=1", "--io-layout=NCHW", "--op-layout=NCHW",
             "--dump-passes"]
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "shuffle.drav")
        with open(path, "wb") as f:
            f.write(data)
        np.save(os.path.join(work, "X.npy"), x)
        for label, extra in (("shuffle off", []), ("shuffle on", flags)):
            out = os.path.join(work, "Y.npy")
            r = drav_run_server.run(tool, extra + [path, "X=" + os.path.join(work, "X.npy"), "--", "@0=" + out])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (label, r.returncode, r.stderr[-600:]))
                continue
            if np.load(out).tobytes() != want.tobytes():
                fault("%s: not numpy's bytes" % label)
            if extra:
                graphs = read_dump(r.stdout)
                for name, g in graphs:
                    for problem in consistency(g):
                        fault("shuffle after %s: %s" % (name, problem))
                kinds = {name: [op["kind"] for op in g["ops"]] for name, g in graphs}
                final = graphs[-1][1]["ops"] if graphs else []
                if kinds.get("MatchShuffleCh") != ["Activation", "ShuffleChannel", "Activation"] or \
                        [op["title"] for op in final if op["kind"] == "ShuffleChannel"] != ["ShuffleChannelg4"]:
                    fault("shuffle: %s / %s" % (kinds, [op["title"] for op in final]))
                print("shuffle on: %s" % " / ".join(op["title"] for op in final))
        print("shuffle matching: numpy's bytes with the flags off and on")


def layout_only_run(tool):
    """Operators whose arithmetic does not depend on the layout (ReLU, max
    pooling, Concat), recorded channels last: run as recorded, on the
    product's options and with both flags on (operators NCHW, IO NHWC),
    the ReLayout passes move no arithmetic, so every run gives numpy's
    bytes."""
    rng = np.random.default_rng(145)
    x = rng.standard_normal((1, 6, 6, 5)).astype(f32)
    m = dm.Model()
    ids = {n: m.add_rw(n, F32, s) for n, s in (("X", (1, 6, 6, 5)), ("A", (1, 6, 6, 5)), ("P", (1, 3, 3, 5)),
                                              ("Q", (1, 3, 3, 5)), ("Y", (1, 3, 3, 10)))}
    filt = {"paddingMode": 0, "kernelH": 2, "kernelW": 2, "strideH": 2, "strideW": 2, "dilationH": 1,
            "dilationW": 1, "padTop": 0, "padBottom": 0, "padLeft": 0, "padRight": 0}
    none = {"activationKind": 0, "constA": 0.0, "constB": 0.0}
    pool = {"fusedActivationParams": none, "filter2DParams": filt, "poolingKind": 1, "ceilMode": 0, "poolOption": 0}

    def op(name, kind, ins, o, params):
        m.add_op(name, kind, inputs=[ids[i] for i in ins], outputs=[ids[o]], in_layouts=[NHWC] * len(ins),
                 out_layouts=[NHWC], hash=NHWC, params=params)

    op("relu", "Activation", ["X"], "A", {"activationKind": 10, "constA": 0.0, "constB": 0.0})
    op("pool_a", "Pooling2D", ["A"], "P", pool)
    op("pool_x", "Pooling2D", ["X"], "Q", pool)
    op("cat", "Concat", ["P", "Q"], "Y", {"axis": 3})
    m.inputs, m.outputs = [ids["X"]], [ids["Y"]]
    data, _, _ = m.build()
    mp = lambda v: v.reshape(1, 3, 2, 3, 2, 5).max(axis=(2, 4))  # noqa: E731
    want = np.concatenate([mp(np.maximum(x, f32(0))), mp(x)], axis=3)
    runs = (("layouts recorded", []), ("layouts product", ["--engine", "--dump-passes"]),
            ("layouts both flags", ["--layout-optimization=1", "--graph-optimization=1", "--io-layout=NHWC",
                                    "--op-layout=NCHW", "--dump-passes"]))
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "layouts.drav")
        with open(path, "wb") as f:
            f.write(data)
        np.save(os.path.join(work, "X.npy"), x)
        for label, extra in runs:
            out = os.path.join(work, "Y.npy")
            r = drav_run_server.run(tool, extra + [path, "X=" + os.path.join(work, "X.npy"), "--", "@0=" + out])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (label, r.returncode, r.stderr[-600:]))
                continue
            if np.load(out).tobytes() != want.tobytes():
                fault("%s: not numpy's bytes" % label)
            if extra:
                graphs = read_dump(r.stdout)
                for name, g in graphs:
                    for problem in consistency(g):
                        fault("%s after %s: %s" % (label, name, problem))
                final = graphs[-1][1]["ops"] if graphs else []
                hashes = {op["kind"]: op.get("hash") for op in final if op["kind"] != "ReLayout"}
                if any("NCHW" not in str(h) for h in hashes.values()) or not hashes:
                    fault("%s: operators not moved to NCHW: %s" % (label, hashes))
                print("%s: %s" % (label, " ".join(op["kind"] for op in final)))
        print("layout-only operators: numpy's bytes as recorded and on both layout options")


def main():
    detector_run(sys.argv[2])
    layout_only_run(sys.argv[2])
    shuffle_run(sys.argv[2])
    good(sys.argv[2])
    quant(sys.argv[2])
    clean_up(sys.argv[2])
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
