"""Element-wise operators through drav_run against numpy replays.

  make_eltwise_cases.py binary|unary|cast|where|float|bad DRAV_RUN

binary: every Binary kind on s32, s64 and fp32 (arithmetic and comparison)
and u8, u32, u64 (bitwise), the right operand from a second input and from
a weight, shapes that take each loop ([2,3]+[3]; [1]+[7]; [2,1,4,5,6]+[5,1]),
replayed by the loops' own numpy reference (binary_reference.py).
unary: every kind each data kind serves; "double" kinds through Python's math
on the widened value rounded to float32, "float" kinds through libm's own
single-precision functions (ctypes).
cast: every pair of u8, s8, s32, s64, fp16, fp32 with the wrap-around and
truncation cases, floats the target cannot hold becoming its minimum.
where: three-way broadcasting on 1-, 2-, 4- and 8-byte values.
float: Dropout, ElementWise and FakeQuantize (fp32).
bad: models the framework must refuse, each with its message and no output.
Every output must equal the replay bit for bit. Exit 0 when all agree.
"""
import ctypes
import math
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "nn", "framework", "cpu", "tests"))
import binary_reference as br  # noqa: E402
import drav_run_server  # noqa: E402
from eltwise_support import FAULTS, Case, fault, refused  # noqa: E402

f32 = np.float32
ARITH = ["Add", "Sub", "Mul", "Div", "Pow", "Max", "Min", "Mean"]
COMPARE = ["Equal", "NotEqual", "Greater", "GreaterEqual", "Less", "LessEqual"]
BITWISE = ["And", "Or", "Xor", "BitShiftLeft", "BitShiftRight"]
SHAPES = [((2, 3), (3,)), ((1,), (7,)), ((2, 1, 4, 5, 6), (5, 1))]


def values(rng, dtype, shape):
    n = int(np.prod(shape))
    if dtype == np.float32:
        pool = np.array([np.nan, 0.0, -0.0, np.inf, -np.inf, 1.0, -1.0, 2.0, 0.5, -7.0, 3e38], f32)
        v = (rng.integers(-40, 41, n) / 4).astype(f32)
        pick = rng.integers(0, 5, n) == 0
        v[pick] = pool[rng.integers(0, pool.size, pick.sum())]
    elif np.dtype(dtype).kind == "i":
        info = np.iinfo(dtype)
        pool = np.array([info.min, info.max, -1, 0, 2, -7], dtype)
        v = rng.integers(-9, 10, n).astype(dtype)
        pick = rng.integers(0, 5, n) == 0
        v[pick] = pool[rng.integers(0, pool.size, pick.sum())]
    else:
        pool = np.array([np.iinfo(dtype).max, 0, 1, 0x81, 7, 8, 31, 32, 63, 64], dtype)
        v = rng.integers(0, 256, n).astype(dtype)
        pick = rng.integers(0, 3, n) == 0
        v[pick] = pool[rng.integers(0, pool.size, pick.sum())]
    return v.reshape(shape)


def binary_cases(tool, work):
    rng = np.random.default_rng(150)
    compared = 0
    groups = [(t, ARITH + COMPARE) for t in (np.int32, np.int64, np.float32)]
    groups += [(t, BITWISE) for t in (np.uint8, np.uint32, np.uint64)]
    for dtype, kinds in groups:
        for ls, rs in SHAPES:
            for from_weight in (False, True):
                a, b = values(rng, dtype, ls), values(rng, dtype, rs)
                c = Case("bin_%s_%d_%s" % (np.dtype(dtype).name, len(ls), "w" if from_weight else "i"))
                ia = c.input("A", a)
                rhs = [c.weight("B", b)] if from_weight else []
                ib = None if from_weight else c.input("B", b)
                out_shape = np.broadcast_shapes(ls, rs)
                for kind in kinds:
                    want = br.expected(kind, np.broadcast_to(a, out_shape), np.broadcast_to(b, out_shape), dtype)
                    want = np.array(want)
                    y = c.output("Y" + kind, want)
                    c.op("Binary", [ia] if from_weight else [ia, ib], [y], weights=rhs,
                         params={"binaryKind": br.NAMES.index(kind)})
                compared += c.check(tool, work)
    # An fp16 weight is loaded converted to the input's fp32.
    c = Case("bin_fp16_weight")
    a = values(rng, np.float32, (2, 3))
    half = np.array([0.1, -2.5, 65504.0], np.float16)
    c.op("Binary", [c.input("A", a)], [c.output("Y", a + half.astype(np.float32))], weights=[c.weight("W", half)],
         params={"binaryKind": 0})
    compared += c.check(tool, work)
    print("binary: %d elements compared" % compared)


