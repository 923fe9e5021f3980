"""numpy's view of the runtime's half-float conversions.

  half_reference.py widen <file>         <file>: 65,536 little-endian u32, the
                                         float bits of every half pattern
  half_reference.py narrow <in> <out>    <in>: u32 float patterns, <out>: u16
                                         halves made from them

widen: every pattern must equal numpy's astype(np.float32), bit for bit.
narrow: where numpy's half is normal, infinite or NaN, ours must equal it;
where numpy's half is zero or subnormal, ours must equal a replay of the
framework's rule (the bits shifted out before rounding take no part in it).
Exit status 0 when all agree; the first disagreements are printed.
"""
import sys

import numpy as np


def replay_narrow(x):
    """The framework's float-to-half rule, on u32 patterns (vectorised)."""
    x = x.astype(np.uint64)
    sign = (x >> 16) & 0x8000
    exp = x & 0x7F800000
    man = x & 0x7FFFFF
    out = np.zeros_like(x)

    big = exp >= 0x47800000
    nan = big & (exp == 0x7F800000) & (man != 0)
    nan_half = 0x7C00 | (man >> 13)
    nan_half = np.where(nan_half == 0x7C00, 0x7C01, nan_half)
    out = np.where(big, np.where(nan, nan_half, 0x7C00), out)

    normal = ~big & (exp > 0x38000000)
    rounded = np.where((x & 0x3FFF) == 0x1000, man, man + 0x1000)
    normal_half = ((exp - 0x38000000) >> 13) + (rounded >> 13)
    out = np.where(normal, normal_half, out)

    sub = ~big & ~normal & (exp >= 0x33000000)
    field = exp >> 23
    shift = np.where(sub, 113 - field, 0)
    s = (man | 0x800000) >> shift
    s_rounded = np.where((s & 0x3FFF) == 0x1000, s, s + 0x1000)
    out = np.where(sub, s_rounded >> 13, out)
    return (out | sign).astype(np.uint16)


def check(label, got, want, inputs):
    bad = np.nonzero(got != want)[0]
    for i in bad[:10]:
        print(f"{label}: input {inputs[i]:#010x} ours {got[i]:#06x} expected {want[i]:#06x}")
    return len(bad) == 0


def widen(path):
    ours = np.fromfile(path, dtype="<u4")
    if ours.size != 65536:
        print(f"expected 65536 values, got {ours.size}")
        return 1
    halves = np.arange(65536, dtype=np.uint32).astype(np.uint16)
    want = halves.view(np.float16).astype(np.float32).view(np.uint32)
    bad = np.nonzero(ours != want)[0]
    for i in bad[:10]:
        print(f"half {i:#06x}: ours {ours[i]:#010x} numpy {want[i]:#010x}")
    return 0 if bad.size == 0 else 1


def narrow(in_path, out_path):
    inputs = np.fromfile(in_path, dtype="<u4")
    ours = np.fromfile(out_path, dtype="<u2")
    if inputs.size != ours.size:
        print("inputs and outputs differ in count")
        return 1
    with np.errstate(over="ignore", invalid="ignore"):
        numpy_half = inputs.view(np.float32).astype(np.float16).view(np.uint16)
    replay = replay_narrow(inputs)

    exp = numpy_half & 0x7C00
    man = numpy_half & 0x3FF
    classes = {
        "normal": (exp != 0) & (exp != 0x7C00),
        "infinite": (exp == 0x7C00) & (man == 0),
        "nan": (exp == 0x7C00) & (man != 0),
        "zero or subnormal": exp == 0,
    }
    ok = True
    for name, mask in classes.items():
        count = int(mask.sum())
        print(f"{name}: {count}")
        if count < 1000:
            print(f"too few {name} results to mean anything")
            ok = False
        want = replay if name == "zero or subnormal" else numpy_half
        ok &= check(name, ours[mask], want[mask], inputs[mask])
    # The two rules part on the rounding of some subnormals: bits below the
    # first shift count for numpy, not for the replay.
    differ = classes["zero or subnormal"] & (replay != numpy_half)
    print(f"subnormal results where numpy rounds differently: {int(differ.sum())}")
    known = np.array([0x33000000, 0x330000AA], dtype=np.uint32)  # 2^-25, and just above it
    if list(replay_narrow(known)) != [0, 0] or list(known.view(np.float32).astype(np.float16).view(np.uint16)) != [0, 1]:
        print("2^-25 and 0x330000AA: the replay must give 0 and 0, numpy 0 and 1")
        ok = False
    return 0 if ok else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "widen":
        return widen(argv[2])
    if len(argv) == 4 and argv[1] == "narrow":
        return narrow(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
