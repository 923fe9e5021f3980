"""Hostile model files through drav_run: each row of the table is a small
model made here, with the answer a sound driver gives for it.

  make_hostile_cases.py where|recurrent|counts|range|filters DRAV_RUN

where: Where on operands of no elements (plain and broadcast) runs and
writes an empty output (np.where).
recurrent: Rnn, Gru and Lstm listing no inputs, or fewer than their flags
name, are refused when the model loads, with the count in the message.
counts: with shape inference and cost counting on, declared or worked-out
shapes past 2^31 elements (Resize2D, ArgMaxMin, Reduce, Binary) are refused
with a message naming the operator, and so is a Resize2D whose sizes would
grow a plane past the bound on grown planes.
range: Range counts made from its inputs: one element below the bound on
what data may make runs (np.arange), the next is refused, and so is the
715-million-element descending count.
filters: pooling and convolution kernel sizes, pads, strides and dilations
just inside the bound on window geometry run (numpy's max pooling), just
outside and far outside it are refused at load, and pads that would grow a
plane past the bound are refused with the plane's size.

Every refusal exits 1 with its message, writes no output and raises no
sanitizer report. Exit 0 when every row behaved.
"""
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drav_run_server  # noqa: E402
from eltwise_support import FAULTS, Case, fault, kind_of, refused, same  # noqa: E402

F32 = np.float32
NCHW = (6, 1, 11)
# The bounds the framework names in one place (ModelLimits.h).
MAX_FILTER_GEOMETRY = 1 << 16
MAX_GROWN_ELEMENTS = 1 << 24
NO_ACTIVATION = {"activationKind": 0, "constA": 0.0, "constB": 0.0}


class DeclaredShapes(Case):
    """A model whose declared input shape may be far larger than the file
    given for it: the driver must refuse the model before it reads any
    input, so a small file stands in."""

    def __init__(self, name, declared):
        super().__init__(name)
        self.declared = declared

    def input(self, name, array):
        idx = self.model.add_rw(name, kind_of(array.dtype), self.declared)
        self.inputs[name] = (idx, np.array(array))
        return idx


class RunTimeShapes(Case):
    """Shapes worked out while the model runs (Range from its inputs): no
    shape inference before the run, which would see zero-filled inputs."""

    def run(self, tool, work, extra=()):
        self.model.inputs = [i for i, _ in self.inputs.values()]
        self.model.outputs = [i for i, _ in self.outputs.values()]
        data, _, _ = self.model.build()
        path = os.path.join(work, self.name + ".drav")
        with open(path, "wb") as f:
            f.write(data)
        args = list(extra) + [path]
        for name, (_, array) in self.inputs.items():
            file = os.path.join(work, "%s_%s.npy" % (self.name, name))
            np.save(file, array)
            args.append("%s=%s" % (name, file))
        args.append("--")
        files = {name: os.path.join(work, "%s_%s_out.npy" % (self.name, name)) for name in self.outputs}
        args += ["%s=%s" % (name, file) for name, file in files.items()]
        return drav_run_server.run(tool, args), {}, files


def check_where(tool, work):
    for name, cshape, xshape, yshape in [("where_empty", (0, 3), (0, 3), (0, 3)),
                                         ("where_empty_broadcast", (0, 1), (1, 3), (1, 3)),
                                         ("where_empty_values", (2, 1), (0, 1), (2, 0))]:
        try:
            want = np.where(np.zeros(cshape, np.uint8) != 0, np.zeros(xshape, F32), np.zeros(yshape, F32))
        except ValueError:
            continue
        c = Case(name)
        ins = [c.input("c", np.zeros(cshape, np.uint8)), c.input("x", np.zeros(xshape, F32)),
               c.input("y", np.zeros(yshape, F32))]
        c.op("Where", ins, [c.output("z", want.astype(F32))])
        c.check(tool, work)


