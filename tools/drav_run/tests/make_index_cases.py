"""Index-mapping, channel-rearranging and layout-moving operators through
drav_run against numpy.

  make_index_cases.py gather|scatter|tile|permute|channels|relayout|bad DRAV_RUN

gather: Gather on every axis of u8, s32, fp16 and fp32 data, indices from a
weight (s64) and from an input (s32), negative ones wrapped, rank-0 indices
(np.take).
scatter: ScatterND with index tuples of length 1 to the data rank, a
repeated tuple (the later one wins), by a plain loop.
tile: Tile and Expand (broadcasting, rank raised) on 1-, 2-, 4- and 8-byte
data, repeats and shapes from a weight and from an input (np.tile,
np.broadcast_to).
permute: Permute at ranks 2 to 8 (the 4-D and the N-D copies) on 1-, 2-, 4-
and 8-byte data, given orders and none (all axes reversed) (np.transpose).
channels: ShuffleChannel channels first and channels last (reshape,
transpose, reshape); DepthToSpace DCR and CRD on NHWC, block 2 and 3.
relayout: ReLayout NCHW<->NHWC, NCW<->NWC and NCDHW<->NDHWC on fp32, u8 and
fp16 (np.transpose).
bad: models the framework must refuse, each with its message, no output
written and no sanitizer report.
Every output must equal numpy's bit for bit. Exit 0 when all agree.
"""
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drav_run_server  # noqa: E402
from eltwise_support import FAULTS, Case, refused  # noqa: E402
from make_movement_cases import RunTimeShapes  # noqa: E402

DTYPES = [np.uint8, np.int32, np.float16, np.float32]
NCW, NWC, NCHW, NHWC, NCDHW, NDHWC = 1, 2, 6, 7, 14, 15
F32 = 11


def data(rng, dtype, shape):
    if np.dtype(dtype).kind == "f":
        return rng.standard_normal(shape).astype(dtype)
    return rng.integers(0, 250, shape).astype(dtype)


def gather_cases(tool, work):
    rng = np.random.default_rng(3)
    for dtype in DTYPES:
        name = np.dtype(dtype).name
        x = data(rng, dtype, (4, 3, 5))
        for axis in (0, 1, 2, -1, -3):
            d = x.shape[axis]
            idx = np.array([[d - 1, 0, -1], [1, -d, d - 2]], np.int64)
            c = Case("gather_weight_%s_%d" % (name, axis))
            i = c.input("x", x)
            w = c.weight("idx", idx)
            c.op("Gather", [i], [c.output("y", np.take(x, idx, axis))], weights=[w], params={"axis": axis})
            c.check(tool, work)
            idx32 = np.array([-1, 0, d - 1, -d], np.int32)
            c = Case("gather_input_%s_%d" % (name, axis))
            i = c.input("x", x)
            j = c.input("idx", idx32)
            c.op("Gather", [i, j], [c.output("y", np.take(x, idx32, axis))],
                 params={"axis": axis, "dataFromInput": 1})
            c.check(tool, work)
    # Rank-0 indices drop the axis; a rank-1 data gathers single elements.
    x = data(rng, np.float32, (3, 4))
    c = Case("gather_scalar_index")
    i = c.input("x", x)
    w = c.weight("idx", np.array(-2, np.int64))
    c.op("Gather", [i], [c.output("y", np.take(x, -2, 1))], weights=[w], params={"axis": 1})
    c.check(tool, work)
    x = data(rng, np.int32, (6,))
    idx = np.array([[5, 0], [-6, 3], [2, 2]], np.int32)
    c = Case("gather_rank1")
    i = c.input("x", x)
    j = c.input("idx", idx)
    c.op("Gather", [i, j], [c.output("y", np.take(x, idx, 0))], params={"axis": 0, "dataFromInput": 1})
    c.check(tool, work)


def scatter_reference(x, idx, upd):
    out = x.copy()
    k = idx.shape[-1]
    flat_idx = idx.reshape(-1, k)
    flat_upd = upd.reshape((flat_idx.shape[0],) + x.shape[k:])
    for t in range(flat_idx.shape[0]):
        out[tuple(flat_idx[t])] = flat_upd[t]
    return out


def scatter_cases(tool, work):
    rng = np.random.default_rng(5)
    for dtype in DTYPES:
        name = np.dtype(dtype).name
        x = data(rng, dtype, (4, 3, 2))
        rows = [
            np.array([[1], [3]], np.int64),
            np.array([[[0, 2], [3, 1]], [[2, 0], [1, 1]]], np.int64),
            np.array([[0, 0, 1], [3, 2, 0], [1, 1, 1]], np.int64),
            np.array([[2], [0], [2]], np.int64),  # row 2 twice: the later update stays
        ]
        for n, idx in enumerate(rows):
            k = idx.shape[-1]
            upd = data(rng, dtype, idx.shape[:-1] + x.shape[k:])
            c = Case("scatter_%s_%d" % (name, n))
            ins = [c.input("x", x), c.input("idx", idx), c.input("u", upd)]
            c.op("ScatterND", ins, [c.output("y", scatter_reference(x, idx, upd))])
            c.check(tool, work)


