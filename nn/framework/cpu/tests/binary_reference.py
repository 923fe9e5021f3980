"""A numpy replay of the Binary element loops, written from their formulas.

  binary_reference.py <cases.bin>

<cases.bin>: records of u32 kind, u32 data kind, u32 output data kind, then
the lhs, rhs and output shapes (u32 rank and 8 s32 dims each), then the lhs,
rhs and output elements. Integer kinds are computed exactly in Python ints
and wrapped to the dtype (np.int32 / np.int64 wrap), division truncated
(np.trunc); fp32 in numpy float32, Pow in float64 rounded once, Max and Min
np.fmax / np.fmin with +0 above -0. Defined faults: x / 0 = 0, minimum / -1 =
minimum, an integer Pow that is NaN, infinite or out of range = minimum;
u8/u32 shift counts modulo 32, u64 0 from 64 on. Outputs must equal the
replay bit for bit (a NaN matches any NaN). Exit 0 when all agree.
"""
import struct
import sys

import numpy as np

DTYPES = {2: np.uint8, 4: np.uint32, 5: np.uint64, 8: np.int32, 9: np.int64, 11: np.float32}
NAMES = ["Add", "Sub", "Mul", "Div", "Pow", "Max", "Min", "Mean", "And", "Or", "Xor", "BitShiftLeft",
         "BitShiftRight", "Equal", "NotEqual", "Greater", "GreaterEqual", "Less", "LessEqual"]


def wrap(values, dtype):
    bits = np.iinfo(dtype).bits
    flat = [((int(v) + (1 << (bits - 1))) % (1 << bits)) - (1 << (bits - 1)) for v in values.ravel()]
    return np.array(flat, dtype=dtype).reshape(values.shape)


def tdiv(a, b):
    """Python ints: quotient truncated toward zero, x / 0 = 0."""
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def integer(kind, a, b, dtype):
    info = np.iinfo(dtype)
    ao, bo = a.astype(object), b.astype(object)
    if kind == "Add":
        return wrap(ao + bo, dtype)
    if kind == "Sub":
        return wrap(ao - bo, dtype)
    if kind == "Mul":
        return wrap(ao * bo, dtype)
    if kind == "Div":
        return wrap(np.frompyfunc(tdiv, 2, 1)(ao, bo), dtype)
    if kind == "Pow":
        with np.errstate(all="ignore"):
            r = np.power(a.astype(np.float64), b.astype(np.float64))
        ok = np.isfinite(r) & (r >= float(info.min)) & (r < -float(info.min))
        return np.where(ok, np.trunc(np.where(ok, r, 0)), info.min).astype(dtype)
    if kind == "Max":
        return np.maximum(a, b)
    if kind == "Min":
        return np.minimum(a, b)
    if kind == "Mean":
        s = wrap(ao + bo, dtype).astype(object)
        return wrap(np.frompyfunc(lambda x: tdiv(x, 2), 1, 1)(s), dtype)
    raise ValueError(kind)


def floating(kind, a, b):
    with np.errstate(all="ignore"):
        if kind == "Add":
            return a + b
        if kind == "Sub":
            return a - b
        if kind == "Mul":
            return a * b
        if kind == "Div":
            return a / b
        if kind == "Pow":
            return np.power(a.astype(np.float64), b.astype(np.float64)).astype(np.float32)
        if kind in ("Max", "Min"):
            r = np.fmax(a, b) if kind == "Max" else np.fmin(a, b)
            tie = (a == b)
            # Equal values: +0 wins the maximum, -0 the minimum.
            pick_b = np.signbit(a) if kind == "Max" else ~np.signbit(a)
            return np.where(tie, np.where(pick_b, b, a), r).astype(np.float32)
        if kind == "Mean":
            return (a + b) * np.float32(0.5)
    raise ValueError(kind)


def compare(kind, a, b):
    ops = {"Equal": np.equal, "NotEqual": np.not_equal, "Greater": np.greater, "GreaterEqual": np.greater_equal,
           "Less": np.less, "LessEqual": np.less_equal}
    with np.errstate(all="ignore"):
        return ops[kind](a, b).astype(np.uint8)


def bitwise(kind, a, b, dtype):
    if kind == "And":
        return a & b
    if kind == "Or":
        return a | b
    if kind == "Xor":
        return a ^ b
    left = kind == "BitShiftLeft"
    if dtype == np.uint64:
        count = np.minimum(b, np.uint64(63))
        shifted = (a << count) if left else (a >> count)
        return np.where(b < np.uint64(64), shifted, np.uint64(0)).astype(np.uint64)
    wide = a.astype(np.uint32)
    count = (b.astype(np.uint32) & np.uint32(31))
    shifted = (wide << count) if left else (wide >> count)
    return shifted.astype(dtype)


def expected(kind, a, b, dtype):
    if NAMES.index(kind) >= 13:
        return compare(kind, a, b)
    if NAMES.index(kind) >= 8:
        return bitwise(kind, a, b, dtype)
    if dtype == np.float32:
        return floating(kind, a, b)
    return integer(kind, a, b, dtype)


def main():
    data = open(sys.argv[1], "rb").read()
    pos, faults, cases, elements = 0, 0, 0, 0
    loops = {"scalar": 0, "rank<=4": 0, "rank>4": 0}

    def shape():
        nonlocal pos
        rank = struct.unpack_from("<I", data, pos)[0]
        dims = struct.unpack_from("<8i", data, pos + 4)[:rank]
        pos += 36
        return tuple(dims)

    def array(dtype, dims):
        nonlocal pos
        n = int(np.prod(dims)) if dims else 1
        a = np.frombuffer(data, dtype=dtype, count=n, offset=pos).reshape(dims)
        pos += n * np.dtype(dtype).itemsize
        return a

    while pos < len(data):
        kind_value, kind_in, kind_out = struct.unpack_from("<3I", data, pos)
        pos += 12
        ls, rs, os_ = shape(), shape(), shape()
        dtype, otype = DTYPES[kind_in], DTYPES[kind_out]
        a, b, got = array(dtype, ls), array(dtype, rs), array(otype, os_)
        kind = NAMES[kind_value]
        want = np.broadcast_to(expected(kind, np.broadcast_to(a, os_), np.broadcast_to(b, os_), dtype), os_)
        cases += 1
        elements += got.size
        if int(np.prod(ls)) == 1 or int(np.prod(rs)) == 1:
            loops["scalar"] += 1
        else:
            loops["rank<=4" if len(os_) <= 4 else "rank>4"] += 1
        if otype == np.float32:
            same = (got.view(np.uint32) == want.view(np.uint32)) | (np.isnan(got) & np.isnan(want))
        else:
            same = got == want
        if not np.all(same):
            i = np.argwhere(~same)[0]
            faults += 1
            print("MISMATCH %s %s %s+%s at %s: a=%r b=%r got %r want %r" % (
                kind, np.dtype(dtype).name, ls, rs, tuple(i), np.broadcast_to(a, os_)[tuple(i)],
                np.broadcast_to(b, os_)[tuple(i)], got[tuple(i)], want[tuple(i)]))
    print("%d cases, %d elements, loops %s, %d mismatches" % (cases, elements, loops, faults))
    return 1 if faults or cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
