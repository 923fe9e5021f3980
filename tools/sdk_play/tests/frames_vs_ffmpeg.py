"""Compares frames a player lane wrote with two BGR24 decodes of the clip by
FFmpeg: the one made with the conversion the player is meant to do (EXACT,
e.g. `-sws_flags fast_bilinear`), which every frame must equal, and FFmpeg's
default one (REFERENCE), against which the PSNR and the largest difference
are measured.

usage: frames_vs_ffmpeg.py FRAMES EXACT REFERENCE WIDTH HEIGHT

Frames are packed BGR24 pictures, one after the other, in the order shown; a
lane that dropped frames skips them, so each frame is matched to the first
EXACT frame at or after the last match that it equals. Prints one line:

  frames N equal K unequal U psnr min X mean Y max_diff Z

where equal frames are measured against REFERENCE at their matched index
(PSNR capped at 99.00, which means equal) and an unequal frame against the
REFERENCE frame after the last match. Exit 1 when a frame is unequal or none
came.
"""
import sys

import numpy as np

PSNR_CAP = 99.0


def load(path, width, height):
    data = np.fromfile(path, np.uint8)
    size = width * height * 3
    if data.size % size:
        sys.exit(f"{path}: {data.size} bytes is not a whole number of {width}x{height} frames")
    return data.reshape(-1, height, width, 3)


def psnr(a, b):
    mse = float(np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2))
    return PSNR_CAP if mse == 0 else min(PSNR_CAP, 10 * np.log10(255.0 * 255.0 / mse))


def main(argv):
    if len(argv) != 6:
        print(__doc__)
        return 2
    width, height = int(argv[4]), int(argv[5])
    frames = load(argv[1], width, height)
    exact = load(argv[2], width, height)
    reference = load(argv[3], width, height)
    if len(exact) != len(reference):
        sys.exit(f"the two decodes differ in length: {len(exact)} and {len(reference)} frames")
    cursor, equal, scores, largest = 0, 0, [], 0
    for frame in frames:
        index = next((j for j in range(cursor, len(exact)) if np.array_equal(frame, exact[j])), None)
        if index is not None:
            equal += 1
            cursor = index + 1
        else:
            index = min(cursor, len(reference) - 1)
        scores.append(psnr(frame, reference[index]))
        largest = max(largest, int(np.abs(frame.astype(np.int16) - reference[index].astype(np.int16)).max()))
    low = min(scores) if scores else 0.0
    mean = sum(scores) / len(scores) if scores else 0.0
    print(f"frames {len(frames)} equal {equal} unequal {len(frames) - equal} "
          f"psnr min {low:.2f} mean {mean:.2f} max_diff {largest}")
    return 0 if len(frames) and equal == len(frames) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
