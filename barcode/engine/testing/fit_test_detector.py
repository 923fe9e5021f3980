"""Fits and checks the test detector of make_test_models.py.

  fit_test_detector.py fit [N]     makes N pictures (640x480 and 800x600, one
                                   to four QR Codes and Data Matrix symbols
                                   from the reference encoders), takes every
                                   window of the detector's box sizes as a
                                   sample (QR Code or Data Matrix where it
                                   overlaps a symbol by 0.62 or more,
                                   background under 0.35, left out between),
                                   fits a softmax regression over the window
                                   features and prints DET_FITTED_W and
                                   DET_FITTED_B (a few minutes)
  fit_test_detector.py check [N]   runs the float64 detector on N other
                                   pictures scaled as the engine scales them
                                   and prints, per symbol, whether the first
                                   row overlapping it has its label

Pictures are scaled to the detector's input as the engine does for still
images (area 400 x 400, aspect ratio kept, the fixed-point resize).
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import code_pictures as cp  # noqa: E402
import make_test_models as mt  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "../vision/tests"))
import resize_reference as rr  # noqa: E402

LABELS = {"qr": 1, "dm": 5}


def det_input(page):
    h, w = page.shape
    f = np.float32(np.sqrt((h * w) / (400.0 * 400.0)))
    wi, hi = int(np.float32(w) / f), int(np.float32(h) / f)
    return rr.resize(page[:, :, None], wi, hi)[:, :, 0].astype(np.float64) / 255, wi / w, hi / h


def random_picture(rng, k):
    w, h = (640, 480) if k % 2 else (800, 600)
    kinds = [("qr", "dm")[int(rng.integers(2))] for _ in range(int(rng.integers(1, 5)))]
    page, rows = cp.picture(rng, w, h, kinds)
    x, sx, sy = det_input(page)
    boxes = [(r[2] * sx, r[3] * sy, (r[2] + r[4]) * sx, (r[3] + r[5]) * sy, LABELS[r[0]]) for r in rows]
    return x, boxes


def samples(rng, count):
    xs, ys = [], []
    for k in range(count):
        x, boxes = random_picture(rng, k)
        cells = mt.det_cells(x)
        for m in mt.DET_BLOCKS:
            feats = mt.det_window_features(cells, m)
            ho, wo = feats.shape[:2]
            ii, jj = np.meshgrid(np.arange(ho), np.arange(wo), indexing="ij")
            x0, y0, side = (jj * mt.DET_STEP).ravel(), (ii * mt.DET_STEP).ravel(), 3 * m * mt.DET_STEP
            best, label = np.zeros(x0.size), np.zeros(x0.size, dtype=int)
            for b in boxes:
                ix = np.clip(np.minimum(x0 + side, b[2]) - np.maximum(x0, b[0]), 0, None)
                iy = np.clip(np.minimum(y0 + side, b[3]) - np.maximum(y0, b[1]), 0, None)
                overlap = ix * iy / (side * side + (b[2] - b[0]) * (b[3] - b[1]) - ix * iy)
                better = overlap > best
                best[better], label[better] = overlap[better], 1 if b[4] == 1 else 2
            background = np.nonzero(best < 0.35)[0]
            near, far = background[best[background] > 0], background[best[background] == 0]
            near = rng.choice(near, size=min(len(near), 400), replace=False) if len(near) else near
            far = rng.choice(far, size=min(len(far), 150), replace=False) if len(far) else far
            pick = np.concatenate([np.nonzero(best >= 0.62)[0], near, far])
            xs.append(feats.reshape(-1, mt.DET_FEATURES)[pick])
            ys.append(np.where(best >= 0.62, label, 0)[pick])
    return np.concatenate(xs).astype(np.float32), np.concatenate(ys)


def fit(x, y, steps=500, rate=0.05, decay=1e-4):
    """Softmax regression (background, QR Code, Data Matrix), the rare
    classes weighted up, by Adam."""
    weights = np.array([1.0, 20.0, 40.0])[y]
    onehot = np.eye(3)[y]
    w, b = np.zeros((3, x.shape[1])), np.zeros(3)
    moments = [[np.zeros_like(w), np.zeros_like(w)], [np.zeros(3), np.zeros(3)]]
    for t in range(1, steps + 1):
        z = x @ w.T + b
        p = np.exp(z - z.max(axis=1, keepdims=True))
        p /= p.sum(axis=1, keepdims=True)
        g = (p - onehot) * weights[:, None] / weights.sum()
        for param, grad, (m1, m2) in ((w, g.T @ x + decay * w, moments[0]), (b, g.sum(axis=0), moments[1])):
            m1 *= 0.9
            m1 += 0.1 * grad
            m2 *= 0.999
            m2 += 0.001 * grad * grad
            param -= rate * (m1 / (1 - 0.9 ** t)) / (np.sqrt(m2 / (1 - 0.999 ** t)) + 1e-8)
    return w, b


def check(rng, count):
    good = wrong = missed = 0
    for k in range(count):
        x, boxes = random_picture(rng, k)
        rows = mt.det_forward(x)
        h, w = x.shape
        for b in boxes:
            hits = [r for r in rows if mt.iou(r[2:] * [w, h, w, h], b[:4]) > 0.3]
            if not hits:
                missed += 1
            elif hits[0][0] == b[4]:
                good += 1
            else:
                wrong += 1
    print("symbols %d: right label %d, wrong label %d, missed %d" % (good + wrong + missed, good, wrong, missed))


def main(argv):
    count = int(argv[1]) if len(argv) > 1 else 0
    if argv[0] == "fit":
        x, y = samples(np.random.default_rng(7), count or 80)
        w, b = fit(x, y)
        np.set_printoptions(threshold=100000, linewidth=120, precision=2, suppress=True)
        print("DET_FITTED_W =", repr(np.round(w, 2)))
        print("DET_FITTED_B =", repr(np.round(b, 2)))
    elif argv[0] == "check":
        check(np.random.default_rng(99), count or 40)
    else:
        sys.exit("usage: fit_test_detector.py fit|check [N]")


if __name__ == "__main__":
    main(sys.argv[1:])
