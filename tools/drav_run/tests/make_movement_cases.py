"""Shape and data-movement operators through drav_run against numpy.

  make_movement_cases.py views|shape|range|slice|concat|threads|pad|crop|crop_spatial|split|const|dynamic|tile|bad DRAV_RUN

views: Reshape (0 and -1, orders), Flatten, Squeeze and Unsqueeze on u8,
s32, fp16 and fp32 data at ranks 1 to 6, each output a view of its input
(np.reshape, np.squeeze, np.expand_dims, np.transpose-free reshapes).
shape: Shape as s32 and s64; ConstOfShape fills (fp16, fp32, s32).
slice: Slice with steps of either sign, clamped and open ends, ranks 1 to 6,
and starts from an input for two input sizes (numpy slicing).
concat: three inputs along the first, last and a middle axis, ranks 1 to 6
(np.concatenate).
range: Range on s32, s64 and fp32, ascending and descending (np.arange).
threads: a Concat of many outer rows at kernel thread counts 1 and 4: the
same bytes, and numpy's.
pad: Pad in Constant, Edge and Reflect mode on s32, fp16 and fp32 at ranks 1
to 6 (the generic loop below 3 and above 5), pads and the constant from
inputs too (np.pad).
crop: Crop from an axis on, one offset or one per axis, on u8, s32, fp16 and
fp32 at ranks 1 to 6 (numpy slicing).
crop_spatial: Crop of the height and width only, fp32 recorded NCHW and NHWC,
the channels-last model also on the product's options (ReLayouts around a
channels-first Crop).
split: Split into equal parts, at split points and by lengths from an input
(np.split).
const: Const outputs, each a view of its weight.
dynamic: Reshape to the Shape of another input, Range from inputs and Slice
with starts from an input, each run twice in one drav_run call with inputs
of other sizes, so that the shapes are worked out again; Unsqueeze with its
axes from an input and Squeeze with a second input, the same way.
tile: Tile, Expand and Permute at ranks 1 to 6 on every served kind (np.tile,
np.broadcast_to, np.transpose).
bad: models the framework must refuse, each with its message and no output.
Every output must equal numpy's bit for bit. Exit 0 when all agree.
"""
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drav_run_server  # noqa: E402
from eltwise_support import FAULTS, Case, fault, kind_of, refused, same  # noqa: E402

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
        self.model.inputs = [i for i, _ in self.inputs.values()]
        self.model.outputs = [i for i, _ in self.outputs.values()]
        data, _, _ = self.model.build()
        path = os.path.join(work, self.name + ".drav")
        with open(path, "wb") as f:
            f.write(data)
        args = ["--keep-denormals"] + list(extra) + [path]
        for name, (_, array) in self.inputs.items():
            file = os.path.join(work, "%s_%s.npy" % (self.name, name))
            np.save(file, array)
            args.append("%s=%s" % (name, file))
        args.append("--")
        files = {name: os.path.join(work, "%s_%s_out.npy" % (self.name, name)) for name in self.outputs}
        args += ["%s=%s" % (name, file) for name, file in files.items()]
        r = drav_run_server.run(tool, args)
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


def threads_cases(tool, work):
    rng = np.random.default_rng(13)
    # 37 outer rows of three inputs: 111 pieces, which 4 threads cannot share
    # evenly.
    for dtype in DTYPES:
        xs = [data(rng, dtype, (37, n, 3)) for n in (2, 5, 1)]
        want = np.concatenate(xs, 1)
        runs = []
        for threads in (1, 4):
            c = Case("threads_%s_%d" % (np.dtype(dtype).name, threads))
            ins = [c.input("x%d" % j, x) for j, x in enumerate(xs)]
            c.op("Concat", ins, [c.output("y", want)], params={"axis": 1})
            r, got, _ = c.run(tool, work, ["--threads=%d" % threads])
            if r.returncode != 0:
                fault("%s: exit %d %s" % (c.name, r.returncode, r.stderr[-400:]))
                return
            runs.append(got["y"])
            same(c.name, got["y"], want)
        if runs[0].tobytes() != runs[1].tobytes():
            fault("concat %s: thread counts 1 and 4 differ" % np.dtype(dtype).name)


