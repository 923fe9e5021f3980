"""Small nets for the engine's AI tests, made at test time.

  make_test_models.py DIR   writes the super-resolution net, one fixed
                            transposed convolution that doubles a grey
                            picture with bilinear weights, in both formats:
                            DIR/res1.bin (framework model, NHWC, three
                            channels in and out, each channel doubled on its
                            own) and DIR/vorn/res1.param, DIR/vorn/res1.bin
                            ("data" in with three equal channels, "fc" out
                            with one: the first channel doubled).

The float64 forward here is the reference the tests hold the nets to:
  make_test_models.py --sr IN.f32 W H OUT.f32   runs it on a W x H picture.
"""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../../nn/framework/runtime/testing"))
sys.path.insert(0, os.path.join(HERE, "../vision/tests"))
import drav_model as dm  # noqa: E402
import prior_box_reference as pb  # noqa: E402

F32 = 11
NHWC_CPU_F32 = (7, 1, 11)

# The bilinear doubling kernel: 4x4, stride 2, one pixel cropped on each side,
# so a W x H picture becomes 2W x 2H.
SR_KERNEL = np.outer([0.25, 0.75, 0.75, 0.25], [0.25, 0.75, 0.75, 0.25])
SR_STRIDE = 2
SR_PAD = 1
SR_BIAS = 0.0


# The detector: 8x8 average pooling of the picture, a 1x1 convolution to six
# class scores per cell and their softmax, zero box offsets, and one prior box
# per cell of the cell's own size. Scores follow the cell's mean brightness m:
# the background rises with m, label 1 (QR Code) wins on grey cells
# (printed modules and paper), label 5 (Data Matrix) on nearly black ones;
# labels 2..4 never pass.
DET_CELL = 8
DET_CLASSES = 6
DET_SLOPE = np.array([12.0, -12.0, 0.0, 0.0, 0.0, -40.0])
DET_OFFSET = np.array([-6.0, 6.0, -10.0, -10.0, -10.0, 10.0])
DET_VARIANCES = [0.1, 0.1, 0.2, 0.2]
# The engine's detection-output step: score threshold, overlap threshold,
# candidates per class.
DET_SCORE = 0.2
DET_OVERLAP = 0.45
DET_CANDIDATES = 100


def det_priors(fh, fw, ih, iw):
    return pb.replay(pb.case(min=[float(DET_CELL)], var=DET_VARIANCES), fh, fw, ih, iw).astype(np.float64)


def det_forward(picture):
    """The detector and the detection-output step in float64: rows of
    label, score, xmin, ymin, xmax, ymax (normalised), by descending score."""
    h, w = picture.shape
    fh, fw = h // DET_CELL, w // DET_CELL
    means = picture[:fh * DET_CELL, :fw * DET_CELL].reshape(fh, DET_CELL, fw, DET_CELL).mean(axis=(1, 3))
    logits = means.reshape(-1, 1) * DET_SLOPE + DET_OFFSET
    scores = np.exp(logits - logits.max(axis=1, keepdims=True))
    scores /= scores.sum(axis=1, keepdims=True)
    boxes = det_priors(fh, fw, h, w)[:fh * fw * 4].reshape(-1, 4)  # zero offsets: the priors themselves
    rows = []
    for label in range(1, DET_CLASSES):
        order = [i for i in np.argsort(-scores[:, label], kind="stable") if scores[i, label] > DET_SCORE]
        kept = []
        for i in order[:DET_CANDIDATES]:
            if all(iou(boxes[i], boxes[j]) <= DET_OVERLAP for j in kept):
                kept.append(i)
        rows += [[label, scores[i, label]] + list(boxes[i]) for i in kept]
    rows.sort(key=lambda r: -r[1])
    return np.array(rows, dtype=np.float64).reshape(-1, 6)


