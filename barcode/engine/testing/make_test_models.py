"""Small nets for the engine's AI tests, made at test time.

  make_test_models.py DIR   writes the detector (see below) as DIR/res2.bin
                            and DIR/vorn/res2.param, DIR/vorn/res2.bin
                            ("data" in, "detection_out" out), and the
                            super-resolution net, one fixed
                            transposed convolution that doubles a grey
                            picture with bilinear weights, in both formats:
                            DIR/res1.bin (framework model, NHWC, three
                            channels in and out, each channel doubled on its
                            own) and DIR/vorn/res1.param, DIR/vorn/res1.bin
                            ("data" in with three equal channels, "fc" out
                            with one: the first channel doubled).

The float64 forwards here are the reference the tests hold the nets to:
  make_test_models.py --sr IN.f32 W H OUT.f32   doubles a W x H picture;
  make_test_models.py --det IN.f32 W H OUT.f32  detection rows (label, score,
                                                xmin, ymin, xmax, ymax);
  make_test_models.py --page OUT.u8             a 240x180 grey page with a QR
                                                Code and a Data Matrix symbol.
IN.f32 holds exactly W x H float32 values (W x H at most 100,000,000; a
longer file, a pipe or a device, is refused after one byte more). Every file
is written whole or not at all (whole_file.py): a write that fails half-way
leaves the file it would replace as it was. Exit status: 0 done, 1 a file
that cannot be read or written (named on standard error with the reason),
2 bad arguments.
"""
import io
import os
import struct
import sys

import numpy as np

import whole_file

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


