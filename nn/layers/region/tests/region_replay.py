# numpy replays of the region layers, written from their rules step by
# step: float32 arithmetic with an explicit cast after every operation, the
# double exponential through Python's math.exp, Proposal's quicksort and
# suppression through the detection layers' replays (detect_replay.py).
# ROIAlign is replayed in three forms, by the association each uses:
# 'generic' (rows interpolated along x, then by row), 'sse2' and 'avx2'
# (the sample table; the AVX level runs the AVX2 form). Used by vorn_run's
# networks (tools/vorn_run/tests/make_region_cases.py).
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'detect', 'tests'))
import detect_replay as dr  # noqa: E402

f32 = np.float32
HALF = f32(0.5)
ONE = f32(1)
np.seterr(all='ignore')


def round_half_away(x):
    """C's round(): the nearest whole number, halves away from zero (a
    Python float in, a Python float out)."""
    a = abs(float(x))
    whole = math.floor(a)
    if a - whole >= 0.5:
        whole += 1
    return math.copysign(whole, x)


def cmax(a, b):
    """std::max(a, b): b when a < b, else a (a NaN `a` stays)."""
    return b if a < b else a


def cmin(a, b):
    """std::min(a, b): b when b < a, else a (a NaN `a` stays)."""
    return b if b < a else a


def empty():
    """An output left empty, as vorn_run writes it."""
    return np.zeros((0,), np.float32)


# --- Proposal -----------------------------------------------------------------

RATIOS = (f32(0.5), f32(1), f32(2))
SCALES = (f32(8), f32(16), f32(32))


def anchor_table(base):
    """Rows (x1, y1, x2, y2), ratio outer, scale inner."""
    centre = f32(f32(base) * HALF)
    rows = []
    for r in RATIOS:
        rw = round_half_away(float(base) / math.sqrt(float(r)))
        rh = round_half_away(float(f32(f32(rw) * r)))
        for s in SCALES:
            half_w = f32(f32(f32(rw) * s) * HALF)
            half_h = f32(f32(f32(rh) * s) * HALF)
            rows.append((f32(centre - half_w), f32(centre - half_h), f32(centre + half_w), f32(centre + half_h)))
    return rows


def clip(v, limit):
    """max(min(v, limit), 0): NaN stays."""
    return cmax(cmin(v, limit), f32(0))


def proposal_candidates(scores, deltas, info, stride=16, base=16, min_size=16):
    """The boxes that pass the size filter and their scores, in the
    anchor-major collection order the sort starts from."""
    table = anchor_table(base)
    A = len(table)
    h, w = scores.shape[1:]
    image_h, image_w, image_scale = f32(info[0]), f32(info[1]), f32(info[2])
    lim_x = f32(image_w - ONE)
    lim_y = f32(image_h - ONE)
    step = f32(stride)
    min_side = f32(f32(min_size) * image_scale)
    boxes, box_scores = [], []
    for q, (ax1, ay1, ax2, ay2) in enumerate(table):
        anchor_w = f32(ax2 - ax1)
        anchor_h = f32(ay2 - ay1)
        shift_y = ay1
        for i in range(h):
            shift_x = ax1
            for j in range(w):
                dx, dy, dw, dh = (deltas[4 * q + k, i, j] for k in range(4))
                cx = f32(f32(f32(dx + HALF) * anchor_w) + shift_x)
                cy = f32(f32(f32(dy + HALF) * anchor_h) + shift_y)
                box_w = f32(dr.dexp(dw) * float(anchor_w))
                box_h = f32(dr.dexp(dh) * float(anchor_h))
                box = (clip(f32(cx - f32(box_w * HALF)), lim_x), clip(f32(cy - f32(box_h * HALF)), lim_y),
                       clip(f32(cx + f32(box_w * HALF)), lim_x), clip(f32(cy + f32(box_h * HALF)), lim_y))
                if f32(f32(box[2] - box[0]) + ONE) >= min_side and f32(f32(box[3] - box[1]) + ONE) >= min_side:
                    boxes.append(box)
                    box_scores.append(scores[A + q, i, j])
                shift_x = f32(shift_x + step)
            shift_y = f32(shift_y + step)
    return boxes, box_scores


