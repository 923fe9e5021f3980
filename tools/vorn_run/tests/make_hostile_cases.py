"""Hostile networks through vorn_run: each row of a table is a small network
(parameter file, weight file and NumPy inputs made here) with the answer a
sound driver gives for it.

  make_hostile_cases.py recurrent|region|depthwise|attention|weights|pooling VORN_RUN

recurrent: LSTM, GRU and RNN unit counts past the bound on units (2^29,
2^30, one past it) are refused with the count; at the bound the layer gets
as far as its weights.
region: ROIAlign with sample grids past the bound on samples per box ends
in bounded time at every level with its message and the layer's -100; at
the bound it runs. Proposal suppressing more candidates than the bound
(pre_nms_limit 0 on a 120 x 120 map, or past the bound) is refused; at the
bound it runs.
depthwise: depthwise 1-D, 2-D and 3-D pads, dilations and kernels past the
bound on window geometry are refused at load; pads at the bound that would
grow the plane past the bound on padded planes are refused with the plane;
kernels given as inputs (depthwise and Convolution1D) with extents past the
bound are refused at run time; at the bounds the layers run.
attention: MultiHeadAttention on one step more than the bound on steps is
refused; at the bound it runs within a small resident size.
weights: a weight file with bytes left over, and one whose tag is flipped
so that a layer reads less than was written, are refused; the file read
whole gives numpy's answer. The same through a FIFO, and /dev/zero and
/dev/urandom as weights: a byte after the last weight refuses them.
pooling: Pooling, Pooling1D and Pooling3D pads of -2^31, below 0 and past
the bound are refused at load; at the bound pooling runs. Adaptive Pooling
and Pooling3D outputs whose sides are each within the bound on geometry but
whose plane (or volume) is past the bound on adaptive planes are refused at
load; a plane at the bound runs.
padding: a Padding layer's pads of 10^6 on every side, on the channels, and
of 2^31 - 1, and pads that add one value more than the bound on padded
planes, are refused with the values they would add; pads that add exactly
the bound run.

A refusal exits 1 with its message, writes no output and raises no
sanitizer report; every run ends within its time limit. Exit 0 when every
row behaved.
"""
import os
import resource
import struct
import subprocess
import sys
import tempfile
import threading

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "drav_run", "tests"))
import drav_run_server  # noqa: E402  (the shared --serve client: one sanitized process for many runs)

# The bounds the layers name in one place (nn/layers/core/LayerLimits.h).
MAX_GEOMETRY = 1 << 16
MAX_PADDED_PLANE = 1 << 25
MAX_UNITS = 1 << 16
MAX_REGION_SAMPLES = 1 << 20
MAX_ATTENTION_STEPS = 1 << 12
MAX_CANDIDATES = 1 << 14
MAX_ADAPTIVE_PLANE = 1 << 25

F32 = np.float32
FAULTS = []
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:")


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


def floats(values):
    return struct.pack("<%df" % len(values), *values)


def tagged(values):
    """A weight array as the loader's tagged record: tag 0, raw float32."""
    return struct.pack("<I", 0) + floats(values)


class Run:
    def __init__(self, tool, work, name, param, weights=b"", inputs=None, outputs=("out",), switches=()):
        self.name = name
        base = os.path.join(work, name)
        self.param, self.bin = base + ".param", base + ".bin"
        with open(self.param, "w") as f:
            f.write(param)
        with open(self.bin, "wb") as f:
            f.write(weights)
        args = [tool] + list(switches) + [self.param, self.bin]
        for blob, array in (inputs or {}).items():
            path = "%s_%s.npy" % (base, blob)
            np.save(path, np.ascontiguousarray(array, F32))
            args.append("%s=%s" % (blob, path))
        self.outputs = {blob: "%s_%s_out.npy" % (base, blob) for blob in outputs}
        args.append("--")
        args += ["%s=%s" % (blob, path) for blob, path in self.outputs.items()]
        self.args = args

    def go(self, timeout=60, own_process=False):
        """The run's result; None, with a fault, after a crash or a hang. A
        run whose resident size is measured gets a process of its own."""
        if own_process:
            try:
                r = subprocess.run(self.args, capture_output=True, text=True, errors="replace", timeout=timeout)
            except subprocess.TimeoutExpired:
                fault("%s: no end within %d s" % (self.name, timeout))
                return None
        else:
            r = drav_run_server.run(self.args[0], self.args[1:])
        if any(mark in r.stderr for mark in SANITIZER_MARKS) or r.returncode < 0:
            fault("%s: crash %d %s" % (self.name, r.returncode, r.stderr[-600:]))
            return None
        return r


