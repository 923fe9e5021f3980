#!/usr/bin/python3
"""Compares the frames the messenger stand-in read from the player host's
mapping with a reference decode, and draws a contact sheet of them.

  frame_compare.py --frames frames.bgr --reference ref.bgr --width W --height H
                   [--png sheet.png] [--tiles 12] [--min-psnr 40]

Both files are packed BGR24 pictures of W x H, one after the other. Frames
are matched to the reference in order: each read frame is the next reference
frame it reaches the PSNR limit (--min-psnr, 40 dB) with, looking a few
frames ahead, so that a dropped frame is skipped and counted; a read frame
that matches none counts as bad, and stands for the frame among those it
comes closest to. Prints one line:

  frames N reference M matched K dropped D bad B psnr min X mean Y dB

N frames were read and the reference has M; K read frames matched, D
reference frames have no read frame, B read frames are bad. The PSNR is that
of every read frame against the reference frame it stands for, bad ones
included, capped at 99.00 (which means equal); "none" when no frame was read.
Exits 1 when a frame is bad or none matched, else 0; 2 when the arguments are
wrong, or a file cannot be read, holds no whole number of frames or cannot be
written (the reason on standard error).

The player host converts frames of 4:4:4 and 10-bit clips with swscale's fast
bilinear mode: their reference is FFmpeg's decode with -sws_flags
fast_bilinear given after -i, which they equal,

  ffmpeg -i CLIP -sws_flags fast_bilinear -f rawvideo -pix_fmt bgr24 ref.bgr

while against the default decode they reach only 20 to 30 dB and are bad.

The sheet holds up to --tiles of the read frames, unscaled, four to a row, in
order; the indices of the read frames it shows are written beside it as
<png>.json. No sheet is written when no frame was read. A sheet that cannot
be written whole leaves the files that were there as they were.
"""
import argparse
import io
import json
import os
import sys
import tempfile

import numpy as np

LOOK_AHEAD = 12
PSNR_CAP = 99.0


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    if mse == 0:
        return PSNR_CAP
    return min(PSNR_CAP, 10 * np.log10(255.0 * 255.0 / mse))


# Bad arguments and files that cannot be read or written: not a finding
# about the frames, which 1 is.
FAILED = 2


class Fault(Exception):
    """A file this run cannot use; the text names it and says why."""


def load(path, width, height):
    try:
        data = np.fromfile(path, dtype=np.uint8)
    except OSError as error:
        raise Fault(f"cannot read {path}: {error.strerror or error}") from None
    size = width * height * 3
    if data.size % size:
        raise Fault(f"{path}: {data.size} bytes is not a whole number of {width}x{height} frames")
    return data.reshape(-1, height, width, 3)


def write_file(path, data):
    """Writes `data` to `path`. A regular file (or a new one) is written under
    a temporary name beside it and renamed, so that a write that fails part
    way leaves the old file; anything else (a FIFO, a device) is written in
    place."""
    target = os.path.realpath(path)
    try:
        if os.path.exists(target) and not os.path.isfile(target):
            with open(target, "wb") as out:
                out.write(data)
            return
        folder, name = os.path.split(target)
        handle, temporary = tempfile.mkstemp(prefix="." + name + ".", suffix=".part", dir=folder)
        try:
            with os.fdopen(handle, "wb") as out:
                out.write(data)
            os.chmod(temporary, 0o666 & ~current_umask())
            os.replace(temporary, target)
        except BaseException:
            os.unlink(temporary)
            raise
    except OSError as error:
        raise Fault(f"cannot write {path}: {error.strerror or error}") from None


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def match(frames, reference, limit):
    """The PSNR of each read frame against the reference frame it stands for,
    the number of those that reached the limit, and of the reference frames
    that no read frame stands for."""
    cursor, scores, matched = 0, [], 0
    for frame in frames:
        closest = None
        for j in range(cursor, min(cursor + LOOK_AHEAD, len(reference))):
            score = psnr(frame, reference[j])
            if score >= limit:
                closest = (score, j)
                matched += 1
                break
            if closest is None or score > closest[0]:
                closest = (score, j)
        if closest is not None:
            scores.append(closest[0])
            cursor = closest[1] + 1
    return scores, matched, len(reference) - len(scores)


def contact_sheet(frames, png, tiles):
    from PIL import Image

    count = min(tiles, len(frames))
    picks = [round(i * (len(frames) - 1) / max(1, count - 1)) for i in range(count)] if count else []
    height, width = frames.shape[1:3]
    columns = min(4, max(1, count))
    rows = max(1, (count + columns - 1) // columns)
    sheet = np.zeros((rows * height, columns * width, 3), dtype=np.uint8)
    for n, index in enumerate(picks):
        r, c = divmod(n, columns)
        sheet[r * height:(r + 1) * height, c * width:(c + 1) * width] = frames[index][:, :, ::-1]  # BGR -> RGB
    picture = io.BytesIO()
    try:
        Image.fromarray(sheet, "RGB").save(picture, format=Image.registered_extensions().get(
            os.path.splitext(png)[1].lower(), "PNG"))
    except (OSError, ValueError) as error:
        raise Fault(f"cannot write {png}: {error}") from None
    write_file(png, picture.getvalue())
    write_file(png + ".json", json.dumps(
        {"width": int(width), "height": int(height), "columns": columns, "frames": picks}).encode())


def positive(text):
    """A whole number from 1: a size or a count of 0 or less has no frames."""
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number from 1")
    return value


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--frames", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--width", type=positive, required=True)
    ap.add_argument("--height", type=positive, required=True)
    ap.add_argument("--png")
    ap.add_argument("--tiles", type=positive, default=12)
    ap.add_argument("--min-psnr", type=float, default=40.0)
    args = ap.parse_args()
    try:
        return compare(args)
    except Fault as fault:
        print(f"frame_compare.py: {fault}", file=sys.stderr)
        return FAILED


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def compare(args):
    for given in (args.frames, args.reference):
        if args.png and (same_file(args.png, given) or same_file(args.png + ".json", given)):
            raise Fault(f"--png {args.png}: the sheet would be written over the input {given}")
    frames = load(args.frames, args.width, args.height)
    reference = load(args.reference, args.width, args.height)
    scores, matched, dropped = match(frames, reference, args.min_psnr)
    bad = len(frames) - matched
    low = f"{min(scores):.2f}" if scores else "none"
    mean = f"{sum(scores) / len(scores):.2f}" if scores else "none"
    print(f"frames {len(frames)} reference {len(reference)} matched {matched} dropped {dropped} bad {bad} "
          f"psnr min {low} mean {mean} dB")
    if args.png and len(frames):
        contact_sheet(frames, args.png, args.tiles)
    return 0 if matched and not bad else 1


if __name__ == "__main__":
    sys.exit(main())