PAD_MODES = {"constant": 0, "edge": 1, "reflect": 4}


def pad_params(mode, before, after, dtype, value):
    floaty = np.dtype(dtype).kind == "f"
    return {"boundaryMode": PAD_MODES[mode], "padsB": list(before), "padsE": list(after),
            "constValueKind": kind_of(dtype), "constValue": float(value) if floaty else 0.0,
            "constIntValue": 0 if floaty else int(value)}


def np_pad(x, before, after, mode, value):
    widths = list(zip(before, after))
    if mode == "constant":
        return np.pad(x, widths, mode="constant", constant_values=x.dtype.type(value))
    return np.pad(x, widths, mode={"edge": "edge", "reflect": "reflect"}[mode])


def pad_cases(tool, work):
    rng = np.random.default_rng(17)
    for dtype in (np.int32, np.float16, np.float32):
        value = -7 if np.dtype(dtype).kind == "i" else -1.5
        for rank in range(1, 7):
            shape = (3, 2, 4, 2, 3, 2)[:rank]
            x = data(rng, dtype, shape)
            before = [(1 + i) % 2 + (1 if shape[i] > 2 else 0) for i in range(rank)]
            after = [min(i % 2 + 1, shape[i] - 1) for i in range(rank)]
            for mode in PAD_MODES:
                c = Case("pad_%s_%d_%s" % (np.dtype(dtype).name, rank, mode))
                i = c.input("x", x)
                c.op("Pad", [i], [c.output("y", np_pad(x, before, after, mode, value))],
                     params=pad_params(mode, before, after, dtype, value))
                c.check(tool, work)
    # Pads (s64) and the constant from inputs, read while the model runs.
    x = data(rng, np.float32, (2, 3, 4))
    c = RunTimeShapes("pad_inputs")
    i = c.input("x", x)
    pads = c.input("p", np.array([0, 1, 2, 1, 0, 3], np.int64))
    value = c.input("v", np.array([2.5], np.float32))
    params = pad_params("constant", [], [], np.float32, 0)
    params.update({"padFlag1": 1, "padFlag2": 1})
    c.op("Pad", [i, pads, value], [c.output("y", np_pad(x, [0, 1, 2], [1, 0, 3], "constant", 2.5))], params=params)
    c.model.operators[-1].shape_calc_mode = 1
    c.check(tool, work)


def crop_cases(tool, work):
    rng = np.random.default_rng(19)
    for dtype in DTYPES:
        for rank in range(1, 7):
            shape = (5, 4, 6, 3, 4, 5)[:rank]
            x = data(rng, dtype, shape)
            axis = rank // 2
            small = [d if j < axis else d - 2 for j, d in enumerate(shape)]
            for offsets in ([1], [2 - (j % 3) for j in range(rank - axis)]):
                per = offsets * (rank - axis) if len(offsets) == 1 else offsets
                key = tuple(slice(None) for _ in range(axis)) + tuple(
                    slice(o, o + small[axis + j]) for j, o in enumerate(per))
                c = Case("crop_%s_%d_%d" % (np.dtype(dtype).name, rank, len(offsets)))
                i = c.input("x", x)
                ref = c.input("r", np.zeros(small, dtype))
                c.op("Crop", [i, ref], [c.output("y", np.ascontiguousarray(x[key]))],
                     params={"axis": axis, "offsets": offsets})
                c.check(tool, work)


NCHW, NHWC, F32 = 6, 7, 11


