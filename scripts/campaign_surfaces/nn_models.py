"""NN framework model files through drav_run: small seed models (Where,
Rnn, Gru and Lstm, Resize2D, ArgMaxMin, Reduce, Binary, Range from its
inputs, Pooling2D and Conv2D) written with the model writer, then mutated
field by field (a field of the writer's field map set to an edge value:
counts, dims, pads, kernel sizes, flags, operand indexes) or byte by byte,
with inputs of odd shapes (empty, huge Range counts), run with and without
shape inference. drav_run may answer 0 (its outputs then read back as .npy
files), 1 or 2.
"""
import os
import struct
import sys

import numpy as np

NAME = "nn-models"
DEFAULT_COUNT = 2000
KINDS = ["drav_models"]

F32, U8, S32, S64 = 11, 2, 8, 9
NCHW = (6, 1, F32)
NO_ACTIVATION = {"activationKind": 0, "constA": 0.0, "constB": 0.0}
EDGES = [0, 1, 2, 3, -1, 255, 65535, 65536, 65537, 46341, 1 << 20, 1 << 24, 1 << 25, (1 << 30), (1 << 31) - 1,
         -(1 << 31), 8 << 20, 16 << 20, 715827882]


def _writer(source_dir):
    sys.path.insert(0, os.path.join(source_dir, "nn", "framework", "runtime", "testing"))
    import drav_model  # noqa: E402
    return drav_model


def _npy(array):
    import io
    out = io.BytesIO()
    np.save(out, array)
    return out.getvalue()


def _seeds(dm):
    """(name, model, inputs {name: array}, outputs [names], switches)."""
    seeds = []

    def model(name, ops, inputs, outputs, switches=("--calc-shapes",), dynamic=False):
        m = dm.Model()
        idx = {}
        arrays = {}
        for blob, kind, shape, array in inputs:
            idx[blob] = m.add_rw(blob, kind, shape)
            arrays[blob] = array
        for blob, kind, shape in outputs:
            idx[blob] = m.add_rw(blob, kind, shape)
        for op_name, kind, ins, outs, params, weights, layout in ops:
            ws = [m.add_ro("%s_w%d" % (op_name, k), F32, w.shape, w.astype(np.float32).tobytes())
                  for k, w in enumerate(weights)]
            lay = layout or (0, 1, 0)
            m.add_op(op_name, kind, weights=ws, inputs=[idx[i] for i in ins], outputs=[idx[o] for o in outs],
                     in_layouts=[lay] * len(ins), out_layouts=[lay] * len(outs), hash=lay, params=params,
                     shape_calc_mode=1 if dynamic else 0)
        m.inputs = [idx[b] for b, _, _, _ in inputs]
        m.outputs = [idx[b] for b, _, _ in outputs]
        seeds.append((name, m, arrays, [b for b, _, _ in outputs], list(switches)))

    x23 = np.arange(6, dtype=np.float32).reshape(2, 3)
    model("where", [("w", "Where", ["c", "x", "y"], ["z"], {}, [], None)],
          [("c", U8, (2, 3), (x23 > 2).astype(np.uint8)), ("x", F32, (2, 3), x23), ("y", F32, (2, 3), -x23)],
          [("z", F32, (2, 3))])
    model("where_empty", [("w", "Where", ["c", "x", "y"], ["z"], {}, [], None)],
          [("c", U8, (0, 3), np.zeros((0, 3), np.uint8)), ("x", F32, (0, 3), np.zeros((0, 3), np.float32)),
           ("y", F32, (1, 3), np.zeros((1, 3), np.float32))], [("z", F32, (0, 3))])
    for kind, gates, flags in (("Rnn", 1, 6), ("Gru", 3, 7), ("Lstm", 4, 10)):
        if kind == "Rnn":
            params = {"activationFw": NO_ACTIVATION, "activationBw": NO_ACTIVATION}
        elif kind == "Gru":
            params = {k: NO_ACTIVATION for k in ("activationFwZR", "activationBwZR", "activationFwH", "activationBwH")}
        else:
            params = {k: NO_ACTIVATION for k in ("activationFwG", "activationBwG", "activationFwIOF", "activationBwIOF",
                                                 "activationFwH", "activationBwH")}
        for i in range(flags):
            params["rnnFlag%d" % (i + 1)] = 0
        params.update({"hiddenSize": 2, "rnnOption": 0, "direction": 0})
        w = np.full((1, gates * 2, 3), 0.25, np.float32)
        r = np.full((1, gates * 2, 2), 0.5, np.float32)
        model(kind.lower(), [("r", kind, ["x"], ["y"], params, [w, r], None)],
              [("x", F32, (2, 1, 3), np.arange(6, dtype=np.float32).reshape(2, 1, 3))], [("y", F32, (2, 1, 1, 2))])
    x4 = np.arange(16, dtype=np.float32).reshape(1, 1, 4, 4)
    model("resize", [("z", "Resize2D", ["x"], ["y"], {"resizeKind": 1, "outH": 8, "outW": 8, "alignCorners": 0,
                                                      "resizeOption": 0, "zoomH": 0.0, "zoomW": 0.0}, [], NCHW)],
          [("x", F32, (1, 1, 4, 4), x4)], [("y", F32, (1, 1, 8, 8))])
    model("argmax", [("a", "ArgMaxMin", ["x"], ["y"], {"isArgMax": 1, "keepDims": 0, "extraFlag": 0, "axis": 1},
                      [], None)], [("x", F32, (2, 3), x23)], [("y", S64, (2,))])
    model("reduce", [("r", "Reduce", ["x"], ["y"], {"reduceKind": 0, "keepDims": 0, "reduceOption": 0, "axes": [1]},
                      [], None)], [("x", F32, (2, 3), x23)], [("y", F32, (2,))])
    model("binary", [("b", "Binary", ["x", "y"], ["z"], {"binaryKind": 0}, [], None)],
          [("x", F32, (2, 1), np.ones((2, 1), np.float32)), ("y", F32, (1, 3), np.ones((1, 3), np.float32))],
          [("z", F32, (2, 3))])
    model("range", [("g", "Range", ["s", "l", "d"], ["y"], {}, [], None)],
          [("s", S32, (1,), np.array([10], np.int32)), ("l", S32, (1,), np.array([1], np.int32)),
           ("d", S32, (1,), np.array([-3], np.int32))], [("y", S32, (1,))], switches=(), dynamic=True)
    filt = {"kernelH": 2, "kernelW": 2, "paddingMode": 0, "padTop": 1, "padBottom": 1, "padLeft": 1, "padRight": 1,
            "strideH": 1, "strideW": 1, "dilationH": 1, "dilationW": 1}
    model("pool", [("p", "Pooling2D", ["x"], ["y"], {"fusedActivationParams": NO_ACTIVATION, "filter2DParams": filt,
                                                     "poolingKind": 1, "ceilMode": 0, "poolOption": 0}, [], NCHW)],
          [("x", F32, (1, 1, 4, 4), x4)], [("y", F32, (1, 1, 5, 5))])
    model("conv", [("c", "Conv2D", ["x"], ["y"], {"fusedActivationParams": NO_ACTIVATION, "filter2DParams": filt,
                                                  "inC": 1, "outC": 1, "groups": 1, "hasBias": 0},
                    [np.full((1, 1, 2, 2), 0.5, np.float32)], NCHW)],
          [("x", F32, (1, 1, 4, 4), x4)], [("y", F32, (1, 1, 5, 5))])
    return seeds


