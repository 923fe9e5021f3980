// BinaryOp's own rules: the class each level makes, the flags of scalar
// mode, codes outside the table refused at load time, the width chosen per
// call (a pack-4 input meeting a pack-8 one is refused, not read past), the
// examples of scalar and two-input mode, and one object run from 8 threads.
// Values against numpy run through vorn_run
// (tools/vorn_run/tests/make_binaryop_cases.py).
#include "nn/layers/eltwise/BinaryOp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

constexpr CpuLevel kLevels[] = {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2};

std::unique_ptr<Layer> binary_op(int code, int scalar_mode = 0, float value = 0.f) {
  std::unique_ptr<Layer> layer(make_layer_by_name("BinaryOp"));
  ParamDict pd;
  pd.set_int(0, code);
  pd.set_int(1, scalar_mode);
  pd.set_float(2, value);
  EXPECT_EQ(layer->load_param(pd), 0);
  return layer;
}

// A 3-D (w, h, c) blob packed by `pack` (c counts packed channels), the
// unpacked float k of every position set to values[k % values.size()].
Mat packed_blob(int w, int h, int c, int pack, const std::vector<float>& values) {
  Mat m;
  m.create(w, h, c, 4u * pack, pack, nullptr);
  float* f = static_cast<float*>(m.data);
  for (size_t k = 0; k < m.channel_step * m.c * pack; ++k) f[k] = values[k % values.size()];
  return m;
}

Mat vector_of(const std::vector<float>& values) {
  Mat m;
  m.create(static_cast<int>(values.size()), 4u, nullptr);
  std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

// The written values only: each channel's padding up to channel_step is
// never written, so it is left out.
std::vector<uint32_t> bits_of(const Mat& m) {
  const size_t per_channel = static_cast<size_t>(m.w) * m.h * m.d * m.pack_count;
  std::vector<uint32_t> bits(per_channel * m.c);
  for (int q = 0; q < m.c; ++q)
    std::memcpy(bits.data() + q * per_channel,
                static_cast<const float*>(m.data) + static_cast<size_t>(q) * m.channel_step * m.pack_count,
                per_channel * 4);
  return bits;
}

TEST(BinaryOp, EveryLevelMakesItsClassAndScalarModeSetsBothFlags) {
  const char* names[] = {"vorn::BinaryOp", "vorn::BinaryOp_final", "vorn::BinaryOp_final_avx",
                         "vorn::BinaryOp_final_avx2"};
  for (int i = 0; i < 4; ++i) {
    test::ScopedCpuLevel forced(kLevels[i]);
    if (!forced.accepted()) continue;
    std::unique_ptr<Layer> two_input = binary_op(BinaryOp::kSub);
    EXPECT_EQ(test::layer_class_name(*two_input), names[i]);
    EXPECT_EQ(two_input->accepts_packed, kLevels[i] != CpuLevel::base);
    EXPECT_FALSE(two_input->single_io);
    EXPECT_FALSE(two_input->can_run_in_place);
    std::unique_ptr<Layer> scalar = binary_op(BinaryOp::kSub, 2, 1.f);
    EXPECT_TRUE(scalar->single_io);
    EXPECT_TRUE(scalar->can_run_in_place);
  }
}

TEST(BinaryOp, CodesOutsideTheTableAreRefusedAtLoad) {
  for (int code : {9, -1, 1000}) {
    std::unique_ptr<Layer> layer(make_layer_by_name("BinaryOp"));
    ParamDict pd;
    pd.set_int(0, code);
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->load_param(pd), kFailed);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "BinaryOp operation " + std::to_string(code) + " is not one of 0..8");
  }
}