def crop_spatial_cases(tool, work):
    """Crop of the spatial axes only, recorded channels first and channels
    last: run as recorded, and on the product's options (operators NCHW,
    model IO NHWC), where the channels-last Crop moves to NCHW between two
    ReLayouts and the output still comes back channels last."""
    rng = np.random.default_rng(29)
    for layout, order in ((NCHW, (0, 1, 2, 3)), (NHWC, (0, 2, 3, 1))):
        for offsets in ([], [1], [2, 1], [3, 3]):
            x = rng.standard_normal((2, 3, 7, 6)).astype(np.float32)
            h0, w0 = (offsets + offsets[-1:] + [0, 0])[:2] if offsets else (0, 0)
            want = x[:, :, h0:h0 + 4, w0:w0 + 3]
            for label, extra in (("as_recorded", []), ("product", ["--engine"])):
                if layout == NCHW and extra:
                    continue
                name = "crop_spatial_%s_%d_%s" % ("nchw" if layout == NCHW else "nhwc", len(offsets), label)
                c = Case(name)
                i = c.input("x", np.ascontiguousarray(np.transpose(x, order)))
                ref = c.input("r", np.zeros(np.transpose(want, order).shape, np.float32))
                c.op("Crop", [i, ref], [c.output("y", np.ascontiguousarray(np.transpose(want, order)))],
                     params={"axis": 2, "cropOption": 1, "offsets": offsets}, layout=(layout, 1, F32))
                c.check(tool, work, extra)


def split_cases(tool, work):
    rng = np.random.default_rng(23)
    for dtype in DTYPES:
        for rank in range(1, 7):
            shape = [2, 3, 2, 1, 2, 3][:rank]
            axis = -1 if rank % 2 else rank // 2
            shape[axis] = 6
            x = data(rng, dtype, tuple(shape))
            for points in ([], [1, 4], [2]):
                parts = np.split(x, points, axis) if points else np.split(x, 3, axis)
                c = Case("split_%s_%d_%d" % (np.dtype(dtype).name, rank, len(points)))
                i = c.input("x", x)
                outs = [c.output("y%d" % j, np.ascontiguousarray(p)) for j, p in enumerate(parts)]
                c.op("Split", [i], outs, params={"axis": axis, "splitPoints": points})
                c.check(tool, work)
    x = data(rng, np.int32, (2, 7))
    c = RunTimeShapes("split_lengths")
    i = c.input("x", x)
    lengths = c.input("n", np.array([2, 1, 4], np.int64))
    outs = [c.output("y%d" % j, np.ascontiguousarray(p)) for j, p in enumerate(np.split(x, [2, 3], 1))]
    c.op("Split", [i, lengths], outs, params={"axis": 1})
    c.model.operators[-1].shape_calc_mode = 1
    c.check(tool, work)


def const_cases(tool, work):
    rng = np.random.default_rng(29)
    for dtype in DTYPES + [np.int64]:
        w = data(rng, dtype, (2, 3))
        c = Case("const_%s" % np.dtype(dtype).name)
        c.input("x", np.zeros((1,), np.float32))
        c.op("Const", [], [c.output("y", w)], weights=[c.weight("w", w)], params={"dstDataKind": kind_of(dtype)})
        c.check(tool, work)


class TwoPasses(RunTimeShapes):
    """A model run twice by one drav_run call (--next), the second time on
    inputs of other sizes; each pass's outputs are compared with its own
    references."""

    def check_passes(self, tool, work, passes):
        self.model.inputs = [i for i, _ in self.inputs.values()]
        self.model.outputs = [i for i, _ in self.outputs.values()]
        built, _, _ = self.model.build()
        path = os.path.join(work, self.name + ".drav")
        with open(path, "wb") as f:
            f.write(built)
        args = ["--keep-denormals", path]
        files = []
        for n, (arrays, wants) in enumerate(passes):
            if n:
                args.append("--next")
            for name, array in arrays.items():
                file = os.path.join(work, "%s_%d_%s.npy" % (self.name, n, name))
                np.save(file, array)
                args.append("%s=%s" % (name, file))
            args.append("--")
            for name, want in wants.items():
                file = os.path.join(work, "%s_%d_%s_out.npy" % (self.name, n, name))
                args.append("%s=%s" % (name, file))
                files.append((file, want))
        r = drav_run_server.run(tool, args)
        if r.returncode != 0 or "runtime error" in r.stderr or "Sanitizer" in r.stderr:
            fault("%s: exit %d %s" % (self.name, r.returncode, r.stderr[-400:]))
            return
        for file, want in files:
            same(self.name + "/" + os.path.basename(file), np.load(file), want)


