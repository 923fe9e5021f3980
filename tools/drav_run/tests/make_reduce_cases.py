"""ArgMaxMin and Reduce through drav_run against numpy replays.

  make_reduce_cases.py argmax|reduce|bad DRAV_RUN

argmax: s8, s64 and fp32 inputs with ties and a NaN in first place; isArgMax,
keepDims and selectLastIndex both ways over several axes (negative, and
past the rank, which wraps).
reduce: every kind over one, two and three axes (unordered, negative and
repeated), with keepDims, and over everything (empty axes, with
noopWithEmptyAxes both ways), on fp32 and s64. The replay runs the kernel's
pass order (one pass per axis, ascending, each folding slices in order)
with the element transform applied once: SumSquare squares in its first
pass only and LogSum takes its log after the last. exp, log and sqrt go
through Python's math in double; fp32 folds in float32, s64 wraps.
bad: models the framework must refuse, each with its message and no output.
Every output must equal the replay bit for bit. Exit 0 when all agree.
"""
import math
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drav_run_server  # noqa: E402
from eltwise_support import FAULTS, Case, fault, refused  # noqa: E402

f32 = np.float32
KINDS = ["L1", "L2", "LogSum", "LogSumExp", "Max", "Mean", "Min", "Prod", "Sum", "SumSquare"]
I64_MIN = -(2 ** 63)


def argmaxmin(x, axis, is_max, last, keep):
    k = (x.ndim + axis) % x.ndim
    moved = np.moveaxis(x, k, -1)
    rows = moved.reshape(-1, moved.shape[-1])
    out = []
    for row in rows:
        best, index = row[0], 0
        for t in range(1, row.size):
            v = row[t]
            if is_max:
                replace = v >= best if last else v > best
            else:
                replace = v <= best if last else v < best
            if replace:
                best, index = v, t
        out.append(index)
    shape = list(x.shape)
    if keep:
        shape[k] = 1
    else:
        del shape[k]
    return np.array(out, np.int64).reshape(shape)


def argmax_cases(tool, work):
    rng = np.random.default_rng(151)
    compared = 0
    for dtype in (np.int8, np.int64, np.float32):
        x = rng.integers(-3, 4, (3, 4, 5)).astype(dtype)
        if dtype == np.float32:
            x[0, 0, :] = np.nan
            x[1, :, 0] = np.nan
            x[2, 1, 1] = np.nan
        if dtype == np.int8:
            x[0, 0, 0], x[2, 3, 4] = -128, 127
        c = Case("argmax_%s" % np.dtype(dtype).name)
        ix = c.input("X", x)
        for axis in (0, 1, -1, 4, -3):
            for is_max in (1, 0):
                for last in (0, 1):
                    for keep in (0, 1):
                        want = argmaxmin(x, axis, is_max, last, keep)
                        name = "Y%d_%d%d%d" % (axis + 3, is_max, last, keep)
                        c.op("ArgMaxMin", [ix], [c.output(name, want)],
                             params={"isArgMax": is_max, "keepDims": keep, "extraFlag": last, "axis": axis})
        compared += c.check(tool, work)
    # The worked values.
    if list(argmaxmin(np.array([[1, 5, 5], [7, 2, 7]], f32), 1, 1, 0, 0)) != [1, 0] or \
            list(argmaxmin(np.array([[1, 5, 5], [7, 2, 7]], f32), 1, 1, 1, 0)) != [2, 2]:
        fault("argmax reference")
    print("argmax: %d elements compared" % compared)


def dmap(name, values):
    """A double function per element, as C gives it where math raises."""
    out = []
    for v in np.asarray(values, np.float64).ravel():
        v = float(v)
        if name == "exp":
            try:
                out.append(math.exp(v))
            except OverflowError:
                out.append(math.inf)
        elif name == "log":
            out.append(math.nan if (v < 0 or math.isnan(v)) else (-math.inf if v == 0 else math.log(v)))
        else:
            out.append(math.nan if v < 0 else math.sqrt(v))
    return np.array(out, np.float64).reshape(np.shape(values))


def trunc64(values):
    """Doubles truncated toward zero to s64, the minimum where it cannot hold them."""
    v = np.asarray(values, np.float64)
    with np.errstate(all="ignore"):
        ok = np.isfinite(v) & (v >= -2.0 ** 63) & (v < 2.0 ** 63)
        return np.where(ok, np.trunc(np.where(ok, v, 0)), I64_MIN).astype(np.int64)


def transform(kind, x):
    with np.errstate(all="ignore"):
        if kind == "L1":
            return np.abs(x)
        if kind in ("L2", "SumSquare"):
            return x * x
        if kind == "LogSumExp":
            e = dmap("exp", x)
            return e.astype(f32) if x.dtype == f32 else trunc64(e)
        return x


def fold(kind, acc, v):
    with np.errstate(all="ignore"):
        if kind == "Max":
            return np.fmax(acc, v) if acc.dtype == f32 else np.maximum(acc, v)
        if kind == "Min":
            return np.fmin(acc, v) if acc.dtype == f32 else np.minimum(acc, v)
        if kind == "Prod":
            return acc * v
        return acc + v