LIBM = ctypes.CDLL("libm.so.6")
for _name in ("erff", "acoshf", "asinhf", "atanhf"):
    getattr(LIBM, _name).restype = ctypes.c_float
    getattr(LIBM, _name).argtypes = [ctypes.c_float]


def via_double(fn):
    def apply(x):
        x = float(x)
        try:
            return f32(fn(x))
        except (ValueError, OverflowError):
            return None
    return apply


def c_edge(name, x):
    """What C's double function gives where Python's math raises."""
    x = float(x)
    if name == "Exp":
        return math.inf
    if name == "Log":
        return -math.inf if x == 0 else math.nan
    if name in ("Cosh",):
        return math.inf
    if name == "Sinh":
        return math.copysign(math.inf, x)
    return math.nan


DOUBLE = {"Sqrt": math.sqrt, "Exp": math.exp, "Log": math.log, "Acos": math.acos, "Cos": math.cos,
          "Cosh": math.cosh, "Asin": math.asin, "Sin": math.sin, "Sinh": math.sinh, "Atan": math.atan,
          "Tan": math.tan, "Tanh": math.tanh}
SINGLE = {"Erf": "erff", "Acosh": "acoshf", "Asinh": "asinhf", "Atanh": "atanhf"}
UNARY = ["Abs", "Neg", "Ceil", "Floor", "Reciprocal", "Sqrt", "Exp", "Log", "Erf", "Acos", "Acosh", "Cos", "Cosh",
         "Asin", "Asinh", "Sin", "Sinh", "Atan", "Atanh", "Tan", "Tanh", "Not"]


def unary_float(name, x):
    if name == "Abs":
        return (x.view(np.uint32) & np.uint32(0x7FFFFFFF)).view(f32)
    if name == "Neg":
        return (x.view(np.uint32) ^ np.uint32(0x80000000)).view(f32)
    if name == "Ceil":
        return np.ceil(x)
    if name == "Floor":
        return np.floor(x)
    if name == "Reciprocal":
        with np.errstate(all="ignore"):
            return f32(1) / x
    out = np.empty_like(x)
    for i, v in enumerate(x.ravel()):
        if name in SINGLE:
            out.ravel()[i] = getattr(LIBM, SINGLE[name])(float(v))
            continue
        if name == "Sqrt" and v < 0:
            out.ravel()[i] = np.nan
            continue
        r = via_double(DOUBLE[name])(v)
        with np.errstate(all="ignore"):
            out.ravel()[i] = r if r is not None else f32(c_edge(name, v))
    return out


def unary_cases(tool, work):
    xs = np.array([-2.5, -1.0, -0.5, -0.0, 0.0, 0.3, 0.5, 0.99, 1.0, 1.5, 2.0, 10.0, 88.0, 89.0, 100.0, -100.0,
                   1e-3, 7.25, 1e-40, np.nan, np.inf, -np.inf, 3.0e38, -0.75], f32).reshape(4, 6)
    compared = 0
    c = Case("unary_fp32")
    ix = c.input("X", xs)
    for name in UNARY[:-1]:
        with np.errstate(all="ignore"):
            y = c.output("Y" + name, unary_float(name, xs))
        c.op("Unary", [ix], [y], params={"unaryKind": UNARY.index(name)})
    compared += c.check(tool, work)
    for dtype in (np.int32, np.int64):
        info = np.iinfo(dtype)
        xi = np.array([info.min, info.min + 1, -5, -1, 0, 1, 7, info.max], dtype)
        c = Case("unary_%s" % np.dtype(dtype).name)
        ix = c.input("X", xi)
        neg = np.array([-int(v) if v != info.min else int(v) for v in xi], dtype)
        c.op("Unary", [ix], [c.output("YAbs", np.where(xi < 0, neg, xi).astype(dtype))], params={"unaryKind": 0})
        c.op("Unary", [ix], [c.output("YNeg", neg)], params={"unaryKind": 1})
        compared += c.check(tool, work)
    c = Case("unary_u8")
    xb = np.array([0, 3, 255, 1, 0], np.uint8)
    c.op("Unary", [c.input("X", xb)], [c.output("YNot", (xb == 0).astype(np.uint8))], params={"unaryKind": 21})
    compared += c.check(tool, work)
    print("unary: %d elements compared" % compared)


