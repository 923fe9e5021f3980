// The 2x2 pack 8 kernels of the AVX forms (float32 weights in AVX and AVX2,
// float16 weights in AVX2) on outputs 1 wide, even and odd, one row,
// several groups, explicit and same-size padding: numpy within B (with the
// narrowed weights for float16), the generic pack 8 member on the same
// layer, 1 and 3 threads, a one-hot weight table, the truncating narrowing
// of the float16 blocks, and the refusals: blocks that cannot be made and
// blocks of the other float width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/Conv2x2Pack8.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Float16.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

using test::ConvCase;
using test::FormOptions;
using test::FormRun;

constexpr const char* kFloat32Member = "conv_2x2_s1_pack8";
constexpr const char* kFloat16Member = "conv_2x2_s1_pack8_fp16w";

class Conv2x2Pack8 : public test::FormCaseTable<Conv2x2Pack8> {
 public:
  static constexpr const char* kTable = "conv2x2";
};

// Float16 weights on and off in both AVX forms: the AVX form keeps its
// float32 member. The float32 members within 2B of the generic member,
// every member equal to it on integer data (whose weights float16 holds).
TEST_F(Conv2x2Pack8, WithinBoundOfNumpyAndAgreesWithTheGenericMember) {
  ASSERT_EQ(cases_->size(), 18u);
  const std::vector<CpuLevel> levels = test::pack8_form_levels();
  if (levels.empty()) GTEST_SKIP() << "no AVX";
  for (CpuLevel level : levels) {
    test::ScopedCpuLevel forced(level);
    for (const ConvCase& c : *cases_) {
      for (bool fp16 : {false, true}) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name + (fp16 ? " fp16" : ""));
        FormOptions f;
        f.fp16 = fp16;
        const bool halves = fp16 && level == CpuLevel::avx2;
        test::expect_fast_kernel_agrees(c, level, f, halves ? kFloat16Member : kFloat32Member, 8);
      }
    }
  }
}

// Weights that float16 holds exactly (multiples of 1/64 below 4) on float
// inputs: both AVX2 members fuse the same products in the same order.
TEST_F(Conv2x2Pack8, ExactFloat16WeightsGiveTheFloat32MembersBits) {
  test::ScopedCpuLevel forced(CpuLevel::avx2);
  if (!forced.accepted()) GTEST_SKIP() << "no AVX2";
  for (const ConvCase& original : *cases_) {
    if (original.integer) continue;
    SCOPED_TRACE(original.name);
    ConvCase c = original;
    for (float& w : c.weights) w = std::round(w * 64.f) / 64.f;
    FormOptions f;
    const FormRun single = test::run_form(c, CpuLevel::avx2, f);
    f.fp16 = true;
    const FormRun halves = test::run_form(c, CpuLevel::avx2, f);
    ASSERT_EQ(single.result, 0);
    ASSERT_EQ(halves.result, 0);
    EXPECT_EQ(halves.kernel, kFloat16Member);
    EXPECT_TRUE(test::same_bits(single.top, halves.top));
  }
}

// Output column 0 of a layer 8 wide (the pair loop) and of the same layer
// on the input's first two columns (1 wide: the single loop) carry the
// same bits in every member.
TEST_F(Conv2x2Pack8, APixelGivesTheSameBitsInThePairAndTheSingleLoop) {
  const ConvCase& wide = named("k8_8_w8_float");
  ConvCase narrow = wide;
  narrow.w = 2;
  narrow.ow = 1;
  narrow.x.clear();
  for (int q = 0; q < wide.cin; ++q)
    for (int y = 0; y < wide.h; ++y)
      for (int x = 0; x < 2; ++x) narrow.x.push_back(wide.x[(static_cast<size_t>(q) * wide.h + y) * wide.w + x]);
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (bool fp16 : {false, true}) {
      if (fp16 && level != CpuLevel::avx2) continue;
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + (fp16 ? " fp16" : ""));
      FormOptions f;
      f.fp16 = fp16;
      const FormRun pairs = test::run_form(wide, level, f);
      const FormRun single = test::run_form(narrow, level, f);
      ASSERT_EQ(pairs.result, 0);
      ASSERT_EQ(single.result, 0);
      const std::vector<float> a = test::unpacked_values(pairs.top);
      const std::vector<float> b = test::unpacked_values(single.top);
      ASSERT_EQ(b.size(), static_cast<size_t>(wide.cout) * wide.oh);
      int differ = 0;
      for (size_t k = 0; k < b.size(); ++k)
        if (std::memcmp(&a[k * wide.ow], &b[k], sizeof(float)) != 0) ++differ;
      EXPECT_EQ(differ, 0);
    }
  }
}