def _mutate_fields(data, fields, rng):
    data = bytearray(data)
    numeric = [f for f in fields if f[3] in ("s32", "u32", "u16", "u8", "count", "s64")]
    for _ in range(rng.randint(1, 3)):
        label, offset, size, kind, _, _ = rng.choice(numeric)
        value = rng.choice(EDGES)
        if kind == "count":
            value = rng.choice([0, 1, 2, 3, 4, 0x7FFFFFF0, 0xFFFFFFFF])
        fmt = {1: "<B", 2: "<H", 4: "<I", 8: "<Q"}[size]
        data[offset:offset + size] = struct.pack(fmt, value % (1 << (8 * size)))
    return bytes(data)


def _odd_inputs(arrays, rng):
    arrays = dict(arrays)
    blob = rng.choice(sorted(arrays))
    array = arrays[blob]
    choice = rng.random()
    if array.dtype in (np.int32, np.int64) and array.size == 1:
        arrays[blob] = np.array([rng.choice([0, 1, -1, 2147483647, -2147483648, 16777216, 16777217, -3])],
                                array.dtype)
    elif choice < 0.5:
        shape = rng.choice([(0,), (0, 3), (2, 0), (1, 1, 0, 4), (3, 2), (1,), (4, 4, 4)])
        arrays[blob] = np.zeros(shape, array.dtype)
    else:
        arrays[blob] = np.full(array.shape, rng.choice([np.nan, np.inf, -np.inf, 1e30, 0.0]), array.dtype) \
            if array.dtype == np.float32 else array
    return arrays


def add_jobs(context, count, rng, jobs):
    dm = _writer(context.source_dir)
    seeds = _seeds(dm)
    folder = context.folder("nn-models")
    tool = os.path.join(context.bin_dir, "drav_run")
    built = {}
    for name, m, arrays, outputs, switches in seeds:
        data, fields, _ = m.build()
        built[name] = (data, fields)
    for i in range(count):
        name, _, arrays, outputs, switches = rng.choice(seeds)
        data, fields = built[name]
        choice = rng.random()
        if choice < 0.55:
            data = _mutate_fields(data, fields, rng)
        elif choice < 0.75:
            data = context.mutate_bytes(data, rng)
        else:
            arrays = _odd_inputs(arrays, rng)
            if rng.random() < 0.5:
                data = _mutate_fields(data, fields, rng)
        if rng.random() < 0.3:
            switches = ["--calc-shapes"] if not switches else []
        base = os.path.join(folder, "m%05d" % i)
        keep = [base + ".drav"]
        with open(base + ".drav", "wb") as f:
            f.write(data)
        argv = [tool] + switches + [base + ".drav"]
        for blob, array in arrays.items():
            path = "%s_%s.npy" % (base, blob)
            with open(path, "wb") as f:
                f.write(_npy(array))
            keep.append(path)
            argv.append("%s=%s" % (blob, path))
        out_paths = ["%s_out%d.npy" % (base, k) for k in range(len(outputs))]
        argv += ["--"] + ["%s=%s" % (blob, path) for blob, path in zip(outputs, out_paths)]

        def check(status, stdout, out_paths=out_paths):
            if status != 0:
                return status in (1, 2)
            try:
                return all(open(p, "rb").read(6) == b"\x93NUMPY" for p in out_paths)
            except OSError:
                return False

        jobs.append(("drav_models", argv, keep, check))