CAST_TYPES = [np.uint8, np.int8, np.int32, np.int64, np.float16, np.float32]


def to_float32(x):
    if x.dtype == np.int64:
        return x.astype(np.float64).astype(f32)
    return x.astype(f32)


def cast_ref(x, to):
    to = np.dtype(to)
    if x.dtype == to:
        return x.copy()
    if to == np.float32:
        return to_float32(x)
    if to == np.float16:
        with np.errstate(all="ignore"):
            return to_float32(x).astype(np.float16)
    if x.dtype.kind == "f":
        wide = to_float32(x).astype(np.float64)
        target = np.int64 if to == np.int64 else np.int32
        info = np.iinfo(target)
        with np.errstate(all="ignore"):
            ok = np.isfinite(wide) & (wide >= float(info.min)) & (wide < -float(info.min))
            v = np.where(ok, np.trunc(np.where(ok, wide, 0)), info.min).astype(target)
        return v.astype(to)
    # Integer to integer: the low-order bytes (numpy's astype wraps).
    return x.astype(to)


def cast_cases(tool, work):
    sources = {
        np.uint8: [0, 1, 44, 127, 128, 255],
        np.int8: [-128, -1, 0, 1, 44, 127],
        np.int32: [-2147483648, -1, 0, 300, 16777217, 2147483647],
        np.int64: [4294967297, -1, 300, -9223372036854775808, 9007199254740993, 2**62 + 12345],
        np.float16: [-1.7, 2.9, 300.7, -0.0, np.inf, np.nan],
        np.float32: [-1.7, 2.9, 300.7, 4294967297.0, np.nan, -np.inf, 3e9, -2147483648.0, 1e-40, 65520.0],
    }
    compared = 0
    for src, vals in sources.items():
        x = np.array(vals, dtype=src)
        c = Case("cast_%s" % np.dtype(src).name)
        ix = c.input("X", x)
        for to in CAST_TYPES:
            c.op("Cast", [ix], [c.output("Y" + np.dtype(to).name, cast_ref(x, to))],
                 params={"toDataKind": {np.uint8: 2, np.int8: 6, np.int32: 8, np.int64: 9, np.float16: 10,
                                        np.float32: 11}[to]})
        compared += c.check(tool, work)
    # The worked values.
    x = np.array([-1.7, 2.9, 300.7], f32)
    for to, want in ((np.int32, [-1, 2, 300]), (np.uint8, [255, 2, 44])):
        if not np.array_equal(cast_ref(x, to), np.array(want, to)):
            fault("cast reference: %s" % np.dtype(to).name)
    print("cast: %d elements compared" % compared)


def where_cases(tool, work):
    rng = np.random.default_rng(58)
    compared = 0
    shapes = [((4, 1), (1, 5), (5,)), ((2, 1, 3, 1, 2), (3, 1, 1), (1, 4, 1)), ((), (), ()), ((3,), (2, 1), ())]
    for dtype in (np.float32, np.int64, np.float16, np.uint8):
        for k, (cs, xs, ys) in enumerate(shapes):
            cond = rng.integers(0, 3, cs).astype(np.uint8)
            x = rng.integers(0, 100, xs).astype(dtype)
            y = rng.integers(100, 200, ys).astype(dtype)
            c = Case("where_%s_%d" % (np.dtype(dtype).name, k))
            ic, ix, iy = c.input("C", cond), c.input("X", x), c.input("Y", y)
            c.op("Where", [ic, ix, iy], [c.output("Z", np.array(np.where(cond != 0, x, y)))])
            compared += c.check(tool, work)
    print("where: %d elements compared" % compared)


