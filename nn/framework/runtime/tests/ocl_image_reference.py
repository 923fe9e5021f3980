"""Builds OpenCL images of (N, C, H, W) arrays with numpy from the packing
tables, for the read-back walk to undo.

  ocl_image_reference.py DIR   writes DIR/cases.txt, one line per case:
      name code n c h w r k dtype width height slices lanes rowPitch slicePitch
  with DIR/<name>.image (the mapped bytes, rows padded) and DIR/<name>.nchw
  (the array the walk must return).
"""

import os
import sys

import numpy as np


def ceil_div(a, b):
    return -(-a // b)


def nthw4(x):
    n, c, h, w = x.shape
    g = 1 if c == 1 else 2 if c == 2 else 4
    per = ceil_div(c, g)
    img = np.zeros((n * per, h, w, g), x.dtype)
    for b in range(n):
        for ch in range(c):
            img[b * per + ch // g, :, :, ch % g] = x[b, ch]
    return img, g


def grid(x, code, r, k):
    n, c, h, w = x.shape
    blocks = ceil_div(c, 4)
    if r and not k:
        k = ceil_div(blocks, r)
    elif k and not r:
        r = ceil_div(blocks, k)
    elif not r and not k:
        r, k = (blocks, 1) if code == 6 else (1, blocks)
    if code in (4, 5):
        width, height = w * k, n * h * r
    else:
        width, height = n * k * w, h * r
    img = np.zeros((1, height, width, 4), x.dtype)
    for b in range(n):
        for ch in range(c):
            blk = ch // 4
            for y in range(h):
                for xx in range(w):
                    if code == 4:
                        row, col = (b * h + y) * r + blk // k, xx * k + blk % k
                    elif code == 5:
                        row, col = (y * n + b) * r + blk // k, xx * k + blk % k
                    else:
                        row, col = y * r + blk // k, xx * n * k + b * k + blk % k
                    img[0, row, col, ch % 4] = x[b, ch, y, xx]
    return img


def main(directory):
    rng = np.random.default_rng(109)
    cases = []
    for dtype in (np.float32, np.float16):
        for c in (1, 2, 3, 5):
            cases.append(("nthw4_c%d_%s" % (c, dtype.__name__), 1, (2, c, 3, 4), 0, 0, dtype))
        for code in (4, 5, 6):
            for c, r, k in ((8, 0, 0), (9, 0, 0), (9, 2, 0), (9, 0, 2), (16, 2, 2), (3, 1, 1)):
                cases.append(("grid%d_c%d_r%d_k%d_%s" % (code, c, r, k, dtype.__name__), code, (2, c, 3, 2), r, k,
                              dtype))
    lines = []
    for name, code, shape, r, k, dtype in cases:
        # Random bits, NaN payloads included: the walk copies, never converts.
        bits = rng.integers(0, 2 ** (8 * np.dtype(dtype).itemsize), size=shape, dtype=np.uint64)
        x = bits.astype({2: np.uint16, 4: np.uint32}[np.dtype(dtype).itemsize]).view(dtype)
        if code == 1:
            img, lanes = nthw4(x)
        else:
            img, lanes = grid(x, code, r, k), 4
        slices, height, width = img.shape[0], img.shape[1], img.shape[2]
        size = np.dtype(dtype).itemsize
        pad = 3 * lanes * size  # rows padded past the texels, as a mapped image may be
        row_pitch = width * lanes * size + pad
        slice_pitch = row_pitch * height + 64
        data = bytearray(slice_pitch * slices)
        for s in range(slices):
            for y in range(height):
                start = s * slice_pitch + y * row_pitch
                data[start:start + width * lanes * size] = img[s, y].tobytes()
        with open(os.path.join(directory, name + ".image"), "wb") as f:
            f.write(bytes(data))
        with open(os.path.join(directory, name + ".nchw"), "wb") as f:
            f.write(x.tobytes())
        lines.append("%s %d %d %d %d %d %d %d %s %d %d %d %d %d %d" % (
            name, code, shape[0], shape[1], shape[2], shape[3], r, k, "fp32" if dtype == np.float32 else "fp16",
            width, height, slices, lanes, row_pitch, slice_pitch))
    with open(os.path.join(directory, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
