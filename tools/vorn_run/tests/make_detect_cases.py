# Like make_cases.py, for the detection layers: DetectionOutput's edge cases
# as one table of networks, PriorBox in both modes (image mode feeding
# DetectionOutput; the map-relative mode through a Reshape into the
# class-major layout), the single-scale grid head with two blobs and the
# multi-scale one with three inputs, each against the numpy replays of
# nn/layers/detect/tests/detect_replay.py. The multi-scale head's AVX and
# AVX2 forms group its confidence: those levels get the grouped replay, and
# the script checks that both replays give the same rows in the same order
# with confidences within one unit in the last place.
#
#   make_detect_cases.py DIR
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'detect', 'tests'))
from activation_replay import param_float  # noqa: E402
from numpy_net import Net, array_param  # noqa: E402
import detect_replay as dr  # noqa: E402
import vector_replay as vr  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(97)
f32 = np.float32
VARIANCE = [0.1, 0.1, 0.2, 0.2]


def pf(text):
    """A float parameter as the layer reads its text."""
    return f32(param_float(text))


def params_text(params):
    return ' '.join('%d=%s' % (pid, text) for pid, text in sorted(params.items()))


def softmax_rows(logits):
    e = np.exp(logits - logits.max(axis=1, keepdims=True))
    return (e / e.sum(axis=1, keepdims=True)).astype(np.float32)


# --- DetectionOutput ----------------------------------------------------------

def detection_case(prefix, offsets, scores, priors, params, expected=None):
    """One DetectionOutput layer on three inputs; the replay's rows unless
    `expected` is given. Returns the rows."""
    args = dict(overlap=pf(params.get(1, '0.05')), pre=int(params.get(2, '300')), post=int(params.get(3, '100')),
                threshold=pf(params.get(4, '0.5')))
    if any(k in params for k in (5, 6, 7, 8)):
        args['variance'] = tuple(pf(params.get(k, t)) for k, t in zip((5, 6, 7, 8), ('0.1', '0.1', '0.2', '0.2')))
    rows = dr.detection_output(offsets, scores, priors, int(params.get(0, '0')), **args)
    if expected is not None:
        assert rows.shape == expected.shape and np.array_equal(rows, expected), (prefix, rows, expected)
    name = net.unique_name(prefix)
    blobs = [name + '_loc', name + '_conf', name + '_pri']
    for blob, array in zip(blobs, (offsets, scores, priors)):
        net.input(blob, array)
    net.layer('DetectionOutput', name, blobs, [name + '_out'], params_text(params))
    net.output(name + '_out', rows)
    return rows


def explicit_boxes(boxes, scores):
    """Priors that decode to `boxes` exactly (zero offsets); `scores` one
    list per prior with the background first."""
    boxes = np.asarray(boxes, np.float32)
    priors = np.stack([boxes.reshape(-1), np.tile(np.float32(VARIANCE), len(boxes))])
    return np.zeros(4 * len(boxes), np.float32), np.asarray(scores, np.float32).reshape(-1), priors


def labels_and_boxes(rows):
    return [(int(r[0]),) + tuple(float(v) for v in r[2:]) for r in rows]


# A score equal to the threshold is not taken; the next float above is.
above = float(np.nextafter(f32(0.5), f32(1)))
rows = detection_case('det_at_threshold', *explicit_boxes(
    [[0, 0, 1, 1], [2, 0, 3, 1], [4, 0, 5, 1]], [[0, 0.5], [0, above], [0, 0.75]]), {0: '2'})
assert [float(r[1]) for r in rows] == [0.75, above]

# Intersection over union equal to the threshold keeps both boxes, above it
# drops the weaker; the same boxes in another class are kept at any overlap.
a, b = (f32(0), f32(0), f32(2.5), f32(1)), (f32(1.5), f32(0), f32(4), f32(1))
assert dr.intersection(a, b) / (f32(2.5) + f32(2.5) - dr.intersection(a, b)) == f32(0.25)
rows = detection_case('det_iou_at_threshold', *explicit_boxes(
    [[0, 0, 2.5, 1], [1.5, 0, 4, 1], [0, 2, 2.5, 3], [1.4, 2, 3.9, 3]],
    [[0, 0.9, 0, 0.7], [0, 0.8, 0, 0], [0, 0, 0.9, 0], [0, 0, 0.8, 0]]), {0: '4', 1: '0.25'})