// 16 -> 16 on 8x6 (outputs 7 wide: pairs and a single pixel): output
// channel p reads only input channel (15 - p + s) % 16 at tap (p + s) % 4,
// with weight p + 1, for shifts s = 0..3; so every input lane, output
// lane, tap and both group pairings. Integer inputs make each output an
// exact multiple of one shifted input channel plus the bias.
TEST_F(Conv2x2Pack8, OneHotWeightsPlaceEveryWeight) {
  ConvCase c = named("k8_8_w7_nobias_int");
  c.cin = c.cout = 16;
  c.w = 8;
  c.h = 6;
  c.ow = 7;
  c.oh = 5;
  c.kind = 0;
  test::set_one_hot_inputs_and_bias(c);
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (int s = 0; s < 4; ++s) {
      c.weights.assign(static_cast<size_t>(c.cin) * c.cout * 4, 0.f);
      for (int p = 0; p < c.cout; ++p)
        c.weights[(static_cast<size_t>(p) * c.cin + (15 - p + s) % 16) * 4 + (p + s) % 4] = static_cast<float>(p + 1);
      for (bool fp16 : {false, true}) {
        if (fp16 && level != CpuLevel::avx2) continue;
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " shift " + std::to_string(s) + (fp16 ? " fp16" : ""));
        FormOptions f;
        f.fp16 = fp16;
        const FormRun run = test::run_form(c, level, f);
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.kernel, fp16 ? kFloat16Member : kFloat32Member);
        const std::vector<float> got = test::unpacked_values(run.top);
        ASSERT_EQ(got.size(), static_cast<size_t>(c.cout) * c.oh * c.ow);
        int misses = 0;
        for (int p = 0; p < c.cout; ++p)
          for (int y = 0; y < c.oh; ++y)
            for (int x = 0; x < c.ow; ++x) {
              const int q = (15 - p + s) % 16, t = (p + s) % 4;
              const float want =
                  static_cast<float>(p + 1) * c.x[(static_cast<size_t>(q) * c.h + y + t / 2) * c.w + x + t % 2] +
                  c.bias_values[p];
              const float value = got[(static_cast<size_t>(p) * c.oh + y) * c.ow + x];
              if (value != want && misses++ < 3)
                ADD_FAILURE() << "channel " << p << " at " << y << "," << x << ": got " << value << ", want " << want;
            }
        EXPECT_EQ(misses, 0);
      }
    }
  }
}

uint16_t half_bits(float v) {
  Mat weights(256, 4u, nullptr);
  std::fill_n(static_cast<float*>(weights.data), 256, 0.f);
  static_cast<float*>(weights.data)[0] = v;
  Mat blocks;
  transform_weights_2x2_pack8_fp16(weights, blocks, 8, 8, nullptr);
  return blocks.is_empty() ? 0xFFFFu : static_cast<const uint16_t*>(blocks.data)[0];
}

// The float16 blocks narrow by truncation: below 2^-14 a zero of the
// value's sign, 65536 and above infinity, everything between finite and
// truncated towards zero (65535 to 65504, 1.00088 to 1 where rounding
// would give 1.000977); NaN stays NaN.
TEST(Conv2x2Pack8Examples, Float16BlocksNarrowByTruncation) {
  const struct {
    float value;
    uint16_t half;
  } examples[] = {
      {std::ldexp(1.f, -15), 0x0000},
      {-std::ldexp(1.f, -15), 0x8000},
      {std::ldexp(1.f, -14), 0x0400},
      {std::ldexp(1.99f, -15), 0x0000},
      {1e-45f, 0x0000},
      {-1e-45f, 0x8000},
      {65536.f, 0x7C00},
      {-65536.f, 0xFC00},
      {1e30f, 0x7C00},
      {65535.f, 0x7BFF},
      {65504.f, 0x7BFF},
      {-65535.f, 0xFBFF},
      {1.00088f, 0x3C00},
      {-1.00088f, 0xBC00},
      {0.1f, 0x2E66},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
  };
  for (const auto& e : examples) EXPECT_EQ(half_bits(e.value), e.half) << e.value;
}

