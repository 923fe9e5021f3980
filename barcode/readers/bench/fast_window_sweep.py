#!/usr/bin/python3
"""Small symbols through the fast-window binarizer, beside its own rule.

Draws qrencode QR symbols and dmtxwrite Data Matrix symbols with modules of
1 to 4 pixels in the middle of a 320 x 240 white page, at every phase of the binarizer's
6 x 6 blocks (offsets 0-5 both ways), clean and softened by a Gaussian blur
of 0.6 pixels (as scaling or a lens leaves the edges), and reads every
picture with bcode_scan's three binarizers. A fourth read applies the
fast-window rule itself here (blocks of 6 x 6 thresholded at the integer
mean of the block and c - 6 pixels round it, c = 6 x trunc(m x 0.13 / 12 + 1),
a pixel black when below the mean, the last W mod 6 columns and H mod 6 rows
white) and hands the black-and-white result to the hybrid binarizer, which
leaves such a picture as it is. When the fast-window reads and the rule's
reads agree picture by picture, the losses follow from the rule.

  fast_window_sweep.py BCODE_SCAN [--keep DIR]

Outside CI (several thousand reads). Exits 1 on a wrong text.
"""

import argparse
import io
import os
import subprocess
import sys
import tempfile
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image, ImageFilter

PAGE = (320, 240)
BLOCK = 6
QR = [("Fast window 1", ["-l", "M"]), ("Fast window sweep 0123456789 ABCDEF", ["-l", "M"])]
DM = [("Window 42", "14x14"), ("Fast window sweep 01234", "22x22")]


def qr_symbol(text, options, module):
    png = subprocess.run(["qrencode", "-o", "-", "-s", str(module), "-m", "4"] + options + [text],
                         capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("L")


def dm_symbol(text, size, module):
    png = subprocess.run(["dmtxwrite", "-s", size, "-d", str(module), "-m", str(4 * module), "-e", "a"],
                         input=text.encode(), capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("L")


def window_size(m):
    blocks = np.float32(m) * np.float32(0.13) / np.float32(6.0) * np.float32(0.5) + np.float32(1.0)
    return BLOCK * int(blocks)


def fast_window_rule(grey):
    """The rule, written out independently of the library."""
    h, w = grey.shape
    c = window_size(min(w, h))
    integral = np.zeros((h + 1, w + 1), dtype=np.int64)
    integral[1:, 1:] = grey.astype(np.int64).cumsum(0).cumsum(1)
    black = np.zeros((h, w), dtype=bool)
    for by in range(h // BLOCK):
        y0 = BLOCK * by
        top, bottom = max(0, y0 + BLOCK - c), min(h, y0 + c)
        for bx in range(w // BLOCK):
            x0 = BLOCK * bx
            left, right = max(0, x0 + BLOCK - c), min(w, x0 + c)
            total = integral[bottom, right] - integral[bottom, left] - integral[top, right] + integral[top, left]
            mean = total // ((right - left) * (bottom - top))
            black[y0 : y0 + BLOCK, x0 : x0 + BLOCK] = grey[y0 : y0 + BLOCK, x0 : x0 + BLOCK] < mean
    return np.where(black, 0, 255).astype(np.uint8)


def read(scan, path, kind, hints):
    run = subprocess.run([scan, f"--bin={kind}", f"--hints={hints}", path], capture_output=True)
    text = run.stdout.decode("utf-8", "replace").rstrip("\n")
    return text.split("\t", 1)[1] if run.returncode == 0 and "\t" in text else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scan")
    parser.add_argument("--keep")
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        jobs = []
        for module in range(1, 5):
            symbols = [("qr", t, qr_symbol(t, o, module), "0x1000") for t, o in QR]
            symbols += [("dm", t, dm_symbol(t, s, module), "0x40") for t, s in DM]
            for kind, text, symbol, hints in symbols:
                for offset in range(BLOCK):
                    for soft in (False, True):
                        page = Image.new("L", PAGE, 255)
                        # Centred (the Data Matrix detector searches out from
                        # the centre), then shifted through the block phases.
                        x = (PAGE[0] - symbol.width) // 2 // BLOCK * BLOCK + offset
                        y = (PAGE[1] - symbol.height) // 2 // BLOCK * BLOCK + offset
                        page.paste(symbol, (x, y))
                        if soft:
                            page = page.filter(ImageFilter.GaussianBlur(0.6))
                        name = f"{kind}_m{module}_{len(text):02d}_o{offset}_{'soft' if soft else 'clean'}"
                        path = os.path.join(folder, name + ".png")
                        page.save(path)
                        rule_path = os.path.join(folder, name + "_rule.png")
                        Image.fromarray(fast_window_rule(np.asarray(page))).save(rule_path)
                        jobs.append((module, kind, soft, text, hints, path, rule_path))

        def run(job):
            module, kind, soft, text, hints, path, rule_path = job
            reads = [read(args.scan, path, k, hints) for k in (0, 1, 2)]
            reads.append(read(args.scan, rule_path, 0, hints))
            return job, reads

        counts = defaultdict(lambda: [0, 0, 0, 0, 0])
        wrong = []
        disagree = []
        with ThreadPoolExecutor(args.jobs) as pool:
            for job, reads in pool.map(run, jobs):
                module, kind, soft, text, hints, path, rule_path = job
                row = counts[(kind, module, soft)]
                row[4] += 1
                for i, r in enumerate(reads):
                    if r == text:
                        row[i] += 1
                    elif r is not None:
                        wrong.append((path, i, r))
                if (reads[1] == text) != (reads[3] == text):
                    disagree.append(os.path.basename(path))

        print("symbol module blur   pictures  hybrid  fast-window  simple-adaptive  rule-applied")
        for (kind, module, soft), row in sorted(counts.items()):
            print(f"{kind:<6} {module:>6} {'0.6' if soft else '-':<6} {row[4]:>8}  {row[0]:>6}  {row[1]:>11}"
                  f"  {row[2]:>15}  {row[3]:>12}")
        print(f"fast-window and rule-applied reads differ on {len(disagree)} pictures")
        for name in disagree[:20]:
            print("  differ:", name)
        for path, kind, text in wrong:
            print(f"WRONG {path} binarizer {kind}: {text!r}")
        return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