def proposal(scores, deltas, info, stride=16, base=16, pre=6000, post=300, overlap=f32(0.7), min_size=16):
    """scores (2A, h, w), deltas (4A, h, w), info [height, width, scale].
    Returns the boxes (n, 1, 4) and scores (n, 1, 1), each of shape (0,)
    when nothing survives."""
    boxes, box_scores = proposal_candidates(scores, deltas, info, stride, base, min_size)
    dr.sort_pairs(boxes, box_scores)
    count = len(boxes)
    if 0 < pre < count:
        count = pre
    kept = dr.suppress_ratio(boxes[:count], overlap)
    n = len(kept)
    if post < n:
        n = max(post, 0)
    if n == 0:
        return empty(), empty()
    out_boxes = np.array([boxes[k] for k in kept[:n]], np.float32).reshape(n, 1, 4)
    out_scores = np.array([box_scores[k] for k in kept[:n]], np.float32).reshape(n, 1, 1)
    return out_boxes, out_scores


# --- ROIPooling and PSROIPooling ----------------------------------------------

def clamp_cell(v, limit):
    return min(max(v, 0), limit)


def roi_pooling(fmap, box, bins_w, bins_h, scale):
    """Max over each bin, channels at once: m = m > v ? m : v from the
    bin's first cell, rows outer."""
    c, h, w = fmap.shape
    scale = f32(scale)
    bx1, by1, bx2, by2 = (int(round_half_away(f32(f32(v) * scale))) for v in box[:4])
    bin_w = f32(f32(max(bx2 - bx1 + 1, 1)) / f32(bins_w))
    bin_h = f32(f32(max(by2 - by1 + 1, 1)) / f32(bins_h))
    out = np.zeros((c, bins_h, bins_w), np.float32)
    for ph in range(bins_h):
        hstart = clamp_cell(by1 + math.floor(f32(f32(ph) * bin_h)), h)
        hend = clamp_cell(by1 + math.ceil(f32(f32(ph + 1) * bin_h)), h)
        for pw in range(bins_w):
            wstart = clamp_cell(bx1 + math.floor(f32(f32(pw) * bin_w)), w)
            wend = clamp_cell(bx1 + math.ceil(f32(f32(pw + 1) * bin_w)), w)
            if hend <= hstart or wend <= wstart:
                continue
            m = fmap[:, hstart, wstart].copy()
            for y in range(hstart, hend):
                for x in range(wstart, wend):
                    v = fmap[:, y, x]
                    m = np.where(m > v, m, v)
            out[:, ph, pw] = m
    return out


def psroi_pooling(fmap, box, bins_w, bins_h, scale, out_channels):
    """Average of each bin over its own input channel (q * bins_h + ph) *
    bins_w + pw, float32 sums rows outer, divided by the cell count."""
    c, h, w = fmap.shape
    assert c == bins_w * bins_h * out_channels

    def corner(v):
        return f32(round_half_away(v) * float(f32(scale)))
    x1, y1, x2, y2 = (f32(v) for v in box[:4])
    start_x, start_y = corner(x1), corner(y1)
    end_x, end_y = corner(f32(x2 + ONE)), corner(f32(y2 + ONE))
    bin_w = f32(cmax(f32(end_x - start_x), f32(0.1)) / f32(bins_w))
    bin_h = f32(cmax(f32(end_y - start_y), f32(0.1)) / f32(bins_h))
    out = np.zeros((out_channels, bins_h, bins_w), np.float32)
    for ph in range(bins_h):
        hstart = clamp_cell(math.floor(f32(f32(f32(ph) * bin_h) + start_y)), h)
        hend = clamp_cell(math.ceil(f32(f32(f32(ph + 1) * bin_h) + start_y)), h)
        for pw in range(bins_w):
            wstart = clamp_cell(math.floor(f32(f32(f32(pw) * bin_w) + start_x)), w)
            wend = clamp_cell(math.ceil(f32(f32(f32(pw + 1) * bin_w) + start_x)), w)
            if hend <= hstart or wend <= wstart:
                continue
            source = fmap[[(q * bins_h + ph) * bins_w + pw for q in range(out_channels)]]
            total = np.zeros(out_channels, np.float32)
            for y in range(hstart, hend):
                for x in range(wstart, wend):
                    total = (total + source[:, y, x]).astype(np.float32)
            out[:, ph, pw] = total / f32((hend - hstart) * (wend - wstart))
    return out


