"""Pictures of QR Codes and Data Matrix symbols for the engine's AI tests.

Symbols come from the reference encoders (`qrencode`, `dmtxwrite`), are
pasted onto white paper at random, non-overlapping positions with their
quiet zones, and saved as grey PNG files (Pillow). Each set writes a
manifest, one line per symbol:

  FILE<TAB>KIND<TAB>TEXT<TAB>X Y W H     (KIND qr or dm; the symbol without
                                          its quiet zone, in pixels)

  code_pictures.py corpus DIR [pgm]  20 pictures of 800x600, two to four QR
                                     Codes each, a few with one
  code_pictures.py offcentre DIR     40 pictures of 640x480 with one Data
                                     Matrix, 40 with one QR Code
  code_pictures.py three FILE.png    one 800x600 picture with three QR Codes
                                     (manifest beside it, FILE.png.tsv)

With "pgm" the pictures are binary PGM files instead of PNG. Modules are 2 to 4 pixels; a fixed seed per set makes the sets repeatable.
Every file is written whole or not at all (whole_file.py): a write that fails
half-way leaves the file it would replace as it was. Exit status: 0 done, 1 a
file or folder that cannot be written (named on standard error with the
reason), 2 bad arguments.
"""
import io
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

import whole_file

QUIET = 4  # modules of white kept around every symbol, between symbols too
WORDS = ["vantel", "scan", "code", "alpha", "bravo", "delta", "omega", "river", "stone", "cloud", "maple", "north"]


def _png(data):
    return np.array(Image.open(io.BytesIO(data)).convert("RGBA").convert("L"))


def qr_symbol(text, module):
    out = subprocess.run(["qrencode", "-m", "0", "-s", str(module), "-o", "-", text], check=True,
                         capture_output=True).stdout
    return _png(out)


def dm_symbol(text, module):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        # It wants a margin of at least one pixel: cut it off again.
        subprocess.run(["dmtxwrite", "-m", "1", "-d", str(module), "-o", f.name], input=text.encode(), check=True,
                       capture_output=True)
        img = _png(f.read())
    ys, xs = np.nonzero(img < 128)
    return img[ys.min():ys.max() + 1, xs.min():xs.max() + 1]


def symbol(kind, text, module):
    return qr_symbol(text, module) if kind == "qr" else dm_symbol(text, module)


def random_text(rng):
    n = int(rng.integers(1, 4))
    return "-".join(WORDS[int(rng.integers(len(WORDS)))] for _ in range(n)) + "-%d" % int(rng.integers(100000))


def place(rng, width, height, sizes, tries=400):
    """Top-left corners for symbols of the given (w, h, quiet) sizes, quiet
    zones inside the picture and apart; None when they do not fit."""
    taken = []
    spots = []
    for w, h, q in sizes:
        for _ in range(tries):
            x = int(rng.integers(q, width - w - q + 1))
            y = int(rng.integers(q, height - h - q + 1))
            box = (x - q, y - q, x + w + q, y + h + q)
            if all(box[2] <= t[0] or t[2] <= box[0] or box[3] <= t[1] or t[3] <= box[1] for t in taken):
                taken.append(box)
                spots.append((x, y))
                break
        else:
            return None
    return spots


def picture(rng, width, height, kinds):
    """One picture with a symbol of each kind: (grey array, [(kind, text, x, y, w, h)])."""
    while True:
        symbols = []
        for kind in kinds:
            module = int(rng.integers(2, 5))
            text = random_text(rng)
            symbols.append((kind, text, module, symbol(kind, text, module)))
        spots = place(rng, width, height, [(s[3].shape[1], s[3].shape[0], QUIET * s[2]) for s in symbols])
        if spots is not None:
            break
    page = np.full((height, width), 255, dtype=np.uint8)
    rows = []
    for (kind, text, _, img), (x, y) in zip(symbols, spots):
        page[y:y + img.shape[0], x:x + img.shape[1]] = img
        rows.append((kind, text, x, y, img.shape[1], img.shape[0]))
    return page, rows


def encoded(page, name):
    """The picture's file bytes: binary PGM for a name ending in .pgm, else PNG."""
    data = io.BytesIO()
    Image.fromarray(page, "L").save(data, format="PPM" if name.endswith(".pgm") else "PNG")
    return data.getvalue()


def save_set(directory, pictures):
    os.makedirs(directory, exist_ok=True)
    lines = []
    for name, (page, rows) in pictures:
        whole_file.write_whole(os.path.join(directory, name), encoded(page, name))
        lines += ["%s\t%s\t%s\t%d %d %d %d" % ((name,) + r) for r in rows]
    whole_file.write_whole(os.path.join(directory, "manifest.tsv"), ("\n".join(lines) + "\n").encode())


def corpus(rng, suffix=".png"):
    counts = [1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4]
    return [("corpus%02d%s" % (i, suffix), picture(rng, 800, 600, ["qr"] * n)) for i, n in enumerate(counts)]


def offcentre(rng):
    return ([("dm%02d.png" % i, picture(rng, 640, 480, ["dm"])) for i in range(40)] +
            [("qr%02d.png" % i, picture(rng, 640, 480, ["qr"])) for i in range(40)])


USAGE = "usage: code_pictures.py corpus DIR [pgm] | offcentre DIR | three FILE.png"


def refuse(argument, why):
    sys.stderr.write("code_pictures.py: %s: %s\n%s\n(code_pictures.py --help tells more)\n" % (argument, why, USAGE))
    return 2


def fail(path, why):
    """A file or folder that cannot be written: status 1."""
    sys.stderr.write("code_pictures.py: %s: %s\n" % (path, why))
    return 1


def main(argv):
    try:
        return run(argv)
    except OSError as e:
        return fail(e.filename if e.filename is not None else " ".join(argv), e.strerror or str(e))


def run(argv):
    if argv[:1] in (["--help"], ["-h"]):
        sys.stdout.write(USAGE + "\n\n" + __doc__)
        return 0
    if not argv:
        return refuse("SET", "no set is given: corpus, offcentre or three")
    counts = {"corpus": (2, 3), "offcentre": (2, 2), "three": (2, 2)}
    if argv[0] not in counts:
        return refuse(argv[0], "unknown option" if argv[0].startswith("-") else "no such set: corpus, offcentre or three")
    low, high = counts[argv[0]]
    if not low <= len(argv) <= high or argv[2:] not in ([], ["pgm"]):
        return refuse(" ".join(argv), "takes %s" % {"corpus": "DIR [pgm]", "offcentre": "DIR",
                                                   "three": "FILE.png"}[argv[0]])
    if argv[0] == "corpus":
        suffix = ".pgm" if argv[2:] == ["pgm"] else ".png"
        save_set(argv[1], corpus(np.random.default_rng(20261216), suffix))
    elif argv[0] == "offcentre":
        save_set(argv[1], offcentre(np.random.default_rng(480640)))
    else:
        page, rows = picture(np.random.default_rng(3), 800, 600, ["qr"] * 3)
        whole_file.write_whole(argv[1], encoded(page, argv[1]))
        whole_file.write_whole(argv[1] + ".tsv", ("\n".join("%s\t%s\t%d %d %d %d" % r for r in rows) + "\n").encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