def refused(run, message, timeout=60):
    r = run.go(timeout)
    if r is None:
        return
    written = [p for p in run.outputs.values() if os.path.exists(p)]
    if r.returncode != 1 or message not in r.stderr or written:
        fault("%s: exit %d, written %s, wanted '%s', stderr %s" % (run.name, r.returncode, written, message,
                                                                  r.stderr[-500:]))


def runs(run, check=None, timeout=60, own_process=False):
    r = run.go(timeout, own_process)
    if r is None:
        return
    if r.returncode != 0:
        fault("%s: exit %d %s" % (run.name, r.returncode, r.stderr[-500:]))
        return
    got = {blob: np.load(path) for blob, path in run.outputs.items()}
    if check is not None and not check(got):
        fault("%s: output %s" % (run.name, {k: (v.shape, v.reshape(-1)[:4]) for k, v in got.items()}))


def net(layers, inputs=("data",)):
    """A parameter file: Input layers for `inputs`, then `layers` (lines)."""
    lines = ["Input in_%s 0 1 %s" % (blob, blob) for blob in inputs] + list(layers)
    blobs = set()
    for line in lines:
        words = line.split()
        bottoms, tops = int(words[2]), int(words[3])
        blobs.update(words[4:4 + bottoms + tops])
    return "7767517\n%d %d\n%s\n" % (len(lines), len(blobs), "\n".join(lines))


def levels():
    found = ["base", "sse2"]
    flags = open("/proc/cpuinfo").read()
    if " avx " in flags:
        found.append("avx")
    if " avx2 " in flags:
        found.append("avx2")
    return found


def check_recurrent(tool, work):
    seq = {"data": np.arange(10, dtype=F32).reshape(2, 5)}
    for layer, units in (("LSTM", 1 << 29), ("GRU", 1 << 30), ("RNN", MAX_UNITS + 1), ("LSTM", MAX_UNITS + 1)):
        run = Run(tool, work, "%s_%d_units" % (layer, units), net(["%s l 1 1 data out 0=%d 1=20" % (layer, units)]),
                  tagged([0.25] * 20), seq)
        refused(run, "%s unit_count %d: at most %d units" % (layer, units, MAX_UNITS))
    # At the bound the parameters pass; the 20 weights are far short.
    run = Run(tool, work, "LSTM_at_bound", net(["LSTM l 1 1 data out 0=%d 1=%d" % (MAX_UNITS, 4 * MAX_UNITS * 5)]),
              tagged([0.25] * 20), seq)
    refused(run, "LSTM input weights (5 x %d x 1 values) are missing" % (4 * MAX_UNITS))


def roi_align_run(tool, work, name, sample_grid, level, bins=1):
    feature = np.arange(2 * 6 * 5, dtype=F32).reshape(2, 6, 5)
    box = np.array([0.5, 0.5, 3.5, 4.5], F32)
    param = net(["ROIAlign r 2 1 map box out 0=%d 1=%d 2=1.0 3=%d 4=0 5=0" % (bins, bins, sample_grid)],
                inputs=("map", "box"))
    return Run(tool, work, "%s_%s" % (name, level), param, b"", {"map": feature, "box": box},
               switches=["--level=" + level])


def proposal_run(tool, work, name, pre_nms_limit, side=120):
    rng = np.random.default_rng(5)
    scores = rng.random((18, side, side)).astype(F32)
    deltas = np.zeros((36, side, side), F32)
    info = np.array([side * 16.0, side * 16.0, 1.0], F32)
    param = net(["Proposal p 3 2 score delta info boxes scores 0=16 1=16 2=%d 3=300 4=0.7 5=0" % pre_nms_limit],
                inputs=("score", "delta", "info"))
    return Run(tool, work, name, param, b"", {"score": scores, "delta": deltas, "info": info},
               outputs=("boxes", "scores"))


def check_region(tool, work):
    side = int(np.sqrt(MAX_REGION_SAMPLES))
    for level in levels():
        refused(roi_align_run(tool, work, "roi_align_grid_65536", 65536, level), "past the %d allowed"
                % MAX_REGION_SAMPLES, timeout=30)
        refused(roi_align_run(tool, work, "roi_align_grid_past_bound", side + 1, level), "take %d samples"
                % ((side + 1) ** 2))
        refused(roi_align_run(tool, work, "roi_align_bins_past_bound", 1, level, bins=side + 1), "take")
    for level in ("base", levels()[-1]):
        runs(roi_align_run(tool, work, "roi_align_grid_at_bound", side, level),
             lambda got: got["out"].shape == (2, 1, 1) and np.isfinite(got["out"]).all())
    refused(proposal_run(tool, work, "proposal_all_candidates", 0),
            "Proposal: %d candidate boxes to suppress, past the %d allowed" % (120 * 120 * 9, MAX_CANDIDATES))
    refused(proposal_run(tool, work, "proposal_limit_past_bound", MAX_CANDIDATES + 1, side=4),
            "Proposal pre_nms_limit %d: at most %d candidates" % (MAX_CANDIDATES + 1, MAX_CANDIDATES))
    runs(proposal_run(tool, work, "proposal_limit_at_bound", MAX_CANDIDATES),
         lambda got: got["boxes"].shape[0] == 300 and got["scores"].shape[0] == 300)


