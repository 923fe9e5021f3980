# Like make_cases.py, for the region layers: Proposal on a 10 x 8 map and
# its edge cases as one table of networks, ROIPooling, PSROIPooling and
# ROIAlign on a 16 x 20 x 24 map with their edge cases, and
# StatisticsPooling, against the numpy replays of
# nn/layers/region/tests/region_replay.py. ROIAlign's expected values
# follow the form each level runs: the generic class at base, the SSE2 form
# at sse2, the AVX2 form at avx and avx2 (the AVX registry runs it too).
# StatisticsPooling is checked against numpy's float64 mean and std within
# 1e-5 x max(1, max |x|) of each channel.
#
#   make_region_cases.py DIR
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'region', 'tests'))
from activation_replay import param_float  # noqa: E402
from numpy_net import Net  # noqa: E402
import region_replay as rr  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(101)
f32 = np.float32


def pf(text):
    """A float parameter as the layer reads its text."""
    return f32(param_float(text))


def params_text(params):
    return ' '.join('%d=%s' % (pid, text) for pid, text in sorted(params.items()))


# --- Proposal -----------------------------------------------------------------

def proposal_case(prefix, scores, deltas, info, params, outputs=2):
    """One Proposal layer on its three inputs; returns the replay's boxes
    and scores."""
    boxes, scores_out = rr.proposal(
        scores, deltas, info, stride=int(params.get(0, '16')), base=int(params.get(1, '16')),
        pre=int(params.get(2, '6000')), post=int(params.get(3, '300')), overlap=pf(params.get(4, '0.7')),
        min_size=int(params.get(5, '16')))
    name = net.unique_name(prefix)
    blobs = [name + '_score', name + '_delta', name + '_info']
    for blob, array in zip(blobs, (scores, deltas, np.asarray(info, np.float32))):
        net.input(blob, array)
    tops = [name + '_boxes'] + ([name + '_scores'] if outputs == 2 else [])
    net.layer('Proposal', name, blobs, tops, params_text(params))
    net.output(name + '_boxes', boxes)
    if outputs == 2:
        net.output(name + '_scores', scores_out)
    return boxes, scores_out


def box_list(boxes):
    return [tuple(float(v) for v in b.reshape(-1)) for b in boxes] if boxes.size else []


A = 9
# The anchors as fixed for a base of 16: ratio 0.5, 1, 2 by scale 8, 16, 32.
FIXED_ANCHORS = [(-84, -40, 100, 56), (-176, -88, 192, 104), (-360, -184, 376, 200), (-56, -56, 72, 72),
                 (-120, -120, 136, 136), (-248, -248, 264, 264), (-36, -80, 52, 96), (-80, -168, 96, 184),
                 (-168, -344, 184, 360)]
assert [tuple(float(v) for v in r) for r in rr.anchor_table(16)] == [tuple(map(float, r)) for r in FIXED_ANCHORS]
assert rr.round_half_away(2.5) == 3 and rr.round_half_away(-2.5) == -3 and rr.round_half_away(11.5) == 12


def anchor_maps(w, h, low=0.1):
    """Scores where the anchors of cell (1, 1) rank first, anchor 0 best;
    zero deltas, so that every box is its anchor shifted to its cell."""
    scores = np.full((2 * A, h, w), low, np.float32)
    scores[A:, 1, 1] = [0.9 - 0.01 * q for q in range(A)]
    return scores, np.zeros((4 * A, h, w), np.float32)


# The anchor table, seen through the boxes of cell (1, 1) shifted by 400 px
# (inside the image, so that nothing is clipped): base 16 gives the fixed
# rows; base 9 the replay's (rw 13 for ratio 0.5 rounds 6.5 up to rh 7).
for base, expected in ((16, FIXED_ANCHORS), (9, rr.anchor_table(9))):
    scores, deltas = anchor_maps(2, 2)
    boxes, _ = proposal_case('prop_anchors', scores, deltas, [2000, 2000, 1],
                             {0: '400', 1: str(base), 3: '9', 4: '1.0', 5: '0'})
    assert box_list(boxes) == [tuple(float(v) + 400 for v in r) for r in expected], (base, box_list(boxes))

