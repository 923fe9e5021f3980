#include "nn/framework/runtime/HalfFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/TensorCopy.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

template <class T>
void writeWords(const std::string& path, const std::vector<T>& words) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * sizeof(T)));
}

TEST(HalfFloatTest, DocumentedConversions) {
  struct Narrow {
    uint32_t in;
    uint16_t out;
  };
  const Narrow narrows[] = {
      {std::bit_cast<uint32_t>(1.0f), 0x3C00},
      {std::bit_cast<uint32_t>(65504.0f), 0x7BFF},
      {std::bit_cast<uint32_t>(65520.0f), 0x7C00},
      {std::bit_cast<uint32_t>(0x1p-25f), 0x0000},
      {std::bit_cast<uint32_t>(0x1p-24f), 0x0001},
      {0x7F800001u, 0x7C01},
      {0xFF800001u, 0xFC01},
      {0x7F800000u, 0x7C00},
      {0xFFC00000u, 0xFE00},
      {0x330000AAu, 0x0000},
      {std::bit_cast<uint32_t>(-2.5f), 0xC100},
      {std::bit_cast<uint32_t>(1e-10f), 0x0000},
  };
  for (const Narrow& k : narrows) EXPECT_EQ(Float32BitsToFloat16(k.in), k.out) << std::hex << k.in;
  EXPECT_EQ(Float32ToFloat16(1.0f), 0x3C00);
  EXPECT_EQ(std::bit_cast<uint32_t>(Float16ToFloat32(0x0001)), std::bit_cast<uint32_t>(0x1p-24f));
  EXPECT_EQ(Float16ToFloat32Bits(0x8000), 0x80000000u);
  EXPECT_EQ(Float16ToFloat32Bits(0x7C01), 0x7F802000u) << "a signalling NaN keeps its payload";
}

// Every half pattern widens as numpy's astype(np.float32) does, NaN
// payloads included.
TEST(HalfFloatTest, WideningMatchesNumpyForEveryPattern) {
  vantel::testing::TempDir dir("drav-half-");
  std::vector<uint32_t> widened(65536);
  for (uint32_t h = 0; h < 65536; ++h) widened[h] = Float16ToFloat32Bits(static_cast<uint16_t>(h));
  writeWords(dir.file("widened.u32"), widened);
  // The dense copy widens runs several values at a time; it must agree
  // with the one-value form on every pattern (and on the tail of a run).
  std::vector<uint16_t> halves(65536 + 5);
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<uint16_t>(i);
  std::vector<float> dense(halves.size());
  const int32_t dims[1] = {static_cast<int32_t>(halves.size())};
  ASSERT_TRUE(CopyDenseF16ToF32(dense.data(), halves.data(), 1, dims));
  for (size_t i = 0; i < halves.size(); ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(dense[i]), widened[i % 65536]) << std::hex << i;
  }
  const auto check = test::runReferenceScript("half_reference.py", {"widen", dir.file("widened.u32")});
  EXPECT_EQ(check.status, 0) << check.describe();
}

// A million float patterns: a quarter random bits (with extra infinities and
// NaNs), half within and around the half range, a quarter on rounding ties
// (last kept bit even and odd, with and without lower bits).
TEST(HalfFloatTest, NarrowingMatchesNumpyAndTheSubnormalRule) {
  vantel::testing::TempDir dir("drav-half-");
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_int_distribution<uint32_t> exponent(96, 146);
  std::vector<uint32_t> inputs(1000000);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const uint32_t r = bits(rng);
    switch (i % 4) {
      case 0:
        // Random bits; every fourth of them an infinity or NaN, its payload
        // sometimes only in the low 13 bits that the half drops.
        inputs[i] = i % 16 == 0 ? (r | 0x7F800000u) & ((i / 16) % 2 ? 0xFF801FFFu : 0xFFFFFFFFu) : r;
        break;
      case 1:
      case 2: inputs[i] = (r & 0x807FFFFFu) | (exponent(rng) << 23); break;
      default: {
        const uint32_t lowBits = (i / 4) % 3 == 0 ? 0u : (r >> 20) & 0xFFFu;  // sometimes beyond the tie
        inputs[i] = (r & 0x807FC000u) | (exponent(rng) << 23) | 0x1000u | lowBits;
      }
    }
  }
  std::vector<uint16_t> outputs(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) outputs[i] = Float32BitsToFloat16(inputs[i]);
  writeWords(dir.file("in.u32"), inputs);
  writeWords(dir.file("out.u16"), outputs);
  const auto check = test::runReferenceScript("half_reference.py", {"narrow", dir.file("in.u32"), dir.file("out.u16")});
  EXPECT_EQ(check.status, 0) << check.describe();
}

TEST(HalfFloatTest, DataKindNamesSizesAndCompatibility) {
  const char* names[] = {"*", "fp*", "u8", "u16", "u32", "u64", "s8", "s16", "s32", "s64", "fp16", "fp32", "fp64"};
  const uint32_t sizes[] = {0, 0, 1, 2, 4, 8, 1, 2, 4, 8, 2, 4, 8};
  for (uint32_t k = 0; k < StorageDataKindCount; ++k) {
    EXPECT_STREQ(GetDataKindName(static_cast<StorageDataKind>(k)), names[k]);
    EXPECT_EQ(GetDataKindSize(static_cast<StorageDataKind>(k)), sizes[k]);
  }
  EXPECT_STREQ(GetDataKindName(StorageDataKind{13}), "Invalid");
  EXPECT_EQ(GetDataKindSize(StorageDataKind{13}), 0u);

  struct Case {
    uint32_t kind;
    uint32_t required;
    bool compatible;
  };
  const Case cases[] = {
      {10, 1, true}, {11, 1, true},  {12, 1, true},  {1, 1, true},    {2, 1, false},
      {8, 0, true},  {13, 0, false}, {11, 11, true}, {10, 11, false}, {0, 11, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(IsDataKindCompatible(StorageDataKind{k.kind}, StorageDataKind{k.required}), k.compatible)
        << k.kind << " against " << k.required;
  }
}

}  // namespace
}  // namespace drav