# The detector. A stride-2 3x3 convolution with ReLU gives five maps (both
# signs of the horizontal and vertical gradients, and darkness); 2x2 average
# pooling turns them into cells of DET_STEP input pixels. For each box size
# (3m cells, m in DET_BLOCKS) an m x m average pooling gives sub-block means,
# and a 5x5 convolution dilated by m (padded by m, so that outside the
# picture reads as blank paper) scores the window of 3x3 sub-blocks with a
# ring of sub-blocks around it: the layout of edges and dark parts tells a QR
# Code (finder patterns in three corners) from a Data Matrix symbol (solid L
# on the left and bottom, alternating top and right edges) and both from
# paper. Six class scores per window (labels 2..4 never pass), softmax, zero
# box offsets, one prior box per window of its own size.
DET_STEP = 4
DET_BLOCKS = (1, 2, 3, 4, 5, 6, 7)
DET_GRID = 5
DET_MAPS = 5
DET_CLASSES = 6
DET_FEATURES = DET_GRID * DET_GRID * DET_MAPS
_SOBEL = np.array([[-1, 0, 1], [-2, 0, 2], [-1, 0, 1]], dtype=np.float64) / 4
DET_FIRST_W = np.stack([_SOBEL, -_SOBEL, _SOBEL.T, -_SOBEL.T, [[0, 0, 0], [0, -1, 0], [0, 0, 0]]])
DET_FIRST_B = np.array([0.0, 0.0, 0.0, 0.0, 1.0])
# Window scores of background, QR Code and Data Matrix over the features in
# (grid row, grid column, map) order: fitted by softmax regression on
# pictures from qrencode and dmtxwrite (fit_test_detector.py), rounded; the
# background bias then raised by DET_BACKGROUND_SHIFT so that only windows
# that fit a symbol well pass the score threshold.
DET_FITTED_W = np.array([
[
        0.85, 0.73, 0.85, 0.58, 1.23, 0.65, 0.95, 0.68, -0.17, 1.16, 0.50, 0.48, 1.26, 0.69, 1.41, 0.91, 0.46, 0.83, -0.04, 0.72, 0.68, 0.92, 0.87, 0.70, 1.33,
        0.54, -0.30, 0.69, 1.26, 0.53, -1.30, -0.96, -1.28, -0.69, -1.68, -1.30, -1.35, -0.41, 0.14, -1.01, -0.66, -1.10, -1.24, -0.69, -1.68, 0.38, 0.92, 0.57, 0.99, 1.02,
        0.97, 0.16, 1.08, 1.21, 1.01, -0.32, -0.02, -1.08, -0.97, -1.28, -0.04, 0.00, -0.02, -0.18, -0.66, -0.20, -0.74, -0.79, -0.77, -1.30, 0.68, 1.27, 0.77, 0.72, 1.36,
        0.45, -0.31, 1.13, 0.72, 0.82, -1.36, -0.88, -0.85, -1.27, -1.63, -0.66, -0.93, -0.37, -0.58, -1.25, -0.71, -1.14, -0.76, -1.12, -1.58, 0.15, 0.63, 1.00, 0.63, 1.35,
        0.87, 0.74, 0.78, 0.92, 1.45, 0.72, 1.00, 0.13, 0.58, 1.07, 1.08, 0.94, 0.57, 0.94, 1.27, 1.10, 0.54, 0.21, 0.64, 0.96, 0.58, 0.64, 0.79, 0.66, 1.23,
    ],
    [
        -0.97, -0.66, 0.01, 0.11, -0.33, -1.44, -1.92, 0.79, 0.48, 0.32, -1.20, -0.92, -0.45, -1.45, -1.19, -1.87, -1.30, 0.49, 0.87, 0.96, 0.01, -0.12, -0.22, -0.04, 0.37,
        -0.45, -0.61, 1.41, 0.54, -0.32, -1.28, -2.11, 3.21, 1.85, 1.27, 1.69, 1.94, -1.18, -1.77, 0.68, -0.26, 1.12, 0.26, -1.84, 2.49, 0.63, 0.81, -1.33, -1.90, 0.45,
        -1.09, -2.16, 1.91, 1.59, -2.57, -1.64, -1.62, 4.63, 4.09, -1.06, 0.35, 0.60, -0.03, -0.04, 2.10, -0.26, 0.74, -1.32, -0.64, 1.37, -0.61, 0.02, -1.49, -1.35, -0.68,
        0.21, -0.40, 0.50, 1.30, -0.70, 2.78, 1.76, 0.34, 1.73, -0.30, 3.11, 3.42, -0.91, -0.80, -0.76, 1.98, 3.63, -1.67, -1.49, 0.93, -0.07, 0.40, -1.18, -1.10, -0.14,
        -0.19, -0.16, -0.24, -0.16, -0.91, 1.40, 0.96, -0.66, 0.23, -0.43, 1.18, 1.31, -2.12, -0.75, -1.88, 0.68, 1.34, -1.51, -0.69, -1.44, -0.18, -0.02, -0.54, -0.43, -0.70,
    ],
    [
        0.12, -0.07, -0.86, -0.69, -1.22, 0.80, 0.97, -1.46, -0.33, -1.72, 0.71, 0.46, -0.80, 0.75, -0.51, 0.95, 0.85, -1.33, -0.86, -1.77, -0.70, -0.79, -0.64, -0.65, -1.96,
        -0.09, 0.88, -2.09, -1.81, -0.31, 2.57, 2.98, -1.95, -1.19, 1.03, -0.24, -0.44, 1.62, 1.56, 0.75, 0.91, 0.00, 1.00, 2.47, -0.34, -1.04, -1.73, 0.78, 0.90, -1.65,
        0.14, 2.01, -2.97, -2.79, 1.57, 1.96, 1.62, -3.83, -3.31, 2.58, -0.28, -0.59, 0.07, 0.27, -1.23, 0.45, 0.06, 2.17, 1.50, 0.47, -0.08, -1.28, 0.74, 0.65, -0.98,
        -0.65, 0.69, -1.64, -2.00, -0.32, -1.39, -0.89, 0.52, -0.42, 2.36, -2.49, -2.54, 1.28, 1.41, 2.34, -1.29, -2.51, 2.37, 2.60, 1.14, -0.11, -1.01, 0.16, 0.48, -1.55,
        -0.67, -0.59, -0.54, -0.76, -0.95, -2.10, -1.97, 0.51, -0.80, -0.90, -2.25, -2.24, 1.56, -0.17, 0.41, -1.79, -1.86, 1.28, 0.05, 0.30, -0.40, -0.60, -0.25, -0.22, -0.84,
    ],
])
DET_FITTED_B = np.array([3.69, -3.53, -3.84])
DET_BACKGROUND_SHIFT = 4.0
DET_UNUSED = -20.0  # the logit of labels 2..4
DET_VARIANCES = [0.1, 0.1, 0.2, 0.2]
# The engine's detection-output step: score threshold, overlap threshold,
# candidates per class.
DET_SCORE = 0.2
DET_OVERLAP = 0.45
DET_CANDIDATES = 100


