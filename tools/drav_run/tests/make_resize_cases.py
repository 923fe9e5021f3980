"""Resize2D and CropAndResize through drav_run against a numpy float32
replay of their sampling tables and formulas.

  make_resize_cases.py resize|crop|bad DRAV_RUN

resize: nearest and bilinear, channels first and last, alignCorners and
halfPixelCenters each way, up and down by whole and fractional factors
(4x4 to 8x8, 5x7 to 3x4, 3x5 to itself, 1x1 to 1x1), and a zoom factor.
crop: boxes inside the image, across its edge (the extrapolation value's
bits copied), one-pixel crops (the double-precision middle), flipped boxes
and NaN boxes, both kinds and both families.
bad: models the framework must refuse, each with its message, no output
written and no sanitizer report, among them Resize2D sizes past the tensor
bounds read while the model runs.
Each step of the replay is cast to float32 in the written order; roundf's
halves away from zero are taken in double precision, where they are exact.
Every output must equal the replay bit for bit. Exit 0 when all agree.
"""
import math
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drav_run_server  # noqa: E402
from eltwise_support import Case, FAULTS, refused  # noqa: E402

F = np.float32
NCHW, NHWC = 6, 7
F32 = 11


def round_away(x):
    """roundf: halves away from zero (exact in double for a float32)."""
    v = float(x)
    return math.copysign(math.floor(abs(v) + 0.5), v)


def axis_scale(n_in, n_out, align):
    if align and n_out > 1:
        return F(n_in - 1) / F(n_out - 1)
    return F(n_in) / F(n_out)


def nearest_table(n_in, n_out, align, half):
    s = axis_scale(n_in, n_out, align)
    table = []
    for i in range(n_out):
        x = ((F(i) + F(0.5)) if half else F(i)) * s
        r = round_away(x) if align else float(np.floor(x))
        j = min(int(r), n_in - 1)
        if j < 1 and (half or j < 0):
            j = 0
        table.append(j)
    return np.array(table)


def bilinear_table(n_in, n_out, align, half):
    s = axis_scale(n_in, n_out, align)
    lo, hi, frac = [], [], []
    for i in range(n_out):
        x = ((F(i) + F(0.5)) * s - F(0.5)) if half else F(i) * s
        fl = np.floor(x)
        lo.append(min(max(int(fl), 0), n_in - 1))
        hi.append(max(min(int(np.ceil(x)), n_in - 1), 0))
        frac.append(F(x - fl))
    return np.array(lo), np.array(hi), np.array(frac, F)


def lerp2(a, b, p, q, fx, fy):
    top = a + (b - a) * fx
    bottom = p + (q - p) * fx
    return top + (bottom - top) * fy


def resize_reference(x, out_h, out_w, bilinear, align, half):
    """x: [N, C, H, W] float32; returns [N, C, out_h, out_w]."""
    h, w = x.shape[2], x.shape[3]
    if not bilinear:
        rows = nearest_table(h, out_h, align, half)
        cols = nearest_table(w, out_w, align, half)
        return x[:, :, rows][:, :, :, cols]
    ly, hy, fy = bilinear_table(h, out_h, align, half)
    lx, hx, fx = bilinear_table(w, out_w, align, half)
    a = x[:, :, ly][:, :, :, lx]
    b = x[:, :, ly][:, :, :, hx]
    p = x[:, :, hy][:, :, :, lx]
    q = x[:, :, hy][:, :, :, hx]
    return lerp2(a, b, p, q, fx[None, None, None, :], fy[None, None, :, None]).astype(F)


def crop_table(n_in, n_out, start, end):
    d = F(n_in - 1)
    start, end = F(start), F(end)
    values, outside = [], []
    with np.errstate(invalid="ignore"):
        step = ((end - start) * d) / F(n_out - 1) if n_out >= 2 else F(0)
        for i in range(n_out):
            if n_out >= 2:
                v = F(i) * step + d * start
            else:
                v = F((float(start) + float(end)) * 0.5 * float(d))
            out = not (v >= 0 and v <= d)
            values.append(F(0) if out else v)
            outside.append(out)
    return np.array(values, F), np.array(outside)