def iou(a, b):
    inter = max(0.0, min(a[2], b[2]) - max(a[0], b[0])) * max(0.0, min(a[3], b[3]) - max(a[1], b[1]))
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def drav_det(path, width=64, height=48):
    fh, fw = height // DET_CELL, width // DET_CELL
    weight = np.repeat(DET_SLOPE[:, None] / 3, 3, axis=1).reshape(DET_CLASSES, 3, 1, 1).astype(np.float32)
    bias = DET_OFFSET.astype(np.float32)
    m = dm.Model()
    data = m.add_rw("data", F32, (1, height, width, 3))
    feat = m.add_rw("feat", F32, (1, fh, fw, 3))
    logits = m.add_rw("logits", F32, (1, fh, fw, DET_CLASSES))
    probs = m.add_rw("probs", F32, (1, fh, fw, DET_CLASSES))
    conf = m.add_rw("conf", F32, (1, fh * fw * DET_CLASSES))
    shifts = m.add_rw("shifts", F32, (1, fh, fw, 4))
    loc = m.add_rw("loc", F32, (1, fh * fw * 4))
    priors = m.add_rw("priors", F32, (1, 2, fh * fw * 4))
    w = m.add_ro("cls_weight", F32, weight.shape, weight.tobytes())
    b = m.add_ro("cls_bias", F32, bias.shape, bias.tobytes())
    zw = np.zeros((4, 3, 1, 1), dtype=np.float32)
    lw = m.add_ro("loc_weight", F32, zw.shape, zw.tobytes())
    pw = m.add_ro("prior_weight", F32, (1,), np.zeros(1, dtype=np.float32).tobytes())
    lay = NHWC_CPU_F32
    pool = {"kernelH": DET_CELL, "kernelW": DET_CELL, "strideH": DET_CELL, "strideW": DET_CELL,
            "dilationH": 1, "dilationW": 1}
    one = {"kernelH": 1, "kernelW": 1, "strideH": 1, "strideW": 1, "dilationH": 1, "dilationW": 1}
    m.add_op("pool", "Pooling2D", inputs=[data], outputs=[feat], in_layouts=[lay], out_layouts=[lay], hash=lay,
             params={"filter2DParams": pool, "poolingKind": 0})
    m.add_op("cls", "Conv2D", weights=[w, b], inputs=[feat], outputs=[logits], in_layouts=[lay], out_layouts=[lay],
             hash=lay, params={"filter2DParams": one, "inC": 3, "outC": DET_CLASSES, "groups": 1, "hasBias": 1})
    m.add_op("softmax", "Softmax", inputs=[logits], outputs=[probs], in_layouts=[lay], out_layouts=[lay], hash=lay,
             params={"axis": -1, "beta": 1.0})
    flat = (0, 1, F32)
    m.add_op("conf", "Reshape", inputs=[probs], outputs=[conf], in_layouts=[lay], out_layouts=[flat], hash=flat,
             params={"shapeOrOrders": [1, -1]})
    m.add_op("loc_conv", "Conv2D", weights=[lw], inputs=[feat], outputs=[shifts], in_layouts=[lay],
             out_layouts=[lay], hash=lay, params={"filter2DParams": one, "inC": 3, "outC": 4, "groups": 1,
                                                   "hasBias": 0})
    m.add_op("loc", "Reshape", inputs=[shifts], outputs=[loc], in_layouts=[lay], out_layouts=[flat], hash=flat,
             params={"shapeOrOrders": [1, -1]})
    m.add_op("priorbox", dm.CUSTOM, weights=[pw], inputs=[feat, data], outputs=[priors],
             params={"customOpTypeID": 0xFEFF},
             custom=pb.blob(pb.case(min=[float(DET_CELL)], var=DET_VARIANCES)))
    m.inputs = [data]
    m.outputs = [loc, priors, conf]
    m.in_layouts = [lay]
    m.out_layouts = [flat, (0, 0, 0), flat]
    with open(path, "wb") as f:
        f.write(m.build()[0])


def vorn_det(directory):
    """The same detector as a Vorn network: "data" (three channels) in,
    "detection_out" (the rows) out; the network does its own detection step."""
    os.makedirs(directory, exist_ok=True)
    layers = [
        "Input data 0 1 data",
        "Split data_split 1 2 data data_0 data_1",
        "Pooling pool 1 1 data_0 feat 0=1 1=%d 2=%d" % (DET_CELL, DET_CELL),
        "Split feat_split 1 3 feat feat_0 feat_1 feat_2",
        "Convolution cls 1 1 feat_0 logits 0=%d 1=1 5=1 6=%d" % (DET_CLASSES, DET_CLASSES * 3),
        "Softmax softmax 1 1 logits probs 0=0 1=1",
        # Channels innermost: the scores of one cell side by side.
        "Permute cells 1 1 probs cell_probs 0=3",
        "Flatten conf 1 1 cell_probs conf",
        "Convolution loc_conv 1 1 feat_1 shifts 0=4 1=1 5=0 6=12",
        "Flatten loc 1 1 shifts loc",
        "PriorBox priorbox 2 1 feat_2 data_1 priors -23300=1,%f 3=%f 4=%f 5=%f 6=%f 7=1 9=-233 10=-233 13=0.5"
        % ((float(DET_CELL),) + tuple(DET_VARIANCES)),
        "DetectionOutput detection_out 3 1 loc conf priors detection_out 0=%d 1=%f 2=%d 4=%f"
        % (DET_CLASSES, DET_OVERLAP, DET_CANDIDATES, DET_SCORE),
    ]
    blobs = set()
    for line in layers:
        fields = line.split()
        ins, outs = int(fields[2]), int(fields[3])
        blobs.update(fields[4:4 + ins + outs])
    with open(os.path.join(directory, "res2.param"), "w") as f:
        f.write("7767517\n%d %d\n" % (len(layers), len(blobs)))
        f.write("\n".join(layers) + "\n")
    weight = np.repeat(DET_SLOPE[:, None] / 3, 3, axis=1)
    with open(os.path.join(directory, "res2.bin"), "wb") as f:
        f.write(struct.pack("<I", 0))
        f.write(weight.astype("<f4").tobytes())
        f.write(DET_OFFSET.astype("<f4").tobytes())
        f.write(struct.pack("<I", 0))
        f.write(np.zeros(12, dtype="<f4").tobytes())