def recurrent_params(kind, flags):
    if kind == "Rnn":
        params = {"activationFw": NO_ACTIVATION, "activationBw": NO_ACTIVATION}
    elif kind == "Gru":
        params = {"activationFwZR": NO_ACTIVATION, "activationBwZR": NO_ACTIVATION, "activationFwH": NO_ACTIVATION,
                  "activationBwH": NO_ACTIVATION}
    else:
        params = {"activationFwG": NO_ACTIVATION, "activationBwG": NO_ACTIVATION, "activationFwIOF": NO_ACTIVATION,
                  "activationBwIOF": NO_ACTIVATION, "activationFwH": NO_ACTIVATION, "activationBwH": NO_ACTIVATION}
    count = {"Rnn": 6, "Gru": 7, "Lstm": 10}[kind]
    for i in range(count):
        params["rnnFlag%d" % (i + 1)] = flags.get(i + 1, 0)
    params.update({"hiddenSize": 2, "rnnOption": 0, "direction": 0})
    return params


def check_recurrent(tool, work):
    gates = {"Rnn": 1, "Gru": 3, "Lstm": 4}
    # Flag numbers of "sequence lengths given" and "lengths from an input".
    lens_flags = {"Rnn": (2, 4), "Gru": (3, 5), "Lstm": (4, 7)}
    for kind in ("Rnn", "Gru", "Lstm"):
        g = gates[kind]
        w = np.zeros((1, g * 2, 3), F32)
        r = np.zeros((1, g * 2, 2), F32)
        given, from_input = lens_flags[kind]
        for name, inputs, flags, message in [
            ("%s_no_inputs" % kind, 0, {}, "%s op #inputs != 1" % kind),
            ("%s_lengths_input_missing" % kind, 1, {given: 1, from_input: 1}, "%s op #inputs != 2" % kind),
            ("%s_weights_missing" % kind, 1, {}, "%s op #weights < 2" % kind),
        ]:
            c = Case(name)
            ins = [c.input("x", np.zeros((2, 1, 3), F32))] if inputs else []
            weights = [] if name.endswith("weights_missing") else [c.weight("W", w), c.weight("R", r)]
            if not ins:
                # The graph still needs an input; no operator reads it.
                c.input("unused", np.zeros((1,), F32))
            c.op(kind, ins, [c.output("y", None, F32, (2, 1, 1, 2))], weights=weights,
                 params=recurrent_params(kind, flags))
            refused(tool, work, c, message)
            r_, _, _ = c.run(tool, work)
            if "cannot load" not in r_.stderr:
                fault("%s: not refused at load: %s" % (name, r_.stderr[-300:]))


def check_counts(tool, work):
    big = (1, 1, 65536, 65536)
    rows = []
    c = Case("resize_output_past_2_31")
    i = c.input("x", np.zeros((1, 1, 2, 2), F32))
    c.op("Resize2D", [i], [c.output("y", None, F32, big)], layout=NCHW,
         params={"resizeKind": 1, "outH": 65536, "outW": 65536, "alignCorners": 0, "resizeOption": 0,
                 "zoomH": 0.0, "zoomW": 0.0})
    # Its plane alone is past the bound on grown planes, which refuses it
    # before its cost is counted.
    rows.append((c, "Resize2D op output plane of 4294967296 elements"))
    c = DeclaredShapes("argmax_input_past_2_31", (65536, 65536))
    i = c.input("x", np.zeros((2, 2), F32))
    c.op("ArgMaxMin", [i], [c.output("y", None, np.int64, (65536,))],
         params={"isArgMax": 1, "keepDims": 0, "extraFlag": 0, "axis": 0})
    rows.append((c, "an input shape holds more than 2147483647 elements"))
    c = DeclaredShapes("reduce_input_past_2_31", (2, 65536, 65536))
    i = c.input("x", np.zeros((2, 2), F32))
    c.op("Reduce", [i], [c.output("y", None, F32, (2,))],
         params={"reduceKind": 0, "keepDims": 0, "reduceOption": 0, "axes": [1, 2]})
    rows.append((c, "an input shape holds more than 2147483647 elements"))
    # Two inputs within 32 bits whose broadcast is not.
    c = Case("binary_broadcast_past_2_31")
    a = c.model.add_rw("a", kind_of(F32), (65536, 1))
    b = c.model.add_rw("b", kind_of(F32), (1, 65536))
    c.inputs["a"] = (a, np.zeros((2, 1), F32))
    c.inputs["b"] = (b, np.zeros((1, 2), F32))
    c.op("Binary", [a, b], [c.output("y", None, F32, (65536, 65536))], params={"binaryKind": 0})
    rows.append((c, "an output shape holds more than 2147483647 elements"))
    # Within 32 bits, but 2^27 elements made from a 4 x 4 plane by parameters.
    c = Case("resize_output_plane_past_bound")
    i = c.input("x", np.zeros((1, 1, 4, 4), F32))
    c.op("Resize2D", [i], [c.output("y", None, F32, (1, 1, 1 << 24, 8))], layout=NCHW,
         params={"resizeKind": 1, "outH": 1 << 24, "outW": 8, "alignCorners": 0, "resizeOption": 0,
                 "zoomH": 0.0, "zoomW": 0.0})
    rows.append((c, "Resize2D op output plane of 134217728 elements"))
    for case, message in rows:
        refused(tool, work, case, message)