def dynamic_cases(tool, work):
    rng = np.random.default_rng(31)
    # Reshape to the Shape of another input.
    c = TwoPasses("reshape_to_shape")
    x1 = data(rng, np.float32, (2, 3, 4))
    t1 = np.zeros((6, 4), np.float16)
    ix = c.input("x", x1)
    it = c.input("t", t1)
    s = c.output("s", np.array(t1.shape, np.int64))
    c.op("Shape", [it], [s], params={"dstDataKind": 9})
    c.op("Reshape", [ix, s], [c.output("y", x1.reshape(6, 4))], params={"useDynamicShapeOrOrders": 1})
    c.model.operators[-1].shape_calc_mode = 1
    x2 = data(rng, np.float32, (5, 3))
    t2 = np.zeros((3, 1, 5), np.float16)
    c.check_passes(tool, work, [({"x": x1, "t": t1}, {"y": x1.reshape(6, 4), "s": np.array([6, 4], np.int64)}),
                                ({"x": x2, "t": t2}, {"y": x2.reshape(3, 1, 5), "s": np.array([3, 1, 5], np.int64)})])
    # Range from its inputs: 10, 1, -3 and then 0, 10, 3.
    c = TwoPasses("range_inputs")
    ins = [c.input(k, np.array([0], np.int32)) for k in ("s", "l", "d")]
    c.op("Range", ins, [c.output("y", np.zeros(3, np.int32))])
    c.model.operators[-1].shape_calc_mode = 1
    passes = []
    for start, limit, delta in ((10, 1, -3), (0, 10, 3)):
        arrays = {k: np.array([v], np.int32) for k, v in (("s", start), ("l", limit), ("d", delta))}
        passes.append((arrays, {"y": np.arange(start, limit, delta, dtype=np.int32)}))
    c.check_passes(tool, work, passes)
    # Slice with starts from an input, on inputs of 7 and 12 elements.
    c = TwoPasses("slice_starts")
    i = c.input("x", np.zeros(7, np.float32))
    st = c.input("st", np.array([-5], np.int64))
    c.op("Slice", [i, st], [c.output("y", np.zeros(3, np.float32))],
         params={"startsFromInput": 1, "starts": [], "ends": [2**31 - 1], "steps": [2]})
    c.model.operators[-1].shape_calc_mode = 1
    passes = []
    for length, start in ((7, -5), (12, 1)):
        x = data(rng, np.float32, (length,))
        passes.append(({"x": x, "st": np.array([start], np.int64)}, {"y": x[start::2].copy()}))
    c.check_passes(tool, work, passes)
    # Unsqueeze with its axes from an input, then Squeeze of the same axes
    # from that input: both views (the kernels ignore input 1), the axes
    # read while the model runs.
    c = TwoPasses("unsqueeze_axes")
    i = c.input("x", np.zeros((2, 3), np.int32))
    ax = c.input("a", np.array([0, -1], np.int64))
    u = c.output("u", np.zeros((1, 2, 3, 1), np.int32))
    c.op("Unsqueeze", [i, ax], [u], params={"axes": []})
    c.model.operators[-1].shape_calc_mode = 1
    c.op("Squeeze", [u, ax], [c.output("y", np.zeros((2, 3), np.int32))], params={"axes": []})
    c.model.operators[-1].shape_calc_mode = 1
    passes = []
    for shape, axes in (((2, 3), [0, -1]), ((4, 1, 5), [1, 3])):
        x = data(rng, np.int32, shape)
        unsqueezed = np.expand_dims(x, tuple(axes))
        passes.append(({"x": x, "a": np.array(axes, np.int64)},
                       {"u": unsqueezed, "y": np.squeeze(unsqueezed, tuple(axes))}))
    c.check_passes(tool, work, passes)


