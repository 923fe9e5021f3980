# numpy replays of the detection layers, written from their rules step by
# step: float32 arithmetic with explicit casts, the double exponential
# through Python's math.exp (the C library's exp), float32 expf through
# ctypes, the score quicksort as a plain recursion and both suppressions as
# written. Shared by the layers' gtests (DetectionOutputTest.cpp) and
# vorn_run's networks (tools/vorn_run/tests/make_detect_cases.py).
#
# Boxes are tuples of np.float32; scores compared as the float32 values.
import ctypes
import math
import sys

import numpy as np

f32 = np.float32
FLT_MAX = np.finfo(np.float32).max
HALF = f32(0.5)
np.seterr(all='ignore')
sys.setrecursionlimit(100000)

_libm = ctypes.CDLL('libm.so.6')
_libm.expf.restype = ctypes.c_float
_libm.expf.argtypes = [ctypes.c_float]


def expf(x):
    return f32(_libm.expf(float(x)))


def dexp(x):
    """exp in double, infinite where C's exp overflows."""
    try:
        return math.exp(float(x))
    except OverflowError:
        return math.inf


def to_f32(x):
    """A double rounded to float32."""
    return f32(x)


def sigmoid(v):
    """1 / (1 + exp(-v)) in double, rounded to float32."""
    return to_f32(1.0 / (1.0 + dexp(-float(v))))


# --- Box sort and suppression -------------------------------------------------