def crop_reference(images, boxes, index, crop_h, crop_w, bilinear, extrapolation_bits):
    """images: [N, C, H, W]; returns [B, C, crop_h, crop_w]."""
    n, c, h, w = images.shape
    out = np.zeros((len(boxes), c, crop_h, crop_w), F)
    fill = np.array([extrapolation_bits], np.uint32).view(F)[0]
    for b, (y1, x1, y2, x2) in enumerate(boxes):
        img = images[index[b]]
        vy, oy = crop_table(h, crop_h, y1, y2)
        vx, ox = crop_table(w, crop_w, x1, x2)
        if bilinear:
            fy0, fx0 = np.floor(vy), np.floor(vx)
            ly, hy = fy0.astype(int), np.ceil(vy).astype(int)
            lx, hx = fx0.astype(int), np.ceil(vx).astype(int)
            fy, fx = (vy - fy0).astype(F), (vx - fx0).astype(F)
            val = lerp2(img[:, ly][:, :, lx], img[:, ly][:, :, hx], img[:, hy][:, :, lx], img[:, hy][:, :, hx],
                        fx[None, None, :], fy[None, :, None]).astype(F)
        else:
            ry = np.array([int(round_away(v)) for v in vy])
            rx = np.array([int(round_away(v)) for v in vx])
            val = img[:, ry][:, :, rx]
        mask = oy[:, None] | ox[None, :]
        val = np.where(mask[None], fill, val).astype(F)
        # np.where keeps the payload of the fill; copy the bits to be sure.
        bits = val.view(np.uint32)
        bits[:, mask] = extrapolation_bits
        out[b] = val
    return out


def to_layout(x, last):
    return np.ascontiguousarray(np.transpose(x, (0, 2, 3, 1))) if last else x


def resize_cases(tool, work):
    # One model per layout holds every size and switch, each operator on its
    # own output: a driver run per case would cost a sanitized process start
    # and model load each, while every operator is still checked bit for bit
    # under its own name.
    rng = np.random.default_rng(21)
    sizes = [((4, 4), (8, 8)), ((5, 7), (3, 4)), ((3, 5), (3, 5)), ((1, 1), (1, 1)), ((2, 3), (7, 5))]
    for last in (False, True):
        layout = (NHWC if last else NCHW, 1, F32)
        c = Case("resize_%s" % ("nhwc" if last else "nchw"))
        for (h, w), (oh, ow) in sizes:
            x = rng.standard_normal((2, 3, h, w)).astype(F)
            i = c.input("x_%dx%d" % (h, w), to_layout(x, last))
            for bilinear in (0, 1):
                for align in (0, 1):
                    for half in (0, 1):
                        want = resize_reference(x, oh, ow, bilinear, align, half)
                        name = "y_%dx%d_%dx%d_k%d_a%d_h%d" % (h, w, oh, ow, bilinear, align, half)
                        c.op("Resize2D", [i], [c.output(name, to_layout(want, last))],
                             params={"resizeKind": bilinear, "outH": oh, "outW": ow, "alignCorners": align,
                                     "resizeOption": half}, layout=layout)
        # A zoom factor: the size is ceil(dim * factor) in single precision.
        x = rng.standard_normal((1, 2, 5, 4)).astype(F)
        want = resize_reference(x, 8, 10, 1, 0, 1)
        i = c.input("x_zoom", to_layout(x, last))
        c.op("Resize2D", [i], [c.output("y_zoom", to_layout(want, last))],
             params={"resizeKind": 1, "zoomH": 1.5, "zoomW": 2.5, "resizeOption": 1}, layout=layout)
        c.check(tool, work)


def crop_model(name, images, boxes, index, crop_h, crop_w, bilinear, bits, last, want=None, out_shape=None):
    c = Case(name)
    ins = [c.input("img", to_layout(images, last)), c.input("boxes", boxes), c.input("idx", index)]
    y = c.output("y", None if want is None else to_layout(want, last), F, out_shape)
    c.op("CropAndResize", ins, [y],
         params={"resizeKind": bilinear, "cropH": crop_h, "cropW": crop_w, "cropResizeOption2": bits},
         layout=(NHWC if last else NCHW, 1, F32))
    return c