def depthwise_param(layer, extra):
    return net(["%s d 1 1 data out %s" % (layer, extra)])


def check_depthwise(tool, work):
    plane = {"data": np.arange(4, dtype=F32).reshape(1, 2, 2)}
    volume = {"data": np.arange(8, dtype=F32).reshape(1, 2, 2, 2)}
    row = {"data": np.arange(4, dtype=F32).reshape(1, 4)}
    one = tagged([2.0])
    big = 1000000
    for name, layer, extra, inputs, weights, message in [
        ("dw2d_pad_1e6", "ConvolutionDepthWise", "0=1 1=1 4=%d 6=1 7=1" % big, plane, one,
         "strides, dilations and pads: %d is past" % big),
        ("dw2d_dilation_1e6", "ConvolutionDepthWise", "0=1 1=3 2=%d 6=9 7=1" % big, plane, tagged([1.0] * 9),
         "strides, dilations and pads: %d is past" % big),
        ("dw2d_kernel_2_30", "ConvolutionDepthWise", "0=1 1=%d 11=1 6=1 7=1" % (1 << 30), plane, one,
         "kernel extent %d is past the largest allowed" % (1 << 30)),
        ("dw2d_pad_past_bound", "ConvolutionDepthWise", "0=1 1=1 4=%d 6=1 7=1" % (MAX_GEOMETRY + 1), plane, one,
         "%d is past" % (MAX_GEOMETRY + 1)),
        ("dw3d_pad_1e6", "ConvolutionDepthWise3D", "0=1 1=1 4=%d 6=1 7=1" % big, volume, one,
         "strides, dilations and pads: %d is past" % big),
        ("dw3d_kernel_2_30", "ConvolutionDepthWise3D", "0=1 1=1 11=1 21=%d 6=1 7=1" % (1 << 30), volume, one,
         "kernel extent %d is past the largest allowed" % (1 << 30)),
        ("dw1d_dilation_past_bound", "ConvolutionDepthWise1D", "0=1 1=2 2=%d 6=2 7=1" % (MAX_GEOMETRY + 1), row,
         tagged([1.0, 1.0]), "%d is past" % (MAX_GEOMETRY + 1)),
        ("deconv_dw_pad_1e6", "DeconvolutionDepthWise", "0=1 1=1 4=%d 6=1 7=1" % big, plane, one, "%d is past" % big),
    ]:
        refused(Run(tool, work, name, depthwise_param(layer, extra), weights, inputs), message)
    # Pads at the bound on every side of a 2 x 2 plane: the plane they make
    # is past the bound on padded planes; on one side only it runs.
    refused(Run(tool, work, "dw2d_plane_past_bound", depthwise_param("ConvolutionDepthWise",
                                                                   "0=1 1=1 4=%d 6=1 7=1" % MAX_GEOMETRY), one, plane),
            "past the %d allowed" % MAX_PADDED_PLANE)
    runs(Run(tool, work, "dw2d_pad_at_bound", depthwise_param("ConvolutionDepthWise", "0=1 1=1 4=0 14=%d 16=0 6=1 7=1"
                                                               % MAX_GEOMETRY), one, plane),
         lambda got: got["out"].shape == (1, MAX_GEOMETRY + 2, 2) and got["out"][0, -2:].tolist() ==
         [[0.0, 2.0], [4.0, 6.0]] and not got["out"][0, :-2].any())
    # Kernels given as inputs: their dilated extent is bounded like a
    # parameter's before any border is worked out from it.
    kernel = np.ones((1, 1, 3), F32)
    for name, layer, extra, data in [
        ("dw2d_input_kernel_extent", "ConvolutionDepthWise", "0=1 2=%d 7=1 19=1" % MAX_GEOMETRY, plane["data"]),
        ("conv1d_input_kernel_extent", "Convolution1D", "0=1 2=%d 19=1" % MAX_GEOMETRY, row["data"])]:
        param = net(["%s d 2 1 data kernel out %s" % (layer, extra)], inputs=("data", "kernel"))
        refused(Run(tool, work, name, param, b"", {"data": data, "kernel": kernel if "2d" in name else
                                                   kernel.reshape(1, 3)}),
                "extent %d is past the largest allowed" % (2 * MAX_GEOMETRY + 1))