def sort_by_score(left, right, score, swap):
    """The descending quicksort: pivot the middle entry's score, i up while
    above it, j down while below, swap when i <= j (also i == j), then
    [left, j] and [i, right]."""
    i, j = left, right
    pivot = score((left + right) // 2)
    while i <= j:
        while score(i) > pivot:
            i += 1
        while score(j) < pivot:
            j -= 1
        if i <= j:
            swap(i, j)
            i += 1
            j -= 1
    if left < j:
        sort_by_score(left, j, score, swap)
    if i < right:
        sort_by_score(i, right, score, swap)


def sort_pairs(boxes, scores):
    """Sorts two parallel lists in place by descending score."""
    if not boxes:
        return

    def swap(i, j):
        boxes[i], boxes[j] = boxes[j], boxes[i]
        scores[i], scores[j] = scores[j], scores[i]
    sort_by_score(0, len(boxes) - 1, lambda k: scores[k], swap)


def fmin(a, b):
    return b if b < a else a


def fmax(a, b):
    return b if a < b else a


def intersection(a, b):
    if a[0] > b[2] or b[0] > a[2] or a[1] > b[3] or b[1] > a[3]:
        return f32(0)
    return f32(f32(fmin(a[2], b[2]) - fmax(a[0], b[0])) * f32(fmin(a[3], b[3]) - fmax(a[1], b[1])))


def suppress_ratio(boxes, threshold):
    """Kept indexes: inter / ((area_i + area_j) - inter) > threshold
    suppresses, areas from the corners."""
    threshold = f32(threshold)
    areas = [f32(f32(b[2] - b[0]) * f32(b[3] - b[1])) for b in boxes]
    kept = []
    for i, a in enumerate(boxes):
        survives = True
        for j in kept:
            inter = intersection(a, boxes[j])
            ratio = f32(inter / f32(f32(areas[i] + areas[j]) - inter))
            if ratio > threshold:
                survives = False
                break
        if survives:
            kept.append(i)
    return kept


def suppress_scaled(boxes, areas, threshold):
    """Kept indexes: inter > ((area_i + area_j) - inter) * threshold
    suppresses, the records' own areas."""
    threshold = f32(threshold)
    kept = []
    for i, a in enumerate(boxes):
        survives = True
        for j in kept:
            inter = intersection(a, boxes[j])
            if inter > f32(f32(f32(areas[i] + areas[j]) - inter) * threshold):
                survives = False
                break
        if survives:
            kept.append(i)
    return kept


def rows_array(rows):
    """Detection rows as the layers' output: (n, 6) float32, or shape (0,)
    for none."""
    if not rows:
        return np.zeros((0,), np.float32)
    return np.array(rows, dtype=np.float32).reshape(len(rows), 6)


# --- DetectionOutput ----------------------------------------------------------

VARIANCE = (f32(0.1), f32(0.1), f32(0.2), f32(0.2))


def decode_prior(prior, variance, offset):
    pxmin, pymin, pxmax, pymax = prior
    vx, vy, vw, vh = variance
    dx, dy, dw, dh = offset
    pw = f32(pxmax - pxmin)
    ph = f32(pymax - pymin)
    pcx = f32(f32(pxmin + pxmax) * HALF)
    pcy = f32(f32(pymin + pymax) * HALF)
    cx = f32(f32(f32(dx * vx) * pw) + pcx)
    cy = f32(f32(f32(dy * vy) * ph) + pcy)
    bw = to_f32(dexp(f32(vw * dw)) * float(pw))
    bh = to_f32(dexp(f32(dh * vh)) * float(ph))
    hw = f32(bw * HALF)
    hh = f32(bh * HALF)
    return (f32(cx - hw), f32(cy - hh), f32(cx + hw), f32(cy + hh))


def detection_output(offsets, scores, priors, class_count, overlap=0.05, pre=300, post=100, threshold=0.5,
                     variance=VARIANCE):
    """The layer's rows. offsets: 4P values; scores: C*P values (standard:
    prior-major; class-major, class_count -233: a (C, P) array); priors:
    (2, 4P) standard, (P, 4) class-major."""
    offsets = np.asarray(offsets, np.float32).reshape(-1)
    threshold = f32(threshold)
    overlap = f32(overlap)
    class_major = class_count == -233
    if class_major:
        scores = np.asarray(scores, np.float32)
        C = scores.shape[0] if scores.ndim >= 2 else 1
        corners = np.asarray(priors, np.float32).reshape(-1)
        P = np.asarray(priors).shape[0] if np.asarray(priors).ndim >= 2 else 1
        flat = scores.reshape(-1)

        def score(i, c):
            return flat[c * P + i]

        def prior_variance(i):
            return tuple(f32(v) for v in variance)
    else:
        C = class_count
        priors = np.asarray(priors, np.float32)
        P = priors.shape[1] // 4
        corners = priors[0]
        flat = np.asarray(scores, np.float32).reshape(-1)

        def score(i, c):
            return flat[i * C + c]

        def prior_variance(i):
            return tuple(priors[1][4 * i:4 * i + 4])
    if C <= 1 or P == 0:
        return rows_array([])
    # A prior whose background leaves no room for a class score above the
    # threshold is skipped unless a class score passes anyway.
    limit = 1.0 - float(threshold)
    table = {}
    for i in range(P):
        if float(score(i, 0)) >= limit and not any(score(i, c) > threshold for c in range(1, C)):
            continue
        table[i] = decode_prior(tuple(corners[4 * i:4 * i + 4]), prior_variance(i), tuple(offsets[4 * i:4 * i + 4]))
    merged_boxes, merged_scores = [], []
    for c in range(1, C):
        boxes, found = [], []
        for j in range(P):
            s = score(j, c)
            if s > threshold:
                boxes.append(table[j] + (c,))
                found.append(s)
        sort_pairs(boxes, found)
        boxes, found = boxes[:pre], found[:pre]
        for k in suppress_ratio(boxes, overlap):
            merged_boxes.append(boxes[k])
            merged_scores.append(found[k])
    sort_pairs(merged_boxes, merged_scores)
    merged_boxes, merged_scores = merged_boxes[:post], merged_scores[:post]
    return rows_array([[b[4], s, b[0], b[1], b[2], b[3]] for b, s in zip(merged_boxes, merged_scores)])


def detection_output_float64(offsets, scores, priors, classes, overlap, pre, post, threshold):
    """A plain float64 reference of the standard layout: decode, per class
    scores above the threshold, sort, the best `pre`, greedy suppression by
    IoU above `overlap`; merge, sort, the best `post`."""
    offsets = np.asarray(offsets, np.float64).reshape(-1, 4)
    priors = np.asarray(priors, np.float64)
    corners = priors[0].reshape(-1, 4)
    var = priors[1].reshape(-1, 4)
    scores = np.asarray(scores, np.float64).reshape(-1, classes)
    pw = corners[:, 2] - corners[:, 0]
    ph = corners[:, 3] - corners[:, 1]
    pcx = (corners[:, 0] + corners[:, 2]) / 2
    pcy = (corners[:, 1] + corners[:, 3]) / 2
    cx = offsets[:, 0] * var[:, 0] * pw + pcx
    cy = offsets[:, 1] * var[:, 1] * ph + pcy
    bw = np.exp(offsets[:, 2] * var[:, 2]) * pw
    bh = np.exp(offsets[:, 3] * var[:, 3]) * ph
    boxes = np.stack([cx - bw / 2, cy - bh / 2, cx + bw / 2, cy + bh / 2], axis=1)

    def iou(a, b):
        iw = min(a[2], b[2]) - max(a[0], b[0])
        ih = min(a[3], b[3]) - max(a[1], b[1])
        if iw < 0 or ih < 0:
            return 0.0
        inter = iw * ih
        return inter / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter)

    rows = []
    for c in range(1, classes):
        order = [int(j) for j in np.argsort(-scores[:, c], kind='stable') if scores[j, c] > threshold][:pre]
        kept = []
        for j in order:
            if all(iou(boxes[j], boxes[k]) <= overlap for k in kept):
                kept.append(j)
        rows += [[c, scores[j, c]] + list(boxes[j]) for j in kept]
    rows.sort(key=lambda r: -r[1])
    return np.array(rows[:post], np.float64).reshape(-1, 6)