// On the AVX and AVX2 forms a pack-4 input meeting a pack-8 one selects the
// 8-lane loops, which would read the pack-4 tensor in 8-float steps past its
// end; on SSE2 a pack-8 input cannot be read at all. Either way: refused,
// no output, one message.
TEST(BinaryOp, PackFourMeetingPackEightIsRefused) {
  for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    std::unique_ptr<Layer> layer = binary_op(BinaryOp::kAdd);
    for (bool eight_first : {true, false}) {
      std::vector<Mat> bottoms = {packed_blob(3, 2, 2, 8, {1.f}), packed_blob(3, 2, 4, 4, {2.f})};
      if (!eight_first) std::swap(bottoms[0], bottoms[1]);
      std::vector<Mat> tops(1);
      tops[0] = packed_blob(1, 1, 1, 4, {0.f});  // a stale output is released
      test::DiagnosticCapture capture;
      EXPECT_EQ(layer->forward_multi(bottoms, tops, RunOptions()), kFailed);
      EXPECT_EQ(tops[0].data, nullptr);
      ASSERT_EQ(capture.lines().size(), 1u);
      EXPECT_NE(capture.lines()[0].find("packed by"), std::string::npos) << capture.lines()[0];
    }
  }
}

// The packed loops keep the unpacked kernel's checks: extents that break
// what the case reads by, and pairs no case handles, give kFailed, no
// output and one message naming the case.
TEST(BinaryOp, PackedPairsOutsideTheCasesAreRefused) {
  for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    const int pack = level == CpuLevel::sse2 ? 4 : 8;
    Mat vector;
    vector.create(3, 4u * pack, pack, nullptr);
    Mat four_d;
    four_d.create(2, 2, 2, 1, 4u * pack, pack, nullptr);
    struct Pair {
      Mat a, b;
      const char* message;
    };
    const Pair pairs[] = {
        {packed_blob(3, 2, 2, pack, {1.f}), vector, "case 19 needs b.w = a.c"},
        {four_d, Mat(), "case 6"},
        {vector, Mat(), "case 36"},
        {Mat(), vector, "case 37"},
    };
    for (const Pair& p : pairs) {
      SCOPED_TRACE(p.message);
      std::vector<Mat> bottoms = {p.a, p.b};
      std::vector<Mat> tops(1);
      test::DiagnosticCapture capture;
      EXPECT_EQ(binary_op(BinaryOp::kMul)->forward_multi(bottoms, tops, RunOptions()), kFailed);
      EXPECT_EQ(tops[0].data, nullptr);
      ASSERT_EQ(capture.lines().size(), 1u);
      EXPECT_NE(capture.lines()[0].find(p.message), std::string::npos) << capture.lines()[0];
    }
  }
}

// A pack-8 blob in scalar mode on the SSE2 form, or a pack-4 one on the
// generic class, has no loop of its width: refused, the blob unchanged.
TEST(BinaryOp, ScalarModeRefusesPacksTheClassCannotTake) {
  for (auto [level, pack] : {std::pair{CpuLevel::base, 4}, std::pair{CpuLevel::sse2, 8}}) {
    test::ScopedCpuLevel forced(level);
    std::unique_ptr<Layer> layer = binary_op(BinaryOp::kAdd, 1, 1.f);
    Mat blob = packed_blob(2, 2, 1, pack, {5.f});
    const std::vector<uint32_t> before = bits_of(blob);
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->forward_in_place(blob, RunOptions()), kFailed);
    EXPECT_EQ(bits_of(blob), before);
    EXPECT_EQ(capture.lines().size(), 1u);
  }
}

TEST(BinaryOp, ScalarModeExamplesAtEveryWidth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    for (int pack : {1, 4, 8}) {
      if (pack > 1 && level == CpuLevel::base) continue;
      if (pack == 8 && level == CpuLevel::sse2) continue;
      const bool packed = pack > 1;
      auto run = [&](int code, float value, const std::vector<float>& values) {
        std::unique_ptr<Layer> layer = binary_op(code, 1, value);
        Mat blob = packed_blob(static_cast<int>(values.size()), 1, 1, pack, values);
        EXPECT_EQ(layer->forward_in_place(blob, RunOptions()), 0);
        return static_cast<const float*>(blob.data)[0];
      };
      EXPECT_EQ(run(BinaryOp::kReverseSub, 10.f, {1.f}), 9.f);
      EXPECT_EQ(run(BinaryOp::kReverseSub, 10.f, {3.f}), 7.f);
      EXPECT_EQ(run(BinaryOp::kReverseDiv, 1.f, {4.f}), 0.25f);
      EXPECT_EQ(run(BinaryOp::kReverseDiv, 1.f, {0.f}), std::numeric_limits<float>::infinity());
      EXPECT_EQ(run(BinaryOp::kPow, 2.f, {-2.f}), packed ? 2.4061436e38f : 4.f);
      const float max_of_nan = run(BinaryOp::kMax, 10.f, {nan});
      if (packed)
        EXPECT_EQ(max_of_nan, 10.f);
      else
        EXPECT_TRUE(std::isnan(max_of_nan));
    }
  }
}

