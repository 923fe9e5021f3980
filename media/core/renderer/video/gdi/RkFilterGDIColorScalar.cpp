/*
 * Computes the colour filter one pixel at a time, for whole rows or for the tail that the vector
 * form leaves.
 */
#include "media/core/renderer/video/gdi/RkFilterGDIColorKernel.h"

namespace {

inline uint8_t filterGDIColorScalarChannel(uint32_t p0, uint32_t p1, uint32_t p2, int k,
                                           const RkGdiColorCoefficients& q) {
  // Unsigned arithmetic wraps like the vector lanes do.
  const uint32_t s = p0 * uint32_t(q.c[k]) + p1 * uint32_t(q.c[4 + k]) + p2 * uint32_t(q.c[8 + k]) +
                     uint32_t(q.brightness) + 255u * uint32_t(q.c[12 + k]);
  // With c[k] and contrast at 128 and the rest 0, a byte of 200 gives 25600 >> 7 = 200, then 73,
  // and comes back as 200. At contrast 192 it becomes (73 x 192 >> 7) + 127 = 236.
  const int32_t d = (static_cast<int32_t>(s) >> 7) - 127;
  const int32_t e = static_cast<int32_t>(uint32_t(d) * uint32_t(q.contrast));
  const int32_t o = (e >> 7) + 127;
  return static_cast<uint8_t>(o < 0 ? 0 : o > 255 ? 255 : o);
}

}  // namespace

void rkGdiColorRowScalar(const uint8_t* in, uint8_t* out, int pixels, const RkGdiColorCoefficients& k) {
  for (int i = 0; i < pixels; ++i, in += 4, out += 4) {
    const uint32_t p0 = in[0], p1 = in[1], p2 = in[2];
    out[0] = filterGDIColorScalarChannel(p0, p1, p2, 0, k);
    out[1] = filterGDIColorScalarChannel(p0, p1, p2, 1, k);
    out[2] = filterGDIColorScalarChannel(p0, p1, p2, 2, k);
    out[3] = 0;
  }
}