# A 10 x 8 map with random deltas over a 160 x 128 image: one output with
# the defaults, two with the limits cutting (pre 200 of the candidates,
# post 20 of the survivors).
W, H = 10, 8
main_scores = rng.uniform(0, 1, (2 * A, H, W)).astype(np.float32)
main_deltas = rng.normal(0, 0.25, (4 * A, H, W)).astype(np.float32)
main_info = [128, 160, 1]
boxes, _ = proposal_case('prop_map', main_scores, main_deltas, main_info, {}, outputs=1)
default_boxes = box_list(boxes)
assert 40 < len(default_boxes) < 300, len(default_boxes)
boxes, scores = proposal_case('prop_map_limits', main_scores, main_deltas, main_info, {2: '200', 3: '20', 4: '0.6'})
assert len(boxes) == 20 and list(scores.reshape(-1)) == sorted(scores.reshape(-1), reverse=True)
# pre_nms_limit 0, negative, or at least the candidates keeps them all; 5
# keeps the best 5.
candidates = len(rr.proposal_candidates(main_scores, main_deltas, main_info)[0])
for pre in ('0', '-5', str(candidates), '1000'):
    again, _ = proposal_case('prop_pre_all', main_scores, main_deltas, main_info, {2: pre}, outputs=1)
    assert box_list(again) == default_boxes
again, _ = proposal_case('prop_pre_5', main_scores, main_deltas, main_info, {2: '5'}, outputs=1)
assert 0 < len(again) <= 5

# A side exactly at min_box_size x scale is kept (the 128-pixel anchor 3
# counts 129 against 129); a hair shorter (dh -1e-6), or a scale a hair
# above 1, drops it.
ANCHOR3 = (344.0, 344.0, 472.0, 472.0)
scores, deltas = anchor_maps(2, 2)
boxes, _ = proposal_case('prop_min_side', scores, deltas, [2000, 2000, 1], {0: '400', 4: '1.0', 5: '129'})
assert ANCHOR3 in box_list(boxes)
shorter = deltas.copy()
shorter[4 * 3 + 3, 1, 1] = -1e-6
boxes, _ = proposal_case('prop_min_side_short', scores, shorter, [2000, 2000, 1], {0: '400', 4: '1.0', 5: '129'})
assert ANCHOR3 not in box_list(boxes) and len(boxes) > 0
boxes, _ = proposal_case('prop_min_side_scale', scores, deltas, [2000, 2000, float(np.nextafter(f32(1), f32(2)))],
                         {0: '400', 4: '1.0', 5: '129'})
assert ANCHOR3 not in box_list(boxes) and len(boxes) > 0


def pair_maps(w, pair_cells, anchor=3):
    """A 1-row map whose anchor-3 boxes at the two cells rank first."""
    scores = np.full((2 * A, 1, w), 0.05, np.float32)
    scores[A + anchor, 0, pair_cells[0]] = 0.9
    scores[A + anchor, 0, pair_cells[1]] = 0.8
    return scores, np.zeros((4 * A, 1, w), np.float32)


# Intersection over union equal to the threshold keeps both boxes (8..136
# and 72..200 by 0..72: 1/3 in float32); a threshold a hair below drops the
# second.
first, second = (8.0, 0.0, 136.0, 72.0), (72.0, 0.0, 200.0, 72.0)
ratio = f32(f32(4608) / f32(f32(f32(9216) + f32(9216)) - f32(4608)))
assert pf('0.33333334') == ratio and pf('0.3333333') < ratio
scores, deltas = pair_maps(3, (1, 2))
boxes, _ = proposal_case('prop_iou_equal', scores, deltas, [2000, 2000, 1], {0: '64', 4: '0.33333334', 5: '0'})
assert box_list(boxes)[:2] == [first, second]
boxes, _ = proposal_case('prop_iou_above', scores, deltas, [2000, 2000, 1], {0: '64', 4: '0.3333333', 5: '0'})
assert box_list(boxes)[0] == first and second not in box_list(boxes)