// Block (p, q) holds tap t, input lane i, output lane j at half
// 64 t + 8 i + j: the weight of output channel 8p + j, input channel
// 8q + i, tap t (integers, which float16 holds exactly).
TEST(Conv2x2Pack8Examples, Float16BlocksKeepTheTapLaneOrder) {
  constexpr int kIn = 16, kOut = 24;
  Mat weights(kOut * kIn * 4, 4u, nullptr);
  float* w = static_cast<float*>(weights.data);
  for (int k = 0; k < kOut * kIn * 4; ++k) w[k] = static_cast<float>(k % 2039);
  Mat blocks;
  transform_weights_2x2_pack8_fp16(weights, blocks, kIn, kOut, nullptr);
  ASSERT_FALSE(blocks.is_empty());
  EXPECT_EQ(blocks.w, 4);
  EXPECT_EQ(blocks.h, kIn / 8);
  EXPECT_EQ(blocks.c, kOut / 8);
  EXPECT_EQ(blocks.elem_bytes, 128u);
  EXPECT_EQ(blocks.pack_count, 64);
  int misses = 0;
  for (int p = 0; p < kOut / 8; ++p)
    for (int q = 0; q < kIn / 8; ++q)
      for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 8; ++i)
          for (int j = 0; j < 8; ++j) {
            const uint16_t* element = reinterpret_cast<const uint16_t*>(blocks.channel_data(p)) + (4 * q + t) * 64;
            const float want = w[((8 * p + j) * kIn + 8 * q + i) * 4 + t];
            if (float_from_half(element[8 * i + j]) != want) ++misses;
          }
  EXPECT_EQ(misses, 0);
}

std::unique_ptr<Layer> layer_2x2(const std::vector<float>& weights, int cin, int cout,
                                 Allocator* blocks_from = nullptr) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
  ParamDict pd;
  pd.set_int(0, cout);
  pd.set_int(1, 2);
  pd.set_int(6, cin * cout * 4);
  EXPECT_EQ(layer->load_param(pd), 0);
  const Mat arrays[1] = {test::flat_mat(weights)};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  EXPECT_TRUE(conv_test::use_fp16_2x2_weight_allocator(*layer, blocks_from));
  return layer;
}

Mat packed_ramp(int w, int h, int c, const RunOptions& opt) {
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q)
    for (int k = 0; k < w * h; ++k)
      reinterpret_cast<float*>(m.channel_data(q))[k] = static_cast<float>((k + q) % 5 - 2);
  Mat packed;
  repack_tensor(m, packed, 8, opt);
  return packed;
}

// The examples through the AVX2 members: output lane j reads input lane 0
// at tap 3 with examples[j], and the input holds a single 1 at pixel
// (1, 1), so output pixel (0, 0) is the weight as the member holds it.
TEST(Conv2x2Pack8Examples, Float16ExamplesThroughTheKernel) {
  test::ScopedCpuLevel forced(CpuLevel::avx2);
  if (!forced.accepted()) GTEST_SKIP() << "no AVX2";
  const float inf = std::numeric_limits<float>::infinity();
  const float examples[8] = {
      std::ldexp(1.f, -15), std::ldexp(1.f, -14), 65536.f, -65536.f, 65535.f, 1.00088f, 3.f, -1e30f};
  const float narrowed[8] = {0.f, std::ldexp(1.f, -14), inf, -inf, 65504.f, 1.f, 3.f, -inf};
  std::vector<float> weights(8 * 8 * 4, 0.f);
  for (int j = 0; j < 8; ++j) weights[(j * 8 + 0) * 4 + 3] = examples[j];
  for (bool fp16 : {true, false}) {
    RunOptions opt;
    opt.enable_fp16_weights = fp16;
    std::unique_ptr<Layer> layer = layer_2x2(weights, 8, 8);
    ASSERT_EQ(layer->create_pipeline(opt), 0);
    Mat input(3, 3, 8, 4u, nullptr);
    std::fill_n(static_cast<float*>(input.data), input.channel_step * 8, 0.f);
    reinterpret_cast<float*>(input.channel_data(0))[4] = 1.f;
    Mat packed;
    repack_tensor(input, packed, 8, opt);
    Mat top;
    ASSERT_EQ(layer->forward(packed, top, opt), 0);
    EXPECT_EQ(conv_test::last_kernel(*layer), fp16 ? kFloat16Member : kFloat32Member);
    const float* first = static_cast<const float*>(top.data);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(first[j], fp16 ? narrowed[j] : examples[j]) << j;
    layer->destroy_pipeline(opt);
  }
}

