"""The stand-in operators of the runtime's tests (TestOperatorKit.h): their
custom bytes for the model writer and numpy references of what their
kernels compute.

  drav_kit.py model DIR   writes DIR/kit.drav (a model using every kit
                          operator that has a kernel), its input and the
                          numpy results of its outputs as raw little-endian
                          float32 files (DIR/<operand>.f32), and
                          DIR/kit.txt with the operand indices by name
"""

import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drav_model as dm  # noqa: E402

TYPES = {
    "TestAffine": 7001,
    "TestAdd": 7002,
    "TestMulWeight": 7003,
    "TestAlias": 7004,
    "TestDoubleRows": 7005,
    "TestDiv": 7006,
    "TestFailOnNaN": 7007,
    "TestNoKernel": 7008,
}
F32 = 11
F16 = 10


def affine_bytes(a, b):
    return struct.pack("<ff", a, b)


def div_bytes(d):
    return struct.pack("<f", d)


def add_kit_op(model, name, type_name, inputs, outputs, weights=(), custom=b"", **kwargs):
    """Adds a kit operator to a drav_model.Model (as Custom with its type id)."""
    return model.add_op(name, dm.CUSTOM, weights=weights, inputs=inputs, outputs=outputs,
                        params={"customOpTypeID": TYPES[type_name]}, custom=custom, **kwargs)


# What the kernels compute, in float32 throughout.
def affine(x, a, b):
    product = np.float32(a) * x.astype(np.float32)
    return product + np.float32(b)


def div(x, d):
    return x.astype(np.float32) / np.float32(d)


def add(x0, x1):
    return x0 + x1


def mul_weight(x, w):
    return x * w.astype(np.float32).reshape(x.shape)


def double_rows(x):
    return np.concatenate([x, x], axis=0)


def kit_model(directory):
    rng = np.random.default_rng(88)
    shape = (2, 3, 4, 5)
    count = int(np.prod(shape))
    a, b, d = 1.5, -0.25, 3.0
    w16 = rng.standard_normal(count).astype(np.float16)
    w32 = rng.standard_normal(count).astype(np.float32)
    x = rng.standard_normal(shape).astype(np.float32)

    m = dm.Model()
    names = ["X", "A", "B", "C", "D", "E", "F", "G", "H"]
    idx = {}
    for n in names:
        idx[n] = m.add_rw(n, F32, (4, 3, 4, 5) if n == "H" else shape)
    iw16 = m.add_ro("w16", F16, (count,), w16.tobytes())
    iw32 = m.add_ro("w32", F32, shape, w32.tobytes())
    add_kit_op(m, "affine", "TestAffine", [idx["X"]], [idx["A"]], custom=affine_bytes(a, b))
    add_kit_op(m, "div", "TestDiv", [idx["A"]], [idx["B"]], custom=div_bytes(d))
    add_kit_op(m, "alias", "TestAlias", [idx["B"]], [idx["C"]])
    add_kit_op(m, "add", "TestAdd", [idx["C"], idx["A"]], [idx["D"]])
    add_kit_op(m, "mul16", "TestMulWeight", [idx["D"]], [idx["E"]], weights=[iw16])
    add_kit_op(m, "mul32", "TestMulWeight", [idx["E"]], [idx["F"]], weights=[iw32])
    add_kit_op(m, "nan", "TestFailOnNaN", [idx["F"]], [idx["G"]])
    add_kit_op(m, "rows", "TestDoubleRows", [idx["G"]], [idx["H"]])
    m.inputs = [idx["X"]]
    m.outputs = [idx["H"], idx["D"]]
    data, _, _ = m.build()
    with open(os.path.join(directory, "kit.drav"), "wb") as f:
        f.write(data)

    A = affine(x, a, b)
    B = div(A, d)
    C = B
    D = add(C, A)
    E = mul_weight(D, w16)
    F = mul_weight(E, w32)
    H = double_rows(F)
    for name, value in (("X", x), ("D", D), ("H", H)):
        with open(os.path.join(directory, name + ".f32"), "wb") as f:
            f.write(value.astype("<f4").tobytes())
    with open(os.path.join(directory, "kit.txt"), "w") as f:
        f.write("".join("%s %d\n" % (n, idx[n]) for n in names))


if __name__ == "__main__":
    if sys.argv[1] == "model":
        kit_model(sys.argv[2])
