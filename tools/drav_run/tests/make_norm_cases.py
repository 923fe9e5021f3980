"""Normalisation and Softmax models through drav_run against numpy.

  make_norm_cases.py good|bad DRAV_RUN

good: one model per row. Each output must equal, bit for bit, a numpy
float32 replay of the kernel's order (sums in order in float32; exp, log and
sqrt through Python's math on the widened value, rounded to float32), and
lie within 1e-5 x max(1, max |reference| of the slice) of an independent
float64 formula (np.exp(beta * (x - max)) normalised; mean and variance by
np.var; norms by np.linalg.norm). Layouts: NCHW and NHWC for the image kinds
(the stored shape is the layout's order).
bad: models the framework must refuse, each failing with its message.
Exit 0 when every row passed.
"""
import math
import os
import sys
import tempfile

import numpy as np

import drav_run_server
from norm_support import F32, FAULTS, check_bad, close_scaled, dm, drive, f32, fault, seq_sum, widened, write, \
    bits_equal

NCHW, NHWC = 6, 7
LAYOUT_OF_RANK = {2: 0, 3: 1, 4: NCHW}


def inv_root(t):
    return (f32(1.0) / widened(math.sqrt, t)).astype(f32)


# --- float32 replays -------------------------------------------------------

def group_norm_replay(x, groups, eps, gamma, beta, channels_last):
    y = np.empty_like(x)
    n_, c = x.shape[0], x.shape[-1] if channels_last else x.shape[1]
    k = (groups + c - 1) // groups
    for n in range(n_):
        xs = np.moveaxis(x[n], -1, 0) if channels_last else x[n]
        xs = xs.reshape(c, -1)  # [C, S]
        s = xs.shape[1]
        u = k * s
        stats = []
        for g in range(groups):
            block = xs[g * k:(g + 1) * k]
            # Channels first: the group's run in memory order (channel, then
            # position). Channels last: positions outer, channels inner.
            seq = block.reshape(-1) if not channels_last else block.T.reshape(-1)
            total, sq = f32(0), f32(0)
            for v in seq:
                total = f32(total + v)
                sq = f32(sq + f32(v * v))
            mean = f32(total / f32(u))
            t = f32(f32(f32(sq / f32(u)) - f32(mean * mean)) + f32(eps))
            stats.append((mean, inv_root(np.array([t]))[0]))
        out = np.empty_like(xs)
        for ch in range(c):
            mean, r = stats[ch // k]
            centred = (xs[ch] - mean).astype(f32)
            if gamma is None:
                out[ch] = (centred * r).astype(f32)
            else:
                out[ch] = ((centred * gamma[ch]).astype(f32) * r + beta[ch]).astype(f32)
        shaped = out.reshape((c,) + (x.shape[1:-1] if channels_last else x.shape[2:]))
        y[n] = np.moveaxis(shaped, 0, -1) if channels_last else shaped
    return y


def inst_norm_replay(x, eps, gamma, beta, channels_last):
    xc = np.moveaxis(x, -1, 1) if channels_last else x
    n_, c = xc.shape[:2]
    flat = xc.reshape(n_, c, -1)
    s = flat.shape[2]
    total = seq_sum(np.moveaxis(flat, 2, 0))
    sq = seq_sum(np.moveaxis((flat * flat).astype(f32), 2, 0))
    mean = (total / f32(s)).astype(f32)
    t = (((sq / f32(s)).astype(f32) - (mean * mean).astype(f32)).astype(f32) + f32(eps)).astype(f32)
    d = widened(math.sqrt, t)
    if gamma is None:
        a = (f32(1.0) / d).astype(f32)
        b = (f32(0.0) - (a * mean).astype(f32)).astype(f32)
    else:
        a = (gamma[None, :] / d).astype(f32)
        b = (beta[None, :] - (a * mean).astype(f32)).astype(f32)
    y = ((flat * a[:, :, None]).astype(f32) + b[:, :, None]).astype(f32).reshape(xc.shape)
    return np.moveaxis(y, 1, -1) if channels_last else y


def normalize_replay(x, across, shared, eps, scale, channels_last):
    xc = np.moveaxis(x, -1, 1) if channels_last else x
    n_, c = xc.shape[:2]
    flat = xc.reshape(n_, c, -1)
    sqr = (flat * flat).astype(f32)
    if across:
        # memory order of the stored sample
        stored = (np.moveaxis(flat, 1, 2) if channels_last else flat).reshape(n_, -1)
        q = seq_sum(np.moveaxis((stored * stored).astype(f32), 1, 0))
        r = inv_root((q + f32(eps)).astype(f32))[:, None, None]
    else:
        q = seq_sum(np.moveaxis(sqr, 1, 0))  # [N, S], channel order
        r = inv_root((q + f32(eps)).astype(f32))[:, None, :]
    y = (flat * r).astype(f32)
    k = np.full(c, scale[0], dtype=f32) if shared else scale[:c]
    y = (y * k[None, :, None]).astype(f32).reshape(xc.shape)
    return np.moveaxis(y, 1, -1) if channels_last else y


def split(x, axis):
    a = (axis + x.ndim) % x.ndim
    outer = int(np.prod(x.shape[:a]))
    inner = int(np.prod(x.shape[a + 1:]))
    return x.reshape(outer, x.shape[a], inner)


def softmax_replay(x, axis, beta, is_log):
    v = split(x, axis)
    m = v[:, 0, :].copy()
    for k in range(1, v.shape[1]):
        m = np.where(v[:, k, :] > m, v[:, k, :], m)
    d = ((v - m[:, None, :]).astype(f32) * f32(beta)).astype(f32)
    e = widened(math.exp, d)
    z = seq_sum(np.moveaxis(e, 1, 0))
    q = (e / z[:, None, :]).astype(f32)
    if is_log:
        q = widened(math.log, q)
    return q.reshape(x.shape)


def layer_norm_replay(x, eps, start, end, gamma, beta):
    r = x.ndim
    s = (start + r) % r
    e = r if end >= r else (end + r) % r
    outer = int(np.prod(x.shape[:s]))
    count = int(np.prod(x.shape[s:e]))
    inner = int(np.prod(x.shape[e:]))
    v = x.reshape(outer, count, inner)
    total = seq_sum(np.moveaxis(v, 1, 0))
    sq = seq_sum(np.moveaxis((v * v).astype(f32), 1, 0))
    w = f32(count)
    mean = (total / w).astype(f32)
    t = (((sq / w).astype(f32) - (mean * mean).astype(f32)).astype(f32) + f32(eps)).astype(f32)
    rr = inv_root(t)
    centred = (v - mean[:, None, :]).astype(f32)
    if gamma is None:
        y = (centred * rr[:, None, :]).astype(f32)
    else:
        scaled = (centred * gamma.reshape(-1)[None, :, None]).astype(f32)
        y = ((scaled * rr[:, None, :]).astype(f32) + beta.reshape(-1)[None, :, None]).astype(f32)
    return y.reshape(x.shape)


def lp_norm_replay(x, axis, p):
    v = split(x, axis)
    terms = np.abs(v) if p == 1 else (v * v).astype(f32)
    acc = seq_sum(np.moveaxis(terms, 1, 0))
    norm = acc if p == 1 else widened(math.sqrt, acc)
    with np.errstate(all="ignore"):
        y = np.where(acc[:, None, :] > 0, (v / norm[:, None, :]).astype(f32), f32(0))
    return y.astype(f32).reshape(x.shape)


# --- float64 formulas ------------------------------------------------------

def channel_first(x, channels_last):
    return np.moveaxis(x, -1, 1) if channels_last else x


def group_norm_f64(x, groups, eps, gamma, beta, channels_last):
    xc = channel_first(x, channels_last).astype(np.float64)
    n_, c = xc.shape[:2]
    g = xc.reshape(n_, groups, -1)
    y = ((g - g.mean(axis=2, keepdims=True)) / np.sqrt(g.var(axis=2, keepdims=True) + eps)).reshape(xc.shape)
    if gamma is not None:
        shape = (1, c) + (1,) * (xc.ndim - 2)
        y = y * gamma.reshape(shape) + beta.reshape(shape)
    return np.moveaxis(y, 1, -1) if channels_last else y


def softmax_f64(x, axis, beta, is_log):
    v = x.astype(np.float64)
    e = np.exp(beta * (v - v.max(axis=axis, keepdims=True)))
    q = e / e.sum(axis=axis, keepdims=True)
    return np.log(q) if is_log else q


def layer_norm_f64(x, eps, start, end, gamma, beta):
    r = x.ndim
    s = (start + r) % r
    e = r if end >= r else (end + r) % r
    axes = tuple(range(s, e))
    v = x.astype(np.float64)
    y = (v - v.mean(axis=axes, keepdims=True)) / np.sqrt(v.var(axis=axes, keepdims=True) + eps)
    if gamma is not None:
        shape = x.shape[s:e] + (1,) * (r - e)
        y = y * gamma.reshape(shape) + beta.reshape(shape)
    return y


def lp_norm_f64(x, axis, p):
    v = x.astype(np.float64)
    n = np.linalg.norm(v, ord=p, axis=axis, keepdims=True) if p == 2 else np.abs(v).sum(axis=axis, keepdims=True)
    with np.errstate(all="ignore"):
        return np.where(n > 0, v / n, 0.0)


def normalize_f64(x, across, shared, eps, scale, channels_last):
    xc = channel_first(x, channels_last).astype(np.float64)
    axes = (1, 2, 3) if across else (1,)
    y = xc / np.sqrt((xc * xc).sum(axis=axes, keepdims=True) + eps)
    c = xc.shape[1]
    k = np.full(c, scale[0]) if shared else scale[:c].astype(np.float64)
    y = y * k.reshape(1, c, 1, 1)
    return np.moveaxis(y, 1, -1) if channels_last else y


def slice_max(row, ref):
    """Each position's max |ref| over the slice it is normalised with: a
    (sample, group) block for GroupNorm and InstanceNorm, the sample or the
    channel vector for Normalize, the axis or the axis range otherwise."""
    a = np.abs(np.asarray(ref, dtype=np.float64))
    kind = row["kind"]
    if kind in ("GroupNorm", "InstanceNorm", "Normalize"):
        last = row.get("layout", NCHW) == NHWC
        ac = channel_first(a, last)
        n_, c = ac.shape[:2]
        if kind == "Normalize":
            axes = (1, 2, 3) if row["across"] else (1,)
            m = np.broadcast_to(ac.max(axis=axes, keepdims=True), ac.shape)
        else:
            g = c if kind == "InstanceNorm" else row.get("groups", 1)
            blocks = ac.reshape(n_, g, -1)
            m = np.broadcast_to(blocks.max(axis=2, keepdims=True), blocks.shape).reshape(ac.shape)
        return np.moveaxis(m, 1, -1) if last else m
    if kind == "LayerNorm":
        r = a.ndim
        s = (row["start"] + r) % r
        e = r if row["end"] >= r else (row["end"] + r) % r
        axes = tuple(range(s, e))
    else:
        axes = (row["axis"] % a.ndim,)
    return np.broadcast_to(a.max(axis=axes, keepdims=True), a.shape)


# --- models ----------------------------------------------------------------

def image_model(row, rng, work):
    """GroupNorm, InstanceNorm or Normalize on a rank-4 input."""
    kind = row["kind"]
    layout = row.get("layout", NCHW)
    last = layout == NHWC
    x = (rng.standard_normal(row["x"]) * row.get("spread", 1.0) + row.get("offset", 0.0)).astype(f32)
    c = x.shape[-1] if last else x.shape[1]
    m = dm.Model()
    iX = m.add_rw("X", F32, x.shape)
    np.save(os.path.join(work, row["name"] + "_X.npy"), x)
    iY = m.add_rw("Y", F32, x.shape)
    weights, gamma, beta = [], None, None
    eps = row.get("eps", 1e-5)
    if kind == "Normalize":
        scale = rng.uniform(0.5, 2.0, row.get("scale_count", c)).astype(f32)
        weights.append(m.add_ro("S", F32, scale.shape, scale.tobytes()))
        params = {"normAxisOption": row["across"], "normOption": row["shared"], "eps": eps}
    else:
        affine = row.get("affine", 1)
        if affine:
            gamma = rng.uniform(0.5, 1.5, c).astype(f32)
            beta = rng.standard_normal(row.get("beta_count", c)).astype(f32)
            weights.append(m.add_ro("G", F32, gamma.shape, gamma.tobytes()))
            weights.append(m.add_ro("B", F32, beta.shape, beta.tobytes()))
        params = {"eps": eps, "normOption": affine} if kind == "InstanceNorm" else \
            {"eps": eps, "groupOption1": affine, "groupOption2": row.get("groups", 1)}
    lay = (layout, 1, F32)
    m.add_op("norm", kind, weights=weights, inputs=[iX], outputs=[iY], in_layouts=[lay], out_layouts=[lay], hash=lay,
             params=params)
    m.inputs, m.outputs = [iX], [iY]
    path = write(m, work, row["name"])
    if row.get("refused"):
        return path, ["X"], None, None
    if kind == "GroupNorm":
        g = row.get("groups", 1)
        return path, ["X"], group_norm_replay(x, g, eps, gamma, beta, last), \
            group_norm_f64(x, g, eps, gamma, beta, last)
    if kind == "InstanceNorm":
        return path, ["X"], inst_norm_replay(x, eps, gamma, beta, last), \
            group_norm_f64(x, c, eps, gamma, beta, last)
    return path, ["X"], normalize_replay(x, row["across"], row["shared"], eps, scale, last), \
        normalize_f64(x, row["across"], row["shared"], eps, scale, last)


def axis_model(row, rng, work):
    """Softmax, LayerNorm or LpNorm."""
    kind = row["kind"]
    x = (rng.standard_normal(row["x"]) * row.get("spread", 1.0)).astype(f32)
    for index in row.get("zero_slices", ()):
        x[index] = 0.0
    m = dm.Model()
    iX = m.add_rw("X", F32, x.shape)
    np.save(os.path.join(work, row["name"] + "_X.npy"), x)
    inputs, names = [iX], ["X"]
    gamma = beta = None
    if kind == "LayerNorm" and row.get("affine"):
        gshape = row["gamma"]
        gamma = rng.uniform(0.5, 1.5, gshape).astype(f32)
        beta = rng.standard_normal(gshape).astype(f32)
        for label, v in (("G", gamma), ("B", beta)):
            inputs.append(m.add_rw(label, F32, v.shape))
            names.append(label)
            np.save(os.path.join(work, row["name"] + "_" + label + ".npy"), v)
    iY = m.add_rw("Y", F32, x.shape)
    if kind == "Softmax":
        params = {"axis": row["axis"], "beta": row.get("beta", 1.0), "softmaxOption": row.get("log", 0)}
    elif kind == "LayerNorm":
        params = {"eps": row.get("eps", 1e-5), "normOption": row["start"] & 0xFFFFFFFF,
                  "normOption2": row["end"] & 0xFFFFFFFF}
    else:
        params = {"axis": row["axis"], "p": row["p"]}
    lay = (row.get("layout", LAYOUT_OF_RANK.get(x.ndim, 0)), 1, F32)
    m.add_op("norm", kind, inputs=inputs, outputs=[iY], in_layouts=[lay] * len(inputs), out_layouts=[lay], hash=lay,
             params=params)
    m.inputs, m.outputs = inputs, [iY]
    path = write(m, work, row["name"])
    if row.get("refused"):
        return path, names, None, None
    if kind == "Softmax":
        b, lg = row.get("beta", 1.0), row.get("log", 0)
        return path, names, softmax_replay(x, row["axis"], b, lg), softmax_f64(x, row["axis"], b, lg)
    if kind == "LayerNorm":
        eps = row.get("eps", 1e-5)
        return path, names, layer_norm_replay(x, eps, row["start"], row["end"], gamma, beta), \
            layer_norm_f64(x, eps, row["start"], row["end"], gamma, beta)
    return path, names, lp_norm_replay(x, row["axis"], row["p"]), lp_norm_f64(x, row["axis"], row["p"])


GOOD = []
for lay in (NCHW, NHWC):
    tag = "nchw" if lay == NCHW else "nhwc"
    shape = (2, 8, 3, 4) if lay == NCHW else (2, 3, 4, 8)
    for g in (1, 2, 8):
        GOOD.append((image_model, dict(name="group%d_%s" % (g, tag), kind="GroupNorm", x=shape, groups=g,
                                       layout=lay)))
    GOOD.append((image_model, dict(name="group2_plain_%s" % tag, kind="GroupNorm", x=shape, groups=2, affine=0,
                                   layout=lay)))
    GOOD.append((image_model, dict(name="inst_%s" % tag, kind="InstanceNorm", x=shape, layout=lay)))
    GOOD.append((image_model, dict(name="inst_plain_%s" % tag, kind="InstanceNorm", x=shape, affine=0, layout=lay)))
    for across in (0, 1):
        for shared in (0, 1):
            GOOD.append((image_model, dict(name="normalize_a%d_s%d_%s" % (across, shared, tag), kind="Normalize",
                                           x=shape, across=across, shared=shared, eps=1e-10, layout=lay)))
for axis in range(4):
    GOOD.append((axis_model, dict(name="softmax_axis%d" % axis, kind="Softmax", x=(2, 3, 4, 5), axis=axis)))
GOOD += [
    (axis_model, dict(name="softmax_beta_half", kind="Softmax", x=(2, 3, 4, 5), axis=-1, beta=0.5, spread=4.0)),
    (axis_model, dict(name="softmax_beta_neg", kind="Softmax", x=(2, 3, 4, 5), axis=1, beta=-1.0)),
    (axis_model, dict(name="softmax_log", kind="Softmax", x=(2, 3, 4, 5), axis=3, log=1)),
    (axis_model, dict(name="softmax_log_axis0", kind="Softmax", x=(3, 2, 4, 5), axis=-4, log=1, beta=0.5)),
    (axis_model, dict(name="softmax_large", kind="Softmax", x=(4, 6), axis=-1, spread=300.0)),
    (axis_model, dict(name="layer_last", kind="LayerNorm", x=(2, 3, 4, 5), start=-1, end=8)),
    (axis_model, dict(name="layer_last_affine", kind="LayerNorm", x=(2, 3, 4, 5), start=3, end=4, affine=1,
                      gamma=(5,))),
    (axis_model, dict(name="layer_two", kind="LayerNorm", x=(2, 3, 4, 5), start=2, end=8)),
    (axis_model, dict(name="layer_two_affine", kind="LayerNorm", x=(2, 3, 4, 5), start=-2, end=4, affine=1,
                      gamma=(4, 5))),
    (axis_model, dict(name="layer_inner", kind="LayerNorm", x=(2, 3, 4, 5), start=1, end=-1)),
    (axis_model, dict(name="layer_inner_affine", kind="LayerNorm", x=(2, 3, 4, 5), start=1, end=3, affine=1,
                      gamma=(3, 4))),
    (axis_model, dict(name="lp1_last", kind="LpNorm", x=(3, 4, 5), axis=-1, p=1, zero_slices=[(1, 2)])),
    (axis_model, dict(name="lp2_last", kind="LpNorm", x=(3, 4, 5), axis=-1, p=2, zero_slices=[(0, 0)])),
    (axis_model, dict(name="lp2_middle", kind="LpNorm", x=(3, 4, 5), axis=1, p=2, zero_slices=[(2, slice(None), 3)])),
    (axis_model, dict(name="lp1_first", kind="LpNorm", x=(3, 4, 5), axis=0, p=1)),
]


def good(tool):
    rng = np.random.default_rng(122)
    compared = 0
    with tempfile.TemporaryDirectory() as work:
        for make, row in GOOD:
            path, inputs, want, ref64 = make(row, rng, work)
            r, outs = drive(tool, work, row["name"], path, inputs, ["Y"])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (row["name"], r.returncode, r.stderr[-300:]))
                continue
            got = np.load(outs[0])
            if not bits_equal(got, want):
                diff = np.max(np.abs(got.astype(np.float64) - want)) if got.shape == want.shape else None
                fault("%s: differs from the float32 replay (max %s)" % (row["name"], diff))
            if not close_scaled(got, ref64, slice_max=slice_max(row, ref64)):
                fault("%s: off the float64 formula by %g" % (row["name"], np.max(np.abs(got - ref64))))
            compared += got.size
    # The worked case: (3, 4) per position with scale (1, 10) gives (0.6, 8).
    x = np.array([3, 4], dtype=f32).reshape(1, 2, 1, 1)
    y = normalize_replay(x, 0, 0, 1e-10, np.array([1, 10], dtype=f32), False)
    if abs(float(y[0, 0, 0, 0]) - 0.6) > 1e-6 or abs(float(y[0, 1, 0, 0]) - 8.0) > 1e-5:
        fault("normalize worked case: %s" % y.reshape(-1))
    print("%d rows, %d outputs compared" % (len(GOOD), compared))