assert sorted(int(r[0]) for r in rows) == [1, 1, 2, 3]

# Two identical boxes of zero area: 0 / 0 never suppresses.
rows = detection_case('det_zero_area', *explicit_boxes([[1, 1, 1, 1], [1, 1, 1, 1]], [[0, 0.9], [0, 0.8]]),
                      {0: '2', 1: '0.0'})
assert len(rows) == 2

# Boxes that touch along an edge (or a corner) never suppress each other,
# even at threshold 0; an overlapping one does.
rows = detection_case('det_touching', *explicit_boxes(
    [[0, 0, 1, 1], [1, 0, 2, 1], [1.5, 0, 2.5, 1], [0, 1, 1, 2], [1, 1, 2, 2]],
    [[0, 0.9], [0, 0.8], [0, 0.7], [0, 0.6], [0, 0.55]]), {0: '2', 1: '0.0'})
assert [float(r[1]) for r in rows] == [float(f32(s)) for s in (0.9, 0.8, 0.6, 0.55)]

# Three classes with more candidates than the limits: the best 3 of each
# class, then the best 5 of all.
boxes = [[3 * k, 0, 3 * k + 2, 2] for k in range(12)]
scores = [[0] + [0.5 + 0.04 * ((k * 7 + c * 5) % 12) + 0.001 * c for c in range(3)] for k in range(12)]
rows = detection_case('det_limits', *explicit_boxes(boxes, scores), {0: '4', 2: '3', 3: '5', 4: '0.4'})
assert len(rows) == 5 and list(rows[:, 1]) == sorted(rows[:, 1], reverse=True)

# Equal scores: the rows come in the quicksort's order from classes
# ascending, each by descending score; a stable sort would give another.
boxes = [[3 * k, 0, 3 * k + 2, 2] for k in range(10)]
tie_scores = [[0, 0.75, 0.6, 0.75], [0, 0.6, 0.75, 0], [0, 0.75, 0, 0.6], [0, 0, 0.75, 0.75], [0, 0.9, 0.6, 0],
              [0, 0.6, 0.75, 0.75], [0, 0.75, 0, 0], [0, 0, 0.6, 0.75], [0, 0.75, 0.75, 0.6], [0, 0.6, 0, 0.75]]
rows = detection_case('det_equal_scores', *explicit_boxes(boxes, tie_scores), {0: '4'})
stable = []
for c in range(1, 4):
    found = [(tie_scores[k][c], c, k) for k in range(10) if tie_scores[k][c] > 0.5]
    stable += sorted(found, key=lambda t: -t[0])