SIZED = [np.uint8, np.float16, np.float32, np.int64]


def tile_cases(tool, work):
    rng = np.random.default_rng(19)
    for dtype in SIZED:
        name = np.dtype(dtype).name
        for shape, reps in (((2, 3), (2, 3)), ((3,), (4,)), ((1, 2, 1, 3), (3, 1, 2, 2)),
                            ((2, 1, 2, 1, 2), (1, 3, 1, 2, 2))):
            x = data(rng, dtype, shape)
            c = Case("tile_%s_%d" % (name, len(shape)))
            i = c.input("x", x)
            c.op("Tile", [i], [c.output("y", np.tile(x, reps))], weights=[c.weight("r", np.array(reps, np.int64))])
            c.check(tool, work)
        for shape, target in (((3, 1), (2, 3, 4)), ((1, 4), (3, 4)), ((2, 1, 3), (2, 5, 3)),
                              ((1, 3, 1, 2, 1), (2, 3, 4, 2, 3)), ((2, 1), (2, 1, 2, 1, 3, 2, 5))):
            x = data(rng, dtype, shape)
            c = Case("expand_%s_%d_%d" % (name, len(shape), len(target)))
            i = c.input("x", x)
            c.op("Expand", [i], [c.output("y", np.ascontiguousarray(np.broadcast_to(x, target)))],
                 weights=[c.weight("s", np.array(target, np.int64))])
            c.check(tool, work)
    # Repeats and shapes from an input, worked out while the model runs.
    x = data(rng, np.float32, (2, 3))
    c = RunTimeShapes("tile_from_input")
    ins = [c.input("x", x), c.input("r", np.array([3, 2], np.int64))]
    c.op("Tile", ins, [c.output("y", np.tile(x, (3, 2)))])
    c.model.operators[-1].shape_calc_mode = 1
    c.check(tool, work)
    # With shape inference first, the model runs once on zero-filled inputs:
    # zero repeats, an empty output, nothing to write and no abort.
    c = Case("tile_from_input_inferred")
    ins = [c.input("x", x), c.input("r", np.array([1, 3], np.int64))]
    c.op("Tile", ins, [c.output("y", np.tile(x, (1, 3)))])
    c.model.operators[-1].shape_calc_mode = 1
    c.check(tool, work)
    x = data(rng, np.int32, (3, 1))
    c = RunTimeShapes("expand_from_input")
    ins = [c.input("x", x), c.input("s", np.array([2, 3, 4], np.int64))]
    c.op("Expand", ins, [c.output("y", np.ascontiguousarray(np.broadcast_to(x, (2, 3, 4))))])
    c.model.operators[-1].shape_calc_mode = 1
    c.check(tool, work)


def permute_cases(tool, work):
    rng = np.random.default_rng(23)
    for dtype in SIZED:
        name = np.dtype(dtype).name
        for rank in range(2, 9):
            shape = tuple([2, 3, 1, 4, 2, 1, 3, 2][:rank])
            x = data(rng, dtype, shape)
            orders = [int(o) for o in rng.permutation(rank)]
            c = Case("permute_%s_%d" % (name, rank))
            i = c.input("x", x)
            c.op("Permute", [i], [c.output("y", np.ascontiguousarray(np.transpose(x, orders)))],
                 params={"orders": orders})
            c.check(tool, work)
            c = Case("permute_reversed_%s_%d" % (name, rank))
            i = c.input("x", x)
            c.op("Permute", [i], [c.output("y", np.ascontiguousarray(np.transpose(x)))], params={"orders": []})
            c.check(tool, work)


