#include "nn/layers/core/Float16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

uint32_t bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}
float from_bits(uint32_t u) {
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// numpy's own half-to-single conversion of every pattern (NaN payloads kept).
const char* kAllHalves = R"(
import sys, numpy as np
h = np.arange(65536, dtype=np.uint32).astype(np.uint16)
f = h.view(np.float16).astype(np.float32).view(np.uint32)
# NaNs come out quiet whatever numpy's widening does with a signalling one.
f = np.where((h & 0x7C00) == 0x7C00, np.where((h & 0x3FF) != 0, f | 0x400000, f), f).astype(np.uint32)
f.astype('<u4').tofile(sys.argv[1] + '/halves.bin')
)";

TEST(Float16Test, EveryHalfMatchesNumpy) {
  test::NumpyReference ref;
  ASSERT_TRUE(ref.run(kAllHalves));
  const std::vector<unsigned char> expected = ref.read("halves.bin");
  ASSERT_EQ(expected.size(), 65536u * 4);
  int mismatches = 0;
  for (uint32_t h = 0; h < 65536; ++h) {
    uint32_t want;
    std::memcpy(&want, &expected[h * 4], 4);
    const uint32_t got = bits(float_from_half(static_cast<uint16_t>(h)));
    if (got != want && ++mismatches <= 5) ADD_FAILURE() << std::hex << "half 0x" << h << ": 0x" << got << " != 0x" << want;
  }
  EXPECT_EQ(mismatches, 0);
}

// The truncating single-to-half rule, bit by bit in numpy: a reference
// written from the rule, independent of the C++ code's control flow.
const char* kTruncatingRule = R"(
import sys, numpy as np
stride, offset = int(sys.argv[2]), int(sys.argv[3])
u = (np.arange(offset, 1 << 32, stride, dtype=np.uint64)).astype(np.uint32)
u = np.concatenate([u, np.fromfile(sys.argv[1] + '/examples.bin', dtype='<u4')])
s = ((u >> 16) & 0x8000).astype(np.uint32)
E = ((u >> 23) & 0xFF).astype(np.int64)
f = (u & 0x7FFFFF).astype(np.uint32)
e = E - 112
normal = s | (np.clip(e, 0, 31).astype(np.uint32) << 10) | (f >> 13)
out = np.where(e >= 31, s | 0x7C00, np.where(e <= 0, s, normal))
out = np.where(E == 0, s, out)
out = np.where(E == 255, np.where(f != 0, s | 0x7E00, s | 0x7C00), out)
out.astype('<u2').tofile(sys.argv[1] + '/rule.bin')
)";

// The worked examples of the rule, checked against both the reference and
// their known patterns.
const uint32_t kExamples[] = {bits(65535.0f), bits(1.000732421875f), bits(65536.0f), bits(0x1p-15f),
                              bits(0x1p-14f),  0x7F800001u,          0xFFC12345u,     0x80000000u,
                              0x00000001u,     0xFF800000u};

// 8.4 million bit patterns, every 509th of the 2^32, converted here and by
// numpy's rule. The conversions fill one array that is compared with numpy's
// in one step: the loop over the patterns stays lean, as it runs millions of
// times under the sanitizers.
TEST(Float16Test, SingleToHalfMatchesNumpyRuleOnMillionsOfPatterns) {
  const uint64_t stride = 509;  // prime: every exponent and many fraction bits
  const uint64_t offset = 17;
  test::NumpyReference ref;
  {
    std::ofstream examples(ref.path("examples.bin"), std::ios::binary);
    examples.write(reinterpret_cast<const char*>(kExamples), sizeof kExamples);
  }
  ASSERT_TRUE(ref.run(kTruncatingRule, {std::to_string(stride), std::to_string(offset)}));
  const std::vector<unsigned char> expected = ref.read("rule.bin");
  const uint64_t strided = ((uint64_t(1) << 32) - offset + stride - 1) / stride;
  const uint64_t count = strided + std::size(kExamples);
  ASSERT_EQ(expected.size(), count * 2);
  ASSERT_GT(count, 8000000u);
  // The pattern of entry i, as numpy's script lists them.
  const auto pattern = [&](uint64_t i) {
    return i < strided ? static_cast<uint32_t>(offset + i * stride) : kExamples[i - strided];
  };
  std::vector<uint16_t> got(count);
  uint16_t* half = got.data();
  for (uint64_t i = 0; i < strided; ++i)
    half[i] = half_from_float(from_bits(static_cast<uint32_t>(offset + i * stride)));
  for (size_t k = 0; k < std::size(kExamples); ++k) half[strided + k] = half_from_float(from_bits(kExamples[k]));
  // The table is little-endian, as is every machine this runs on.
  if (std::memcmp(got.data(), expected.data(), expected.size()) == 0) return;
  int mismatches = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t want;
    std::memcpy(&want, &expected[i * 2], 2);
    if (got[i] != want && ++mismatches <= 5)
      ADD_FAILURE() << std::hex << "float 0x" << pattern(i) << ": 0x" << got[i] << " != 0x" << want;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Float16Test, ExamplesOfTheTruncatingRule) {
  struct Case {
    float value;
    uint16_t half;
  };
  const Case cases[] = {
      {65535.0f, 0x7BFF},        // 65504: truncated, not rounded into infinity
      {1.000732421875f, 0x3C00},
      {65536.0f, 0x7C00},
      {0x1p-15f, 0x0000},        // below the smallest normal half: zero
      {0x1p-14f, 0x0400},
      {-0x1p-14f, 0x8400},
      {0x1p-149f, 0x0000},       // float32 subnormal
      {-0.0f, 0x8000},
      {INFINITY, 0x7C00},
      {-INFINITY, 0xFC00},
      {from_bits(0x7F800001), 0x7E00},  // NaN, any payload
      {from_bits(0xFFC12345), 0xFE00},
  };
  for (const Case& k : cases) EXPECT_EQ(half_from_float(k.value), k.half) << k.value;
  EXPECT_EQ(float_from_half(0x0001), 0x1p-24f);
  // A signalling NaN comes out quiet, its payload kept.
  EXPECT_EQ(bits(float_from_half(0x7C01)), 0x7FC00000u | (1u << 13));
  EXPECT_EQ(bits(float_from_half(0xFE01)), 0xFFC00000u | (1u << 13));
}

TEST(Float16Test, EveryNormalOrZeroHalfComesBack) {
  for (uint32_t h = 0; h < 65536; ++h) {
    const uint32_t exponent = (h >> 10) & 0x1F;
    const bool zero = (h & 0x7FFF) == 0;
    if (!zero && (exponent == 0 || exponent == 31)) continue;
    ASSERT_EQ(half_from_float(float_from_half(static_cast<uint16_t>(h))), h) << std::hex << h;
  }
}

}  // namespace
}  // namespace vorn