def det_class_weights():
    """Weights {6, DET_MAPS, 5, 5} and bias {6} of the window convolution."""
    weight = np.zeros((DET_CLASSES, DET_MAPS, DET_GRID, DET_GRID))
    bias = np.full(DET_CLASSES, DET_UNUSED)
    for row, label in ((0, 0), (1, 1), (2, 5)):
        weight[label] = DET_FITTED_W[row].reshape(DET_GRID, DET_GRID, DET_MAPS).transpose(2, 0, 1)
        bias[label] = DET_FITTED_B[row]
    bias[0] += DET_BACKGROUND_SHIFT
    return weight, bias


def det_first_maps(picture):
    h, w = picture.shape
    ho, wo = (h - 3) // 2 + 1, (w - 3) // 2 + 1
    out = np.zeros((ho, wo, DET_MAPS))
    for dy in range(3):
        for dx in range(3):
            out += picture[dy:dy + 2 * ho - 1:2, dx:dx + 2 * wo - 1:2, None] * DET_FIRST_W[:, dy, dx]
    return np.maximum(out + DET_FIRST_B, 0.0)


def avg_pool(maps, k, stride):
    h, w, c = maps.shape
    ho, wo = (h - k) // stride + 1, (w - k) // stride + 1
    sums = np.zeros((h + 1, w + 1, c))
    sums[1:, 1:] = maps.cumsum(0).cumsum(1)
    ys, xs = np.arange(ho) * stride, np.arange(wo) * stride
    return (sums[ys + k][:, xs + k] - sums[ys][:, xs + k] - sums[ys + k][:, xs] + sums[ys][:, xs]) / (k * k)


def det_cells(picture):
    return avg_pool(det_first_maps(picture), 2, 2)


def det_window_features(cells, m):
    """Per window of 3m x 3m cells (top-left cell i, j): the DET_FEATURES
    sub-block means, zero outside the picture."""
    blocks = np.pad(avg_pool(cells, m, 1), ((m, m), (m, m), (0, 0)))
    ho, wo = blocks.shape[0] - (DET_GRID - 1) * m, blocks.shape[1] - (DET_GRID - 1) * m
    if ho <= 0 or wo <= 0:
        return np.zeros((0, 0, DET_FEATURES))
    return np.concatenate([blocks[a * m:a * m + ho, b * m:b * m + wo] for a in range(DET_GRID)
                           for b in range(DET_GRID)], axis=2)


def det_prior_case(m):
    return pb.case(min=[float(3 * m * DET_STEP)], var=DET_VARIANCES, stepH=float(DET_STEP), stepW=float(DET_STEP),
                   offset=1.5 * m)


def det_scores_and_boxes(picture):
    h, w = picture.shape
    cells = det_cells(picture)
    weight, bias = det_class_weights()
    flat = weight.transpose(0, 2, 3, 1).reshape(DET_CLASSES, -1)
    scores, boxes = [], []
    for m in DET_BLOCKS:
        feats = det_window_features(cells, m)
        fh, fw = feats.shape[:2]
        if fh == 0:
            continue
        logits = feats.reshape(-1, DET_FEATURES) @ flat.T + bias
        p = np.exp(logits - logits.max(axis=1, keepdims=True))
        scores.append(p / p.sum(axis=1, keepdims=True))
        boxes.append(pb.replay(det_prior_case(m), fh, fw, h, w).astype(np.float64)[:fh * fw * 4].reshape(-1, 4))
    return np.concatenate(scores), np.concatenate(boxes)


