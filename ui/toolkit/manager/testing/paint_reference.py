#!/usr/bin/python3
"""The picture a window should show, built with numpy from rectangles, and
compared byte for byte with what the window's surface holds.

  paint_reference.py SPEC.json SURFACE.raw

SPEC: {"width": W, "height": H,
       "base": "FILE.raw" (optional: BGRA bytes the picture starts from; else zero),
       "steps": [["fill", left, top, right, bottom, B, G, R, A], ...
                 ["frame", left, top, right, bottom, B, G, R, A], ...]}
A fill covers [left, right) x [top, bottom), clipped to the picture; a frame
is the one-pixel outline of that rectangle. SURFACE.raw: H rows of W BGRA
pixels. Prints "equal" (exit 0), or the count of differing pixels with the
first of them (exit 1)."""
import json
import sys

import numpy


def main():
    spec = json.load(open(sys.argv[1]))
    width, height = spec["width"], spec["height"]
    if "base" in spec:
        picture = numpy.fromfile(spec["base"], dtype=numpy.uint8).reshape(height, width, 4).copy()
    else:
        picture = numpy.zeros((height, width, 4), dtype=numpy.uint8)
    for kind, left, top, right, bottom, *bgra in spec["steps"]:
        colour = numpy.array(bgra, dtype=numpy.uint8)
        l, t = max(left, 0), max(top, 0)
        r, b = min(right, width), min(bottom, height)
        if l >= r or t >= b:
            continue
        if kind == "fill":
            picture[t:b, l:r] = colour
        else:
            picture[t, l:r] = colour
            picture[b - 1, l:r] = colour
            picture[t:b, l] = colour
            picture[t:b, r - 1] = colour
    surface = numpy.fromfile(sys.argv[2], dtype=numpy.uint8).reshape(height, width, 4)
    differ = numpy.argwhere(numpy.any(picture != surface, axis=2))
    if len(differ) == 0:
        print("equal")
        return 0
    y, x = differ[0]
    print(f"{len(differ)} pixels differ; first at ({x}, {y}): surface {list(surface[y, x])} "
          f"expected {list(picture[y, x])}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
