"""Shape operators through drav_run against numpy.

  make_movement_cases.py views|shape|range|bad DRAV_RUN

views: Reshape (0 and -1, orders), Flatten, Squeeze and Unsqueeze on u8,
s32, fp16 and fp32 data at ranks 1 to 6, each output a view of its input
(np.reshape, np.squeeze, np.expand_dims, np.transpose-free reshapes).
shape: Shape as s32 and s64; ConstOfShape fills (fp16, fp32, s32).
slice: Slice with steps of either sign, clamped and open ends, ranks 1 to 6,
and starts from an input for two input sizes (numpy slicing).
concat: three inputs along the first, last and a middle axis, ranks 1 to 6
(np.concatenate).
range: Range on s32, s64 and fp32, ascending and descending (np.arange).
bad: models the framework must refuse, each with its message and no output.
Every output must equal numpy's bit for bit. Exit 0 when all agree.
"""
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from eltwise_support import FAULTS, Case, fault, refused  # noqa: E402

DTYPES = [np.uint8, np.int32, np.float16, np.float32]


def data(rng, dtype, shape):
    return rng.integers(0, 200, int(np.prod(shape))).astype(dtype).reshape(shape)


def views_cases(tool, work):
    rng = np.random.default_rng(7)
    for dtype in DTYPES:
        name = np.dtype(dtype).name
        x = data(rng, dtype, (2, 3, 4))
        c = Case("reshape_" + name)
        i = c.input("x", x)
        c.op("Reshape", [i], [c.output("y", x.reshape(2, 12))], params={"shapeOrOrders": [0, -1]})
        c.check(tool, work)
        c = Case("orders_" + name)
        i = c.input("x", x)
        c.op("Reshape", [i], [c.output("y", x.reshape(4, 2, 3))], params={"useOrders": 1, "shapeOrOrders": [2, 0, 1]})
        c.check(tool, work)
        for rank in range(1, 7):
            shape = tuple([1, 2, 3, 1, 2, 1][:rank])
            x = data(rng, dtype, shape)
            c = Case("flatten_%s_%d" % (name, rank))
            i = c.input("x", x)
            c.op("Flatten", [i], [c.output("y", x.reshape(-1))], params={"startAxis": 0, "endAxis": -1})
            c.check(tool, work)
            c = Case("squeeze_%s_%d" % (name, rank))
            i = c.input("x", x)
            c.op("Squeeze", [i], [c.output("y", np.squeeze(x))], params={"axes": []})
            c.check(tool, work)
            c = Case("unsqueeze_%s_%d" % (name, rank))
            i = c.input("x", x)
            c.op("Unsqueeze", [i], [c.output("y", np.expand_dims(x, (0, -1)))], params={"axes": [0, -1]})
            c.check(tool, work)


def shape_cases(tool, work):
    x = np.zeros((2, 3, 4, 5), np.float32)
    for kind, dtype in [(8, np.int32), (9, np.int64)]:
        c = Case("shape_%d" % kind)
        i = c.input("x", x)
        c.op("Shape", [i], [c.output("y", np.array(x.shape, dtype))], params={"dstDataKind": kind})
        c.check(tool, work)
    # The fill's shape is the data of a Shape output, read while the model runs.
    for kind, dtype, value, ivalue in [(10, np.float16, 1.5, 0), (11, np.float32, -0.25, 0), (8, np.int32, 0, -7)]:
        c = Case("fill_%d" % kind)
        i = c.input("x", np.zeros((2, 3), np.float32))
        s = c.output("s", np.array([2, 3], np.int64))
        c.op("Shape", [i], [s], params={"dstDataKind": 9})
        want = np.full((2, 3), value if ivalue == 0 else ivalue, dtype)
        c.op("ConstOfShape", [s], [c.output("y", want)],
             params={"valueDataKind": kind, "value": value, "intValue": ivalue})
        c.model.operators[-1].shape_calc_mode = 1
        c.check(tool, work)


class RunTimeShapes(Case):
    """A model whose shapes only exist once its inputs hold data: shape
    inference before the run (on zero-filled inputs) is left out, and the
    operators in shapeCalcMode 1 work their shapes out as they run."""

    def run(self, tool, work, extra=()):
        import subprocess
        self.model.inputs = [i for i, _ in self.inputs.values()]
        self.model.outputs = [i for i, _ in self.outputs.values()]
        data, _, _ = self.model.build()
        path = os.path.join(work, self.name + ".drav")
        with open(path, "wb") as f:
            f.write(data)
        args = [tool, "--keep-denormals"] + list(extra) + [path]
        for name, (_, array) in self.inputs.items():
            file = os.path.join(work, "%s_%s.npy" % (self.name, name))
            np.save(file, array)
            args.append("%s=%s" % (name, file))
        args.append("--")
        files = {name: os.path.join(work, "%s_%s_out.npy" % (self.name, name)) for name in self.outputs}
        args += ["%s=%s" % (name, file) for name, file in files.items()]
        r = subprocess.run(args, capture_output=True, text=True, errors="replace")
        got = {name: np.load(file) for name, file in files.items()} if r.returncode == 0 else {}
        return r, got, files