# --- ROIAlign -----------------------------------------------------------------

FORMS = ('generic', 'sse2', 'avx2')
# Samples whose low cell version 0 kept on the map (past the last row or
# column), counted across calls so that a case can show it happened.
clamped_low_taps = 0


def clamped_axis(v, limit):
    """Version 0: (low, high, low weight, high weight); at or past the last
    cell the last cell alone."""
    global clamped_low_taps
    if v < f32(limit):
        low = int(v)
    else:
        low = limit - 1
        clamped_low_taps += 1
    high = low + 1
    if high >= limit:
        return limit - 1, limit - 1, ONE, f32(0)
    return low, high, f32(f32(high) - v), f32(v - f32(low))


def bounded_axis(v, limit):
    """Version 1: None beyond [-1, limit], else the taps of max(v, 0)."""
    if not (v >= f32(-1) and v <= f32(limit)):
        return None
    v = cmax(v, f32(0))
    low = int(v)
    if low >= limit - 1:
        low = high = limit - 1
        v = f32(low)
    else:
        high = low + 1
    lw = f32(v - f32(low))
    return low, high, f32(ONE - lw), lw


def sample_value(flat, w, ty, tx, form):
    """One bilinear sample of every channel in the form's association; a
    sample off the map (None) reads position 0 with weights 0 in the
    table forms."""
    if ty is None or tx is None:
        ty = tx = (0, 0, f32(0), f32(0))
    (y_low, y_high, hy, ly), (x_low, x_high, hx, lx) = ty, tx
    f1, f2 = flat[:, y_low * w + x_low], flat[:, y_low * w + x_high]
    f3, f4 = flat[:, y_high * w + x_low], flat[:, y_high * w + x_high]
    if form == 'generic':
        top = ((hx * f1).astype(np.float32) + (lx * f2).astype(np.float32)).astype(np.float32)
        bottom = ((hx * f3).astype(np.float32) + (lx * f4).astype(np.float32)).astype(np.float32)
        return ((hy * top).astype(np.float32) + (ly * bottom).astype(np.float32)).astype(np.float32)
    p1 = (f32(hy * hx) * f1).astype(np.float32)
    p2 = (f32(hy * lx) * f2).astype(np.float32)
    p3 = (f32(ly * hx) * f3).astype(np.float32)
    p4 = (f32(ly * lx) * f4).astype(np.float32)
    if form == 'sse2':
        return ((p3 + p4).astype(np.float32) + (p1 + p2).astype(np.float32)).astype(np.float32)
    return ((((p1 + p2).astype(np.float32) + p3).astype(np.float32)) + p4).astype(np.float32)