def finish(kind, acc, n):
    as_type = (lambda d: d.astype(f32)) if acc.dtype == f32 else trunc64
    if kind == "L2":
        return as_type(dmap("sqrt", acc))
    if kind in ("LogSum", "LogSumExp"):
        return as_type(dmap("log", acc))
    if kind == "Mean":
        if acc.dtype == f32:
            return (acc / f32(n)).astype(f32)
        return np.array([int(a) // n if a >= 0 else -((-int(a)) // n) for a in acc.ravel()],
                        np.int64).reshape(acc.shape)
    return acc


def reduce_pass(kind, x, axis):
    n = x.shape[axis]
    acc = transform(kind, np.take(x, 0, axis=axis))
    for t in range(1, n):
        acc = fold(kind, acc, transform(kind, np.take(x, t, axis=axis)))
    return np.expand_dims(finish(kind, acc, n), axis)


def reduce_ref(kind, x, axes, keep, noop):
    rank = x.ndim
    order = sorted({a % rank for a in axes})
    if not order:
        if kind == "Sum" and noop:
            return x.copy()
        work, order = x.reshape(-1), [0]
    else:
        work = x
    for p, axis in enumerate(order):
        k = kind
        if kind == "SumSquare" and p > 0:
            k = "Sum"
        if kind == "LogSum" and p < len(order) - 1:
            k = "Sum"
        work = reduce_pass(k, work, axis)
    if not axes:
        return work.reshape(())
    shape = [1 if j in order else d for j, d in enumerate(x.shape) if keep or j not in order]
    return np.array(work.reshape(shape))


def reduce_cases(tool, work):
    rng = np.random.default_rng(42)
    compared = 0
    axis_sets = [(1,), (-1,), (2, 0), (0, -1, 2), (0, 1, 2), (1, 2, 0), ()]
    for dtype in (np.float32, np.int64):
        if dtype == np.float32:
            x = (rng.integers(1, 17, (3, 4, 5)) / 4).astype(f32)
            x[0, 1, 2] = -2.5
        else:
            x = rng.integers(-5, 6, (3, 4, 5)).astype(np.int64)
            x[2, 3, 4] = 2 ** 40
        c = Case("reduce_%s" % np.dtype(dtype).name)
        ix = c.input("X", x)
        for ki, kind in enumerate(KINDS):
            for si, axes in enumerate(axis_sets):
                for keep in ((0, 1) if axes else (0,)):
                    for noop in ((0, 1) if not axes else (0,)):
                        want = reduce_ref(kind, x, axes, keep, noop)
                        c.op("Reduce", [ix], [c.output("Y%d_%d%d%d" % (ki, si, keep, noop), want)],
                             params={"reduceKind": ki, "keepDims": keep, "reduceOption": noop, "axes": list(axes)})
        compared += c.check(tool, work)
    # The worked values, through the driver.
    c = Case("reduce_worked")
    sq = c.input("S", np.array([[1, 2], [3, 4]], f32))
    c.op("Reduce", [sq], [c.output("SumSquare", np.array(30, f32))], params={"reduceKind": 9, "axes": [0, 1]})
    c.op("Reduce", [sq], [c.output("SumSquareAxis0", np.array([10, 20], f32))],
         params={"reduceKind": 9, "axes": [0]})
    xs = c.input("I", np.array([3, 4], np.int64))
    c.op("Reduce", [xs], [c.output("L2", np.array(5, np.int64))], params={"reduceKind": 1, "axes": [0]})
    xm = c.input("M", np.array([1, 2], np.int64))
    c.op("Reduce", [xm], [c.output("Mean", np.array(1, np.int64))], params={"reduceKind": 5, "axes": [0]})
    xe = c.input("E", np.array([1000, 1000], f32))
    c.op("Reduce", [xe], [c.output("LogSumExp", np.array(np.inf, f32))], params={"reduceKind": 3, "axes": [0]})
    compared += c.check(tool, work)
    print("reduce: %d elements compared" % compared)


def bad_cases(tool, work):
    rows = []
    x3 = np.ones((2, 3, 4), f32)
    c = Case("bad_argmax_rank0")
    c.op("ArgMaxMin", [c.input("X", np.array(1.0, f32))], [c.output("Y", None, np.int64, ())],
         params={"isArgMax": 1, "axis": 0})
    rows.append((c, "ArgMaxMin op illegal axis"))
    c = Case("bad_argmax_axis")
    c.op("ArgMaxMin", [c.input("X", x3)], [c.output("Y", None, np.int64, (2, 3))], params={"isArgMax": 1, "axis": -4})
    rows.append((c, "ArgMaxMin op illegal axis"))
    c = Case("bad_argmax_u8")
    c.op("ArgMaxMin", [c.input("X", np.ones((2, 3), np.uint8))], [c.output("Y", None, np.int64, (2,))],
         params={"isArgMax": 1, "axis": 1})
    rows.append((c, "Failed to execute kernel for Op[0]"))
    c = Case("bad_reduce_axis")
    c.op("Reduce", [c.input("X", x3)], [c.output("Y", None, f32, (2, 3))], params={"reduceKind": 8, "axes": [3]})
    rows.append((c, "Reduce op illegal axis"))
    c = Case("bad_reduce_s32")
    c.op("Reduce", [c.input("X", np.ones((2, 3), np.int32))], [c.output("Y", None, np.int32, (2,))],
         params={"reduceKind": 8, "axes": [1]})
    rows.append((c, "Failed to execute kernel for Op[0]"))
    c = Case("bad_reduce_kind")
    c.op("Reduce", [c.input("X", x3)], [c.output("Y", None, f32, (2, 3))], params={"reduceKind": 10, "axes": [2]})
    rows.append((c, "Illegal parameter: reduceKind MUST in [0, ReduceKindCount)"))
    for case, message in rows:
        refused(tool, work, case, message)
    print("bad: %d refused models" % len(rows))


def main():
    what, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"argmax": argmax_cases, "reduce": reduce_cases, "bad": bad_cases}[what](tool, work)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
