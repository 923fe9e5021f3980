"""Small models for the graph passes, written with the model writer.

  pass_models.py DIR   writes DIR/<case>.drav for each case below; every
                       model reads operand 0 and writes its last operand

  dropout   Conv2D 3x3 -> Dropout -> ReLU
  fuse      Conv2D 3x3 -> ReLU Activation
  shuffle   ReLU -> Reshape [1,4,8,5,5] -> Permute [0,2,1,3,4] -> Reshape [1,32,5,5] -> ReLU
  relayout  ReLU -> ReLayout NCHW to NHWC -> ReLayout NHWC to NCHW -> ReLU
  fold      Conv2D 3x3 (bias) -> BatchNorm
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "runtime", "testing"))
import drav_model as dm  # noqa: E402

F32 = 11
NCHW = (6, 1, F32)
NHWC = (7, 1, F32)
NOLAYOUT = (0, 1, F32)
RELAYOUT_HASH = (0, 1, 0)
RELU = {"activationKind": 10, "constA": 0.0, "constB": 0.0}


def conv_params(in_c, out_c, has_bias):
    filt = {"paddingMode": 0, "kernelH": 3, "kernelW": 3, "strideH": 1, "strideW": 1, "dilationH": 1,
            "dilationW": 1, "padTop": 1, "padBottom": 1, "padLeft": 1, "padRight": 1}
    return {"fusedActivationParams": {"activationKind": 0, "constA": 0.0, "constB": 0.0}, "filter2DParams": filt,
            "inC": in_c, "outC": out_c, "groups": 1, "hasBias": has_bias}


class Chain:
    """A chain of one-input operators over named operands."""

    def __init__(self, shapes):
        self.m = dm.Model()
        self.ids = {n: self.m.add_rw(n, F32, s) for n, s in shapes}
        self.names = [n for n, _ in shapes]

    def ro(self, name, v):
        return self.m.add_ro(name, F32, v.shape, np.ascontiguousarray(v).tobytes())

    def op(self, name, kind, i, o, params, lay=NCHW, out_lay=None, hash=None, weights=()):
        out_lay = out_lay or lay
        self.m.add_op(name, kind, weights=list(weights), inputs=[self.ids[i]], outputs=[self.ids[o]],
                      in_layouts=[lay], out_layouts=[out_lay], hash=hash or lay, params=params)

    def write(self, path):
        self.m.inputs, self.m.outputs = [self.ids[self.names[0]]], [self.ids[self.names[-1]]]
        data, _, _ = self.m.build()
        with open(path, "wb") as f:
            f.write(data)


def main(directory):
    rng = np.random.default_rng(196)
    w = (rng.standard_normal((4, 3, 3, 3)) * 0.4).astype(np.float32)
    b = rng.standard_normal(4).astype(np.float32)
    small = (1, 3, 6, 6)
    out = (1, 4, 6, 6)

    c = Chain((("X", small), ("A", out), ("B", out), ("Y", out)))
    c.op("conv", "Conv2D", "X", "A", conv_params(3, 4, 0), weights=[c.ro("w", w)])
    c.op("drop", "Dropout", "A", "B", {"dropoutRatio": 0.5, "scale": 1})
    c.op("relu", "Activation", "B", "Y", RELU)
    c.write(os.path.join(directory, "dropout.drav"))

    c = Chain((("X", small), ("A", out), ("Y", out)))
    c.op("conv", "Conv2D", "X", "A", conv_params(3, 4, 1), weights=[c.ro("w", w), c.ro("b", b)])
    c.op("relu", "Activation", "A", "Y", RELU)
    c.write(os.path.join(directory, "fuse.drav"))

    c = Chain((("X", (1, 32, 5, 5)), ("A", (1, 32, 5, 5)), ("B", (1, 4, 8, 5, 5)), ("C", (1, 8, 4, 5, 5)),
               ("D", (1, 32, 5, 5)), ("Y", (1, 32, 5, 5))))
    c.op("relu0", "Activation", "X", "A", RELU)
    c.op("split", "Reshape", "A", "B", {"useOrders": 0, "useDynamicShapeOrOrders": 0,
                                        "shapeOrOrders": [1, 4, 8, 5, 5]}, NOLAYOUT)
    c.op("swap", "Permute", "B", "C", {"orders": [0, 2, 1, 3, 4]}, NOLAYOUT)
    c.op("join", "Reshape", "C", "D", {"useOrders": 0, "useDynamicShapeOrOrders": 0,
                                       "shapeOrOrders": [1, 32, 5, 5]}, NOLAYOUT)
    c.op("relu1", "Activation", "D", "Y", RELU)
    c.write(os.path.join(directory, "shuffle.drav"))

    c = Chain((("X", out), ("A", out), ("B", out), ("C", out), ("Y", out)))
    c.op("relu0", "Activation", "X", "A", RELU)
    c.op("to_nhwc", "ReLayout", "A", "B", {"srcDataKind": F32, "dstDataKind": F32}, NCHW, NHWC, RELAYOUT_HASH)
    c.op("to_nchw", "ReLayout", "B", "C", {"srcDataKind": F32, "dstDataKind": F32}, NHWC, NCHW, RELAYOUT_HASH)
    c.op("relu1", "Activation", "C", "Y", RELU)
    c.write(os.path.join(directory, "relayout.drav"))

    stats = [rng.uniform(0.5, 1.5, 4), rng.standard_normal(4), rng.standard_normal(4), rng.uniform(0.2, 2.0, 4)]
    c = Chain((("X", small), ("A", out), ("Y", out)))
    c.op("conv", "Conv2D", "X", "A", conv_params(3, 4, 1), weights=[c.ro("w", w), c.ro("b", b)])
    c.op("bn", "BatchNorm", "A", "Y", {"axis": 1, "useGlobalStats": 1, "movingAverageFraction": 0.9, "eps": 1e-3,
                                       "hasInput1": 0, "hasInput2": 0, "hasInput3": 0, "hasInput4": 0},
         weights=[c.ro(n, s.astype(np.float32)) for n, s in zip(("g", "beta", "mean", "var"), stats)])
    c.write(os.path.join(directory, "fold.drav"))


if __name__ == "__main__":
    main(sys.argv[1])
