// Cast's conversions at the generic and the processor (AVX2) level, the
// four cast helpers, and the shapes Cast gives its output.
#include "nn/layers/quant/Cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

uint32_t to_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

Mat floats(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

// A Cast layer of the given level and codes, run once on `in`.
int run_cast(CpuLevel level, int source, int target, const Mat& in, Mat& out, int threads = 1) {
  test::ScopedCpuLevel forced(level);
  EXPECT_TRUE(forced.accepted());
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Cast));
  ParamDict pd;
  pd.set_int(0, source);
  pd.set_int(1, target);
  EXPECT_EQ(layer->load_param(pd), 0);
  RunOptions opt;
  opt.thread_count = threads;
  return layer->forward(in, out, opt);
}

bool has_avx2() { return processor_cpu_level() == CpuLevel::avx2; }

uint16_t half_at(const Mat& m, int i) { return static_cast<const uint16_t*>(m.data)[i]; }

TEST(Cast, Float32ToFloat16AtEachLevel) {
  struct Case {
    float value;
    uint16_t generic;
    uint16_t avx2;
  };
  const Case cases[] = {
      {65519.f, 0x7BFF, 0x7BFF},
      {65535.f, 0x7BFF, 0x7BFF},
      {65536.f, 0x7C00, 0x7BFF},
      {-1e10f, 0xFC00, 0xFBFF},
      {1e-5f, 0x0000, 167},
      {-1e-5f, 0x8000, 0x8000 | 167},
      {1.f + 0x1p-10f - 0x1p-23f, 0x3C00, 0x3C00},
      {0x1p-14f, 0x0400, 0x0400},
      {0x1p-24f, 0x0000, 0x0001},
      {0x1p-25f, 0x0000, 0x0000},
      {INFINITY, 0x7C00, 0x7C00},
      {-INFINITY, 0xFC00, 0xFC00},
      {from_bits(0x7FC00000), 0x7E00, 0x7E00},
      {from_bits(0xFF812000), 0xFE00, 0xFE09},
  };
  std::vector<float> values;
  for (const Case& c : cases) values.push_back(c.value);
  const Mat in = floats(values);
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    if (level == CpuLevel::avx2 && !has_avx2()) continue;
    if (level == CpuLevel::avx && processor_cpu_level() == CpuLevel::sse2) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    Mat out;
    ASSERT_EQ(run_cast(level, 1, 2, in, out), 0);
    ASSERT_EQ(out.elem_bytes, 2u);
    for (size_t i = 0; i < values.size(); ++i) {
      const uint16_t want = level == CpuLevel::avx2 ? cases[i].avx2 : cases[i].generic;
      EXPECT_EQ(half_at(out, static_cast<int>(i)), want) << "value " << cases[i].value << " at " << i;
    }
  }
}

TEST(Cast, Float16AndBfloat16ToFloat32AgreeAtEveryLevel) {
  const uint16_t halves[] = {0x0001, 0x03FF, 0x7C00, 0xFC00, 0x3C00, 0x8000, 0x7BFF, 0xC500, 0x0400};
  const float wanted[] = {0x1p-24f, 1023 * 0x1p-24f, INFINITY, -INFINITY, 1.f, -0.f, 65504.f, -5.f, 0x1p-14f};
  Mat in(9, 2u, nullptr);
  std::memcpy(in.data, halves, sizeof halves);
  for (CpuLevel level : {CpuLevel::base, CpuLevel::avx2}) {
    if (level == CpuLevel::avx2 && !has_avx2()) continue;
    Mat out;
    ASSERT_EQ(run_cast(level, 2, 1, in, out), 0);
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(to_bits(static_cast<const float*>(out.data)[i]), to_bits(wanted[i])) << i;

    const Mat f = floats({1.f + 0x1p-8f + 0x1p-9f, from_bits(0x7F800001), -3.75f});
    Mat b, back;
    ASSERT_EQ(run_cast(level, 1, 4, f, b), 0);
    EXPECT_EQ(half_at(b, 0), 0x3F80);
    EXPECT_EQ(half_at(b, 1), 0x7F80);
    ASSERT_EQ(run_cast(level, 4, 1, b, back), 0);
    EXPECT_EQ(static_cast<const float*>(back.data)[0], 1.f);
    EXPECT_EQ(static_cast<const float*>(back.data)[2], -3.75f);
  }
}

// A float16 NaN comes out a quiet float32 NaN with its payload at every
// level: signalling ones (quiet bit clear) included, in the vector loop (the
// first 8) and the tail alike.
TEST(Cast, Float16NansComeOutQuietAtEveryLevel) {
  const uint16_t halves[] = {0x7C01, 0xFC01, 0x7D55, 0x7E00, 0xFE01, 0x7FFF, 0x7C01, 0x7DFF, 0x7C01, 0xFD00};
  const int n = static_cast<int>(sizeof halves / sizeof halves[0]);
  Mat in(n, 2u, nullptr);
  std::memcpy(in.data, halves, sizeof halves);
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    if (!test::ScopedCpuLevel(level).accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    Mat out;
    ASSERT_EQ(run_cast(level, 2, 1, in, out), 0);
    for (int i = 0; i < n; ++i) {
      const uint32_t sign = (halves[i] & 0x8000u) << 16;
      const uint32_t want = sign | 0x7FC00000u | (static_cast<uint32_t>(halves[i] & 0x3FFu) << 13);
      EXPECT_EQ(to_bits(static_cast<const float*>(out.data)[i]), want) << std::hex << halves[i];
    }
  }
}