# Boxes that only touch (x2 of one is x1 of the other) do not overlap, even
# at threshold 0.
scores, deltas = pair_maps(3, (1, 2))
boxes, _ = proposal_case('prop_touching', scores, deltas, [2000, 2000, 1], {0: '128', 4: '0.0', 5: '0'})
assert box_list(boxes)[:2] == [(72.0, 0.0, 200.0, 72.0), (200.0, 0.0, 328.0, 72.0)]

# Boxes pushed left of the image clip to zero width: zero area, kept with
# min_box_size 1, neither suppressing nor suppressed at threshold 0.
scores = np.full((2 * A, 1, 1), 0.05, np.float32)
scores[A + 0] = 0.9
scores[A + 1] = 0.8
scores[A + 4] = 0.7
deltas = np.zeros((4 * A, 1, 1), np.float32)
deltas[4 * 0] = deltas[4 * 1] = -100
boxes, _ = proposal_case('prop_zero_area', scores, deltas, [1000, 1000, 1], {4: '0.0', 5: '1'})
listed = box_list(boxes)
assert listed[0][0] == listed[0][2] == 0 and listed[1][0] == listed[1][2] == 0 and len(listed) >= 3

# Huge deltas: infinite sizes clip to 0 and the image limits, a huge centre
# clips to a limit; an infinite centre with an infinite size gives NaN
# corners, which the size filter drops.
scores = rng.uniform(0, 1, (2 * A, 2, 2)).astype(np.float32)
deltas = np.zeros((4 * A, 2, 2), np.float32)
deltas[4 * 2 + 2] = deltas[4 * 2 + 3] = 100
deltas[4 * 5 + 0] = 1e30
deltas[4 * 7 + 0] = 3e38
deltas[4 * 7 + 2] = 100
boxes, _ = proposal_case('prop_huge', scores, deltas, [300, 400, 1], {4: '1.0', 5: '0'})
assert (0.0, 0.0, 399.0, 299.0) in box_list(boxes)
assert len(boxes) == A * 4 - 4

# Nothing survives: the filter drops every box, post_nms_limit 0, or a
# negative one: result 0 with both outputs empty.
for params in ({5: '100000'}, {3: '0'}, {3: '-3'}):
    boxes, scores_out = proposal_case('prop_none', main_scores, main_deltas, main_info, params)
    assert boxes.shape == (0,) and scores_out.shape == (0,)

# Equal scores: the order is the quicksort's from the anchor-major
# collection order, which a stable sort would keep.
scores = np.full((2 * A, 3, 4), 0.5, np.float32)
deltas = rng.normal(0, 0.1, (4 * A, 3, 4)).astype(np.float32)
boxes, _ = proposal_case('prop_equal_scores', scores, deltas, [2000, 2000, 1],
                         {0: '300', 3: '1000', 4: '1.0', 5: '0'})
collected = box_list(np.array(rr.proposal_candidates(scores, deltas, [2000, 2000, 1], stride=300, min_size=0)[0]))
assert len(boxes) == A * 12 and sorted(box_list(boxes)) == sorted(collected) and box_list(boxes) != collected

# --- ROIPooling, PSROIPooling, ROIAlign ---------------------------------------

MW, MH, MC = 16, 20, 24
fmap = rng.normal(0, 1, (MC, MH, MW)).astype(np.float32)
BOX = [3.2, 4.7, 17.5, 15.1]


def pooling_case(kind, prefix, feature, box, params, expected, per_level=None):
    name = net.unique_name(prefix)
    net.input(name + '_map', feature)
    net.input(name + '_box', np.asarray(box, np.float32))
    net.layer(kind, name, [name + '_map', name + '_box'], [name + '_out'], params_text(params))
    net.output(name + '_out', expected, per_level=per_level)
    return expected


def roi_pool(prefix, feature, box, bins_w, bins_h, scale='1.0'):
    expected = rr.roi_pooling(feature, box, bins_w, bins_h, pf(scale))
    return pooling_case('ROIPooling', prefix, feature, box, {0: str(bins_w), 1: str(bins_h), 2: scale}, expected)