def fake_quant(x, scales, zeros, bit_depth, full_range, axis):
    qmax = 2 ** (bit_depth - 1) - 1
    qmin = -(2 ** (bit_depth - 1)) if full_range else -qmax
    x = x.astype(f32)
    k = scales.size
    shape = [1] * x.ndim
    a = axis % x.ndim if k > 1 else 0
    if k > 1:
        shape[a] = k
    s = scales.reshape(shape) if k > 1 else scales[0]
    z = zeros.astype(np.int64).reshape(shape) if k > 1 else np.int64(zeros[0])
    with np.errstate(all="ignore"):
        inv = f32(1) / s
        v = (x * inv).astype(f32)
        q = np.where(np.isnan(v), qmin, 0).astype(np.int64)
        finite = ~np.isnan(v)
        big = v >= f32(2147483648.0)
        small = v < f32(-2147483648.0)
        mid = finite & ~big & ~small
        # np.rint rounds half to even.
        q = np.where(mid, z + np.rint(np.where(mid, v, 0)).astype(np.int64), q)
        q = np.where(big, qmax, np.where(small, qmin, q))
        q = np.where(np.isnan(v), qmin, np.clip(q, qmin, qmax))
        return ((q - z).astype(f32) * s).astype(f32)


def float_cases(tool, work):
    rng = np.random.default_rng(120)
    compared = 0
    x = np.concatenate([rng.standard_normal(20).astype(f32) * 4,
                        np.array([np.nan, -0.0, np.inf, 1e-40], f32)]).reshape(2, 3, 4)
    c = Case("dropout")
    ix = c.input("X", x)
    c.op("Dropout", [ix], [c.output("Copy", x.copy())], params={"dropoutRatio": 0.25, "scale": 1})
    c.op("Dropout", [ix], [c.output("Scaled", (f32(1) - f32(0.25)) * x)], params={"dropoutRatio": 0.25, "scale": 0})
    compared += c.check(tool, work)

    # ElementWise: 2 to 4 inputs, left to right; NaN where Max would hide it.
    for n in (2, 3, 4):
        ins = [rng.integers(-8, 9, (1, 3, 2, 4)).astype(f32) / 2 for _ in range(n)]
        ins[0].ravel()[0] = np.nan
        if n > 2:
            ins[1].ravel()[1] = np.nan
        coeffs = [1.0, -1.0, 0.5, 2.0][:n]
        c = Case("eltwise%d" % n)
        idx = [c.input("X%d" % j, a) for j, a in enumerate(ins)]
        mx, prod, plain, weighted = ins[0].copy(), ins[0].copy(), ins[0].copy(), f32(coeffs[0]) * ins[0]
        for j in range(1, n):
            with np.errstate(all="ignore"):
                mx = np.where(mx > ins[j], mx, ins[j]).astype(f32)
                prod = prod * ins[j]
                plain = ins[j] + plain
                weighted = (f32(coeffs[j]) * ins[j]) + weighted
        act = {"activationKind": 10, "constA": 0.0, "constB": 0.0}
        none = {"activationKind": 0, "constA": 0.0, "constB": 0.0}
        for name, kind, want, co, fused in (("Max", 0, mx, [], none), ("Prod", 1, prod, [], none),
                                             ("Sum", 2, plain, [], none), ("SumW", 2, weighted, coeffs, none),
                                             ("SumRelu", 2, np.where(weighted > 0, weighted, f32(0)), coeffs, act)):
            # The fused ReLU is x when x > 0, else +0: a NaN becomes 0.
            c.op("ElementWise", idx, [c.output("Y" + name, want.astype(f32))],
                 params={"fusedActivationParams": fused, "elementWiseKind": kind, "coeffs": co})
        compared += c.check(tool, work)

    # FakeQuantize: the worked values, per tensor and per axis.
    xq = np.array([1.25, 1.75, -100.0, 200.0, 0.0, 0.5, -0.5, np.nan, 1e7, -1e7, 2.5, 3.5], f32).reshape(3, 4)
    for bit_depth in (8, 4):
        for full in (0, 1):
            c = Case("fq%d_%d" % (bit_depth, full))
            ix = c.input("X", xq)
            s1, z1 = np.array([0.5], f32), np.array([-3], np.int8)
            c.op("FakeQuantize", [ix], [c.output("T", fake_quant(xq, s1, z1, bit_depth, full, 0))],
                 weights=[c.weight("S1", s1), c.weight("Z1", z1)],
                 params={"bitDepth": bit_depth, "fullRange": full, "axis": 5, "numScaleAndZeroPoints": 1})
            s4, z4 = np.array([0.5, 1.0, 1e-3, 0.25], f32), np.array([-3, 0, 2, 0], np.int8)
            c.op("FakeQuantize", [ix], [c.output("A", fake_quant(xq, s4, z4, bit_depth, full, -1))],
                 weights=[c.weight("S4", s4), c.weight("Z4", z4)],
                 params={"bitDepth": bit_depth, "fullRange": full, "axis": -1, "numScaleAndZeroPoints": 4})
            s3, z3 = np.array([1.0, 2.0, 4.0], f32), np.array([-3, -3, 1], np.int8)
            c.op("FakeQuantize", [ix], [c.output("R", fake_quant(xq, s3, z3, bit_depth, full, 0))],
                 weights=[c.weight("S3", s3), c.weight("Z3", z3)],
                 params={"bitDepth": bit_depth, "fullRange": full, "axis": 0, "numScaleAndZeroPoints": 3})
            compared += c.check(tool, work)
    # The fp32 kernels of both layout families (same-shaped operands, so the
    # stored order does not matter).
    for layout in (6, 7):
        c = Case("family%d" % layout)
        lay = (layout, 1, 11)
        a, b = rng.standard_normal((1, 3, 2, 4)).astype(f32), rng.standard_normal((1, 3, 2, 4)).astype(f32)
        ia, ib = c.input("A", a), c.input("B", b)
        c.op("Binary", [ia, ib], [c.output("Mul", a * b)], params={"binaryKind": 2}, layout=lay)
        c.op("Unary", [ia], [c.output("Floor", np.floor(a))], params={"unaryKind": 3}, layout=lay)
        c.op("Dropout", [ia], [c.output("Drop", (f32(1) - f32(0.5)) * a)], params={"dropoutRatio": 0.5, "scale": 0},
             layout=lay)
        c.op("ElementWise", [ia, ib], [c.output("Sum", b + a)], params={"elementWiseKind": 2}, layout=lay)
        s1, z1 = np.array([0.25], f32), np.array([1], np.int8)
        c.op("FakeQuantize", [ia], [c.output("FQ", fake_quant(a, s1, z1, 8, 0, 0))],
             weights=[c.weight("S", s1), c.weight("Z", z1)],
             params={"bitDepth": 8, "fullRange": 0, "axis": 1, "numScaleAndZeroPoints": 1}, layout=lay)
        compared += c.check(tool, work)

    # The worked values as literals, through the driver: ties to even, the
    # clamp of each range, and a zero point of -3.
    c = Case("fq_worked")
    xw = np.array([1.25, 1.75, -100.0, 0.0, 200.0], f32)
    ix = c.input("X", xw)
    for name, full, scale, zero, want in (("Half", 0, 0.5, 0, [1.0, 2.0, -63.5, 0.0, 63.5]),
                                          ("HalfFull", 1, 0.5, 0, [1.0, 2.0, -64.0, 0.0, 63.5]),
                                          ("Zero3", 0, 1.0, -3, [1.0, 2.0, -100.0, 0.0, 130.0])):
        c.op("FakeQuantize", [ix], [c.output(name, np.array(want, f32))],
             weights=[c.weight("S" + name, np.array([scale], f32)), c.weight("Z" + name, np.array([zero], np.int8))],
             params={"bitDepth": 8, "fullRange": full, "axis": 0, "numScaleAndZeroPoints": 1})
    compared += c.check(tool, work)
    worked = fake_quant(np.array([1.25, 1.75, -100.0], f32), np.array([0.5], f32), np.array([0], np.int8), 8, 0, 0)
    if list(worked) != [1.0, 2.0, -63.5]:
        fault("fake quantization reference: %r" % worked)
    if fake_quant(np.array([-100.0], f32), np.array([0.5], f32), np.array([0], np.int8), 8, 1, 0)[0] != -64.0 or \
            fake_quant(np.array([200.0], f32), np.array([1.0], f32), np.array([-3], np.int8), 8, 0, 0)[0] != 130.0:
        fault("fake quantization reference: full range or zero point")
    print("float: %d elements compared" % compared)