// Every length of channel, so the vector loops and their tails meet every
// remainder; values in the range where both forms agree.
TEST(Cast, ProcessorLoopsMatchTheGenericOnEveryLength) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(7);
  std::normal_distribution<float> normal(0.f, 100.f);
  for (int w = 1; w <= 41; ++w) {
    SCOPED_TRACE(w);
    Mat in(w, 3, 2, 4u, nullptr);
    for (int q = 0; q < 2; ++q)
      for (int i = 0; i < w * 3; ++i) reinterpret_cast<float*>(in.channel_data(q))[i] = normal(rng);
    for (int target : {2, 4}) {
      Mat generic, fast, generic_back, fast_back;
      ASSERT_EQ(run_cast(CpuLevel::base, 1, target, in, generic), 0);
      ASSERT_EQ(run_cast(CpuLevel::avx2, 1, target, in, fast), 0);
      ASSERT_EQ(run_cast(CpuLevel::base, target, 1, generic, generic_back), 0);
      ASSERT_EQ(run_cast(CpuLevel::avx2, target, 1, fast, fast_back), 0);
      for (int q = 0; q < 2; ++q) {
        EXPECT_EQ(std::memcmp(generic.channel_data(q), fast.channel_data(q), static_cast<size_t>(w) * 3 * 2), 0);
        EXPECT_EQ(std::memcmp(generic_back.channel_data(q), fast_back.channel_data(q), static_cast<size_t>(w) * 3 * 4),
                  0);
      }
    }
  }
}

TEST(Cast, OutputShapesAndSharing) {
  // Packed input: every value converted, pack_count kept.
  Mat packed;
  packed.create(3, 1, 2, 16u, 4, nullptr);
  for (int i = 0; i < 24; ++i) reinterpret_cast<float*>(packed.data)[i] = static_cast<float>(i);
  Mat half;
  ASSERT_EQ(run_cast(CpuLevel::base, 1, 2, packed, half), 0);
  EXPECT_EQ(half.pack_count, 4);
  EXPECT_EQ(half.elem_bytes, 8u);
  EXPECT_EQ(half.c, 2);
  EXPECT_EQ(half_at(half, 5), 0x4500);  // 5.0

  // Equal codes share the input; nothing is allocated.
  const Mat in = floats({1.f, 2.f});
  Mat same;
  ASSERT_EQ(run_cast(CpuLevel::base, 0, 0, in, same), 0);
  EXPECT_EQ(same.data, in.data);
  EXPECT_EQ(*in.refcount, 2);

  // An empty input with different codes.
  Mat empty, out;
  EXPECT_EQ(run_cast(CpuLevel::base, 1, 2, empty, out), -100);

  // A pair of codes outside the five conversions: the target's element size.
  ASSERT_EQ(run_cast(CpuLevel::base, 2, 3, in, out), 0);
  EXPECT_EQ(out.elem_bytes, 1u);
  ASSERT_EQ(run_cast(CpuLevel::base, 7, 9, in, out), 0);
  EXPECT_EQ(out.elem_bytes, 4u);
}

TEST(Cast, Helpers) {
  RunOptions opt;
  opt.thread_count = 2;
  Mat bytes(4, 1u, nullptr);
  const signed char values[4] = {-128, 127, 0, -1};
  std::memcpy(bytes.data, values, 4);
  Mat f;
  cast_int8_to_f32(bytes, f, opt);
  ASSERT_EQ(f.w, 4);
  const float* fv = static_cast<const float*>(f.data);
  EXPECT_EQ(fv[0], -128.f);
  EXPECT_EQ(fv[1], 127.f);
  EXPECT_EQ(fv[3], -1.f);

  // 65535 through float16 and back is 65504: truncated, not rounded.
  Mat h, back;
  cast_f32_to_f16(floats({65535.f}), h, opt);
  ASSERT_EQ(run_cast(CpuLevel::base, 2, 1, h, back), 0);
  EXPECT_EQ(static_cast<const float*>(back.data)[0], 65504.f);

  Mat b, b_back;
  cast_f32_to_bf16(floats({-1.f - 0x1p-8f - 0x1p-9f}), b, opt);
  EXPECT_EQ(half_at(b, 0), 0xBF80);
  cast_bf16_to_f32(b, b_back, opt);
  EXPECT_EQ(static_cast<const float*>(b_back.data)[0], -1.f);

  // A failed conversion leaves the output empty.
  Mat nothing;
  cast_f32_to_f16(Mat(), nothing, opt);
  EXPECT_TRUE(nothing.is_empty());
}

}  // namespace
}  // namespace vorn
