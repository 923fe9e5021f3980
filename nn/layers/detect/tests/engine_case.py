# The barcode engine's use of DetectionOutput, as data: the priors of a
# single-shot detector over 19x19 (3 boxes a cell), 10x10, 5x5, 3x3, 2x2 and
# 1x1 grids (6 a cell), 1,917 in all, with variances 0.1, 0.1, 0.2, 0.2;
# objects of classes 1-5 planted on some priors with random offsets (their
# neighbours scoring lower), scores a softmax over 6 classes per prior. Among
# them two boxes of one class at an intersection over union of 0.6 and two
# overlapping boxes of different classes.
#
#   engine_case.py DIR
#
# Writes (raw little-endian): location.f32 (4 per prior), confidence.f32 (6
# per prior), priors.f32 (2 rows of 4 per prior), rows.f32 (the layer's rows
# by the replay: ids 0=6, 1=0.45, 2=100, 4=0.2), reference.f64 (the float64
# reference's rows) and background.f32 (scores with the background winning
# everywhere), and prints "rows N candidates M".
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import detect_replay as dr  # noqa: E402

out = sys.argv[1]
rng = np.random.default_rng(1917)
CLASSES = 6
OVERLAP = np.float32(0.45)
THRESHOLD = np.float32(0.2)
LIMIT = 100


def grid_priors():
    priors = []
    grids = [(19, 0.2, [1.0, 2.0, 0.5]), (10, 0.35, None), (5, 0.5, None), (3, 0.65, None), (2, 0.8, None),
             (1, 0.95, None)]
    for n, scale, ratios in grids:
        if ratios is None:
            ratios = [1.0, 2.0, 0.5, 3.0, 1.0 / 3.0, 'large']
        for i in range(n):
            for j in range(n):
                cx, cy = (j + 0.5) / n, (i + 0.5) / n
                for r in ratios:
                    if r == 'large':
                        w = h = math.sqrt(scale * min(scale + 0.15, 1.0))
                    else:
                        w, h = scale * math.sqrt(r), scale / math.sqrt(r)
                    priors.append([cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2])
    return np.array(priors, np.float64)


corners = grid_priors()
P = len(corners)
assert P == 1917, P
variances = np.tile([0.1, 0.1, 0.2, 0.2], (P, 1))
priors = np.stack([corners.astype(np.float32).reshape(-1), variances.astype(np.float32).reshape(-1)])

# Offsets: small random ones everywhere.
offsets = rng.normal(0, 0.5, (P, 4))


def offsets_for(prior, box):
    """The offsets that decode prior into box (float64)."""
    pw, ph = prior[2] - prior[0], prior[3] - prior[1]
    pcx, pcy = (prior[0] + prior[2]) / 2, (prior[1] + prior[3]) / 2
    w, h = box[2] - box[0], box[3] - box[1]
    cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
    return [(cx - pcx) / pw / 0.1, (cy - pcy) / ph / 0.1, math.log(w / pw) / 0.2, math.log(h / ph) / 0.2]


def iou(a, b):
    iw = min(a[2], b[2]) - max(a[0], b[0])
    ih = min(a[3], b[3]) - max(a[1], b[1])
    if iw <= 0 or ih <= 0:
        return 0.0
    inter = iw * ih
    return inter / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter)


# Logits: background wins everywhere but on the planted objects' priors.
logits = rng.normal(0, 0.5, (P, CLASSES))
logits[:, 0] += 4.0
objects = rng.choice(P, 70, replace=False)
for k, i in enumerate(objects):
    cls = 1 + k % 5
    logits[i, cls] += rng.uniform(4.5, 7.0)
    # Neighbours that overlap the object score lower for its class.
    for j in range(P):
        if j != i and iou(corners[i], corners[j]) > 0.3:
            logits[j, cls] += rng.uniform(2.5, 4.5)

# Two boxes of class 2 at IoU 0.6 (the weaker is suppressed), and two
# overlapping boxes of classes 3 and 4 (both kept), on four priors of the
# 10x10 grid.
base = 361 * 3
pair = [base + 6 * 44, base + 6 * 45, base + 6 * 66, base + 6 * 67]
b1 = [0.30, 0.30, 0.50, 0.50]
b2 = [0.30, 0.30 + 0.2 * 0.25, 0.50, 0.50 + 0.2 * 0.25]  # IoU 0.75 / 1.25 = 0.6
b3 = [0.60, 0.60, 0.80, 0.85]
b4 = [0.62, 0.61, 0.81, 0.84]
assert abs(iou(b1, b2) - 0.6) < 1e-12 and iou(b3, b4) > 0.7
for i, box, cls, logit in zip(pair, [b1, b2, b3, b4], [2, 2, 3, 4], [8.0, 7.5, 8.2, 7.8]):
    offsets[i] = offsets_for(corners[i], box)
    logits[i] = rng.normal(0, 0.3, CLASSES)
    logits[i, cls] = logit

e = np.exp(logits - logits.max(axis=1, keepdims=True))
confidence = (e / e.sum(axis=1, keepdims=True)).astype(np.float32)
location = offsets.astype(np.float32)

rows = dr.detection_output(location, confidence, priors, CLASSES, overlap=OVERLAP, pre=LIMIT, post=LIMIT,
                           threshold=THRESHOLD)
reference = dr.detection_output_float64(location, confidence, priors, CLASSES, float(OVERLAP), LIMIT, LIMIT,
                                        float(THRESHOLD))

# The float64 reference can only match where no value sits at a boundary:
# distinct candidate scores, none near the threshold, no pair of same-class
# candidates near the overlap threshold.
candidates = confidence[:, 1:][confidence[:, 1:] > THRESHOLD]
assert len(np.unique(candidates)) == len(candidates), 'equal scores'
assert np.min(np.abs(confidence[:, 1:].astype(np.float64) - float(THRESHOLD))) > 1e-5
assert len(rows) == len(reference) and len(rows) == LIMIT, (len(rows), len(reference))
assert rows[:, 0].tolist() == reference[:, 0].tolist()
kept = {tuple(r) for r in rows[:, 2:].tolist()}
planted = [dr.decode_prior(tuple(priors[0][4 * i:4 * i + 4]), tuple(priors[1][4 * i:4 * i + 4]),
                           tuple(location[i])) for i in pair]
assert tuple(float(v) for v in planted[0]) in kept and tuple(float(v) for v in planted[1]) not in kept
assert tuple(float(v) for v in planted[2]) in kept and tuple(float(v) for v in planted[3]) in kept

background_logits = rng.normal(0, 0.5, (P, CLASSES))
background_logits[:, 0] += 6.0
eb = np.exp(background_logits - background_logits.max(axis=1, keepdims=True))
background = (eb / eb.sum(axis=1, keepdims=True)).astype(np.float32)
assert background[:, 1:].max() < THRESHOLD

location.tofile(os.path.join(out, 'location.f32'))
confidence.tofile(os.path.join(out, 'confidence.f32'))
priors.tofile(os.path.join(out, 'priors.f32'))
rows.astype(np.float32).tofile(os.path.join(out, 'rows.f32'))
reference.astype(np.float64).tofile(os.path.join(out, 'reference.f64'))
background.tofile(os.path.join(out, 'background.f32'))
print('rows %d candidates %d' % (len(rows), len(candidates)))