def roi_align(fmap, box, bins_w, bins_h, scale=1.0, sample_grid=0, half_pixel=False, version=0, form='generic'):
    c, h, w = fmap.shape
    flat = np.ascontiguousarray(fmap.reshape(c, h * w), np.float32)
    scale = f32(scale)
    sx1, sy1, sx2, sy2 = (f32(f32(v) * scale) for v in box[:4])
    if half_pixel:
        sx1, sy1, sx2, sy2 = (f32(v - HALF) for v in (sx1, sy1, sx2, sy2))
        box_w, box_h = f32(sx2 - sx1), f32(sy2 - sy1)
    else:
        box_w, box_h = cmax(f32(sx2 - sx1), ONE), cmax(f32(sy2 - sy1), ONE)
    bin_w = f32(box_w / f32(bins_w))
    bin_h = f32(box_h / f32(bins_h))
    out = np.zeros((c, bins_h, bins_w), np.float32)
    if version == 0:
        for ph in range(bins_h):
            hstart = cmin(cmax(f32(f32(f32(ph) * bin_h) + sy1), f32(0)), f32(h))
            hend = cmin(cmax(f32(f32(f32(ph + 1) * bin_h) + sy1), f32(0)), f32(h))
            for pw in range(bins_w):
                wstart = cmin(cmax(f32(f32(f32(pw) * bin_w) + sx1), f32(0)), f32(w))
                wend = cmin(cmax(f32(f32(f32(pw + 1) * bin_w) + sx1), f32(0)), f32(w))
                if not (hend > hstart and wend > wstart):
                    continue
                gh = sample_grid if sample_grid > 0 else int(math.ceil(f32(hend - hstart)))
                gw = sample_grid if sample_grid > 0 else int(math.ceil(f32(wend - wstart)))
                step_y, step_x = f32(ONE / f32(gh)), f32(ONE / f32(gw))
                total = np.zeros(c, np.float32)
                for iy in range(gh):
                    y = f32(f32(f32(f32(f32(iy) + HALF) * bin_h) * step_y) + hstart)
                    ty = clamped_axis(y, h)
                    for ix in range(gw):
                        x = f32(f32(f32(f32(f32(ix) + HALF) * bin_w) * step_x) + wstart)
                        total = (total + sample_value(flat, w, ty, clamped_axis(x, w), form)).astype(np.float32)
                out[:, ph, pw] = total / f32(gh * gw)
        return out
    gh = sample_grid if sample_grid > 0 else int(math.ceil(bin_h))
    gw = sample_grid if sample_grid > 0 else int(math.ceil(bin_w))
    count = f32(max(gh * gw, 1))
    step_y = f32(ONE / f32(gh)) if gh else None
    step_x = f32(ONE / f32(gw)) if gw else None
    for ph in range(bins_h):
        bin_y = f32(f32(f32(ph) * bin_h) + sy1)
        for pw in range(bins_w):
            bin_x = f32(f32(f32(pw) * bin_w) + sx1)
            total = np.zeros(c, np.float32)
            for iy in range(gh):
                y = f32(bin_y + f32(f32(f32(f32(iy) + HALF) * bin_h) * step_y))
                ty = bounded_axis(y, h)
                for ix in range(gw):
                    offset = f32(f32(f32(ix) + HALF) * bin_w)
                    offset = f32(offset * step_x) if form == 'generic' else f32(offset / f32(gw))
                    tx = bounded_axis(f32(bin_x + offset), w)
                    if form == 'generic' and (ty is None or tx is None):
                        continue
                    total = (total + sample_value(flat, w, ty, tx, form)).astype(np.float32)
            if form == 'avx2':
                out[:, ph, pw] = total / count
            else:
                out[:, ph, pw] = total * f32(ONE / count)
    return out


# --- StatisticsPooling --------------------------------------------------------

def statistics(fmap, with_std):
    """float64 means and population deviations of each channel (c, h, w),
    all means first."""
    x = np.asarray(fmap, np.float64).reshape(fmap.shape[0], -1)
    stats = [x.mean(axis=1)]
    if with_std:
        stats.append(x.std(axis=1, ddof=0))
    return np.concatenate(stats)


def statistics_float32(fmap, with_std):
    """The layer's float32 steps, for the cases that look at its rounding."""
    c, h, w = fmap.shape
    inv_w, inv_h = f32(ONE / f32(w)), f32(ONE / f32(h))
    means, deviations = [], []
    for q in range(c):
        total = f32(0)
        for v in fmap[q].reshape(-1):
            total = f32(total + v)
        means.append(f32(f32(inv_w * total) * inv_h))
    for q in range(c):
        s = f32(0)
        for v in fmap[q].reshape(-1):
            d = float(f32(v - means[q]))
            s = f32(float(s) + d * d)
        deviations.append(f32(np.sqrt(f32(f32(inv_w * s) * inv_h))))
    return np.array(means + (deviations if with_std else []), np.float32)