EXEC = "Failed to execute kernel for Op[0]"
COMPILE = "Failed to compile kernel for Op[0]"
SHAPES = ("--calc-shapes",)
BAD = [
    # With derived shapes the shape routine refuses the groups; with stored
    # ones the kernel's Compile repeats the test.
    ("groups0", image_model, dict(kind="GroupNorm", x=(1, 8, 2, 2), groups=0, extra=SHAPES),
     "GroupNorm op illegal groups"),
    ("groups3", image_model, dict(kind="GroupNorm", x=(1, 8, 2, 2), groups=3, extra=SHAPES),
     "GroupNorm op illegal groups"),
    ("groups3_nhwc", image_model, dict(kind="GroupNorm", x=(1, 2, 2, 8), groups=3, layout=NHWC, extra=SHAPES),
     "GroupNorm op illegal groups"),
    ("groups0_stored", image_model, dict(kind="GroupNorm", x=(1, 8, 2, 2), groups=0), COMPILE),
    ("groups3_stored", image_model, dict(kind="GroupNorm", x=(1, 8, 2, 2), groups=3), COMPILE),
    ("group_eps", image_model, dict(kind="GroupNorm", x=(1, 8, 2, 2), groups=2, eps=0.0),
     "Illegal parameter: eps MUST > 0"),
    ("group_short_beta", image_model, dict(kind="GroupNorm", x=(1, 8, 2, 2), groups=2, beta_count=7), EXEC),
    ("layer_gamma", axis_model, dict(kind="LayerNorm", x=(2, 3, 4), start=-1, end=8, affine=1, gamma=(5,)), EXEC),
    ("layer_axes", axis_model, dict(kind="LayerNorm", x=(2, 3, 4), start=2, end=-1), "LayerNorm op illegal axes"),
    ("layer_axes_below", axis_model, dict(kind="LayerNorm", x=(2, 3, 4), start=-7, end=8),
     "LayerNorm op illegal axes"),
    ("softmax_beta", axis_model, dict(kind="Softmax", x=(2, 3), axis=1, beta=float("inf")),
     "Illegal parameter: beta should be a finite number"),
    ("softmax_axis_below", axis_model, dict(kind="Softmax", x=(2, 3), axis=-5), EXEC),
    ("lp_p3", axis_model, dict(kind="LpNorm", x=(2, 3), axis=1, p=3), "Illegal parameter: p MUST BE 1 or 2"),
    ("normalize_short_scale", image_model, dict(kind="Normalize", x=(1, 4, 2, 2), across=0, shared=0, eps=1e-10,
                                                scale_count=3), EXEC),
]


def bad(tool):
    rng = np.random.default_rng(123)
    with tempfile.TemporaryDirectory() as work:
        for name, make, row, message in BAD:
            path, inputs, _, _ = make(dict(row, name=name, refused=True), rng, work)
            check_bad(tool, work, name, path, inputs, ["Y"], message, row.get("extra", ()))
        print("%d refused models" % len(BAD))


def main():
    what, tool = sys.argv[1], sys.argv[2]
    good(tool) if what == "good" else bad(tool)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
