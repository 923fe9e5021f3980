"""Independent reference for the prior-box operator.

For each case prints one line: name, the parameter blob written with
`struct` (hex), the feature-map and image sizes, and the operator's output
replayed in numpy float32 (hex of the little-endian floats).
"""
import struct
import sys

import numpy as np

f32 = np.float32


def blob(p):
    def vec(v):
        return struct.pack("<I", len(v)) + b"".join(struct.pack("<f", x) for x in v)

    return (struct.pack("<II", p["device"], p["layout"]) + vec(p["min"]) + vec(p["max"]) + vec(p["ratios"]) +
            struct.pack("<II", p["flip"], p["clip"]) + vec(p["var"]) + struct.pack("<II", p["imgH"], p["imgW"]) +
            struct.pack("<fff", p["stepH"], p["stepW"], p["offset"]) + struct.pack("<I", p["gen"]))


def ratios(p):
    out = [f32(1.0)]
    for r in p["ratios"]:
        r = f32(r)
        if any(abs(r - e) < f32(1e-6) for e in out):
            continue
        out.append(r)
        if p["flip"]:
            out.append(f32(1.0) / r)
    return out


def not_one(a):
    return float(abs(a - f32(1.0))) >= float(f32(1e-6))


def gmean(a, b):
    return f32(np.sqrt(float(f32(a) * f32(b))))


def replay(p, fh, fw, ih, iw):
    img_h, img_w = (p["imgH"], p["imgW"]) if p["imgH"] and p["imgW"] else (ih, iw)
    img_h, img_w = f32(img_h), f32(img_w)
    step_h, step_w = f32(p["stepH"]), f32(p["stepW"])
    if step_h == 0 or step_w == 0:
        step_h, step_w = img_h / f32(fh), img_w / f32(fw)
    half = f32(0.5)
    rs = ratios(p)
    boxes = []
    for i in range(fh):
        for j in range(fw):
            cy = (f32(i) + f32(p["offset"])) * step_h
            cx = (f32(j) + f32(p["offset"])) * step_w

            def xy(hw, hh):
                boxes.extend([(cx - hw) / img_w, (cy - hh) / img_h, (cx + hw) / img_w, (cy + hh) / img_h])

            def yx(hw, hh):
                boxes.extend([(cy - hh) / img_h, (cx - hw) / img_w, (cy + hh) / img_h, (cx + hw) / img_w])

            for k, s in enumerate(p["min"]):
                s = f32(s)
                if p["gen"] == 0:
                    xy(s * half, s * half)
                    if p["max"]:
                        m = gmean(s, p["max"][k]) * half
                        xy(m, m)
                    for a in rs:
                        if not_one(a):
                            xy(s * np.sqrt(a) * half, s / np.sqrt(a) * half)
                else:
                    h0 = s * f32(0.25) if int(s) == 60 else s * half
                    yx(h0, h0)
                    for a in rs:
                        if not_one(a):
                            yx(s * np.sqrt(a) * half, s / np.sqrt(a) * half)
                    if p["max"]:
                        m = gmean(s, p["max"][k]) * half
                        yx(m, m)
    row0 = np.array(boxes, dtype=np.float32)
    if p["clip"]:
        row0 = np.clip(row0, f32(0), f32(1))
    var = [f32(v) for v in p["var"]] or [f32(0.1)]
    row1 = np.array(var * (len(row0) // len(var)), dtype=np.float32)
    return np.concatenate([row0, row1]).astype("<f4")


def case(**kw):
    p = dict(device=1, layout=7, min=[], max=[], ratios=[], flip=1, clip=0, var=[], imgH=0, imgW=0, stepH=0.0,
             stepW=0.0, offset=0.5, gen=0)
    p.update(kw)
    return p


CASES = [
    # 10x10 feature map on a 300x300 image: centres 15, 45, ..., 285.
    ("gen0_centres", case(min=[30.0], max=[60.0], ratios=[2.0, 0.5], var=[0.1, 0.1, 0.2, 0.2]), 10, 10, 300, 300),
    # The 60-pixel group at half size, for 60 and 60.9 alike; clipped.
    ("gen1_sixty", case(min=[60.0, 60.9, 100.0], max=[90.0, 120.0, 150.0], ratios=[2.0, 3.0], clip=1, gen=1,
                        var=[0.2]), 10, 10, 300, 300),
    # Image size and steps from the blob, not from the inputs; no flip.
    ("gen0_fixed", case(min=[21.5], ratios=[3.0], flip=0, imgH=200, imgW=320, stepH=16.0, stepW=20.0,
                        offset=0.25), 7, 9, 1, 1),
]

if __name__ == "__main__":
    for name, p, fh, fw, ih, iw in CASES:
        print(name, blob(p).hex(), fh, fw, ih, iw, replay(p, fh, fw, ih, iw).tobytes().hex())
    sys.stdout.flush()