def range_case(name, dtype, start, limit, delta):
    c = RunTimeShapes(name)
    ins = [c.input(k, np.array([v], dtype)) for k, v in (("s", start), ("l", limit), ("d", delta))]
    c.op("Range", ins, [c.output("y", None, dtype, (1,))])
    c.model.operators[-1].shape_calc_mode = 1
    return c


def check_range(tool, work):
    # The count just inside the bound: the Range output feeds a Shape, so
    # that only its size is written back.
    inside = range_case("range_just_inside", np.int32, 0, MAX_GROWN_ELEMENTS, 1)
    inside.outputs.clear()
    made = inside.model.operators[-1].outputs[0]
    inside.op("Shape", [made], [inside.output("n", np.array([MAX_GROWN_ELEMENTS], np.int64))],
              params={"dstDataKind": 9})
    inside.model.operators[-1].shape_calc_mode = 1
    r, _, files = inside.run(tool, work)
    if r.returncode != 0:
        fault("range_just_inside: exit %d %s" % (r.returncode, r.stderr[-300:]))
    else:
        same("range_just_inside/n", np.load(files["n"]), np.array([MAX_GROWN_ELEMENTS], np.int64))
    message = "Range op Range0: an output (made from input data) shape holds more than %d elements" % MAX_GROWN_ELEMENTS
    refused(tool, work, range_case("range_just_outside", np.int32, 0, MAX_GROWN_ELEMENTS + 1, 1), message)
    refused(tool, work, range_case("range_descending_715M", np.int32, 2147483647, 1, -3), message)
    refused(tool, work, range_case("range_s64_past_bound", np.int64, 0, 2**40, 2**14), message)


def pool_case(name, x, kernel, pads, stride=(1, 1), out=None):
    c = Case(name)
    i = c.input("x", x)
    filt = {"kernelH": kernel[0], "kernelW": kernel[1], "paddingMode": 0, "padTop": pads[0], "padBottom": pads[1],
            "padLeft": pads[2], "padRight": pads[3], "strideH": stride[0], "strideW": stride[1], "dilationH": 1,
            "dilationW": 1}
    params = {"fusedActivationParams": NO_ACTIVATION, "filter2DParams": filt, "poolingKind": 1, "ceilMode": 0,
              "poolOption": 0}
    c.op("Pooling2D", [i], [c.output("y", out, F32, None if out is not None else (1, 1, 1, 1))], params=params,
         layout=NCHW)
    return c


def max_pool_padded(x, kernel, pads):
    """numpy's max pooling with stride 1 over the input's cells only: a
    window that covers padding alone gives the lowest float32."""
    padded = np.pad(x, ((0, 0), (0, 0), (pads[0], pads[1]), (pads[2], pads[3])), constant_values=-np.inf)
    windows = np.lib.stride_tricks.sliding_window_view(padded, kernel, axis=(2, 3))
    y = windows.max(axis=(-2, -1))
    return np.where(np.isneginf(y), np.finfo(F32).min, y).astype(F32)