def det_forward(picture):
    """The detector and the detection-output step in float64: rows of
    label, score, xmin, ymin, xmax, ymax (normalised), by descending score."""
    scores, boxes = det_scores_and_boxes(picture)  # zero offsets: the priors themselves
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


def _f32(a):
    return np.ascontiguousarray(a, dtype=np.float32)


def _filter(k, stride=1, dilation=1, pad=0):
    return {"kernelH": k, "kernelW": k, "paddingMode": 0, "padTop": pad, "padBottom": pad, "padLeft": pad,
            "padRight": pad, "strideH": stride, "strideW": stride, "dilationH": dilation, "dilationW": dilation}


def drav_det(path, width=240, height=180):
    """The detector as a framework model: input {1, H, W, 3}; outputs box
    offsets {1, P*4}, priors {1, 2, P*4} and class scores {1, P*6}, the
    branches of all box sizes joined."""
    lay = NHWC_CPU_F32
    flat = (0, 1, F32)
    relu = {"activationKind": 10, "constA": 0.0, "constB": 0.0}
    md = dm.Model()
    data = md.add_rw("data", F32, (1, height, width, 3))
    gh, gw = (height - 3) // 2 + 1, (width - 3) // 2 + 1
    fh, fw = gh // 2, gw // 2
    grads = md.add_rw("grads", F32, (1, gh, gw, DET_MAPS))
    cells = md.add_rw("cells", F32, (1, fh, fw, DET_MAPS))
    first = np.repeat(DET_FIRST_W[:, None] / 3, 3, axis=1)
    first_w = md.add_ro("first_weight", F32, first.shape, _f32(first).tobytes())
    first_b = md.add_ro("first_bias", F32, DET_FIRST_B.shape, _f32(DET_FIRST_B).tobytes())
    md.add_op("first", "Conv2D", weights=[first_w, first_b], inputs=[data], outputs=[grads], in_layouts=[lay],
              out_layouts=[lay], hash=lay, params={"fusedActivationParams": relu, "filter2DParams": _filter(3, 2),
                                                   "inC": 3, "outC": DET_MAPS, "groups": 1, "hasBias": 1})
    md.add_op("cells", "Pooling2D", inputs=[grads], outputs=[cells], in_layouts=[lay], out_layouts=[lay], hash=lay,
              params={"filter2DParams": _filter(2, 2), "poolingKind": 0})
    weight, bias = det_class_weights()
    cls_w = md.add_ro("cls_weight", F32, weight.shape, _f32(weight).tobytes())
    cls_b = md.add_ro("cls_bias", F32, bias.shape, _f32(bias).tobytes())
    zw = np.zeros((4, DET_CLASSES, 1, 1), dtype=np.float32)
    loc_w = md.add_ro("loc_weight", F32, zw.shape, zw.tobytes())
    prior_w = md.add_ro("prior_weight", F32, (1,), np.zeros(1, dtype=np.float32).tobytes())
    confs, locs, priors = [], [], []
    total = 0
    for m in DET_BLOCKS:
        bh, bw = fh - m + 1, fw - m + 1
        oh, ow = bh + 2 * m - (DET_GRID - 1) * m, bw + 2 * m - (DET_GRID - 1) * m
        n = oh * ow
        total += n
        blocks = md.add_rw("blocks%d" % m, F32, (1, bh, bw, DET_MAPS))
        logits = md.add_rw("logits%d" % m, F32, (1, oh, ow, DET_CLASSES))
        probs = md.add_rw("probs%d" % m, F32, (1, oh, ow, DET_CLASSES))
        conf = md.add_rw("conf%d" % m, F32, (1, n * DET_CLASSES))
        shifts = md.add_rw("shifts%d" % m, F32, (1, oh, ow, 4))
        loc = md.add_rw("loc%d" % m, F32, (1, n * 4))
        prior = md.add_rw("priors%d" % m, F32, (1, 2, n * 4))
        md.add_op("blocks%d" % m, "Pooling2D", inputs=[cells], outputs=[blocks], in_layouts=[lay], out_layouts=[lay],
                  hash=lay, params={"filter2DParams": _filter(m), "poolingKind": 0})
        md.add_op("cls%d" % m, "Conv2D", weights=[cls_w, cls_b], inputs=[blocks], outputs=[logits], in_layouts=[lay],
                  out_layouts=[lay], hash=lay,
                  params={"filter2DParams": _filter(DET_GRID, 1, m, m), "inC": DET_MAPS, "outC": DET_CLASSES,
                          "groups": 1, "hasBias": 1})
        md.add_op("softmax%d" % m, "Softmax", inputs=[logits], outputs=[probs], in_layouts=[lay], out_layouts=[lay],
                  hash=lay, params={"axis": -1, "beta": 1.0})
        md.add_op("conf%d" % m, "Reshape", inputs=[probs], outputs=[conf], in_layouts=[lay], out_layouts=[flat],
                  hash=flat, params={"shapeOrOrders": [1, -1]})
        md.add_op("loc_conv%d" % m, "Conv2D", weights=[loc_w], inputs=[logits], outputs=[shifts], in_layouts=[lay],
                  out_layouts=[lay], hash=lay, params={"filter2DParams": _filter(1), "inC": DET_CLASSES, "outC": 4,
                                                       "groups": 1, "hasBias": 0})
        md.add_op("loc%d" % m, "Reshape", inputs=[shifts], outputs=[loc], in_layouts=[lay], out_layouts=[flat],
                  hash=flat, params={"shapeOrOrders": [1, -1]})
        md.add_op("priorbox%d" % m, dm.CUSTOM, weights=[prior_w], inputs=[logits, data], outputs=[prior],
                  params={"customOpTypeID": 0xFEFF}, custom=pb.blob(det_prior_case(m)))
        confs.append(conf)
        locs.append(loc)
        priors.append(prior)
    conf = md.add_rw("conf", F32, (1, total * DET_CLASSES))
    loc = md.add_rw("loc", F32, (1, total * 4))
    prior = md.add_rw("priors", F32, (1, 2, total * 4))
    md.add_op("conf", "Concat", inputs=confs, outputs=[conf], in_layouts=[flat] * len(confs), out_layouts=[flat],
              hash=flat, params={"axis": 1})
    md.add_op("loc", "Concat", inputs=locs, outputs=[loc], in_layouts=[flat] * len(locs), out_layouts=[flat],
              hash=flat, params={"axis": 1})
    md.add_op("priors", "Concat", inputs=priors, outputs=[prior], in_layouts=[(0, 0, 0)] * len(priors),
              out_layouts=[(0, 0, 0)], hash=(0, 0, 0), params={"axis": 2})
    md.inputs = [data]
    md.outputs = [loc, prior, conf]
    md.in_layouts = [lay]
    md.out_layouts = [flat, (0, 0, 0), flat]
    whole_file.write_whole(path, md.build()[0])


