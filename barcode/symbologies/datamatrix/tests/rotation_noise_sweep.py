#!/usr/bin/python3
"""Data Matrix read rate under rotation and noise, beside dmtxread.

Draws dmtxwrite symbols on a 640 x 480 white page, rotated 0-345 degrees in
15-degree steps, with Gaussian noise of sigma 0-10, and reads every picture
with bcode_scan (Data Matrix only, hybrid binarizer) and with dmtxread -N1.
Prints the counts per angle and per noise level, the wrong texts, and the CPU
time per picture of each reader (from each child's own resource usage, so the
figures hold while other work runs). Exits 1 when bcode_scan returns a wrong
text: a miss is counted, a wrong text is a fault.

  rotation_noise_sweep.py BCODE_SCAN [--jobs N] [--keep DIR]

Outside CI: dmtxread takes seconds on the noisiest pictures.
"""

import argparse
import io
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

# (payload, dmtxwrite size): small to mid-sized squares and a rectangle.
SYMBOLS = [
    ("Rotate me 1", "18x18"),
    ("DM sweep 0042 abc", "22x22"),
    ("Vantel 0123456789 rotation and noise", "32x32"),
    ("Wide one 42", "16x36"),
]
ANGLES = range(0, 360, 15)
SIGMAS = range(0, 11)
PAGE = (640, 480)
MODULE_PIXELS = 4


def symbol_image(payload, size):
    png = subprocess.run(
        ["dmtxwrite", "-s", size, "-d", str(MODULE_PIXELS), "-m", str(2 * MODULE_PIXELS), "-e", "a"],
        input=payload.encode("latin-1"), capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("L")


def picture(symbol, angle, sigma, seed):
    page = Image.new("L", PAGE, 255)
    turned = symbol.rotate(angle, resample=Image.BILINEAR, expand=True, fillcolor=255)
    page.paste(turned, ((PAGE[0] - turned.width) // 2, (PAGE[1] - turned.height) // 2))
    pixels = np.asarray(page).astype(np.float64)
    rng = np.random.default_rng(seed)
    pixels = np.clip(np.rint(pixels + rng.normal(0.0, sigma, pixels.shape)), 0, 255).astype(np.uint8)
    return Image.fromarray(pixels)


def run_timed(command):
    """Stdout and the child's own CPU seconds."""
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = child.stdout.read()
    child.stdout.close()
    _, _, usage = os.wait4(child.pid, 0)
    child.returncode = 0
    return out.decode("latin-1"), usage.ru_utime + usage.ru_stime


def read_both(scan, path):
    ours, ours_cpu = run_timed([scan, "--bin=0", "--hints=0x40", path])
    theirs, theirs_cpu = run_timed(["dmtxread", "-N1", path])
    # bcode_scan prints "DATA_MATRIX<TAB>text".
    ours_text = ours.split("\t", 1)[1].rstrip("\n") if "\t" in ours else None
    return ours_text, ours_cpu, theirs if theirs else None, theirs_cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scan")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", help="write the pictures here and keep them")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="dm-sweep-")
    os.makedirs(work, exist_ok=True)
    jobs = []
    for index, (payload, size) in enumerate(SYMBOLS):
        symbol = symbol_image(payload, size)
        for angle in ANGLES:
            for sigma in SIGMAS:
                path = os.path.join(work, f"s{index}_{size}_a{angle:03d}_n{sigma:02d}.png")
                picture(symbol, angle, sigma, index * 100000 + angle * 100 + sigma).save(path)
                jobs.append((payload, size, angle, sigma, path))

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda job: read_both(args.scan, job[4]), jobs))

    ours_by_angle = {angle: 0 for angle in ANGLES}
    theirs_by_angle = {angle: 0 for angle in ANGLES}
    ours_by_sigma = {sigma: 0 for sigma in SIGMAS}
    theirs_by_sigma = {sigma: 0 for sigma in SIGMAS}
    ours_cpu = theirs_cpu = 0.0
    wrong = []
    for (payload, size, angle, sigma, path), (ours, ocpu, theirs, tcpu) in zip(jobs, results):
        ours_cpu += ocpu
        theirs_cpu += tcpu
        if ours == payload:
            ours_by_angle[angle] += 1
            ours_by_sigma[sigma] += 1
        elif ours is not None:
            wrong.append(f"{path}: {ours!r}")
        if theirs == payload:
            theirs_by_angle[angle] += 1
            theirs_by_sigma[sigma] += 1

    per_cell = len(SYMBOLS) * len(SIGMAS)
    print(f"angle  bcode_scan/dmtxread of {per_cell}")
    for angle in ANGLES:
        print(f"{angle:5d}  {ours_by_angle[angle]:3d} {theirs_by_angle[angle]:3d}")
    print(f"sigma  bcode_scan/dmtxread of {len(SYMBOLS) * len(ANGLES)}")
    for sigma in SIGMAS:
        print(f"{sigma:5d}  {ours_by_sigma[sigma]:3d} {theirs_by_sigma[sigma]:3d}")
    count = len(jobs)
    print(f"pictures {count}: bcode_scan read {sum(ours_by_angle.values())}, wrong {len(wrong)}; "
          f"dmtxread read {sum(theirs_by_angle.values())}")
    print(f"CPU per picture: bcode_scan {1000 * ours_cpu / count:.1f} ms, dmtxread {1000 * theirs_cpu / count:.1f} ms")
    for line in wrong:
        print("WRONG", line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