def conv_case(name, pads, kernel=(1, 1), dilation=(1, 1)):
    c = Case(name)
    i = c.input("x", np.ones((1, 1, 2, 2), F32))
    filt = {"kernelH": kernel[0], "kernelW": kernel[1], "paddingMode": 0, "padTop": pads[0], "padBottom": pads[1],
            "padLeft": pads[2], "padRight": pads[3], "strideH": 1, "strideW": 1, "dilationH": dilation[0],
            "dilationW": dilation[1]}
    w = c.weight("w", np.ones((1, 1, kernel[0], kernel[1]), F32))
    c.op("Conv2D", [i], [c.output("y", None, F32, (1, 1, 2, 2))], weights=[w], layout=NCHW,
         params={"fusedActivationParams": NO_ACTIVATION, "filter2DParams": filt, "inC": 1, "outC": 1, "groups": 1,
                 "hasBias": 0})
    return c


def check_filters(tool, work):
    x = np.arange(4, dtype=F32).reshape(1, 1, 2, 2)
    # Just inside: one axis padded by the bound, a kernel as long as it.
    for name, kernel, pads in [("pool_pad_at_bound", (1, 1), (MAX_FILTER_GEOMETRY, 0, 0, 0)),
                               ("pool_kernel_at_bound", (1, 2), (0, 0, MAX_FILTER_GEOMETRY - 2, 0))]:
        c = pool_case(name, x, kernel, pads, out=max_pool_padded(x, kernel, pads))
        c.check(tool, work)
    limit = "should <= %d" % MAX_FILTER_GEOMETRY
    for name, case, message in [
        ("pool_pad_past_bound", pool_case("pool_pad_past_bound", x, (1, 1), (MAX_FILTER_GEOMETRY + 1, 0, 0, 0)),
         "Padding before %d %s" % (MAX_FILTER_GEOMETRY + 1, limit)),
        ("pool_pad_16M", pool_case("pool_pad_16M", x, (1, 1), (0, 0, 0, 16 << 20)), "Padding after"),
        ("pool_kernel_past_bound", pool_case("pool_kernel_past_bound", x, (MAX_FILTER_GEOMETRY + 1, 1), (0,) * 4),
         "Kernel size %d %s" % (MAX_FILTER_GEOMETRY + 1, limit)),
        ("pool_stride_past_bound", pool_case("pool_stride_past_bound", x, (1, 1), (0,) * 4,
                                             stride=(1, MAX_FILTER_GEOMETRY + 1)), "Stride"),
        ("conv_pad_8M", conv_case("conv_pad_8M", (8 << 20, 0, 0, 0)), "Padding before 8388608"),
        ("conv_dilation_past_bound", conv_case("conv_dilation_past_bound", (0,) * 4, kernel=(2, 1),
                                               dilation=(MAX_FILTER_GEOMETRY, 1)),
         "Dilated kernel extent %d %s" % (MAX_FILTER_GEOMETRY + 1, limit)),
    ]:
        refused(tool, work, case, message)
    # A window within the bound but wider than the padded input: no output
    # (its negative size once made the cost counters fail).
    refused(tool, work, pool_case("pool_window_wider_than_input", x, (1, MAX_FILTER_GEOMETRY - 1), (0,) * 4),
            "Pooling2D op illegal output size")
    # Every pad within the bound, but the plane they make is past what pads
    # may grow a plane to.
    plane = pool_case("pool_plane_past_bound", x, (1, 1), (MAX_FILTER_GEOMETRY,) * 4)
    refused(tool, work, plane, "Pooling2D op output plane of")
    conv = conv_case("conv_plane_past_bound", (MAX_FILTER_GEOMETRY,) * 4)
    refused(tool, work, conv, "Conv2D op output plane of")


def main():
    what, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"where": check_where, "recurrent": check_recurrent, "counts": check_counts, "range": check_range,
         "filters": check_filters}[what](tool, work)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