def vorn_det(directory):
    """The same detector as a Vorn network: "data" (three channels) in,
    "detection_out" (the rows) out; the network does its own detection step."""
    os.makedirs(directory, exist_ok=True)
    n = len(DET_BLOCKS)
    layers = [
        "Input data 0 1 data",
        "Split data_split 1 %d data %s" % (n + 1, " ".join("data_%d" % i for i in range(n + 1))),
        "Convolution first 1 1 data_%d grads 0=%d 1=3 3=2 5=1 6=%d 9=1" % (n, DET_MAPS, DET_MAPS * 27),
        "Pooling cells 1 1 grads cells 0=1 1=2 2=2 5=1",
        "Split cells_split 1 %d cells %s" % (n, " ".join("cells_%d" % m for m in DET_BLOCKS)),
    ]
    for i, m in enumerate(DET_BLOCKS):
        layers += [
            "Pooling blocks%d 1 1 cells_%d blocks%d 0=1 1=%d 2=1 5=1" % (m, m, m, m),
            "Convolution cls%d 1 1 blocks%d logits%d 0=%d 1=%d 2=%d 4=%d 5=1 6=%d"
            % (m, m, m, DET_CLASSES, DET_GRID, m, m, DET_CLASSES * DET_FEATURES),
            "Split logits%d_split 1 3 logits%d logits%d_0 logits%d_1 logits%d_2" % (m, m, m, m, m),
            "Softmax softmax%d 1 1 logits%d_0 probs%d 0=0 1=1" % (m, m, m),
            # Channels innermost: the scores of one window side by side.
            "Permute cells%d 1 1 probs%d window_probs%d 0=3" % (m, m, m),
            "Flatten conf%d 1 1 window_probs%d conf%d" % (m, m, m),
            "Convolution loc_conv%d 1 1 logits%d_1 shifts%d 0=4 1=1 5=0 6=%d" % (m, m, m, 4 * DET_CLASSES),
            "Permute loc_cells%d 1 1 shifts%d window_shifts%d 0=3" % (m, m, m),
            "Flatten loc%d 1 1 window_shifts%d loc%d" % (m, m, m),
            "PriorBox priorbox%d 2 1 logits%d_2 data_%d priors%d -23300=1,%f 3=%f 4=%f 5=%f 6=%f 7=1 9=-233 10=-233 "
            "11=%f 12=%f 13=%f" % ((m, m, i, m, float(3 * m * DET_STEP)) + tuple(DET_VARIANCES) +
                                   (float(DET_STEP), float(DET_STEP), 1.5 * m)),
        ]
    layers += [
        "Concat conf %d 1 %s conf 0=0" % (n, " ".join("conf%d" % m for m in DET_BLOCKS)),
        "Concat loc %d 1 %s loc 0=0" % (n, " ".join("loc%d" % m for m in DET_BLOCKS)),
        "Concat priors %d 1 %s priors 0=1" % (n, " ".join("priors%d" % m for m in DET_BLOCKS)),
        "DetectionOutput detection_out 3 1 loc conf priors detection_out 0=%d 1=%f 2=%d 4=%f"
        % (DET_CLASSES, DET_OVERLAP, DET_CANDIDATES, DET_SCORE),
    ]
    blobs = set()
    for line in layers:
        fields = line.split()
        ins, outs = int(fields[2]), int(fields[3])
        blobs.update(fields[4:4 + ins + outs])
    param = "7767517\n%d %d\n" % (len(layers), len(blobs)) + "\n".join(layers) + "\n"
    whole_file.write_whole(os.path.join(directory, "res2.param"), param.encode())
    first = np.repeat(DET_FIRST_W[:, None] / 3, 3, axis=1)
    weight, bias = det_class_weights()
    f = io.BytesIO()
    # Each convolution: a zero flag word (plain float32), its weights, then its bias.
    f.write(struct.pack("<I", 0))
    f.write(first.astype("<f4").tobytes())
    f.write(DET_FIRST_B.astype("<f4").tobytes())
    for _ in DET_BLOCKS:
        f.write(struct.pack("<I", 0))
        f.write(weight.astype("<f4").tobytes())
        f.write(bias.astype("<f4").tobytes())
        f.write(struct.pack("<I", 0))
        f.write(np.zeros(4 * DET_CLASSES, dtype="<f4").tobytes())
    whole_file.write_whole(os.path.join(directory, "res2.bin"), f.getvalue())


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
    param = ("7767517\n2 2\nInput data 0 1 data\n"
             "Deconvolution fc 1 1 data fc 0=1 1=%d 3=%d 4=%d 5=1 6=%d\n" % (k, SR_STRIDE, SR_PAD, 3 * k * k))
    whole_file.write_whole(os.path.join(directory, "res1.param"), param.encode())
    # Weights behind a zero flag word (plain float32), the bias without
    # one. The engine hands in the grey picture as three equal channels;
    # reading only the first keeps the doubling exact.
    weight = np.zeros((3, k, k))
    weight[0] = SR_KERNEL
    whole_file.write_whole(os.path.join(directory, "res1.bin"),
                           struct.pack("<I", 0) + weight.astype("<f4").tobytes() +
                           np.array([SR_BIAS], dtype="<f4").tobytes())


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
    whole_file.write_whole(path, m.build()[0])


