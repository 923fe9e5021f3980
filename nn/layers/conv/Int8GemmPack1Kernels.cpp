// The pack 1 int8 products (Int8GemmPack1Kernels.h), written once: this file
// builds the SSE2 table, Int8GemmPack1Kernels.avx.cpp the same code with
// VEX-encoded scalar float steps for the AVX and AVX2 forms. A block of 4
// output channels meets a block of 4 pixels in 16 sums, reading both
// interleaved operands in order, two positions a step; the products are
// formed in 32 bits and summed modulo 2^32 (unsigned, so a wrap is defined).
#include "nn/layers/conv/Int8GemmPack1Kernels.h"

#include <cmath>
#include <cstdint>

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

VORN_VECTOR_INLINE uint32_t int8_pack1_product(signed char a, signed char x) {
  return static_cast<uint32_t>(static_cast<int32_t>(a) * static_cast<int32_t>(x));
}

// Writes the finished sum of output channel p at element n: a float
// multiply and a float add; requantizing, times the output scale, rounded
// half away from zero in double and clamped to -127..127 (a NaN gives -127,
// as the Requantize layer's scalar steps do).
template <bool Requant>
VORN_VECTOR_INLINE void int8_pack1_write(const Int8GemmPack1Plan& plan, int p, int n, uint32_t sum) {
  const float bias = plan.bias != nullptr ? plan.bias[p] : 0.f;
  const long at = p * plan.output_channel_elems + n;
  if constexpr (Requant) {
    const float scaled = static_cast<float>(static_cast<int32_t>(sum)) * plan.scales[2 * p];
    const float value = (scaled + bias) * plan.scales[2 * p + 1];
    const double rounded = std::round(static_cast<double>(value));
    signed char out = -127;
    if (rounded > 127.0)
      out = 127;
    else if (rounded >= -127.0)
      out = static_cast<signed char>(rounded);
    static_cast<signed char*>(plan.output)[at] = out;
  } else {
    const float scaled = static_cast<float>(static_cast<int32_t>(sum)) * plan.scales[p];
    static_cast<float*>(plan.output)[at] = scaled + bias;
  }
}

// Output channels 4b .. 4b + 3: blocks of 4 pixels, then the remaining
// pixels one at a time.
template <bool Requant>
void int8_pack1_group(const Int8GemmPack1Plan& plan, int b) {
  const signed char* weights = plan.weights + b * plan.weight_channel_bytes;
  const int blocks = plan.size / 4;
  for (int n = 0; n + 3 < plan.size; n += 4) {
    uint32_t s[4][4] = {};
    const signed char* a = weights;
    const signed char* x = plan.pixels + (n / 4) * plan.pixel_channel_bytes;
    int k = 0;
    for (; k + 1 < plan.k; k += 2, a += 8, x += 8)
      for (int o = 0; o < 4; ++o)
        for (int c = 0; c < 4; ++c)
          s[o][c] += int8_pack1_product(a[2 * o], x[2 * c]) + int8_pack1_product(a[2 * o + 1], x[2 * c + 1]);
    if (k < plan.k)
      for (int o = 0; o < 4; ++o)
        for (int c = 0; c < 4; ++c) s[o][c] += int8_pack1_product(a[o], x[c]);
    for (int o = 0; o < 4; ++o)
      for (int c = 0; c < 4; ++c) int8_pack1_write<Requant>(plan, 4 * b + o, n + c, s[o][c]);
  }
  for (int n = 4 * blocks; n < plan.size; ++n) {
    uint32_t s[4] = {};
    const signed char* a = weights;
    const signed char* x = plan.pixels + (blocks + n - 4 * blocks) * plan.pixel_channel_bytes;
    int k = 0;
    for (; k + 1 < plan.k; k += 2, a += 8, x += 2)
      for (int o = 0; o < 4; ++o) s[o] += int8_pack1_product(a[2 * o], x[0]) + int8_pack1_product(a[2 * o + 1], x[1]);
    if (k < plan.k)
      for (int o = 0; o < 4; ++o) s[o] += int8_pack1_product(a[o], x[0]);
    for (int o = 0; o < 4; ++o) int8_pack1_write<Requant>(plan, 4 * b + o, n, s[o]);
  }
}

// A remaining output channel p with its K weights as loaded: blocks of 4
// pixels one weight a position, then plain dot products.
template <bool Requant>
void int8_pack1_single(const Int8GemmPack1Plan& plan, int p) {
  const int groups = plan.outch / 4;
  const signed char* weights = plan.weights + (groups + p - 4 * groups) * plan.weight_channel_bytes;
  const int blocks = plan.size / 4;
  for (int n = 0; n + 3 < plan.size; n += 4) {
    uint32_t s[4] = {};
    const signed char* x = plan.pixels + (n / 4) * plan.pixel_channel_bytes;
    int k = 0;
    for (; k + 1 < plan.k; k += 2, x += 8)
      for (int c = 0; c < 4; ++c)
        s[c] += int8_pack1_product(weights[k], x[2 * c]) + int8_pack1_product(weights[k + 1], x[2 * c + 1]);
    if (k < plan.k)
      for (int c = 0; c < 4; ++c) s[c] += int8_pack1_product(weights[k], x[c]);
    for (int c = 0; c < 4; ++c) int8_pack1_write<Requant>(plan, p, n + c, s[c]);
  }
  for (int n = 4 * blocks; n < plan.size; ++n) {
    const signed char* x = plan.pixels + (blocks + n - 4 * blocks) * plan.pixel_channel_bytes;
    uint32_t s = 0;
    for (int k = 0; k < plan.k; ++k) s += int8_pack1_product(weights[k], x[k]);
    int8_pack1_write<Requant>(plan, p, n, s);
  }
}

void int8_pack1_dequant_group(const Int8GemmPack1Plan& plan, int b) { int8_pack1_group<false>(plan, b); }
void int8_pack1_dequant_single(const Int8GemmPack1Plan& plan, int p) { int8_pack1_single<false>(plan, p); }
void int8_pack1_requant_group(const Int8GemmPack1Plan& plan, int b) { int8_pack1_group<true>(plan, b); }
void int8_pack1_requant_single(const Int8GemmPack1Plan& plan, int p) { int8_pack1_single<true>(plan, p); }

// A constant table: no guarded initialisation in a level file.
constexpr Int8GemmPack1Kernels kInt8GemmPack1Kernels = {int8_pack1_dequant_group, int8_pack1_dequant_single,
                                                        int8_pack1_requant_group, int8_pack1_requant_single};

}  // namespace

const Int8GemmPack1Kernels& int8_gemm_pack1_kernels() { return kInt8GemmPack1Kernels; }

}  // namespace VORN_LEVEL
}  // namespace vorn
