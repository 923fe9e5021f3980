// Quantizing float values to integers of a few bits and back, per tensor or
// per channel: the arithmetic of the weight quantization, shared with the
// FakeQuantize kernel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drav {

// The integer range of bitDepth bits: qmax = 2^(bitDepth-1) - 1, qmin =
// -2^(bitDepth-1) with fullRange, else -qmax. bitDepth must be 1..8.
struct QuantRange {
  int32_t qmin;
  int32_t qmax;
};
QuantRange GetQuantRange(uint32_t bitDepth, bool fullRange);

// output[i] = (q - z) * s with q = clamp(z + round(input[i] * (1 / s)),
// qmin, qmax), rounding to nearest with ties to even (the rounding mode is
// set for the loop and put back). A product beyond the 32-bit integer range
// gives qmax when positive and qmin when negative, a NaN gives qmin.
// False for a null pointer or n = 0; for |s| at most 2^-149 the ERROR line
// "Quantize scale: <s> is too small" and false, nothing written. Input and
// output may be one buffer.
bool FakeQuantizePerTensor(float* output, const float* input, size_t n, float scale, int8_t zeroPoint, int32_t qmin,
                           int32_t qmax);
// The same over [outer][channels][inner] values with one scale and zero
// point per channel; a too small scale stops there (earlier channels stay
// written). False for a null pointer or a zero count.
bool FakeQuantizePerAxis(float* output, const float* input, size_t outer, size_t channels, size_t inner,
                         const float* scales, const int8_t* zeroPoints, int32_t qmin, int32_t qmax);

// The q themselves as signed bytes (qmin..qmax within -128..127).
bool QuantizePerTensorToS8(int8_t* output, const float* input, size_t n, float scale, int8_t zeroPoint, int32_t qmin,
                           int32_t qmax);
bool QuantizePerAxisToS8(int8_t* output, const float* input, size_t outer, size_t channels, size_t inner,
                         const float* scales, const int8_t* zeroPoints, int32_t qmin, int32_t qmax);

}  // namespace drav