def tile_expand_permute_cases(tool, work):
    """Tile, Expand and Permute on every served kind, ranks 1 to 6, their
    counts and target shapes from weights (np.tile, np.broadcast_to,
    np.transpose)."""
    rng = np.random.default_rng(37)
    for dtype in DTYPES:
        name = np.dtype(dtype).name
        for rank in range(1, 7):
            shape = (2, 1, 3, 1, 2, 1)[:rank]
            x = data(rng, dtype, shape)
            reps = [1 + (j % 3) for j in range(rank)]
            c = Case("tile_%s_%d" % (name, rank))
            i = c.input("x", x)
            c.op("Tile", [i], [c.output("y", np.tile(x, reps))], weights=[c.weight("r", np.array(reps, np.int64))])
            c.check(tool, work)
            target = [3 if d == 1 else d for d in shape]
            c = Case("expand_%s_%d" % (name, rank))
            i = c.input("x", x)
            c.op("Expand", [i], [c.output("y", np.ascontiguousarray(np.broadcast_to(x, target)))],
                 weights=[c.weight("s", np.array(target, np.int32))])
            c.check(tool, work)
            orders = list(rng.permutation(rank))
            c = Case("permute_%s_%d" % (name, rank))
            i = c.input("x", x)
            c.op("Permute", [i], [c.output("y", np.ascontiguousarray(np.transpose(x, orders)))],
                 params={"orders": [int(o) for o in orders]})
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
    pad_message = "Pad op pads MUST BE >= 0, and below the input dim in Reflect mode"
    for name, mode, before, after in [("pad_negative", "constant", [0, -1], [0, 0]),
                                      ("pad_reflect_dim", "reflect", [2, 0], [0, 0]),
                                      ("pad_reflect_after", "reflect", [0, 0], [0, 3])]:
        c = Case(name)
        i = c.input("x", np.zeros((2, 3), np.float32))
        c.op("Pad", [i], [c.output("y", None, np.float32, (2, 3))],
             params=pad_params(mode, before, after, np.float32, 0))
        refused(tool, work, c, pad_message)
    c = RunTimeShapes("pad_input_negative")
    i = c.input("x", np.zeros((2, 3), np.float32))
    p = c.input("p", np.array([0, 0, -1, 0], np.int64))
    params = pad_params("edge", [], [], np.float32, 0)
    params["padFlag1"] = 1
    c.op("Pad", [i, p], [c.output("y", None, np.float32, (2, 3))], params=params)
    c.model.operators[-1].shape_calc_mode = 1
    refused(tool, work, c, pad_message)
    for name, offsets, message in [("crop_outside", [3], "Crop op dim: 1 is out-of-bounds"),
                                   ("crop_negative", [-1], "Crop op offset MUST BE >= 0")]:
        c = Case(name)
        ins = [c.input("x", np.zeros((4, 5), np.float32)), c.input("r", np.zeros((4, 3), np.float32))]
        c.op("Crop", ins, [c.output("y", None, np.float32, (4, 3))], params={"axis": 1, "offsets": offsets})
        refused(tool, work, c, message)
    for name, axis, points, outputs, message in [("split_axis", -3, [], 2, "Split op illegal axis"),
                                                 ("split_decreasing", 0, [4, 1], 3, "Split op decreasing splitPoints"),
                                                 ("split_points", 0, [1, 2], 2, "Split op illegal #splitPoints")]:
        c = Case(name)
        i = c.input("x", np.zeros((6, 4), np.float32))
        outs = [c.output("y%d" % j, None, np.float32, (2, 4)) for j in range(outputs)]
        c.op("Split", [i], outs, params={"axis": axis, "splitPoints": points})
        refused(tool, work, c, message)
    c = RunTimeShapes("split_lengths_count")
    i = c.input("x", np.zeros((6, 4), np.float32))
    n = c.input("n", np.array([1, 2, 3], np.int64))
    outs = [c.output("y%d" % j, None, np.float32, (3, 4)) for j in range(2)]
    c.op("Split", [i, n], outs, params={"axis": 0})
    c.model.operators[-1].shape_calc_mode = 1
    refused(tool, work, c, "Split op #splitLengths != #outputs")


def main():
    what, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"views": views_cases, "shape": shape_cases, "range": range_cases, "slice": slice_cases, "concat": concat_cases,
         "threads": threads_cases, "pad": pad_cases, "crop": crop_cases,
         "crop_spatial": crop_spatial_cases, "split": split_cases, "const": const_cases,
         "dynamic": dynamic_cases, "tile": tile_expand_permute_cases, "bad": bad_cases}[what](tool, work)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