def psroi_pool(prefix, feature, box, bins_w, bins_h, out_channels, scale='1.0'):
    expected = rr.psroi_pooling(feature, box, bins_w, bins_h, pf(scale), out_channels)
    return pooling_case('PSROIPooling', prefix, feature, box,
                        {0: str(bins_w), 1: str(bins_h), 2: scale, 3: str(out_channels)}, expected)


ps_map = rng.normal(0, 1, (7 * 7 * 2, MH, MW)).astype(np.float32)
for scale in ('1.0', '0.5'):
    for bins_w, bins_h in ((7, 7), (3, 2)):
        roi_pool('roi_pool', fmap, BOX, bins_w, bins_h, scale)
    psroi_pool('psroi', ps_map, BOX, 7, 7, 2, scale)
    psroi_pool('psroi', fmap, BOX, 3, 2, 4, scale)

# Halves round away from zero on both sides: -2.5 gives -3, 2.5 gives 3
# (the box starts outside the map); inverted and tiny boxes still cover a
# cell; boxes wholly and partly outside the map.
for box in ([-2.5, -2.5, 2.5, 2.5], [9.0, 12.0, 4.0, 3.0], [5.2, 6.3, 5.2, 6.3], [30, 30, 40, 40],
            [12.0, 15.0, 21.0, 26.0]):
    roi_pool('roi_pool_edge', fmap, box, 3, 3)
out = rr.roi_pooling(fmap, [30, 30, 40, 40], 3, 3, f32(1))
assert not out.any()
# Maxima of a channel of negative values stay negative; bins that overlap
# by one cell (bin size 7 / 3) share its maximum.
negative = -np.abs(fmap[:4]) - f32(0.5)
out = roi_pool('roi_pool_negative', negative, [0, 0, 6, 6], 3, 3)
assert (out < 0).all()

# The end corner is rounded after adding 1 (3.4 gives round(4.4) = 4),
# the start corner without it; halves away from zero; boxes narrower than
# 0.1 (zero or inverted) are widened to 0.1; bins outside give 0.
for box in ([1.0, 2.0, 3.4, 5.5], [2.5, -2.5, 1.5, 0.5], [5.0, 6.0, 3.6, 4.6], [8.0, 9.0, 2.0, 1.0],
            [14.0, 18.0, 30.0, 30.0], [40.0, 40.0, 60.0, 60.0]):
    psroi_pool('psroi_edge', fmap, box, 3, 2, 4)
# Each output bin reads its own input channel: channel k holding k, every
# non-empty bin of output channel q is (q * 2 + ph) * 3 + pw.
index_map = np.broadcast_to(np.arange(MC, dtype=np.float32)[:, None, None], (MC, MH, MW)).copy()
out = psroi_pool('psroi_channels', index_map, [2.0, 3.0, 13.0, 17.0], 3, 2, 4)
assert all(out[q, ph, pw] == (q * 2 + ph) * 3 + pw for q in range(4) for ph in range(2) for pw in range(3))


def roi_align(prefix, feature, box, bins_w, bins_h, scale='1.0', sample_grid=0, half_pixel=0, version=0):
    """One ROIAlign layer; the expected values of each level's form."""
    by_form = {form: rr.roi_align(feature, box, bins_w, bins_h, pf(scale), sample_grid, bool(half_pixel), version,
                                  form) for form in rr.FORMS}
    params = {0: str(bins_w), 1: str(bins_h), 2: scale, 3: str(sample_grid), 4: str(half_pixel), 5: str(version)}
    pooling_case('ROIAlign', prefix, feature, box, params, by_form['generic'],
                 per_level={'sse2': by_form['sse2'], 'avx': by_form['avx2'], 'avx2': by_form['avx2']})
    return by_form


# Both versions, derived and fixed grids, with and without the half-pixel
# offset, on the box that runs past the map's right edge; at scale 0.5 too.
differs = {('generic', 'sse2'): 0, ('sse2', 'avx2'): 0}
for version in (0, 1):
    for grid in (0, 2):
        for half in (0, 1):
            for scale, bins in (('1.0', (7, 7)), ('0.5', (3, 2))):
                got = roi_align('align', fmap, BOX, bins[0], bins[1], scale, grid, half, version)
                for a, b in differs:
                    differs[(a, b)] += int((got[a].view(np.uint32) != got[b].view(np.uint32)).sum())
