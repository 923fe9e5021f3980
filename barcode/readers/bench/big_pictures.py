#!/usr/bin/python3
"""CPU time and peak memory of the readers on big symbol-free pictures.

Makes grey pictures where no symbol can be read but the finder searches and
the connected-component labelling do the most work: uniform noise and blank
pages of 3000 x 3000 and 8000 x 8000 pixels, and 2000 x 2000 grids of square
finder-like patterns (1:1:3:1:1 in both directions) and of round ones (disc,
white ring, black ring). Each picture is read by bcode_scan under
`/usr/bin/time -v` once per format group; the table gives the CPU seconds
(user + system) and the peak resident size.

  big_pictures.py BCODE_SCAN [--keep DIR] [--only NAME,...] [--groups GROUP,...]

Outside CI: the 8000 x 8000 pictures take seconds and hundreds of megabytes.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

# Format groups as bcode_scan's --hints words (bit 1 << format value).
GROUPS = [
    ("qr", "0x1000"),
    ("vq", "0x40000"),
    ("dm", "0x40"),
    ("pdf417", "0x800"),
    ("default", None),
    # Every format bit, 1D ones included.
    ("all", "0xFFFFE"),
]

MODULE = 4
RING_PITCH = 28


def noise(side):
    rng = np.random.default_rng(side)
    return rng.integers(0, 256, size=(side, side), dtype=np.uint8)


def blank(side):
    return np.full((side, side), 255, dtype=np.uint8)


def square_grid(side, module, pitch):
    # 7 x 7 modules: black ring, white ring, 3 x 3 black stone.
    pattern = np.zeros((7, 7), dtype=np.uint8)
    pattern[1:6, 1:6] = 255
    pattern[2:5, 2:5] = 0
    pattern = np.kron(pattern, np.ones((module, module), dtype=np.uint8))
    page = blank(side)
    size = pattern.shape[0]
    for y in range(module, side - size, pitch):
        for x in range(module, side - size, pitch):
            page[y : y + size, x : x + size] = pattern
    return page


def ring_grid(side):
    # Radii in modules: disc 0.5, white ring to 1.7, black ring to 2.5.
    radius = 2.5 * MODULE
    span = int(np.ceil(radius)) + 1
    yy, xx = np.mgrid[-span : span + 1, -span : span + 1]
    distance = np.hypot(yy, xx) / MODULE
    pattern = np.full(distance.shape, 255, dtype=np.uint8)
    pattern[distance <= 2.5] = 0
    pattern[distance <= 1.7] = 255
    pattern[distance <= 0.5] = 0
    page = blank(side)
    size = pattern.shape[0]
    for y in range(MODULE, side - size, RING_PITCH):
        for x in range(MODULE, side - size, RING_PITCH):
            page[y : y + size, x : x + size] = pattern
    return page


PICTURES = [
    ("noise3000", noise, 3000),
    ("blank3000", blank, 3000),
    ("noise8000", noise, 8000),
    ("blank8000", blank, 8000),
    # 4-pixel modules, two modules apart; 1-pixel modules, two apart.
    ("squares2000", lambda side: square_grid(side, MODULE, 36), 2000),
    ("squares2000m1", lambda side: square_grid(side, 1, 9), 2000),
    ("rings2000", ring_grid, 2000),
    ("squares8000", lambda side: square_grid(side, MODULE, 36), 8000),
    ("rings8000", ring_grid, 8000),
]


def measure(scan, picture, hints):
    command = ["/usr/bin/time", "-v", scan, "--bin=0"]
    if hints:
        command.append("--hints=" + hints)
    command.append(picture)
    run = subprocess.run(command, capture_output=True, text=True, errors="replace")
    stats = dict(re.findall(r"^\s*([^:\n]+):\s*(.*)$", run.stderr, re.MULTILINE))
    cpu = float(stats["User time (seconds)"]) + float(stats["System time (seconds)"])
    peak = int(stats["Maximum resident set size (kbytes)"]) / 1024.0
    status = int(stats.get("Exit status", run.returncode))
    library = [line for line in run.stderr.splitlines() if "library:" in line]
    return cpu, peak, status, run.stdout.strip(), library


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scan", help="path of a (Release) bcode_scan")
    parser.add_argument("--keep", help="folder for the pictures (kept); default a temporary one")
    parser.add_argument("--only", help="comma-separated picture names")
    parser.add_argument("--groups", help="comma-separated format groups (qr, vq, dm, pdf417, default, all)")
    args = parser.parse_args()
    wanted = set(args.only.split(",")) if args.only else None
    groups = set(args.groups.split(",")) if args.groups else None

    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        print(f"{'picture':<12} {'group':<8} {'CPU s':>7} {'peak MB':>8}  status  output")
        failed = False
        for name, make, side in PICTURES:
            if wanted and name not in wanted:
                continue
            path = os.path.join(folder, name + ".png")
            if not os.path.exists(path):
                Image.fromarray(make(side)).save(path)
            for group, hints in GROUPS:
                if groups and group not in groups:
                    continue
                cpu, peak, status, output, library = measure(args.scan, path, hints)
                print(f"{name:<12} {group:<8} {cpu:7.2f} {peak:8.1f}  {status:>6}  {output}", flush=True)
                for line in library[:3]:
                    print(f"{'':<12} {line}")
                # Nothing here is a symbol: a read is a wrong text.
                failed = failed or status == 0
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