USAGE = "usage: make_test_models.py DIR | --sr IN.f32 W H OUT.f32 | --det IN.f32 W H OUT.f32 | --page OUT.u8"

# The largest picture the references take: the scanner's own bound.
MAX_PIXELS = 100 * 1000 * 1000


def refuse(argument, why):
    sys.stderr.write("make_test_models.py: %s: %s\n%s\n(make_test_models.py --help tells more)\n"
                     % (argument, why, USAGE))
    return 2


def fail(path, why):
    """A file that cannot be read or written: status 1."""
    sys.stderr.write("make_test_models.py: %s: %s\n" % (path, why))
    return 1


def read_picture(path, w, h):
    """The W x H float32 picture in `path`, or a text that says why not. The
    file must hold exactly its bytes: a longer one (a pipe, /dev/zero) is
    refused after one byte more."""
    need = 4 * w * h
    data = whole_file.read_within(path, need)
    if len(data) != need:
        held = "more than %d" % need if len(data) > need else "%d" % len(data)
        return None, "holds %s bytes, not the %d of a %d x %d float32 picture" % (held, need, w, h)
    return np.frombuffer(data, dtype="<f4").astype(np.float64).reshape(h, w), ""


def main(argv):
    try:
        return run(argv)
    except OSError as e:
        return fail(e.filename if e.filename is not None else " ".join(argv), e.strerror or str(e))