def shuffle_reference(x, groups, last):
    if last:
        n, h, w, ch = x.shape
        return x.reshape(n, h, w, groups, ch // groups).transpose(0, 1, 2, 4, 3).reshape(x.shape)
    n, ch, h, w = x.shape
    return x.reshape(n, groups, ch // groups, h, w).transpose(0, 2, 1, 3, 4).reshape(x.shape)


def depth_reference(x, bs, crd):
    n, h, w, ch = x.shape
    co = ch // (bs * bs)
    if crd:
        y = x.reshape(n, h, w, co, bs, bs).transpose(0, 1, 4, 2, 5, 3)
    else:
        y = x.reshape(n, h, w, bs, bs, co).transpose(0, 1, 3, 2, 4, 5)
    return np.ascontiguousarray(y.reshape(n, h * bs, w * bs, co))


def channels_cases(tool, work):
    rng = np.random.default_rng(9)
    for last, layout in ((False, NCHW), (True, NHWC)):
        for groups, shape in ((2, (2, 6, 3, 4)), (3, (1, 12, 2, 5)), (1, (1, 4, 2, 2)), (6, (2, 6, 1, 3))):
            if last:
                shape = (shape[0], shape[2], shape[3], shape[1])
            x = data(rng, np.float32, shape)
            c = Case("shuffle_%s_g%d" % ("nhwc" if last else "nchw", groups))
            i = c.input("x", x)
            c.op("ShuffleChannel", [i], [c.output("y", shuffle_reference(x, groups, last))],
                 params={"groups": groups}, layout=(layout, 1, F32))
            c.check(tool, work)
    for bs in (2, 3):
        for crd in (0, 1):
            x = data(rng, np.float32, (2, 3, 2, 2 * bs * bs))
            c = Case("depth_to_space_b%d_%s" % (bs, "crd" if crd else "dcr"))
            i = c.input("x", x)
            c.op("DepthToSpace", [i], [c.output("y", depth_reference(x, bs, crd))],
                 params={"blockSize": bs, "depthToSpaceKind": crd}, layout=(NHWC, 1, F32))
            c.check(tool, work)


def relayout(c, src, dst, x, want, kind=0, shape=None):
    i = c.input("x", x)
    y = c.output("y", want, x.dtype, shape)
    c.model.add_op("relayout", "ReLayout", inputs=[i], outputs=[y],
                   in_layouts=[(src, 1, 0)], out_layouts=[(dst, 1, 0)], hash=(0, 1, 0),
                   params={"srcDataKind": kind, "dstDataKind": kind})


def relayout_cases(tool, work):
    rng = np.random.default_rng(13)
    pairs = [(NCHW, NHWC, (2, 3, 4, 5), (0, 2, 3, 1)), (NHWC, NCHW, (2, 4, 5, 3), (0, 3, 1, 2)),
             (NCW, NWC, (2, 3, 7), (0, 2, 1)), (NWC, NCW, (2, 7, 3), (0, 2, 1)),
             (NCDHW, NDHWC, (1, 3, 2, 4, 5), (0, 2, 3, 4, 1)), (NDHWC, NCDHW, (1, 2, 4, 5, 3), (0, 4, 1, 2, 3)),
             (NCHW, NCHW, (1, 2, 3, 4), (0, 1, 2, 3))]
    for dtype in (np.float32, np.uint8, np.float16):
        for src, dst, shape, order in pairs:
            x = data(rng, dtype, shape)
            c = Case("relayout_%s_%d_%d" % (np.dtype(dtype).name, src, dst))
            relayout(c, src, dst, x, np.ascontiguousarray(np.transpose(x, order)))
            c.check(tool, work)


def bad_cases(tool, work):
    x = np.arange(12, dtype=np.float32).reshape(4, 3)
    for name, idx in (("gather_past_end", [0, 4]), ("gather_before_start", [-5, 1])):
        c = Case(name)
        ins = [c.input("x", x), c.input("idx", np.array(idx, np.int64))]
        c.op("Gather", ins, [c.output("y", None, np.float32, (2, 3))], params={"axis": 0, "dataFromInput": 1})
        refused(tool, work, c, "Failed to execute kernel for Op[0]")
    for name, idx in (("scatter_past_end", [[4]]), ("scatter_negative", [[-1]]), ("scatter_second", [[0, 3]])):
        idx = np.array(idx, np.int64)
        upd = np.ones(idx.shape[:-1] + x.shape[idx.shape[-1]:], np.float32)
        c = Case(name)
        ins = [c.input("x", x), c.input("idx", idx), c.input("u", upd)]
        c.op("ScatterND", ins, [c.output("y", None, np.float32, (4, 3))])
        refused(tool, work, c, "Failed to execute kernel for Op[0]")
    c = Case("depth_not_multiple")
    i = c.input("x", np.zeros((1, 2, 2, 6), np.float32))
    c.op("DepthToSpace", [i], [c.output("y", None, np.float32, (1, 4, 4, 1))],
         params={"blockSize": 2, "depthToSpaceKind": 0}, layout=(NHWC, 1, F32))
    refused(tool, work, c, "DepthToSpace op illegal depth")
    # NCHW to a blocked channels-last kind: no axis order joins them.
    c = Case("relayout_blocked")
    relayout(c, NCHW, 13, np.zeros((1, 4, 2, 2), np.float32), None, shape=(1, 2, 2, 4))
    r, _, files = c.run(tool, work)
    written = [f for f in files.values() if os.path.exists(f)]
    if (r.returncode == 0 or "Failed to execute kernel for Op[0]" not in r.stderr or "Kernel execute error" in r.stderr
            or written or "Sanitizer" in r.stderr):
        FAULTS.append("relayout_blocked")
        print("MISMATCH: relayout_blocked: exit %d, written %s, %s" % (r.returncode, written, r.stderr[-400:]))


def main():
    what, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"gather": gather_cases, "scatter": scatter_cases, "tile": tile_cases, "permute": permute_cases,
         "channels": channels_cases, "relayout": relayout_cases, "bad": bad_cases}[what](tool, work)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
