# numpy's side of the normalisation test: reads a binary 8-bit PGM, takes
# its grey values as the three equal channels the pixel bridge makes, and
# writes the expected float32 planes (raw, channel after channel) of
#   scaled.f32     x * norm, norm = float32(1/255): np.float32(x) * np.float32(1/255)
#   mean_only.f32  x + (-mean[q])
#   both.f32       x * norm[q] + (-(mean[q] * norm[q])), two roundings
#   both_fused.f32 the same rounded once from the exact value (the AVX2
#                  level's 8-value blocks, which cover every value here)
#   mean_and_scale_reference.py PGM OUT_DIR
import sys
from fractions import Fraction

import numpy as np

pgm, out_dir = sys.argv[1:3]
data = open(pgm, 'rb').read()
fields = []
at = 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    if data[at:at + 1] == b'#':
        at = data.index(b'\n', at)
        continue
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
assert fields[0] == b'P5' and int(fields[3]) == 255, fields
w, h = int(fields[1]), int(fields[2])
grey = np.frombuffer(data[at + 1:at + 1 + w * h], np.uint8).reshape(h, w)
x = np.stack([grey.astype(np.float32)] * 3)

f32 = np.float32
mean = np.array([127.5, 100.25, 30], np.float32)
norm = np.array([1 / 127.5, 1 / 64, 1 / 255], np.float64).astype(np.float32)


def exact_rounded(m, v, a):
    """m * v + a rounded once to float32 (finite, normal-range values)."""
    q = Fraction(float(m)) * Fraction(float(v)) + Fraction(float(a))
    if q == 0:
        return f32(0)
    nearest = f32(float(q))
    # float(q) is q rounded to double; step to the float32 neighbour that is
    # truly nearest, ties to the even pattern.
    candidates = [nearest, np.nextafter(nearest, f32(np.inf)), np.nextafter(nearest, f32(-np.inf))]
    best = min(candidates, key=lambda c: (abs(Fraction(float(c)) - q), int(np.array([c]).view(np.uint32)[0]) & 1))
    return best


scaled = x * f32(1 / 255)
mean_only = x + (-mean)[:, None, None]
bias = -(mean * norm)
both = x * norm[:, None, None] + bias[:, None, None]
both_fused = np.empty_like(x)
for q in range(3):
    for value in np.unique(x[q]):
        both_fused[q][x[q] == value] = exact_rounded(norm[q], value, bias[q])

for name, array in (('scaled', scaled), ('mean_only', mean_only), ('both', both), ('both_fused', both_fused)):
    np.ascontiguousarray(array, np.float32).tofile('%s/%s.f32' % (out_dir, name))