// Two-input examples: code 7 on [1, 2] and [10, 20] gives [9, 18], code 8
// [10, 10]; the exchanged inputs also give the output b's shape.
TEST(BinaryOp, ReversedCodesExchangeTheInputs) {
  std::vector<Mat> bottoms = {vector_of({1.f, 2.f}), vector_of({10.f, 20.f})};
  std::vector<Mat> tops(1);
  ASSERT_EQ(binary_op(BinaryOp::kReverseSub)->forward_multi(bottoms, tops, RunOptions()), 0);
  EXPECT_EQ(static_cast<float*>(tops[0].data)[0], 9.f);
  EXPECT_EQ(static_cast<float*>(tops[0].data)[1], 18.f);
  ASSERT_EQ(binary_op(BinaryOp::kReverseDiv)->forward_multi(bottoms, tops, RunOptions()), 0);
  EXPECT_EQ(static_cast<float*>(tops[0].data)[0], 10.f);
  EXPECT_EQ(static_cast<float*>(tops[0].data)[1], 10.f);
  // A single float against a (2, 2, 1) tensor: code 7 gives 1 - 5 in the
  // tensor's shape (case 18 after the exchange).
  Mat five = vector_of({5.f});
  Mat ones;
  ones.create(2, 2, 1, 4u, nullptr);
  for (int i = 0; i < 4; ++i) static_cast<float*>(ones.data)[i] = 1.f;
  bottoms = {five, ones};
  ASSERT_EQ(binary_op(BinaryOp::kReverseSub)->forward_multi(bottoms, tops, RunOptions()), 0);
  EXPECT_EQ(tops[0].ndims, 3);
  EXPECT_EQ(static_cast<float*>(tops[0].data)[3], -4.f);
}

// One object, 8 threads at once, each on its own inputs (packed by 8 where
// the level has it): every thread gets the bytes of a single-threaded run.
TEST(BinaryOp, OneObjectServesEightThreadsAtOnce) {
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    const int pack = level == CpuLevel::base ? 1 : level == CpuLevel::sse2 ? 4 : 8;
    std::unique_ptr<Layer> layer = binary_op(BinaryOp::kPow);
    std::vector<std::vector<Mat>> inputs(8);
    std::vector<std::vector<uint32_t>> alone(8), together(8);
    // Alone on one thread; together with two OpenMP threads each.
    RunOptions alone_opt;
    alone_opt.thread_count = 1;
    RunOptions opt;
    opt.thread_count = 2;
    for (int t = 0; t < 8; ++t) {
      inputs[t] = {packed_blob(7, 5, 4, pack, {0.5f + t, 1.5f, 2.f + t, 3.f}),
                   packed_blob(1, 1, 4, pack, {1.25f, -0.5f * t, 2.f})};
      std::vector<Mat> tops(1);
      ASSERT_EQ(layer->forward_multi(inputs[t], tops, alone_opt), 0);
      alone[t] = bits_of(tops[0]);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < 20; ++round) {
          std::vector<Mat> tops(1);
          if (layer->forward_multi(inputs[t], tops, opt) != 0) return;
          together[t] = bits_of(tops[0]);
          if (together[t] != alone[t]) return;
        }
      });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(together[t], alone[t]) << "thread " << t;
  }
}

}  // namespace
}  // namespace vorn
