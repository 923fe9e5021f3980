"""numpy references for the runtime's tensor copies and layouts.

  tensor_reference.py cases <file>      writes copy cases made with numpy
  tensor_reference.py permute <file>    checks layout permutations

cases: strided views made by numpy slicing (and transposes) of random arrays,
element sizes 1, 2, 4 and 8, ranks 0 to 8, each with np.ascontiguousarray's
bytes; half views with their astype(np.float32) bytes and float views within
the half range with their astype(np.float16) bytes; channel-blocked arrays
with numpy's reshape-and-transpose unpacking (the last block short). One
record per case:
  strided <size> <rank> <offset> <kind>   kind: plain, f16 (widen), f32 (narrow)
  dims ... / strides ... / base <hex> / expect <hex> [/ converted <hex>]
  unpack <nchw|nhwc> <block> <n> <c> <h> <w> <size>
  src <hex> / expect <hex>

permute: each line "<from> <to> <order...>" (layout names such as NCHW, and
numpy's transpose order) must turn an array stored in one layout into the
same array stored in the other. Exit status 0 when all hold.
"""
import sys

import numpy as np

DTYPES = {1: np.uint8, 2: np.uint16, 4: np.uint32, 8: np.uint64}


def hexof(a):
    return np.ascontiguousarray(a).tobytes().hex()


def random_view(rng, dtype, rank):
    """A view of a random array: per axis a slice with a step of 1 to 3,
    either way round, sometimes followed by a transpose."""
    if rank == 0:
        base = rng.integers(0, 2**63, size=5, dtype=np.uint64).astype(dtype)
        return base, base[2:3].reshape(())
    budget = 240
    view_dims = []
    for _ in range(rank):
        d = int(rng.integers(1, 4))
        while np.prod(view_dims + [d]) > budget:
            d = 1
        view_dims.append(d)
    slices, base_dims = [], []
    base_budget = 4000
    for d in view_dims:
        step = int(rng.choice([1, 1, 2, 3, -1, -2]))
        if np.prod(base_dims + [(d - 1) * abs(step) + 3]) > base_budget:
            step = 1 if step > 0 else -1
        start_pad = int(rng.integers(0, 2))
        extent = (d - 1) * abs(step) + 1
        size = extent + start_pad + int(rng.integers(0, 2))
        base_dims.append(size)
        if step > 0:
            slices.append(slice(start_pad, start_pad + extent, step))
        else:
            first = start_pad + extent - 1
            stop = first - extent
            slices.append(slice(first, stop if stop >= 0 else None, step))
    base = rng.integers(0, 2**63, size=base_dims, dtype=np.uint64).astype(dtype)
    view = base[tuple(slices)]
    if rank > 1 and rng.random() < 0.4:
        view = view.transpose(rng.permutation(rank))
    return base, view


def element_offset(base, view):
    delta = view.__array_interface__["data"][0] - base.__array_interface__["data"][0]
    assert delta % base.itemsize == 0
    return delta // base.itemsize


def strided_record(out, base, view, kind, converted=None):
    size = base.itemsize
    offset = element_offset(base, view)
    out.write(f"strided {size} {view.ndim} {offset} {kind}\n")
    out.write("dims " + " ".join(str(d) for d in view.shape) + "\n")
    out.write("strides " + " ".join(str(s // size) for s in view.strides) + "\n")
    out.write("base " + base.tobytes().hex() + "\n")
    out.write("expect " + hexof(view) + "\n")
    if converted is not None:
        out.write("converted " + hexof(converted) + "\n")


def write_cases(path):
    rng = np.random.default_rng(86)
    with open(path, "w") as out:
        for size, dtype in DTYPES.items():
            for rank in range(9):
                for _ in range(3):
                    base, view = random_view(rng, dtype, rank)
                    strided_record(out, base, view, "plain")
        for rank in range(9):
            # Half views: every bit pattern is a value; widened by numpy.
            base, view = random_view(rng, np.uint16, rank)
            strided_record(out, base, view, "f16", view.view(np.float16).astype(np.float32))
            # Float views inside the normal half range, where both rules
            # round alike: narrowed by numpy.
            base, view = random_view(rng, np.uint32, rank)
            floats = rng.uniform(-60000, 60000, size=base.shape).astype(np.float32)
            floats[rng.random(size=base.shape) < 0.3] *= np.float32(1e-3)
            base[...] = floats.view(np.uint32)
            strided_record(out, base, view, "f32", view.view(np.float32).astype(np.float16))
        for form in ("nchw", "nhwc"):
            for size, dtype in DTYPES.items():
                for block, n, c, h, w in ((4, 2, 5, 3, 4), (3, 1, 7, 2, 5), (8, 2, 3, 1, 1), (1, 1, 3, 2, 2)):
                    blocks = -(-c // block)
                    if form == "nchw":
                        src = rng.integers(0, 2**63, size=(n, blocks, h, w, block), dtype=np.uint64).astype(dtype)
                        expect = src.transpose(0, 1, 4, 2, 3).reshape(n, blocks * block, h, w)[:, :c]
                    else:
                        src = rng.integers(0, 2**63, size=(n, h, w, blocks * block), dtype=np.uint64).astype(dtype)
                        expect = src.reshape(n, h, w, blocks, block).reshape(n, h, w, blocks * block)[..., :c]
                    out.write(f"unpack {form} {block} {n} {c} {h} {w} {size}\n")
                    out.write("src " + hexof(src) + "\n")
                    out.write("expect " + hexof(expect) + "\n")
    return 0


def permute(path):
    sizes = {"N": 2, "C": 3, "D": 4, "H": 5, "W": 6}
    letters = "NCDHW"
    ok = True
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            src, dst, order = parts[0], parts[1], [int(v) for v in parts[2:]]
            axes = sorted(set(src), key=letters.index)
            logical = np.arange(np.prod([sizes[a] for a in axes])).reshape([sizes[a] for a in axes])
            stored_src = logical.transpose([axes.index(a) for a in src])
            stored_dst = logical.transpose([axes.index(a) for a in dst])
            moved = np.transpose(stored_src, order)
            if moved.shape != stored_dst.shape or not np.array_equal(moved, stored_dst):
                print(f"{src} -> {dst} by {order}: not the same array")
                ok = False
    return 0 if ok else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "cases":
        return write_cases(argv[2])
    if len(argv) == 3 and argv[1] == "permute":
        return permute(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