def attention_run(tool, work, name, steps):
    # One feature, one head: every projection weight 1, every bias 0.
    record = tagged([1.0]) + floats([0.0])
    param = net(["MultiHeadAttention a 1 1 data out 0=1 1=1 2=1"])
    data = (np.arange(steps, dtype=F32) % 7).reshape(steps, 1)
    return Run(tool, work, name, param, record * 4, {"data": data})


def check_attention(tool, work):
    refused(attention_run(tool, work, "attention_20000_steps", 20000),
            "MultiHeadAttention query of 20000 steps: at most %d" % MAX_ATTENTION_STEPS)
    refused(attention_run(tool, work, "attention_past_bound", MAX_ATTENTION_STEPS + 1), "at most")
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    # Every value attends to all with weights softmax(q k): a weighted mean of
    # the sequence's values, so within their range.
    runs(attention_run(tool, work, "attention_at_bound", MAX_ATTENTION_STEPS),
         lambda got: got["out"].shape == (MAX_ATTENTION_STEPS, 1) and (got["out"] >= 0).all() and
         (got["out"] <= 6).all(), timeout=120, own_process=True)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    # The scores of 2^12 steps squared alone would be 64 MiB; the rows take 16 KiB.
    if peak > max(before, 512 * 1024):
        fault("attention_at_bound: peak resident size %d KiB" % peak)


def check_weights(tool, work):
    param = net(["Convolution c 1 1 data out 0=2 1=1 6=2"])
    data = {"data": np.array([[[-2.0]]], F32)}
    whole = tagged([-1.25, 0.5])
    runs(Run(tool, work, "weights_read_whole", param, whole, data),
         lambda got: got["out"].reshape(-1).tolist() == [2.5, -1.0])
    refused(Run(tool, work, "weights_bytes_left_over", param, whole + b"\0\0\0\0", data),
            "weight file has 4 bytes left after the last layer's weights")
    # The float16 tag: the layer reads two half-precision values from the
    # bytes of the first float, the second float stays behind.
    flipped = struct.pack("<I", 0x01306B47) + whole[4:]
    refused(Run(tool, work, "weights_flipped_tag", param, flipped, data),
            "weight file has 4 bytes left after the last layer's weights")
    # A pipe or a device cannot tell its size: a byte that still comes after
    # the last weight refuses it all the same, and one that ends there runs.
    left_over = "weight file has bytes left after the last layer's weights"
    for name, source, check in (("weights_fifo_whole", whole, None), ("weights_fifo_bytes_left_over", whole + b"\0", 1),
                                ("weights_dev_zero", "/dev/zero", 1), ("weights_dev_urandom", "/dev/urandom", 1)):
        run = Run(tool, work, name, param, b"", data)
        if not isinstance(source, str):
            source = fed_fifo(run.bin + ".fifo", source)
        run.args[run.args.index(run.bin)] = source
        if check is None:
            runs(run, lambda got: got["out"].reshape(-1).tolist() == [2.5, -1.0])
        else:
            refused(run, left_over)


def fed_fifo(path, data):
    """A FIFO whose writer, a thread, writes `data` once a reader comes and
    closes it."""
    os.mkfifo(path)

    def feed():
        try:
            with open(path, "wb") as f:
                f.write(data)
        except BrokenPipeError:
            pass
    threading.Thread(target=feed, daemon=True).start()
    return path