def run(argv):
    if not argv:
        return refuse("DIR", "no output folder is given")
    if argv[0] in ("--help", "-h"):
        sys.stdout.write(USAGE + "\n\n" + __doc__)
        return 0
    counts = {"--sr": 5, "--det": 5, "--page": 2}
    if argv[0] in counts and len(argv) != counts[argv[0]]:
        return refuse(argv[0], "takes %d arguments" % (counts[argv[0]] - 1))
    if argv[0] in ("--sr", "--det"):
        try:
            w, h = int(argv[2]), int(argv[3])
        except ValueError:
            return refuse(" ".join(argv[2:4]), "W and H must be whole numbers")
        if w < 1 or h < 1 or w * h > MAX_PIXELS:
            return refuse(" ".join(argv[2:4]), "W and H must be 1 or more, W x H at most %d" % MAX_PIXELS)
        picture, problem = read_picture(argv[1], w, h)
        if problem:
            return fail(argv[1], problem)
        forward = sr_forward if argv[0] == "--sr" else det_forward
        whole_file.write_whole(argv[4], forward(picture).astype("<f4").tobytes())
        return 0
    if argv[0] == "--page":
        # A QR Code and a Data Matrix symbol from the reference encoders on a
        # white 240x180 page, grey bytes.
        import code_pictures as cp
        page = np.full((180, 240), 255, dtype=np.uint8)
        qr = cp.qr_symbol("vantel", 2)
        dmx = cp.dm_symbol("detector", 3)
        page[30:30 + qr.shape[0], 24:24 + qr.shape[1]] = qr
        page[80:80 + dmx.shape[0], 150:150 + dmx.shape[1]] = dmx
        whole_file.write_whole(argv[1], page.tobytes())
        return 0
    if argv[0].startswith("-") or len(argv) != 1:
        return refuse(argv[0] if argv[0].startswith("-") else argv[1], "unknown option" if argv[0].startswith("-")
                      else "one output folder only")
    # The folder is made with its parents, as the nets' own files are.
    try:
        os.makedirs(argv[0], exist_ok=True)
    except OSError as e:
        return refuse(argv[0], "the folder cannot be made: %s" % (e.strerror or e))
    drav_det(os.path.join(argv[0], "res2.bin"))
    drav_sr(os.path.join(argv[0], "res1.bin"))
    vorn_det(os.path.join(argv[0], "vorn"))
    vorn_sr(os.path.join(argv[0], "vorn"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