# The forms' associations show: each level's expected values are its own.
assert all(count > 0 for count in differs.values()), differs

# Version 1: a sample exactly at y = h reads the last row (bin 1 x 1, one
# sample at y = 10 + 20 / 2 = 20, x = 4: the value of row 19, column 4);
# samples beyond h count 0 and still count in the divisor.
got = roi_align('align_at_h', fmap, [2.0, 10.0, 6.0, 30.0], 1, 1, sample_grid=1, version=1)
assert np.array_equal(got['generic'][:, 0, 0], fmap[:, 19, 4])
got = roi_align('align_beyond_h', fmap, [2.0, 10.0, 6.0, 30.5], 1, 1, sample_grid=2, version=1)
# Samples at y 15.125 (x 3 and 5) and 25.375 (beyond): (s1 + s2) / 4.
s1, s2 = ((0.875 * fmap[:, 15, x].astype(np.float64) + 0.125 * fmap[:, 16, x]) for x in (3, 5))
for form in rr.FORMS:
    assert np.allclose(got[form][:, 0, 0], (s1 + s2) / 4, rtol=0, atol=1e-6)
    if form != 'generic':
        at_h = rr.roi_align(fmap, [2.0, 10.0, 6.0, 30.0], 1, 1, 1.0, 1, False, 1, form)
        assert np.array_equal(at_h[:, 0, 0], fmap[:, 19, 4])
# Version 0: a bin half outside the map is clamped to it and sampled from
# its clamped start with the full spacing (6 samples 2 apart across 10..16),
# so samples past the last column read it: they stay inside the map.
before = rr.clamped_low_taps
roi_align('align_half_outside', fmap, [10.0, 4.0, 22.0, 9.0], 1, 1, version=0)
assert rr.clamped_low_taps > before
# An inverted box with the half-pixel offset: every bin 0 in version 0, and
# in version 1 with a derived grid.
for version in (0, 1):
    got = roi_align('align_inverted', fmap, [12.0, 14.0, 3.0, 2.0], 3, 3, half_pixel=1, version=version)
    assert not any(g.any() for g in got.values())

# --- StatisticsPooling --------------------------------------------------------

def statistics_case(prefix, feature, with_std):
    reference = rr.statistics(feature, with_std)
    c = feature.shape[0]
    scale = np.maximum(1.0, np.abs(feature.astype(np.float64)).reshape(c, -1).max(axis=1))
    bound = np.tile(1e-5 * scale, 2 if with_std else 1)
    constant = [q for q in range(c) if (feature[q] == feature[q].reshape(-1)[0]).all() and feature[q].size > 1]
    for q in constant:
        if with_std:
            bound[c + q] = 1e-6 * abs(float(feature[q].reshape(-1)[0]))
    layer_values = rr.statistics_float32(feature, with_std)
    assert (np.abs(layer_values - reference) <= bound).all()
    name = net.unique_name(prefix)
    net.input(name + '_in', feature)
    net.layer('StatisticsPooling', name, [name + '_in'], [name + '_out'], '0=%d' % with_std)
    net.output(name + '_out', reference.astype(np.float32), reference=reference, bound=bound)
    return layer_values


stats_map = rng.normal(0, 3, (5, 11, 13)).astype(np.float32)
stats_map[2] = f32(1.1)
stats_map[4] = f32(1000) + rng.normal(0, 50, (11, 13)).astype(np.float32)
for with_std in (0, 1):
    values = statistics_case('stats', stats_map, with_std)
# The constant channel's deviation is a float32 mean's rounding away from
# 1.1: not 0, but below its bound.
assert 0 < values[5 + 2] < 1e-6 * 1.1
statistics_case('stats_1x1', rng.normal(0, 2, (4, 1, 1)).astype(np.float32), 1)

net.write()
