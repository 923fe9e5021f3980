// UnaryOp's own rules: the registry makes its one class at every level, the
// loop covers the whole storage (a 3-D blob's channel gaps are transformed
// exactly once, with one thread or three), the Part-style examples, and the
// codes outside the table refused at load time. Values against numpy run
// through vorn_run (tools/vorn_run/tests/make_unaryop_cases.py).
#include "nn/layers/eltwise/UnaryOp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

std::unique_ptr<Layer> unary(int code) {
  std::unique_ptr<Layer> layer(make_layer_by_name("UnaryOp"));
  ParamDict pd;
  pd.set_int(0, code);
  EXPECT_EQ(layer->load_param(pd), 0);
  return layer;
}

TEST(UnaryOp, OneClassAtEveryLevel) {
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    std::unique_ptr<Layer> layer(make_layer_by_name("UnaryOp"));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(test::layer_class_name(*layer), "vorn::UnaryOp_final");
    EXPECT_TRUE(layer->single_io);
    EXPECT_TRUE(layer->can_run_in_place);
    EXPECT_FALSE(layer->accepts_packed);
  }
}

// A (3, 1, 2) blob has channel_step 4: one gap float per channel. Squaring
// 2 once gives 4, twice 16; every float, gaps included, is squared once.
TEST(UnaryOp, GapFloatsTransformedExactlyOnce) {
  for (int threads : {1, 3}) {
    Mat blob;
    blob.create(3, 1, 2, 4u, nullptr);
    ASSERT_EQ(blob.channel_step, 4u);
    float* f = static_cast<float*>(blob.data);
    for (int i = 0; i < 8; ++i) f[i] = 2.f + i;
    RunOptions opt;
    opt.thread_count = threads;
    ASSERT_EQ(unary(UnaryOp::kSquare)->forward_in_place(blob, opt), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f[i], (2.f + i) * (2.f + i)) << "float " << i << ", threads " << threads;
  }
}

TEST(UnaryOp, Examples) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Example {
    int code;
    float x;
    uint32_t bits;
  };
  const Example examples[] = {
      {UnaryOp::kAbs, -0.f, 0x00000000},    {UnaryOp::kNeg, 0.f, 0x80000000},
      {UnaryOp::kFloor, -0.5f, 0xBF800000}, {UnaryOp::kCeil, -0.5f, 0x80000000},
      {UnaryOp::kFloor, 2.f, 0x40000000},   {UnaryOp::kCeil, 2.f, 0x40000000},
      {UnaryOp::kRsqrt, 0.f, 0x7F800000},   {UnaryOp::kReciprocal, 0.f, 0x7F800000},
      {UnaryOp::kLog, 0.f, 0xFF800000},     {UnaryOp::kTanh, 20.f, 0x3F800000},
      {UnaryOp::kTanh, -20.f, 0xBF800000},  {UnaryOp::kAbs, -inf, 0x7F800000},
  };
  for (const Example& e : examples) {
    Mat blob;
    blob.create(1, 4u, nullptr);
    *static_cast<float*>(blob.data) = e.x;
    ASSERT_EQ(unary(e.code)->forward_in_place(blob, RunOptions()), 0);
    EXPECT_EQ(std::bit_cast<uint32_t>(*static_cast<float*>(blob.data)), e.bits) << "code " << e.code << " of " << e.x;
  }
  Mat blob;
  blob.create(1, 4u, nullptr);
  *static_cast<float*>(blob.data) = -1.f;
  ASSERT_EQ(unary(UnaryOp::kSqrt)->forward_in_place(blob, RunOptions()), 0);
  EXPECT_TRUE(std::isnan(*static_cast<float*>(blob.data)));
  // An empty blob is left alone.
  Mat empty;
  EXPECT_EQ(unary(UnaryOp::kExp)->forward_in_place(empty, RunOptions()), 0);
}

TEST(UnaryOp, CodesOutsideTheTableAndOtherScalarsAreRefused) {
  for (int code : {17, -1, 1000}) {
    std::unique_ptr<Layer> layer(make_layer_by_name("UnaryOp"));
    ParamDict pd;
    pd.set_int(0, code);
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->load_param(pd), kFailed) << code;
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "UnaryOp operation " + std::to_string(code) + " is not one of 0..16");
  }
  Mat half;
  half.create(4, 2u, nullptr);
  test::DiagnosticCapture capture;
  EXPECT_EQ(unary(UnaryOp::kNeg)->forward_in_place(half, RunOptions()), kFailed);
  EXPECT_EQ(capture.lines().size(), 1u);
}

}  // namespace
}  // namespace vorn
