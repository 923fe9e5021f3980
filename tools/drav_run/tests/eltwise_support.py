"""Shared by make_eltwise_cases.py and make_reduce_cases.py: one model of
several operators written with the model writer, run through drav_run with
shape inference on, and its outputs compared with numpy references bit for
bit (any NaN matches any NaN)."""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "nn", "framework", "runtime", "testing"))
import drav_model as dm  # noqa: E402
import drav_run_server  # noqa: E402

KIND_OF = {np.dtype(np.uint8): 2, np.dtype(np.uint16): 3, np.dtype(np.uint32): 4, np.dtype(np.uint64): 5,
           np.dtype(np.int8): 6, np.dtype(np.int16): 7, np.dtype(np.int32): 8, np.dtype(np.int64): 9,
           np.dtype(np.float16): 10, np.dtype(np.float32): 11, np.dtype(np.float64): 12}
FAULTS = []


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


def kind_of(dtype):
    return KIND_OF[np.dtype(dtype)]


class Case:
    """A model: graph inputs given as arrays, operators, and the expected
    arrays of the graph outputs."""

    def __init__(self, name):
        self.name = name
        self.model = dm.Model()
        self.inputs = {}      # name -> (index, array)
        self.outputs = {}     # name -> (index, expected array or None)

    def input(self, name, array):
        idx = self.model.add_rw(name, kind_of(array.dtype), array.shape)
        self.inputs[name] = (idx, np.array(array))
        return idx

    def weight(self, name, array):
        array = np.array(array)
        return self.model.add_ro(name, kind_of(array.dtype), array.shape, array.tobytes())

    def output(self, name, expected, dtype=None, shape=None):
        dtype = expected.dtype if expected is not None else dtype
        shape = expected.shape if expected is not None else shape
        idx = self.model.add_rw(name, kind_of(dtype), shape)
        self.outputs[name] = (idx, expected)
        return idx

    def op(self, kind, inputs, outputs, weights=(), params=None, layout=(0, 1, 0)):
        self.model.add_op("%s%d" % (kind, len(self.model.operators)), kind, weights=list(weights),
                          inputs=list(inputs), outputs=list(outputs), in_layouts=[layout] * len(inputs),
                          out_layouts=[layout] * len(outputs), hash=layout, params=params or {})

    def run(self, tool, work, extra=(), compile_shapes=True):
        """Runs the model; returns the process result and the outputs read.
        Without `compile_shapes` the shapes are worked out as the model runs,
        from the values of its inputs."""
        self.model.inputs = [i for i, _ in self.inputs.values()]
        self.model.outputs = [i for i, _ in self.outputs.values()]
        data, _, _ = self.model.build()
        path = os.path.join(work, self.name + ".drav")
        with open(path, "wb") as f:
            f.write(data)
        # Subnormal values stay: the references do not flush them.
        args = (["--calc-shapes"] if compile_shapes else []) + ["--keep-denormals"] + list(extra) + [path]
        for name, (_, array) in self.inputs.items():
            file = os.path.join(work, "%s_%s.npy" % (self.name, name))
            np.save(file, array)
            args.append("%s=%s" % (name, file))
        args.append("--")
        files = {}
        for name in self.outputs:
            files[name] = os.path.join(work, "%s_%s_out.npy" % (self.name, name))
            args.append("%s=%s" % (name, files[name]))
        r = drav_run_server.run(tool, args)
        got = {}
        if r.returncode == 0:
            for name, file in files.items():
                got[name] = np.load(file)
        return r, got, files

    def check(self, tool, work, extra=()):
        """Runs and compares every output; returns the elements compared."""
        r, got, _ = self.run(tool, work, extra)
        if r.returncode != 0:
            fault("%s: exit %d %s" % (self.name, r.returncode, r.stderr[-400:]))
            return 0
        if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
            fault("%s: sanitizer report" % self.name)
        compared = 0
        for name, (_, want) in self.outputs.items():
            compared += same(self.name + "/" + name, got[name], want)
        return compared


def same(label, got, want):
    if got.dtype != want.dtype or got.shape != want.shape:
        fault("%s: %s%s, want %s%s" % (label, got.dtype, got.shape, want.dtype, want.shape))
        return 0
    if got.dtype.kind == "f":
        bits = {2: np.uint16, 4: np.uint32, 8: np.uint64}[got.dtype.itemsize]
        equal = (got.view(bits) == want.view(bits)) | (np.isnan(got) & np.isnan(want))
    else:
        equal = got == want
    if not np.all(equal):
        i = tuple(np.argwhere(~equal)[0])
        fault("%s: at %s got %r want %r" % (label, i, got[i], want[i]))
    return got.size


def refused(tool, work, case, message, compile_shapes=True):
    """The model must fail with `message` on standard error, write nothing
    and raise no sanitizer report."""
    # Cases of their own kind run their own way; the switch is for the plain ones.
    r, _, files = case.run(tool, work) if compile_shapes else case.run(tool, work, compile_shapes=False)
    written = [f for f in files.values() if os.path.exists(f)]
    if r.returncode == 0 or message not in r.stderr or written:
        fault("%s: exit %d, written %s, stderr %s" % (case.name, r.returncode, written, r.stderr[-400:]))
    if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
        fault("%s: sanitizer report" % case.name)