def bad_cases(tool, work):
    x = np.ones((2, 3), f32)
    rows = []
    c = Case("bad_broadcast")
    c.op("Binary", [c.input("A", x), c.input("B", np.ones((3, 2), f32))], [c.output("Y", None, f32, (2, 3))],
         params={"binaryKind": 0})
    rows.append((c, "Binary op incompatible shapes"))
    c = Case("bad_cast_u16")
    c.op("Cast", [c.input("X", x)], [c.output("Y", None, np.uint16, (2, 3))], params={"toDataKind": 3})
    rows.append((c, "Failed to execute kernel for Op[0]"))
    c = Case("bad_eltwise_shape")
    c.op("ElementWise", [c.input("A", x), c.input("B", np.ones((2, 1), f32))], [c.output("Y", None, f32, (2, 3))],
         params={"elementWiseKind": 2})
    rows.append((c, "Eltwise op incompatible input shapes"))
    c = Case("bad_eltwise_index")
    ia = c.input("A", x)
    c.op("ElementWise", [ia, -1], [c.output("Y", None, f32, (2, 3))], params={"elementWiseKind": 2})
    rows.append((c, "Illegal parameter: Input index out of range"))
    for name, scale, k, message in (("bad_fq_scale", 0.0, 1, "Quantize scale: 0 is too small"),
                                    ("bad_fq_axis", 1.0, 3, "Failed to execute kernel for Op[0]")):
        c = Case(name)
        xx = np.ones((2, 4), f32)
        c.op("FakeQuantize", [c.input("X", xx)], [c.output("Y", None, f32, (2, 4))],
             weights=[c.weight("S", np.full(k, scale, f32)), c.weight("Z", np.zeros(k, np.int8))],
             params={"bitDepth": 8, "fullRange": 0, "axis": 1, "numScaleAndZeroPoints": k})
        rows.append((c, message))
    c = Case("bad_fq_depth0")
    c.op("FakeQuantize", [c.input("X", x)], [c.output("Y", None, f32, (2, 3))],
         weights=[c.weight("S", np.ones(1, f32)), c.weight("Z", np.zeros(1, np.int8))],
         params={"bitDepth": 0, "fullRange": 0, "axis": 0, "numScaleAndZeroPoints": 1})
    rows.append((c, "Illegal parameter: Quantize bitDepth 0 has no integer range"))
    for kind, field, value, message in (("Binary", "binaryKind", 19, "Illegal parameter: binaryKind MUST in"),
                                        ("Unary", "unaryKind", 22, "Illegal parameter: unaryKind MUST in"),
                                        ("ElementWise", "elementWiseKind", 3,
                                         "Illegal parameter: elementWiseKind MUST in")):
        c = Case("bad_kind_" + kind)
        ins = [c.input("A", x)] + ([c.input("B", x)] if kind != "Unary" else [])
        c.op(kind, ins, [c.output("Y", None, f32, (2, 3))], params={field: value})
        rows.append((c, message))
    for case, message in rows:
        refused(tool, work, case, message)
    print("bad: %d refused models" % len(rows))

    # Defined values where C++ leaves them open, through the driver.
    c = Case("defined_values")
    a = np.array([7, -2147483648, 0, 5], np.int32)
    b = np.array([0, -1, 0, -1], np.int32)
    ia, ib = c.input("A", a), c.input("B", b)
    c.op("Binary", [ia, ib], [c.output("Q", np.array([0, -2147483648, 0, -5], np.int32))], params={"binaryKind": 3})
    xf = np.array([np.nan, np.inf, -np.inf, 3e9, -3e9, 300.7], f32)
    ix = c.input("F", xf)
    c.op("Cast", [ix], [c.output("S32", np.array([-2147483648] * 5 + [300], np.int32))], params={"toDataKind": 8})
    c.op("Cast", [ix], [c.output("U8", np.array([0] * 5 + [44], np.uint8))], params={"toDataKind": 2})
    c.check(tool, work)


def main():
    what, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"binary": binary_cases, "unary": unary_cases, "cast": cast_cases, "where": where_cases,
         "float": float_cases, "bad": bad_cases}[what](tool, work)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