def range_cases(tool, work):
    rows = [(np.int32, 10, 1, -3), (np.int32, 0, 10, 3), (np.int64, 5, -5, -2), (np.float32, 0, 1, 0.25),
            (np.float32, 1, 0, -0.3)]
    for n, (dtype, start, limit, delta) in enumerate(rows):
        c = RunTimeShapes("range_%d" % n)
        ins = [c.input(k, np.array([v], dtype)) for k, v in (("s", start), ("l", limit), ("d", delta))]
        want = np.arange(dtype(start), dtype(limit), dtype(delta), dtype=dtype)
        if dtype == np.float32:
            want = (np.arange(want.size, dtype=np.float32) * np.float32(delta) + np.float32(start)).astype(np.float32)
        c.op("Range", ins, [c.output("y", want)])
        c.model.operators[-1].shape_calc_mode = 1
        c.check(tool, work)


def slice_cases(tool, work):
    rng = np.random.default_rng(11)
    I32_MAX, I32_MIN = 2**31 - 1, -2**31
    rows = [
        ((10,), [2], [I32_MAX], [], [3], np.s_[2::3]),
        ((10,), [-1], [I32_MIN], [], [-1], np.s_[::-1]),
        ((10,), [5], [2], [], [1], np.s_[5:2]),
        ((4, 6), [1, -1], [3, 0], [0, 1], [1, -2], np.s_[1:3, -1:0:-2]),
        ((2, 3, 4, 5, 2, 3), [1, 4], [-1, 0], [1, -3], [1, -1], np.s_[:, 1:-1, :, 4:0:-1]),
    ]
    for dtype in DTYPES:
        for n, (shape, starts, ends, axes, steps, key) in enumerate(rows):
            x = data(rng, dtype, shape)
            want = np.ascontiguousarray(x[key])
            if want.size == 0:
                continue
            c = Case("slice_%s_%d" % (np.dtype(dtype).name, n))
            i = c.input("x", x)
            c.op("Slice", [i], [c.output("y", want)],
                 params={"starts": starts, "ends": ends, "axes": axes, "steps": steps})
            c.check(tool, work)
    # Starts from an input: two sizes of the same model.
    for length in (7, 12):
        x = data(rng, np.float32, (length,))
        c = RunTimeShapes("slice_dynamic_%d" % length)
        i = c.input("x", x)
        s = c.input("s", np.array([-5], np.int64))
        c.op("Slice", [i, s], [c.output("y", x[-5::2].copy())],
             params={"startsFromInput": 1, "starts": [], "ends": [I32_MAX], "steps": [2]}, )
        c.model.operators[-1].shape_calc_mode = 1
        c.check(tool, work)


def concat_cases(tool, work):
    rng = np.random.default_rng(5)
    for dtype in DTYPES:
        for rank in range(1, 7):
            for axis in (0, -1, rank // 2):
                shapes = []
                for n in (2, 1, 3):
                    shape = [2, 3, 1, 2, 2, 1][:rank]
                    shape[axis] = n
                    shapes.append(tuple(shape))
                xs = [data(rng, dtype, s) for s in shapes]
                c = Case("concat_%s_%d_%d" % (np.dtype(dtype).name, rank, axis))
                ins = [c.input("x%d" % j, x) for j, x in enumerate(xs)]
                c.op("Concat", ins, [c.output("y", np.concatenate(xs, axis))], params={"axis": axis})
                c.check(tool, work)


def bad_cases(tool, work):
    x = np.zeros((2, 3, 4), np.float32)
    for name, params, message in [
        ("reshape_count", {"shapeOrOrders": [5, 5]}, "Reshape op output count mismatch input"),
        ("reshape_two", {"shapeOrOrders": [-1, -1]}, "Reshape op shape has multiple -1 dims"),
    ]:
        c = Case(name)
        i = c.input("x", x)
        c.op("Reshape", [i], [c.output("y", None, np.float32, (24,))], params=params)
        refused(tool, work, c, message)
    c = Case("flatten_rank0")
    i = c.input("x", np.zeros((), np.float32))
    c.op("Flatten", [i], [c.output("y", None, np.float32, (1,))], params={"startAxis": 0, "endAxis": 0})
    refused(tool, work, c, "Flatten op input has no axes")
    c = Case("concat_off_axis")
    ins = [c.input("a", np.zeros((2, 3), np.float32)), c.input("b", np.zeros((4, 3), np.float32))]
    c.op("Concat", ins, [c.output("y", None, np.float32, (2, 6))], params={"axis": 1})
    refused(tool, work, c, "Concat op inputs[1] has different shape")
    c = Case("slice_zero_step")
    i = c.input("x", x)
    c.op("Slice", [i], [c.output("y", None, np.float32, (2, 3, 4))],
         params={"starts": [0], "ends": [2], "axes": [0], "steps": [0]})
    refused(tool, work, c, "Slice op zero step")
    c = RunTimeShapes("range_zero")
    ins = [c.input(k, np.array([v], np.int32)) for k, v in (("s", 0), ("l", 5), ("d", 0))]
    c.op("Range", ins, [c.output("y", None, np.int32, (1,))])
    c.model.operators[-1].shape_calc_mode = 1
    refused(tool, work, c, "Range op delta is 0")


def main():
    what, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"views": views_cases, "shape": shape_cases, "range": range_cases, "slice": slice_cases, "concat": concat_cases,
         "bad": bad_cases}[what](tool, work)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
