"""Weight quantization replayed in numpy float32, written from the rule:

  r = 1 / scale (float32); v = x * r (float32);
  q = qmin for NaN, qmax for v >= 2^31, qmin for v < -2^31, else
      clip(zeroPoint + rint(v), qmin, qmax)   (rint: ties to even)
  fake = float32(q - zeroPoint) * scale

with qmax = 2^(bits-1) - 1 and qmin = -2^(bits-1) (full range) or -qmax;
per tensor with one scale, else per channel along the axis.

  quant_reference.py FILE   writes the cases, one a line:
  shape=.. axis=.. bits=.. full=.. scales=<f32 hex> zeroPoints=<s8 hex>
  input=<f32 hex> fake=<f32 hex> s8=<s8 hex>
"""

import sys

import numpy as np

SPECIAL = np.array([np.nan, np.inf, -np.inf, 0.0, -0.0, 1e30, -1e30, 2.5, 3.5, -2.5, -3.5, 0.5, -0.5, 1.5,
                    1e-40, -1e-42, 127.49, 127.5, -128.5, 3e9, -3e9, 2147483520.0, -2147483648.0],
                   dtype=np.float32)


def replay(x, scales, zero_points, axis, bits, full):
    qmax = (1 << (bits - 1)) - 1
    qmin = -(1 << (bits - 1)) if full else -qmax
    rank = x.ndim
    if len(scales) < 2:
        shape = [1] * rank
        s = np.full(shape, scales[0], dtype=np.float32)
        z = np.full(shape, zero_points[0], dtype=np.int64)
    else:
        a = (rank + axis) % rank
        shape = [1] * rank
        shape[a] = len(scales)
        s = np.asarray(scales, dtype=np.float32).reshape(shape)
        z = np.asarray(zero_points, dtype=np.int64).reshape(shape)
    r = np.float32(1) / s
    v = (x * r).astype(np.float32)
    with np.errstate(invalid="ignore"):
        inside = np.isfinite(v) & (v < np.float32(2147483648.0)) & (v >= np.float32(-2147483648.0))
        rounded = np.where(inside, np.rint(np.where(inside, v, 0)), 0).astype(np.int64)
    q = np.clip(z + rounded, qmin, qmax)
    q = np.where(np.isnan(v), qmin, q)
    q = np.where(~np.isnan(v) & (v >= np.float32(2147483648.0)), qmax, q)
    q = np.where(~np.isnan(v) & (v < np.float32(-2147483648.0)), qmin, q)
    fake = (q - z).astype(np.float32) * s
    return fake.astype(np.float32), q.astype(np.int8)


def main():
    rng = np.random.default_rng(20240611)
    lines = []
    shapes = [[1], [7], [3, 5], [2, 3, 4], [4, 1, 2, 3], [2, 3, 1, 1, 2], [1, 2, 1, 2, 1, 2, 1, 2]]
    for case in range(60):
        shape = shapes[case % len(shapes)]
        rank = len(shape)
        bits = int(rng.integers(1, 9))
        full = int(rng.integers(0, 2))
        per_axis = case % 2 == 1 and max(shape) >= 2
        if per_axis:
            axis = int(rng.choice([d for d in range(rank) if shape[d] >= 2]))
            count = shape[axis]
            axis = axis - rank if rng.integers(0, 2) else axis
        else:
            axis, count = int(rng.integers(-8, 8)), 1
        scales = (rng.uniform(0.01, 4.0, count) * rng.choice([-1.0, 1.0], count)).astype(np.float32)
        if case % 5 == 0:
            scales[0] = np.float32(1.0)
        zero_points = rng.integers(-8, 9, count).astype(np.int8)
        size = int(np.prod(shape))
        x = (rng.standard_normal(size) * 40).astype(np.float32)
        picks = rng.integers(0, len(SPECIAL), size // 3 + 1)
        x[: len(picks)] = SPECIAL[picks][:size]
        rng.shuffle(x)
        x = x.reshape(shape)
        fake, q = replay(x, list(scales), list(zero_points), axis, bits, full)
        lines.append("shape=%s axis=%d bits=%d full=%d scales=%s zeroPoints=%s input=%s fake=%s s8=%s" % (
            ",".join(str(d) for d in shape), axis, bits, full, scales.astype("<f4").tobytes().hex(),
            zero_points.tobytes().hex(), x.astype("<f4").tobytes().hex(), fake.astype("<f4").tobytes().hex(),
            q.tobytes().hex()))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
