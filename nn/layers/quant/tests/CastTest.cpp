// Cast's conversions at the generic and the processor (AVX2) level, the
// four cast helpers, the shapes Cast gives its output, and the code pairs it
// refuses.
#include "nn/layers/quant/Cast.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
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
}

// Each code is matched on its own. Codes that a combined number (source x 10
// + target) would overflow, or would read as a conversion they are not (0 ->
// 31 as 3 -> 1), and every other unequal pair outside the five conversions
// are refused with a message before an output is made; equal codes of any
// value share the input, and the five conversions still run. At every level.
TEST(Cast, CodePairsAreMatchedCodeByCode) {
  const std::vector<float> floats_in = {1.5f, -2.f, 3.f};
  const uint16_t halves[] = {0x3E00, 0xC000, 0x4200};   // 1.5, -2, 3
  const uint16_t bhalves[] = {0x3FC0, 0xC000, 0x4040};  // 1.5, -2, 3
  const signed char bytes[] = {1, -2, 3};
  Mat f32 = floats(floats_in);
  Mat f16(3, 2u, nullptr);
  std::memcpy(f16.data, halves, sizeof halves);
  Mat bf16(3, 2u, nullptr);
  std::memcpy(bf16.data, bhalves, sizeof bhalves);
  Mat i8(3, 1u, nullptr);
  std::memcpy(i8.data, bytes, sizeof bytes);
  auto input_of = [&](int source) -> const Mat& {
    switch (source) {
      case 2: return f16;
      case 3: return i8;
      case 4: return bf16;
      default: return f32;
    }
  };
  struct Pair {
    int source;
    int target;
  };
  // Pairs whose source x 10 + target overflows, pairs that number would
  // read as one of the conversions, and other unknown pairs.
  const Pair overflowing[] = {{300000000, 1}, {1, 300000000}, {-300000000, 4}, {INT_MAX, INT_MIN}, {INT_MIN, 1}};
  const Pair aliasing[] = {{0, 31}, {0, 12}, {0, 21}, {0, 14}, {0, 41}, {2, 11}, {5, -38}};
  const Pair unknown[] = {{0, 1}, {1, 0}, {2, 3}, {3, 2}, {7, 9}, {2, 4}, {4, 2}, {1, 3}, {-1, 1}, {3, 4}};
  std::vector<Pair> refused(std::begin(overflowing), std::end(overflowing));
  refused.insert(refused.end(), std::begin(aliasing), std::end(aliasing));
  refused.insert(refused.end(), std::begin(unknown), std::end(unknown));
  struct Converted {
    int source;
    int target;
    size_t elem_bytes;
    std::vector<uint32_t> bits;  // the output's values
  };
  const Converted converted[] = {
      {1, 2, 2u, {0x3E00, 0xC000, 0x4200}},
      {2, 1, 4u, {to_bits(1.5f), to_bits(-2.f), to_bits(3.f)}},
      {3, 1, 4u, {to_bits(1.f), to_bits(-2.f), to_bits(3.f)}},
      {1, 4, 2u, {0x3FC0, 0xC000, 0x4040}},
      {4, 1, 4u, {to_bits(1.5f), to_bits(-2.f), to_bits(3.f)}},
  };
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    if (!test::ScopedCpuLevel(level).accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    for (const Pair& p : refused) {
      SCOPED_TRACE(std::to_string(p.source) + " -> " + std::to_string(p.target));
      test::DiagnosticCapture messages;
      Mat out;
      EXPECT_EQ(run_cast(level, p.source, p.target, input_of(p.source), out), kFailed);
      EXPECT_TRUE(out.is_empty());
      EXPECT_EQ(messages.take_text(),
                "Cast converts 1 -> 2, 2 -> 1, 3 -> 1, 1 -> 4 and 4 -> 1 (1 float32, 2 float16, 3 int8, 4 bfloat16), "
                "not " +
                    std::to_string(p.source) + " -> " + std::to_string(p.target) + "\n");
    }
    for (const Converted& c : converted) {
      SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
      Mat out;
      ASSERT_EQ(run_cast(level, c.source, c.target, input_of(c.source), out), 0);
      ASSERT_EQ(out.elem_bytes, c.elem_bytes);
      ASSERT_EQ(out.w, 3);
      for (int i = 0; i < 3; ++i) {
        uint32_t got = 0;
        std::memcpy(&got, static_cast<const unsigned char*>(out.data) + i * c.elem_bytes, c.elem_bytes);
        EXPECT_EQ(got, c.bits[static_cast<size_t>(i)]) << "value " << i;
      }
    }
    for (const int code : {0, 3, 300000000, INT_MIN}) {
      Mat out;
      ASSERT_EQ(run_cast(level, code, code, f32, out), 0) << code;
      EXPECT_EQ(out.data, f32.data) << code;
    }
  }
}

// Each conversion reads its source type's width: a blob of other elements
// is refused before a value is read, at every level (an int8 blob read as
// float16 would be read past its end).
TEST(Cast, InputsOfAnotherWidthThanTheSourceTypeAreRefused) {
  Mat i8(7, 1u, nullptr);
  Mat f16(7, 2u, nullptr);
  Mat f32(7, 4u, nullptr);
  Mat f32_pack4;
  f32_pack4.create(3, 1, 2, 16u, 4, nullptr);
  for (Mat* m : {&i8, &f16, &f32}) std::memset(m->data, 0, static_cast<size_t>(m->w) * m->elem_bytes);
  std::memset(f32_pack4.data, 0, static_cast<size_t>(f32_pack4.c) * f32_pack4.channel_step * 16);
  struct Case {
    int source;
    int target;
    const Mat* in;
    const char* message;
  };
  const Case cases[] = {
      {2, 1, &i8, "Cast 2 -> 1 reads 2-byte values, not 1-byte elements packed by 1\n"},
      {4, 1, &i8, "Cast 4 -> 1 reads 2-byte values, not 1-byte elements packed by 1\n"},
      {1, 2, &i8, "Cast 1 -> 2 reads 4-byte values, not 1-byte elements packed by 1\n"},
      {1, 4, &f16, "Cast 1 -> 4 reads 4-byte values, not 2-byte elements packed by 1\n"},
      {3, 1, &f16, "Cast 3 -> 1 reads 1-byte values, not 2-byte elements packed by 1\n"},
      {2, 1, &f32, "Cast 2 -> 1 reads 2-byte values, not 4-byte elements packed by 1\n"},
      {2, 1, &f32_pack4, "Cast 2 -> 1 reads 2-byte values, not 16-byte elements packed by 4\n"},
  };
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    if (!test::ScopedCpuLevel(level).accepted()) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + c.message);
      test::DiagnosticCapture messages;
      Mat out;
      EXPECT_EQ(run_cast(level, c.source, c.target, *c.in, out), kFailed);
      EXPECT_TRUE(out.is_empty());
      EXPECT_EQ(messages.take_text(), c.message);
    }
  }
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
