"""Compares the frames sdk_play wrote (--frames) with FFmpeg's own decode of
the same clip: each written frame, in the order written, against the
reference frame its pts names. One line per frame, then a summary line.

usage: frames_psnr.py REFERENCE FRAMES WIDTH HEIGHT PIXEL_BYTES RATE PTS_MS
  REFERENCE    raw packed frames from `ffmpeg -i clip -f rawvideo -pix_fmt ...`
  FRAMES       the driver's frame file: each frame's visible bytes, row by row
  PTS_MS       the written frames' pts in milliseconds, comma-separated
"""
import math
import sys

import numpy as np


def main(argv):
    if len(argv) != 8:
        print(__doc__)
        return 2
    reference, frames = argv[1], argv[2]
    width, height, pixel_bytes, rate = (int(value) for value in argv[3:7])
    pts = [int(value) for value in argv[7].split(",") if value]
    frame_bytes = width * height * pixel_bytes
    ref = np.fromfile(reference, np.uint8)
    got = np.fromfile(frames, np.uint8)
    if ref.size == 0 or ref.size % frame_bytes or got.size != frame_bytes * len(pts):
        print(f"error=sizes reference={ref.size} frames={got.size} expected={frame_bytes}x{len(pts)}")
        return 1
    ref = ref.reshape(-1, height, width, pixel_bytes).astype(np.float64)
    got = got.reshape(-1, height, width, pixel_bytes).astype(np.float64)
    worst = math.inf
    worst_column = (0, 0.0)
    for written, pts_ms in enumerate(pts):
        index = (pts_ms * rate + 500) // 1000
        if index >= len(ref):
            print(f"error=pts {pts_ms} names frame {index} of {len(ref)}")
            return 1
        diff = np.abs(ref[index] - got[written])
        mse = float(np.mean(diff**2))
        psnr = 100.0 if mse == 0 else 10 * math.log10(255.0**2 / mse)
        print(f"frame pts_ms={pts_ms} index={index} psnr={psnr:.2f}")
        if psnr < worst:
            worst = psnr
            columns = diff.mean(axis=(0, 2))
            worst_column = (int(columns.argmax()), float(columns.max()))
    print(f"frames={len(pts)} reference_frames={len(ref)} min_psnr={worst:.2f} "
          f"worst_column={worst_column[0]} mean_abs_diff={worst_column[1]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