def crop_cases(tool, work):
    rng = np.random.default_rng(17)
    images = rng.standard_normal((2, 3, 5, 6)).astype(F)
    nan = float("nan")
    boxes = np.array([
        [0.1, 0.2, 0.8, 0.9],     # inside
        [-0.2, 0.5, 1.3, 1.1],    # across the bottom and right edges
        [0.9, 0.8, 0.1, 0.2],     # flipped both ways
        [nan, 0.1, 0.5, 0.6],     # a NaN corner
        [0.0, 0.0, 1.0, 1.0],     # the whole image
        [0.25, 0.3, 0.75, nan],
    ], F)
    index = np.array([0, 1, 1, 0, 1, 0], np.int32)
    # One model per layout, every kind, size and extrapolation value an
    # operator of its own output over the same three inputs (as for resize).
    for last in (False, True):
        layout = (NHWC if last else NCHW, 1, F32)
        c = Case("crop_%s" % ("nhwc" if last else "nchw"))
        ins = [c.input("img", to_layout(images, last)), c.input("boxes", boxes), c.input("idx", index)]
        for bilinear in (0, 1):
            for crop_h, crop_w in ((3, 4), (1, 1), (1, 3), (4, 1)):
                for bits in (0xC0E80000, 0x7FC01234):  # -7.25 and a NaN with a payload
                    want = crop_reference(images, boxes, index, crop_h, crop_w, bilinear, bits)
                    y = c.output("y_k%d_%dx%d_%08x" % (bilinear, crop_h, crop_w, bits), to_layout(want, last))
                    c.op("CropAndResize", ins, [y],
                         params={"resizeKind": bilinear, "cropH": crop_h, "cropW": crop_w, "cropResizeOption2": bits},
                         layout=layout)
        c.check(tool, work)


def bad_cases(tool, work):
    x = np.zeros((1, 2, 4, 4), F)
    c = Case("resize_unknown_kind")
    i = c.input("x", x)
    c.op("Resize2D", [i], [c.output("y", None, F, (1, 2, 8, 8))], params={"resizeKind": 2, "outH": 8, "outW": 8},
         layout=(NCHW, 1, F32))
    refused(tool, work, c, "Illegal parameter: resizeKind MUST in [0, ResizeKindCount)")
    # Declared 4 rows, given none: the shape rule refuses it at run time.
    c = Case("resize_zero_height")
    i = c.input("x", x)
    c.inputs["x"] = (i, np.zeros((1, 2, 0, 4), F))
    c.op("Resize2D", [i], [c.output("y", None, F, (1, 2, 8, 8))], params={"resizeKind": 1, "outH": 8, "outW": 8},
         layout=(NCHW, 1, F32))
    refused(tool, work, c, "Resize2D op empty input")
    # Sizes read while the model runs (no shapes worked out at compile
    # time): past the tensor bounds they are refused, where narrowed to 32
    # bits 2^32 + 2 would run as 2.
    for name, sizes in (("resize_sizes_past_2_32", [1, 2, 2 ** 32 + 2, 3]),
                        ("resize_negative_sizes_past_2_32", [1, 2, 3, -2 ** 32 + 2])):
        c = Case(name)
        i = c.input("x", x)
        s = c.input("s", np.array(sizes, np.int64))
        y = c.output("y", None, F, (1, 2, 4, 4))
        c.model.add_op("r", "Resize2D", inputs=[i, s], outputs=[y], in_layouts=[(NCHW, 1, F32), (0, 1, 9)],
                       out_layouts=[(NCHW, 1, F32)], hash=(NCHW, 1, F32), shape_calc_mode=1,
                       params={"resizeKind": 0, "outH": -1, "outW": -1})
        refused(tool, work, c, "Resize2D op sizes %d x %d are outside the tensor bounds" % tuple(sizes[2:]),
                compile_shapes=False)
    images = np.zeros((2, 3, 5, 6), F)
    c = crop_model("crop_box_shape", images, np.zeros((2, 3), F), np.zeros(2, np.int32), 3, 3, 1, 0, False,
                   out_shape=(2, 3, 3, 3))
    refused(tool, work, c, "CropAndResize op illegal boxes/boxIdxs")
    for name, k in (("crop_index_past_end", 2), ("crop_index_negative", -1)):
        c = crop_model(name, images, np.full((2, 4), 0.5, F), np.array([0, k], np.int32), 3, 3, 1, 0, True,
                       out_shape=(2, 3, 3, 3))
        refused(tool, work, c, "Failed to execute kernel for Op[0]")


def main():
    what, tool = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"resize": resize_cases, "crop": crop_cases, "bad": bad_cases}[what](tool, work)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