def check_pooling(tool, work):
    plane = {"data": np.arange(4, dtype=F32).reshape(1, 2, 2)}
    volume = {"data": np.arange(8, dtype=F32).reshape(1, 2, 2, 2)}
    row = {"data": np.arange(4, dtype=F32).reshape(1, 4)}
    negative = "pads must not be negative, got -2147483648"
    past = "pad %d is past the largest allowed" % (MAX_GEOMETRY + 1)
    for name, layer, extra, inputs, message in [
        ("pool_pad_min_int", "Pooling", "0=0 1=1 3=-2147483648 5=2", plane, "Pooling " + negative),
        ("pool_pad_min_int_mode1", "Pooling", "0=0 1=1 3=0 14=-2147483648 5=1", plane, negative),
        ("pool_pad_past_bound", "Pooling", "0=0 1=1 3=%d" % (MAX_GEOMETRY + 1), plane, past),
        ("pool_kernel_past_bound", "Pooling", "0=0 1=%d" % (MAX_GEOMETRY + 1), plane, "kernel size or stride"),
        ("pool1d_pad_min_int", "Pooling1D", "0=0 1=1 3=-2147483648", row, "Pooling1D " + negative),
        ("pool3d_pad_min_int", "Pooling3D", "0=0 1=1 23=-2147483648", volume, "Pooling3D " + negative),
    ]:
        refused(Run(tool, work, name, net(["%s p 1 1 data out %s" % (layer, extra)]), b"", inputs), message)
    for name, layer, extra, message in [
        ("adaptive_65536_squared", "Pooling", "0=0 7=1 8=%d 18=%d" % (MAX_GEOMETRY, MAX_GEOMETRY),
         "Pooling adaptive output of %d values per channel is past" % (MAX_GEOMETRY ** 2)),
        ("adaptive_past_bound", "Pooling", "0=0 7=1 8=8192 18=%d" % (MAX_ADAPTIVE_PLANE // 8192 + 1),
         "Pooling adaptive output of %d values" % (MAX_ADAPTIVE_PLANE + 8192)),
        ("adaptive3d_65536_cubed", "Pooling3D", "0=0 7=1 8=%d" % MAX_GEOMETRY,
         "Pooling3D adaptive output of %d values per channel is past" % (MAX_GEOMETRY ** 3)),
        ("adaptive3d_past_bound", "Pooling3D", "0=0 7=1 8=256 18=512 28=%d" % (MAX_ADAPTIVE_PLANE // (256 * 512) + 1),
         "Pooling3D adaptive output of %d values" % (MAX_ADAPTIVE_PLANE + 256 * 512)),
    ]:
        refused(Run(tool, work, name, net(["%s p 1 1 data out %s" % (layer, extra)]), b"",
                    volume if "3D" in layer else plane), message)
    # At the bound: a 2 x 2 plane averaged into 2^25 cells, each the one
    # input value its cell covers.
    runs(Run(tool, work, "adaptive_at_bound", net(["Pooling p 1 1 data out 0=1 7=1 8=8192 18=%d"
                                                   % (MAX_ADAPTIVE_PLANE // 8192)]), b"", plane),
         lambda got: got["out"].shape == (1, MAX_ADAPTIVE_PLANE // 8192, 8192) and got["out"][0, 0, 0] == 0 and
         got["out"][0, -1, -1] == 3, timeout=120)
    runs(Run(tool, work, "pool_pad_at_bound", net(["Pooling p 1 1 data out 0=0 1=1 3=0 13=%d 15=0" % MAX_GEOMETRY]),
             b"", plane), lambda got: got["out"].shape == (1, MAX_GEOMETRY + 2, 2))


def check_padding(tool, work):
    plane = {"data": np.arange(4, dtype=F32).reshape(1, 2, 2)}
    big = 1000000
    for name, extra, added in [
        ("padding_1e6_every_side", "0=%d 1=%d 2=%d 3=%d" % (big, big, big, big), (2 * big + 2) ** 2 - 4),
        ("padding_1e6_channels", "2=%d 7=%d 8=%d" % (big, big, big), (2 * big + 1) * 2 * (big + 2) - 4),
        # Rows of two values above the 2 x 2 plane: one row past the bound.
        ("padding_past_bound", "0=%d" % (MAX_PADDED_PLANE // 2 + 1), MAX_PADDED_PLANE + 2),
    ]:
        refused(Run(tool, work, name, net(["Padding p 1 1 data out %s" % extra]), b"", plane),
                "adds %d values, past the %d allowed" % (added, MAX_PADDED_PLANE))
    for name, extra in [("padding_2_31_rows", "0=2147483647"), ("padding_2_31_columns", "2=2147483647 3=2147483647")]:
        refused(Run(tool, work, name, net(["Padding p 1 1 data out %s" % extra]), b"", plane),
                "does not fit a tensor extent")
    # 2^24 rows of two added above the plane, with fill 7: exactly the bound.
    runs(Run(tool, work, "padding_at_bound", net(["Padding p 1 1 data out 0=%d 5=7.0" % (MAX_PADDED_PLANE // 2)]),
             b"", plane),
         lambda got: got["out"].shape == (1, MAX_PADDED_PLANE // 2 + 2, 2) and (got["out"][0, :-2] == 7).all() and
         got["out"][0, -2:].tolist() == [[0.0, 1.0], [2.0, 3.0]], timeout=120)


def main():
    what, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"recurrent": check_recurrent, "region": check_region, "depthwise": check_depthwise,
         "attention": check_attention, "weights": check_weights, "pooling": check_pooling,
         "padding": check_padding}[what](tool, work)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