stable.sort(key=lambda t: -t[0])
assert [(int(r[0]), int(r[2]) // 3) for r in rows] != [(c, k) for _, c, k in stable]

# The class-major layout: classes from the scores' rows (3: classes 1 and
# 2), priors as rows of 4 corners, the variances from the parameters.
P = 8
xs = np.sort(rng.uniform(0, 1, (P, 2)), axis=1)
ys = np.sort(rng.uniform(0, 1, (P, 2)), axis=1)
corners = np.stack([xs[:, 0], ys[:, 0], xs[:, 1], ys[:, 1]], axis=1)
detection_case('det_class_major', rng.normal(0, 1, 4 * P).astype(np.float32),
               rng.uniform(0, 1, (3, P)).astype(np.float32), corners.astype(np.float32),
               {0: '-233', 1: '0.3', 5: '0.5', 6: '0.25', 7: '0.5', 8: '0.25'})

# No class besides the background, or none at all: nothing detected.
for classes in (0, 1):
    offsets, scores, priors = explicit_boxes([[0, 0, 1, 1], [2, 2, 3, 3]], [[0.9], [0.9]])
    rows = detection_case('det_classes%d' % classes, offsets, scores, priors, {0: str(classes), 4: '0.1'})
    assert rows.shape == (0,)

# A background that leaves no room for a class score above the threshold,
# on scores that are not a distribution: the prior is decoded all the same.
offsets = rng.normal(0, 1, 8).astype(np.float32)
_, scores, priors = explicit_boxes([[0.1, 0.1, 0.4, 0.5], [0.5, 0.5, 0.9, 0.8]], [[0.95, 0.7, 0.1], [0.2, 0.1, 0.6]])
rows = detection_case('det_skipped_prior', offsets, scores, priors, {0: '3'})
assert len(rows) == 2 and int(rows[0][0]) == 1

# --- PriorBox feeding DetectionOutput -------------------------------------------

# Image mode, the image size from input 1: sizes {60}, large {111}, ratios
# {2, 3}, flipped: 6 boxes a cell on a 5 x 4 map of a 300 x 300 image.
fm = rng.normal(0, 1, (2, 4, 5)).astype(np.float32)
image = np.zeros((1, 300, 300), np.float32)
priors = dr.prior_box_image(5, 4, 300, 300, [60.0], [111.0], [2.0, 3.0], flip=1)
P = priors.shape[1] // 4
assert P == 6 * 20
C = 5
logits = rng.normal(0, 1, (P, C))
logits[:, 0] += 1.0
logits[rng.choice(P, 12, replace=False), 1 + rng.integers(0, C - 1, 12)] += 4.0
offsets = rng.normal(0, 1, 4 * P).astype(np.float32)
scores = softmax_rows(logits).reshape(-1)
det = dict(overlap=pf('0.45'), pre=100, post=100, threshold=pf('0.3'))
rows = dr.detection_output(offsets, scores, priors, C, **det)
assert len(rows) > 5
name = net.unique_name('prior_image')
for blob, array in ((name + '_fm', fm), (name + '_img', image), (name + '_loc', offsets), (name + '_conf', scores)):
    net.input(blob, array)
net.layer('PriorBox', name, [name + '_fm', name + '_img'], [name + '_pri'],
          ' '.join([array_param(0, [60.0]), array_param(1, [111.0]), array_param(2, [2.0, 3.0]), '9=-233 10=-233']))
net.layer('Split', name + '_split', [name + '_pri'], [name + '_pri_a', name + '_pri_b'])
net.layer('DetectionOutput', name + '_det', [name + '_loc', name + '_conf', name + '_pri_b'], [name + '_rows'],
          '0=5 1=0.45 2=100 3=100 4=0.3')
net.output(name + '_pri_a', priors)
net.output(name + '_rows', rows)

# The map-relative mode: one input, both image sizes -233, sizes {0.2, 0.35},
# ratios {1, 2, 0.5} (the first stands for the square): 4 boxes a cell, one
# row without variances, reshaped into the class-major layout's rows.
map_priors = dr.prior_box_map(4, 3, [0.2, 0.35], [1.0, 2.0, 0.5])
P = map_priors.size // 4
assert P == 4 * 12
scores = rng.uniform(0, 1, (3, P)).astype(np.float32)
offsets = rng.normal(0, 1, 4 * P).astype(np.float32)
rows = dr.detection_output(offsets, scores, map_priors.reshape(P, 4), -233, overlap=pf('0.45'), threshold=pf('0.7'))
assert len(rows) > 3
name = net.unique_name('prior_map')
for blob, array in ((name + '_fm', rng.normal(0, 1, (1, 3, 4))), (name + '_loc', offsets), (name + '_conf', scores)):
    net.input(blob, array)
net.layer('PriorBox', name, [name + '_fm'], [name + '_pri'],
          ' '.join([array_param(0, [0.2, 0.35]), array_param(2, [1.0, 2.0, 0.5]), '9=-233 10=-233']))
net.layer('Split', name + '_split', [name + '_pri'], [name + '_pri_a', name + '_pri_b'])
net.layer('Reshape', name + '_rows4', [name + '_pri_b'], [name + '_pri4'], '0=4 1=-1')
net.layer('DetectionOutput', name + '_det', [name + '_loc', name + '_conf', name + '_pri4'], [name + '_rows'],
          '0=-233 1=0.45 4=0.7')
net.output(name + '_pri_a', map_priors)
net.output(name + '_rows', rows)


# --- PriorBox edge cases ------------------------------------------------------

def prior_case(prefix, W, H, params, expected, image=None):
    name = net.unique_name(prefix)
    bottoms = [name + '_fm']
    net.input(name + '_fm', np.zeros((1, H, W), np.float32))
    if image is not None:
        bottoms.append(name + '_img')
        net.input(name + '_img', np.zeros((1,) + image, np.float32))
    net.layer('PriorBox', name, bottoms, [name + '_pri'], params)
    net.output(name + '_pri', expected)


# W 3 with a derived step: the centres are a running sum, (o * s + s) + s for
# the third, which differs from (o + 2) * s here.
step = f32(f32(55) / f32(3))
offset = pf('0.7')
assert f32(f32(f32(offset * step) + step) + step) != f32(f32(offset + f32(2)) * step)
prior_case('prior_running_sum', 3, 2, '%s 9=55 10=80 13=0.7 7=0' % array_param(0, [20.0]),
           dr.prior_box_image(3, 2, 55, 80, [20.0], offset=offset, flip=0))
# An explicit step with round_up_steps is used unrounded; a derived one is
# rounded up.
prior_case('prior_explicit_step', 3, 2, '%s 9=100 10=90 11=7.3 12=6.7 14=1' % array_param(0, [20.0]),
           dr.prior_box_image(3, 2, 100, 90, [20.0], step_x=pf('7.3'), step_y=pf('6.7'), round_up=1))
prior_case('prior_rounded_step', 3, 2, '%s 9=100 10=90 13=0.5 14=1' % array_param(0, [20.0]),
           dr.prior_box_image(3, 2, 100, 90, [20.0], offset=0.5, round_up=1))
# Boxes crossing the image border clipped to exactly 0 and 1; the variances
# as given.
clipped = dr.prior_box_image(2, 2, 64, 64, [40.0], ratios=[2.0], clip=1, offset=0.5,
                             variance=(pf('0.125'), pf('0.25'), pf('0.5'), pf('1.0')))
assert (clipped[0] == 0).any() and (clipped[0] == 1).any()
prior_case('prior_clip', 2, 2, '%s %s 8=1 9=64 10=64 13=0.5 3=0.125 4=0.25 5=0.5 6=1.0' % (
    array_param(0, [40.0]), array_param(2, [2.0])), clipped)
# A listed ratio 1 repeats the square box (twice more with its flip).
repeated = dr.prior_box_image(2, 1, 50, 50, [20.0], ratios=[1.0, 1.0], flip=1)
assert np.array_equal(repeated[0][0:4], repeated[0][4:8])
prior_case('prior_ratio_one', 2, 1, '%s %s 9=50 10=50' % (array_param(0, [20.0]), array_param(2, [1.0, 1.0])),
           repeated)
# Centres by pixel index, no flips with two ratios (P = L + 3 S), two
# sizes each with its large size, the image size from input 1.
prior_case('prior_pixel_centres', 4, 3,
           '%s %s %s 7=0 9=-233 10=-233 13=0.5 15=1' % (array_param(0, [16.0, 32.0]), array_param(1, [24.0, 48.0]),
                                                      array_param(2, [2.0, 0.5])),
           dr.prior_box_image(4, 3, 70, 52, [16.0, 32.0], [24.0, 48.0], [2.0, 0.5], flip=0, offset=0.5, pixel=1),
           image=(52, 70))
# The map-relative mode with an explicit step, an offset and clipping.
prior_case('prior_map_clip', 3, 2, '%s %s 8=1 9=-233 10=-233 11=0.25 13=0.5' % (
    array_param(0, [0.5]), array_param(2, [1.0, 3.0])),
    dr.prior_box_map(3, 2, [0.5], [1.0, 3.0], clip=1, step_x=0.25, offset=0.5))


# --- The single-scale grid head -------------------------------------------------

def grid_case(prefix, blobs, params, class_count, anchor_count, threshold, overlap, anchors):
    rows, normalised = dr.grid_head(blobs, class_count, anchor_count, pf(threshold), pf(overlap), anchors,
                                   vr.exp_simd)
    name = net.unique_name(prefix)
    bottoms = []
    for k, blob in enumerate(blobs):
        bottoms.append('%s_in%d' % (name, k))
        net.input(bottoms[-1], blob)
    net.layer('YoloDetectionOutput', name, bottoms, [name + '_out'], params)
    net.output(name + '_out', rows if len(rows) else normalised[0])
    return rows, normalised


grid_anchors = [1.5, 2.0, 3.0, 2.5]
grid_params = '0=4 1=2 2=0.25 3=0.45 %s' % array_param(4, grid_anchors)
# Two blobs of 2 anchors and 4 classes (planes under 16 cells, where the
# softmax divides exactly): both blobs' candidates sorted and suppressed
# together.
two = [rng.normal(0, 1.5, (18, 3, 5)).astype(np.float32), rng.normal(0, 1.5, (18, 2, 3)).astype(np.float32)]
rows, _ = grid_case('grid_two_blobs', two, grid_params, 4, 2, '0.25', '0.45', grid_anchors)
assert len(rows) > 4
# One channel past the last whole anchor is ignored.
extra = rng.normal(0, 1.5, (19, 3, 4)).astype(np.float32)
rows, _ = grid_case('grid_extra_channel', [extra], grid_params, 4, 2, '0.25', '0.45', grid_anchors)
assert len(rows) > 0
# Nothing reaches the threshold: the output is blob 0, its class channels
# normalised.
rows, normalised = grid_case('grid_none', [two[0].copy()], '0=4 1=2 2=1.5 3=0.45 %s' % array_param(4, grid_anchors),
                             4, 2, '1.5', '0.45', grid_anchors)
assert len(rows) == 0 and not np.array_equal(normalised[0], two[0])
# One anchor, 3 classes on a 2 x 2 grid, every box covering the grid: equal
# class scores choose class 0 (label 1), confidence 1/3; the cell beside it
# reaches the threshold with class 1 and is suppressed by the better box of
# the other class.
hand = np.zeros((8, 2, 2), np.float32)
hand[2:4] = 3.0
hand[4] = [[40.0, 1.7], [-9.0, -9.0]]
hand[5:8, 0, 1] = [0.0, 0.2, 0.0]
p1 = math.exp(0.2) / (math.exp(0.2) + 2)
assert 0.3 < p1 / (1 + math.exp(-1.7)) < 1 / 3
rows, _ = grid_case('grid_hand', [hand], '0=3 1=1 2=0.3 3=0.45 %s' % array_param(4, [1.0, 1.0]), 3, 1, '0.3',
                    '0.45', [1.0, 1.0])
assert int(rows[0][0]) == 1 and len(rows) == 1
one_class = np.zeros((6, 1, 2), np.float32)
one_class[4] = [40.0, -40.0]
rows, _ = grid_case('grid_at_threshold', [one_class], '0=1 1=1 2=1.0 3=0.45 %s' % array_param(4, [0.5, 0.5]), 1, 1,
                    '1.0', '0.45', [0.5, 0.5])
assert len(rows) == 1 and rows[0][1] == f32(1)


# --- The multi-scale grid head --------------------------------------------------

def scale_case(prefix, maps, class_count, anchor_count, threshold, overlap, sizes, indexes, strides):
    base = dr.scale_head(maps, class_count, anchor_count, pf(threshold), pf(overlap), sizes, indexes, strides)
    grouped = dr.scale_head(maps, class_count, anchor_count, pf(threshold), pf(overlap), sizes, indexes, strides,
                            grouped=True)
    # The same boxes, labels and order; confidences within one ulp.
    assert base.shape == grouped.shape
    if len(base):
        assert np.array_equal(base[:, [0, 2, 3, 4, 5]], grouped[:, [0, 2, 3, 4, 5]])
        assert np.all(np.abs(base[:, 1].view(np.int32) - grouped[:, 1].view(np.int32)) <= 1)
    name = net.unique_name(prefix)
    bottoms = []
    for k, m in enumerate(maps):
        bottoms.append('%s_in%d' % (name, k))
        net.input(bottoms[-1], m)
    params = '0=%d 1=%d 2=%s 3=%s %s %s %s' % (class_count, anchor_count, threshold, overlap, array_param(4, sizes),
                                               array_param(5, indexes), array_param(6, strides))
    net.layer('Yolov3DetectionOutput', name, bottoms, [name + '_out'], params)
    net.output(name + '_out', base, per_level={'avx': grouped, 'avx2': grouped})
    return base, grouped


# Three inputs, strides 32, 16 and 8, input 0 with anchor pairs 6-8, input 2
# with 0-2; 11 classes (a gathered eight and three one by one).
sizes = [8.0, 10.0, 14.0, 26.0, 30.0, 20.0, 28.0, 55.0, 60.0, 40.0, 52.0, 100.0, 100.0, 80.0, 140.0, 170.0, 300.0,
         260.0]
maps = [rng.normal(0, 1.2, (48, h, w)).astype(np.float32) for w, h in ((3, 2), (6, 4), (12, 8))]
# An objectness and best class score whose two confidence forms round to
# neighbouring floats, on anchor 1 of input 1 at cell (2, 3).
s_near = f32(float.fromhex('0x1.6c8cacp+1'))
c_near = f32(float.fromhex('0x1.70cb08p+1'))
assert dr.summed_confidence(s_near, c_near) != dr.grouped_confidence(s_near, c_near)
maps[1][16 + 4, 2, 3] = s_near
maps[1][16 + 5:16 + 16, 2, 3] = np.minimum(maps[1][16 + 5:16 + 16, 2, 3], c_near - 1)
maps[1][16 + 5 + 5, 2, 3] = c_near
base, grouped = scale_case('scale_three', maps, 11, 3, '0.6', '0.45', sizes, [6.0, 7.0, 8.0, 3.0, 4.0, 5.0, 0.0, 1.0,
                                                                             2.0], [32.0, 16.0, 8.0])
assert len(base) > 10
assert not np.array_equal(base[:, 1], grouped[:, 1])

# W 13 with stride 31.5: a network width of 409 (409.5 truncated). One
# anchor, 9 classes. Cell 0: objectness 0 and every class 0, confidence
# 1/3 (not 1/4), class 0 as label 1. Cell 1: the maximum twice in the
# gathered eight (classes 3 and 6): class 3. Cell 2: the eight's maximum
# again as class 8: class of the eight. Other cells below the threshold.
edge = np.zeros((14, 2, 13), np.float32)
edge[4] = -20.0
cells = [0, 6, 12]
edge[4, 0, cells] = [0.0, 3.0, 3.0]
edge[5:14, 0, 6] = [0.1, 0.2, 0.3, 2.5, 0.4, 0.5, 2.5, 0.6, 0.7]
edge[5:14, 0, 12] = [0.1, 1.5, 0.3, 0.2, 0.4, 0.5, 0.1, 0.6, 1.5]
edge[0:4, 0, cells] = [[0.5, -0.5, 0.25], [0.0, 0.5, -0.25], [0.5, 0.25, 1.0], [0.25, 1.0, 0.5]]
third = f32(1.0 / 3.0)
base, grouped = scale_case('scale_edges', [edge], 9, 1, '0.3333333', '0.45', [40.0, 30.0], [0.0], [31.5])
assert sorted((int(r[0]), float(r[1])) for r in base)[0:1] == [(1, float(third))], base
assert {int(r[0]) for r in base} == {1, 4, 2}, base
row0 = [r for r in base if r[1] == third][0]
width = float(row0[4] - row0[2])
assert abs(width - math.exp(0.5) * 40 / 409) < 1e-6 < abs(width - math.exp(0.5) * 40 / 409.5), row0

net.write()