# --- PriorBox -----------------------------------------------------------------

def prior_box_image(W, H, image_w, image_h, sizes, large=(), ratios=(), flip=1, clip=0, variance=VARIANCE,
                    step_x=-233.0, step_y=-233.0, offset=0.0, round_up=0, pixel=0):
    """Image mode: (2, 4 * P * W * H), row 1 the variances."""
    sizes = [f32(s) for s in sizes]
    large = [f32(s) for s in large]
    ratios = [f32(r) for r in ratios]
    offset = f32(offset)
    sx, sy = f32(step_x), f32(step_y)
    if sx == f32(-233):
        sx = f32(f32(image_w) / f32(W))
        if round_up:
            sx = f32(math.ceil(sx))
    if sy == f32(-233):
        sy = f32(f32(image_h) / f32(H))
        if round_up:
            sy = f32(math.ceil(sy))
    iw = f32(f32(1) / f32(image_w))
    ih = f32(f32(1) / f32(image_h))
    one = f32(1)
    out = []
    for i in range(H):
        fi = f32(i)
        cy = f32(f32(f32(sy - one) * offset) + f32(fi * sy)) if pixel else f32(f32(fi + offset) * sy)
        cx = f32(offset * f32(sx - one)) if pixel else f32(offset * sx)
        for j in range(W):
            def put(hw, hh):
                out.extend([f32(f32(cx - hw) * iw), f32(f32(cy - hh) * ih), f32(f32(hw + cx) * iw),
                            f32(f32(hh + cy) * ih)])
            for k, size in enumerate(sizes):
                half = f32(size * HALF)
                put(half, half)
                if large:
                    lh = f32(np.sqrt(f32(size * large[k]), dtype=np.float32) * HALF)
                    put(lh, lh)
                for r in ratios:
                    root = math.sqrt(float(r))
                    hw = f32(to_f32(float(size) * root) * HALF)
                    hh = f32(to_f32(float(size) / root) * HALF)
                    put(hw, hh)
                    if flip:
                        put(hh, hw)
            cx = f32(cx + sx)
    boxes = np.array(out, np.float32)
    if clip:
        boxes = np.where(boxes < 0, f32(0), np.where(boxes > 1, f32(1), boxes)).astype(np.float32)
    variances = np.tile(np.array(variance, np.float32), boxes.size // 4)
    return np.stack([boxes, variances])


def prior_box_map(W, H, sizes, ratios, clip=0, step_x=-233.0, step_y=-233.0, offset=0.0):
    """Map-relative mode: 4 * (S + R - 1) * W * H values, one row."""
    sizes = [f32(s) for s in sizes]
    ratios = [f32(r) for r in ratios]
    offset = f32(offset)
    sx, sy = f32(step_x), f32(step_y)
    if sx == f32(-233):
        sx = f32(f32(1) / f32(W))
    if sy == f32(-233):
        sy = f32(f32(1) / f32(H))
    mh, mw = f32(H), f32(W)
    half_column = f32(f32(f32(1) / mw) * HALF)
    out = []
    for i in range(H):
        cy = f32(f32(f32(i) + offset) * sy)
        cx = f32(offset * sx)
        for j in range(W):
            def put(hw, hh):
                out.extend([f32(cx - hw), f32(cy - hh), f32(hw + cx), f32(hh + cy)])
            for size in sizes:
                put(f32(f32(mh * size) * half_column), f32(size * HALF))
            size0 = sizes[0]
            for r in ratios[1:]:
                root = np.sqrt(r, dtype=np.float32)
                put(f32(f32(f32(f32(mh * size0) / mw) * root) * HALF), f32(f32(size0 / root) * HALF))
            cx = f32(cx + sx)
    boxes = np.array(out, np.float32)
    if clip:
        boxes = np.where(boxes < 0, f32(0), np.where(boxes > 1, f32(1), boxes)).astype(np.float32)
    return boxes


# --- The single-scale grid head -----------------------------------------------

def channel_softmax(x, lane_exp):
    """Softmax across the channels of a (c, h, w) float32 array as the
    Softmax layer runs it on a plane of fewer than 16 positions (every
    quotient a true division): running maxima, then the exponentials, the
    whole fours of positions through the layer's four-lane exponential
    (`lane_exp`, the replay of the vector routine) and the rest through
    expf, sums in channel order."""
    c = x.shape[0]
    places = x.shape[1] * x.shape[2]
    assert places < 16, 'planes of 16 or more positions divide by an estimate'
    lanes = places // 4 * 4
    m = np.full(x.shape[1:], -FLT_MAX, np.float32)
    for q in range(c):
        m = np.where(x[q] > m, x[q], m).astype(np.float32)
    e = np.empty_like(x)
    sums = np.zeros(x.shape[1:], np.float32)
    for q in range(c):
        d = (x[q] - m).astype(np.float32).reshape(-1)
        row = np.array([expf(v) for v in d], np.float32)
        if lanes:
            row[:lanes] = lane_exp(d[:lanes])
        e[q] = row.reshape(x.shape[1:])
        sums = (sums + e[q]).astype(np.float32)
    return (e / sums).astype(np.float32)


def grid_head(blobs, class_count, anchor_count, threshold, overlap, anchor_sizes, lane_exp):
    """The rows, and the blobs with their class channels normalised (blob 0
    is the output when there are no rows); `lane_exp` as channel_softmax
    takes it."""
    threshold = f32(threshold)
    per_anchor = class_count + 5
    blobs = [np.array(b, np.float32) for b in blobs]
    boxes, confidences = [], []
    for blob in blobs:
        _, H, W = blob.shape
        column_scale = f32(f32(1) / f32(W))
        row_scale = f32(f32(1) / f32(H))
        width_scale = 1.0 / float(W)
        height_scale = 1.0 / float(H)
        for q in range(anchor_count):
            base = q * per_anchor
            if class_count > 0:
                blob[base + 5:base + 5 + class_count] = channel_softmax(blob[base + 5:base + 5 + class_count], lane_exp)
            bias_w, bias_h = float(f32(anchor_sizes[2 * q])), float(f32(anchor_sizes[2 * q + 1]))
            for i in range(H):
                for j in range(W):
                    cx = f32(f32(sigmoid(blob[base, i, j]) + f32(j)) * column_scale)
                    cy = f32(f32(sigmoid(blob[base + 1, i, j]) + f32(i)) * row_scale)
                    bw = to_f32(dexp(blob[base + 2, i, j]) * bias_w * width_scale)
                    bh = to_f32(dexp(blob[base + 3, i, j]) * bias_h * height_scale)
                    best, maximum = 0, f32(0)
                    for k in range(class_count):
                        p = blob[base + 5 + k, i, j]
                        if p > maximum:
                            best, maximum = k, p
                    confidence = f32(maximum * sigmoid(blob[base + 4, i, j]))
                    if not confidence >= threshold:
                        continue
                    boxes.append((f32(cx - f32(bw * HALF)), f32(cy - f32(bh * HALF)), f32(cx + f32(bw * HALF)),
                                  f32(cy + f32(bh * HALF)), best))
                    confidences.append(confidence)
    sort_pairs(boxes, confidences)
    kept = suppress_ratio(boxes, overlap)
    rows = [[boxes[k][4] + 1, confidences[k], boxes[k][0], boxes[k][1], boxes[k][2], boxes[k][3]] for k in kept]
    return rows_array(rows), blobs


# --- The multi-scale grid head ------------------------------------------------

def summed_confidence(s, c):
    ds = float(s)
    return to_f32(1.0 / ((1.0 + dexp(-ds)) + dexp(-ds - float(c))))


def grouped_confidence(s, c):
    return to_f32(1.0 / (1.0 + dexp(-float(s)) * (1.0 + dexp(-float(c)))))


def scale_head(maps, class_count, anchor_count, threshold, overlap, anchor_sizes, anchor_indexes, strides,
               grouped=False):
    """The rows; `grouped` the AVX and AVX2 forms' confidence."""
    threshold = f32(threshold)
    confidence_of = grouped_confidence if grouped else summed_confidence
    per_anchor = class_count + 5
    boxes, areas, scores = [], [], []
    for b, m in enumerate(maps):
        m = np.asarray(m, np.float32)
        _, H, W = m.shape
        net_w = int(f32(f32(W) * f32(strides[b])))
        net_h = int(f32(f32(H) * f32(strides[b])))
        for q in range(anchor_count):
            pair = int(f32(anchor_indexes[b * anchor_count + q]))
            bias_w, bias_h = float(f32(anchor_sizes[2 * pair])), float(f32(anchor_sizes[2 * pair + 1]))
            base = q * per_anchor
            for i in range(H):
                for j in range(W):
                    best, c = 0, f32(-FLT_MAX)
                    for k in range(class_count):
                        v = m[base + 5 + k, i, j]
                        if v > c:
                            best, c = k, v
                    confidence = confidence_of(m[base + 4, i, j], c)
                    if not confidence >= threshold:
                        continue
                    cx = f32(f32(sigmoid(m[base, i, j]) + f32(j)) / f32(W))
                    cy = f32(f32(sigmoid(m[base + 1, i, j]) + f32(i)) / f32(H))
                    bw = to_f32(dexp(m[base + 2, i, j]) * bias_w / float(net_w))
                    bh = to_f32(dexp(m[base + 3, i, j]) * bias_h / float(net_h))
                    boxes.append((f32(cx - f32(bw * HALF)), f32(cy - f32(bh * HALF)), f32(cx + f32(bw * HALF)),
                                  f32(cy + f32(bh * HALF)), best))
                    areas.append(f32(bh * bw))
                    scores.append(confidence)
    records = list(zip(boxes, areas))
    sort_pairs(records, scores)
    kept = suppress_scaled([r[0] for r in records], [r[1] for r in records], overlap)
    rows = [[records[k][0][4] + 1, scores[k]] + list(records[k][0][:4]) for k in kept]
    return rows_array(rows)
