"""Numpy replay of the vision layer's fixed-point bilinear resize.

For each case prints: source cols rows channels, target cols rows, the
source bytes (hex, rows packed) and the resized bytes (hex).
"""
import numpy as np

CASES = [
    (37, 23, 1, 80, 51),   # up
    (80, 51, 3, 33, 20),   # down
    (19, 13, 4, 19, 13),   # same size
    (1, 1, 1, 5, 4),       # one pixel
    (1, 9, 3, 4, 12),      # one column
    (7, 1, 1, 15, 3),      # one row
    (300, 200, 1, 300, 188),
]


def taps(out_size, in_size):
    scale = np.float32(in_size) / np.float32(out_size)
    o = np.arange(out_size, dtype=np.float64)
    f = ((o + 0.5) * np.float64(scale) - 0.5).astype(np.float32)
    i = np.floor(f).astype(np.int64)
    w = (f - i.astype(np.float32)).astype(np.float32)
    low = i < 0
    i[low] = 0
    w[low] = 0
    high = i >= in_size - 1
    i[high] = max(in_size - 2, 0)
    w[high] = 1 if in_size >= 2 else 0
    w0 = ((np.float32(1) - w) * np.float32(4096) + np.float32(0.5)).astype(np.uint32)
    w1 = (w * np.float32(4096) + np.float32(0.5)).astype(np.uint32)
    return i, np.minimum(i + 1, in_size - 1), w0, w1


def resize(src, cols, rows):
    y0, y1, a0, a1 = taps(rows, src.shape[0])
    x0, x1, b0, b1 = taps(cols, src.shape[1])
    s = src.astype(np.uint32)
    b0, b1 = b0[None, :, None], b1[None, :, None]
    top = s[y0][:, x0] * b0 + s[y0][:, x1] * b1
    bottom = s[y1][:, x0] * b0 + s[y1][:, x1] * b1
    out = (top * a0[:, None, None] + bottom * a1[:, None, None] + np.uint32(1 << 23)) >> np.uint32(24)
    return out.astype(np.uint8)


if __name__ == "__main__":
    rng = np.random.default_rng(107)
    for sc, sr, ch, tc, tr in CASES:
        src = rng.integers(0, 256, size=(sr, sc, ch), dtype=np.uint8)
        print(sc, sr, ch, tc, tr, src.tobytes().hex(), resize(src, tc, tr).tobytes().hex())