def sr_forward(picture):
    """Transposed convolution in float64: every input pixel adds the kernel,
    scaled by its value, at twice its position; then the pad is cropped."""
    h, w = picture.shape
    k = SR_KERNEL.shape[0]
    full = np.zeros(((h - 1) * SR_STRIDE + k, (w - 1) * SR_STRIDE + k))
    for y in range(h):
        for x in range(w):
            full[y * SR_STRIDE:y * SR_STRIDE + k, x * SR_STRIDE:x * SR_STRIDE + k] += picture[y, x] * SR_KERNEL
    return full[SR_PAD:full.shape[0] - SR_PAD, SR_PAD:full.shape[1] - SR_PAD] + SR_BIAS


def vorn_sr(directory):
    os.makedirs(directory, exist_ok=True)
    k = SR_KERNEL.shape[0]
    with open(os.path.join(directory, "res1.param"), "w") as f:
        f.write("7767517\n2 2\n")
        f.write("Input data 0 1 data\n")
        f.write("Deconvolution fc 1 1 data fc 0=1 1=%d 3=%d 4=%d 5=1 6=%d\n" % (k, SR_STRIDE, SR_PAD, 3 * k * k))
    with open(os.path.join(directory, "res1.bin"), "wb") as f:
        # Weights behind a zero flag word (plain float32), the bias without
        # one. The engine hands in the grey picture as three equal channels;
        # reading only the first keeps the doubling exact.
        weight = np.zeros((3, k, k))
        weight[0] = SR_KERNEL
        f.write(struct.pack("<I", 0))
        f.write(weight.astype("<f4").tobytes())
        f.write(np.array([SR_BIAS], dtype="<f4").tobytes())


def drav_sr(path, width=8, height=8):
    k = SR_KERNEL.shape[0]
    weight = np.zeros((3, 3, k, k), dtype=np.float32)
    for c in range(3):
        weight[c, c] = SR_KERNEL
    bias = np.full(3, SR_BIAS, dtype=np.float32)
    m = dm.Model()
    x = m.add_rw("data", F32, (1, height, width, 3))
    y = m.add_rw("sr", F32, (1, 2 * height, 2 * width, 3))
    w = m.add_ro("weight", F32, weight.shape, weight.tobytes())
    b = m.add_ro("bias", F32, bias.shape, bias.tobytes())
    filt = {"kernelH": k, "kernelW": k, "paddingMode": 0, "padTop": SR_PAD, "padBottom": SR_PAD,
            "padLeft": SR_PAD, "padRight": SR_PAD, "strideH": SR_STRIDE, "strideW": SR_STRIDE,
            "dilationH": 1, "dilationW": 1}
    params = {"filter2DParams": filt, "inC": 3, "outC": 3, "groups": 1, "hasBias": 1}
    m.add_op("sr", "Conv2DTranspose", weights=[w, b], inputs=[x], outputs=[y], in_layouts=[NHWC_CPU_F32],
             out_layouts=[NHWC_CPU_F32], hash=NHWC_CPU_F32, params=params)
    m.inputs, m.outputs = [x], [y]
    m.in_layouts, m.out_layouts = [NHWC_CPU_F32], [NHWC_CPU_F32]
    with open(path, "wb") as f:
        f.write(m.build()[0])


def main(argv):
    if argv[0] == "--sr":
        w, h = int(argv[2]), int(argv[3])
        picture = np.fromfile(argv[1], dtype="<f4").astype(np.float64).reshape(h, w)
        sr_forward(picture).astype("<f4").tofile(argv[4])
        return
    if argv[0] == "--det":
        w, h = int(argv[2]), int(argv[3])
        picture = np.fromfile(argv[1], dtype="<f4").astype(np.float64).reshape(h, w)
        det_forward(picture).astype("<f4").tofile(argv[4])
        return
    drav_det(os.path.join(argv[0], "res2.bin"))
    drav_sr(os.path.join(argv[0], "res1.bin"))
    vorn_det(os.path.join(argv[0], "vorn"))
    vorn_sr(os.path.join(argv[0], "vorn"))


if __name__ == "__main__":
    main(sys.argv[1:])
