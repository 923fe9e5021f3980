#!/usr/bin/python3
"""Reference pictures for the Direct3D 11 renderer library's tests, computed
with numpy from the formulas the library's shaders are specified with.

  d3d11_reference.py colour-filter IN OUT W H BRIGHTNESS CONTRAST SATURATION HUE
      IN: W x H BGRA bytes; OUT: the colour filter's BGRA result.
  d3d11_reference.py p010-bt2020 IN OUT W H
      IN: W x H p010le bytes; OUT: R10G10B10A2 words (little-endian) of the
      BT.2020 matrix applied to (Y, U, V, 1), chroma sampled bilinearly at the
      pixel centres (texel centres at half-integers, clamped at the border).
  d3d11_reference.py pq-to-sdr IN OUT N
      IN: N R10G10B10A2 words (PQ, BT.2020); OUT: N BGRA pixels of the
      PQ-to-SDR shader (ST 2084 EOTF, BT.2020 to BT.709, the tone curve,
      x 50 after it, gamma 1/2.2).
  d3d11_reference.py sdr-to-pq IN OUT N
      IN: N BGRA pixels; OUT: N R10G10B10A2 words of the SDR-to-PQ shader
      (gamma 1/0.45, BT.709 to BT.2020, x 0.02, ST 2084 inverse EOTF).
  d3d11_reference.py source-over TOP BOTTOM OUT N
      BGRA pixels: TOP blended over BOTTOM with TOP's alpha; alpha = TOP's.

SMPTE ST 2084 is computed from the standard's exact rational constants.
"""
import sys

import numpy as np

F = np.float32


def unorm(v, levels):
    v = np.nan_to_num(v.astype(F), nan=0.0)
    return np.floor(np.clip(v, 0, 1) * F(levels) + F(0.5)).astype(np.uint32)


def colour_filter(src, dst, w, h, brightness, contrast, saturation, hue):
    bgra = np.fromfile(src, dtype=np.uint8).reshape(h, w, 4).astype(F) / F(255)
    rgba = bgra[..., [2, 1, 0, 3]]
    s = F(saturation + 100) / F(100)
    pi = F(3.1415927)
    hue = F(hue)
    g = F(-90) / F(255) * np.sin(-hue / F(100) * F(1.5) * pi, dtype=F)
    l = F(110) / F(255) * np.sin(hue / F(100) * F(0.5) * pi, dtype=F)
    m = F(-0.4) * g - F(0.2) * l
    r_, g_, b_ = F(0.3086) * (1 - s), F(0.6094) * (1 - s), F(0.082) * (1 - s)
    rows = np.array([[r_ + s, g_, b_, g], [r_, g_ + s, b_, m], [r_, g_, b_ + s, l], [0, 0, 0, 1]], dtype=F)
    d = rgba @ rows.T
    bright = np.floor(F(brightness) * F(1.28)) / F(255)
    v = d[..., :3] + bright
    v = (v - F(0.5)) * F(contrast + 100) / F(100)
    v = np.floor(v * F(255)) / F(255) + F(0.5)
    out = np.empty((h, w, 4), dtype=np.uint8)
    out[..., 2] = unorm(v[..., 0], 255)
    out[..., 1] = unorm(v[..., 1], 255)
    out[..., 0] = unorm(v[..., 2], 255)
    out[..., 3] = unorm(d[..., 3], 255)
    out.tofile(dst)


def bilinear(plane, w, h):
    """Samples a plane at the centres of a w x h picture."""
    ph, pw = plane.shape[:2]
    cx = (np.arange(w, dtype=np.float64) + 0.5) / w * pw - 0.5
    cy = (np.arange(h, dtype=np.float64) + 0.5) / h * ph - 0.5
    x0 = np.floor(cx).astype(int)
    y0 = np.floor(cy).astype(int)
    ax = (cx - x0)[None, :, None]
    ay = (cy - y0)[:, None, None]
    xa, xb = np.clip(x0, 0, pw - 1), np.clip(x0 + 1, 0, pw - 1)
    ya, yb = np.clip(y0, 0, ph - 1), np.clip(y0 + 1, 0, ph - 1)
    top = plane[ya][:, xa] + (plane[ya][:, xb] - plane[ya][:, xa]) * ax
    bottom = plane[yb][:, xa] + (plane[yb][:, xb] - plane[yb][:, xa]) * ax
    return top + (bottom - top) * ay