// A float16 transform that cannot create its blocks fails create_pipeline
// with -100; with the blocks lent the same layer prepares and runs.
TEST(Conv2x2Pack8Examples, Float16BlocksThatCannotBeMadeFailThePipeline) {
  test::ScopedCpuLevel forced(CpuLevel::avx2);
  if (!forced.accepted()) GTEST_SKIP() << "no AVX2";
  RunOptions opt;
  opt.enable_fp16_weights = true;
  const std::vector<float> weights(8 * 16 * 4, 0.5f);
  test::EmptyAllocator empty;
  std::unique_ptr<Layer> refused = layer_2x2(weights, 8, 16, &empty);
  EXPECT_EQ(refused->create_pipeline(opt), kEmptyTensor);
  refused->destroy_pipeline(opt);

  test::RationedAllocator lent(1);
  std::unique_ptr<Layer> layer = layer_2x2(weights, 8, 16, &lent);
  ASSERT_EQ(layer->create_pipeline(opt), 0);
  Mat top;
  ASSERT_EQ(layer->forward(packed_ramp(5, 4, 8, opt), top, opt), 0);
  EXPECT_EQ(conv_test::last_kernel(*layer), kFloat16Member);
  EXPECT_EQ(top.w, 4);
  EXPECT_EQ(top.c, 2);
  layer->destroy_pipeline(opt);
}

// 512-byte float16 blocks meeting a forward without float16 weights, and
// 1024-byte float32 blocks meeting one with them: -1 and a message before
// the kernel reads a block.
TEST(Conv2x2Pack8Examples, BlocksOfTheOtherFloatWidthAreRefused) {
  test::ScopedCpuLevel forced(CpuLevel::avx2);
  if (!forced.accepted()) GTEST_SKIP() << "no AVX2";
  for (bool prepared_fp16 : {true, false}) {
    SCOPED_TRACE(prepared_fp16 ? "float16 blocks" : "float32 blocks");
    RunOptions prepare;
    prepare.enable_fp16_weights = prepared_fp16;
    std::unique_ptr<Layer> layer = layer_2x2(std::vector<float>(8 * 8 * 4, 0.5f), 8, 8);
    ASSERT_EQ(layer->create_pipeline(prepare), 0);
    RunOptions run = prepare;
    run.enable_fp16_weights = !prepared_fp16;
    test::DiagnosticCapture capture;
    Mat top;
    EXPECT_EQ(layer->forward(packed_ramp(4, 4, 8, run), top, run), kFailed);
    EXPECT_EQ(conv_test::last_kernel(*layer), prepared_fp16 ? kFloat32Member : kFloat16Member);
    ASSERT_EQ(capture.lines().size(), 1u);
    const std::string line = capture.lines()[0];
    const std::string want = prepared_fp16
                                 ? "conv_2x2_s1_pack8 finds no weights prepared for it (128-byte elements"
                                 : "conv_2x2_s1_pack8_fp16w finds no weights prepared for it (256-byte elements";
    EXPECT_NE(line.find(want), std::string::npos) << line;
    layer->destroy_pipeline(prepare);
  }
}

}  // namespace
}  // namespace vorn
