// The colour filter's per-row work in fixed point: each output byte k of a
// pixel is ((((p0 c[k] + p1 c[4+k] + p2 c[8+k] + brightness + 255 c[12+k]) >> 7)
// - 127) x contrast >> 7) + 127, clamped to 0..255, with alpha 0. Sums wrap in
// 32 bits, the same in both forms.
#pragma once

#include <cstdint>

struct RkGdiColorCoefficients {
  int32_t c[16];
  int32_t brightness;
  int32_t contrast;
};

// One pixel at a time.
void rkGdiColorRowScalar(const uint8_t* in, uint8_t* out, int pixels, const RkGdiColorCoefficients& k);
// Four pixels a step with SSE2 (baseline on x86-64), the remaining ones by the scalar form.
void rkGdiColorRowSSE2(const uint8_t* in, uint8_t* out, int pixels, const RkGdiColorCoefficients& k);