def p010_bt2020(src, dst, w, h):
    raw = np.fromfile(src, dtype='<u2')
    y = raw[: w * h].reshape(h, w).astype(np.float64) / 65535
    uv = raw[w * h:].reshape(h // 2, w // 2, 2).astype(np.float64) / 65535
    c = bilinear(uv, w, h)
    m = np.array([[1.167808, 0, 1.683612, -0.915688],
                  [1.167808, -0.187877, -0.652337, 0.347459],
                  [1.167808, 2.148072, 0, -1.148145]])
    yuv1 = np.stack([y, c[..., 0], c[..., 1], np.ones_like(y)], axis=-1)
    rgb = yuv1 @ m.T
    r, g, b = (unorm(rgb[..., i], 1023) for i in range(3))
    words = (r | (g << 10) | (b << 20) | (np.uint32(3) << 30)).astype('<u4')
    words.tofile(dst)


# SMPTE ST 2084's constants as the standard defines them.
PQ_M1 = 2610 / 16384
PQ_M2 = 2523 / 4096 * 128
PQ_C1 = 3424 / 4096
PQ_C2 = 2413 / 4096 * 32
PQ_C3 = 2392 / 4096 * 32

BT709_TO_2020 = np.array([[0.627404, 0.329282, 0.0433136],
                          [0.069097, 0.91954, 0.0113612],
                          [0.0163916, 0.0880132, 0.895595]])
BT2020_TO_709 = np.array([[1.6605, -0.587656, -0.0728398],
                          [-0.124547, 1.1329, -0.00834801],
                          [-0.0181537, -0.100597, 1.11875]])


def pq_eotf(e):
    """Signal 0..1 to linear light relative to 10000 nits."""
    p = np.abs(e) ** (1 / PQ_M2)
    return (np.maximum(p - PQ_C1, 0) / (PQ_C2 - PQ_C3 * p)) ** (1 / PQ_M1)


def pq_inverse_eotf(y):
    p = np.maximum(y, 0) ** PQ_M1
    return ((PQ_C1 + PQ_C2 * p) / (1 + PQ_C3 * p)) ** PQ_M2


def words_to_rgba(words):
    return np.stack([(words >> (10 * c)) & 0x3FF for c in range(3)], axis=-1).astype(np.float64) / 1023, \
        ((words >> 30) & 3).astype(np.float64) / 3


def unorm64(v, levels):
    return np.floor(np.clip(np.nan_to_num(v), 0, 1) * levels + 0.5).astype(np.uint32)


def pq_to_sdr(src, dst, n):
    rgb, alpha = words_to_rgba(np.fromfile(src, dtype='<u4')[:n])
    lin = pq_eotf(rgb) @ BT2020_TO_709.T
    curve = np.clip(lin * (2.51 * lin + 0.03) / (lin * (2.43 * lin + 0.59) + 0.14), 0, 1)
    out = np.maximum(curve * 50, 0) ** (1 / 2.2)
    bgra = np.stack([unorm64(out[:, 2], 255), unorm64(out[:, 1], 255), unorm64(out[:, 0], 255),
                     unorm64(alpha, 255)], axis=-1).astype(np.uint8)
    bgra.tofile(dst)


def sdr_to_pq(src, dst, n):
    bgra = np.fromfile(src, dtype=np.uint8)[: n * 4].reshape(n, 4).astype(np.float64) / 255
    rgb = bgra[:, [2, 1, 0]] ** (1 / 0.45)
    pq = pq_inverse_eotf((rgb @ BT709_TO_2020.T) * 0.02)
    r, g, b = (unorm64(pq[:, i], 1023) for i in range(3))
    a = unorm64(bgra[:, 3], 3)
    (r | (g << 10) | (b << 20) | (a << 30)).astype('<u4').tofile(dst)


def source_over(top, bottom, dst, n):
    t = np.fromfile(top, dtype=np.uint8)[: n * 4].reshape(n, 4).astype(np.float64) / 255
    b = np.fromfile(bottom, dtype=np.uint8)[: n * 4].reshape(n, 4).astype(np.float64) / 255
    a = t[:, 3:4]
    out = np.concatenate([t[:, :3] * a + b[:, :3] * (1 - a), a], axis=1)
    unorm64(out, 255).astype(np.uint8).tofile(dst)


def main(argv):
    if len(argv) >= 2 and argv[1] == "colour-filter" and len(argv) == 10:
        colour_filter(argv[2], argv[3], *map(int, argv[4:10]))
    elif len(argv) >= 2 and argv[1] == "p010-bt2020" and len(argv) == 6:
        p010_bt2020(argv[2], argv[3], int(argv[4]), int(argv[5]))
    elif len(argv) == 5 and argv[1] in ("pq-to-sdr", "sdr-to-pq"):
        (pq_to_sdr if argv[1] == "pq-to-sdr" else sdr_to_pq)(argv[2], argv[3], int(argv[4]))
    elif len(argv) == 6 and argv[1] == "source-over":
        source_over(argv[2], argv[3], argv[4], int(argv[5]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
