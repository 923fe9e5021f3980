// Eltwise's own rules: the class each level makes, codes outside the table
// refused at load time, the inputs refused before the output is made (too
// few, shapes or packs that differ, short coefficients), the examples, a
// coefficient array of w 0 as the plain sum, and one object run from 8
// threads. Values against numpy run through vorn_run
// (tools/vorn_run/tests/make_eltwise_cases.py).
#include "nn/layers/eltwise/Eltwise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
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

constexpr CpuLevel kEltwiseLevels[] = {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2};

Mat floats_of(const std::vector<float>& values) {
  Mat m;
  m.create(static_cast<int>(values.size()), 4u, nullptr);
  std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

std::unique_ptr<Layer> eltwise(int operation, const std::vector<float>& coefficients = {}) {
  std::unique_ptr<Layer> layer(make_layer_by_name("Eltwise"));
  ParamDict pd;
  pd.set_int(0, operation);
  if (!coefficients.empty()) pd.set_array(1, floats_of(coefficients));
  EXPECT_EQ(layer->load_param(pd), 0);
  return layer;
}

std::vector<float> values_of(const Mat& m) {
  const float* f = static_cast<const float*>(m.data);
  return std::vector<float>(f, f + m.channel_step * m.c * m.pack_count);
}

// Only the elements each channel holds: the gap that aligns the next channel
// is never written by a layer, so it keeps whatever the allocator left there.
std::vector<float> channel_values_of(const Mat& m) {
  const float* f = static_cast<const float*>(m.data);
  const size_t per_channel = static_cast<size_t>(m.w) * m.h * m.d * m.pack_count;
  std::vector<float> values;
  for (int q = 0; q < m.c; ++q) {
    const float* channel = f + static_cast<size_t>(q) * m.channel_step * m.pack_count;
    values.insert(values.end(), channel, channel + per_channel);
  }
  return values;
}

std::vector<float> fold(const Layer& layer, const std::vector<std::vector<float>>& inputs) {
  std::vector<Mat> bottoms;
  for (const std::vector<float>& v : inputs) bottoms.push_back(floats_of(v));
  std::vector<Mat> tops(1);
  EXPECT_EQ(layer.forward_multi(bottoms, tops, RunOptions()), 0);
  return values_of(tops[0]);
}

// A 3-D blob packed by `pack`, float k = first + k.
Mat ramp_blob(int w, int h, int c, int pack, float first) {
  Mat m;
  m.create(w, h, c, 4u * pack, pack, nullptr);
  float* f = static_cast<float*>(m.data);
  for (size_t k = 0; k < m.channel_step * m.c * pack; ++k) f[k] = first + 0.25f * static_cast<float>(k);
  return m;
}

TEST(Eltwise, EveryLevelMakesItsClass) {
  const char* names[] = {"vorn::Eltwise", "vorn::Eltwise_final", "vorn::Eltwise_final_avx", "vorn::Eltwise_final_avx2"};
  for (int i = 0; i < 4; ++i) {
    test::ScopedCpuLevel forced(kEltwiseLevels[i]);
    if (!forced.accepted()) continue;
    std::unique_ptr<Layer> layer = eltwise(Eltwise::kSum);
    EXPECT_EQ(test::layer_class_name(*layer), names[i]);
    EXPECT_EQ(layer->accepts_packed, kEltwiseLevels[i] != CpuLevel::base);
    EXPECT_FALSE(layer->single_io);
  }
}

TEST(Eltwise, CodesOutsideTheTableAreRefusedAtLoad) {
  for (int code : {3, -1}) {
    std::unique_ptr<Layer> layer(make_layer_by_name("Eltwise"));
    ParamDict pd;
    pd.set_int(0, code);
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->load_param(pd), kFailed);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "Eltwise operation " + std::to_string(code) + " is not one of 0..2");
  }
}

TEST(Eltwise, Examples) {
  const std::vector<std::vector<float>> three = {{1, 2}, {3, 4}, {5, 6}};
  EXPECT_EQ(fold(*eltwise(Eltwise::kProduct), three), (std::vector<float>{15, 48}));
  EXPECT_EQ(fold(*eltwise(Eltwise::kSum), three), (std::vector<float>{9, 12}));
  EXPECT_EQ(fold(*eltwise(Eltwise::kMax), three), (std::vector<float>{5, 6}));
  EXPECT_EQ(fold(*eltwise(Eltwise::kSum, {1, -1}), {{5, 7}, {2, 3}}), (std::vector<float>{3, 4}));
  EXPECT_EQ(fold(*eltwise(Eltwise::kMax), {{-1, 2}, {-3, 5}}), (std::vector<float>{-1, 5}));
  // A coefficient array of w 0 is the plain sum, whatever it holds.
  std::unique_ptr<Layer> layer(make_layer_by_name("Eltwise"));
  ParamDict pd;
  pd.set_int(0, Eltwise::kSum);
  Mat empty_coefficients = floats_of({7.f});
  empty_coefficients.w = 0;
  pd.set_array(1, empty_coefficients);
  ASSERT_EQ(layer->load_param(pd), 0);
  EXPECT_EQ(fold(*layer, {{1, 2}, {3, 4}}), (std::vector<float>{4, 6}));
  // Unpacked maximum keeps the earlier value on NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> got = fold(*eltwise(Eltwise::kMax), {{nan, 1}, {1, nan}});
  EXPECT_TRUE(std::isnan(got[0]));
  EXPECT_EQ(got[1], 1.f);
}

// Each would read an input or the coefficients past their end: refused with
// one message, before the output is made.
TEST(Eltwise, InputsThatWouldBeReadPastTheirEndAreRefused) {
  struct Refused {
    const char* why;
    std::vector<Mat> bottoms;
    std::vector<float> coefficients;
  };
  const std::vector<Refused> cases = {
      {"one input", {floats_of({1, 2})}, {}},
      {"no input", {}, {}},
      {"a shorter second input", {floats_of({1, 2, 3}), floats_of({1, 2})}, {}},
      {"a longer third input", {floats_of({1, 2}), floats_of({1, 2}), floats_of({1, 2, 3})}, {}},
      {"another pack", {ramp_blob(2, 2, 2, 4, 0.f), ramp_blob(2, 2, 8, 1, 0.f)}, {}},
      {"fewer coefficients than inputs", {floats_of({1, 2}), floats_of({1, 2}), floats_of({1, 2})}, {1.f, 2.f}},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.why);
    std::unique_ptr<Layer> layer = eltwise(Eltwise::kSum, c.coefficients);
    std::vector<Mat> tops(1);
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->forward_multi(c.bottoms, tops, RunOptions()), kFailed);
    EXPECT_EQ(tops[0].data, nullptr);
    EXPECT_EQ(capture.lines().size(), 1u);
  }
}

TEST(Eltwise, ZeroExtentGivesEmptyTensor) {
  Mat none;
  none.create(0, 3, 2, 4u, nullptr);
  std::vector<Mat> bottoms = {none, none};
  std::vector<Mat> tops(1);
  EXPECT_EQ(eltwise(Eltwise::kProduct)->forward_multi(bottoms, tops, RunOptions()), kEmptyTensor);
}

// One object, 8 threads at once, each on its own three inputs: every thread
// gets the bytes of a single-threaded run, weighted sums included.
TEST(Eltwise, OneObjectServesEightThreadsAtOnce) {
  for (CpuLevel level : kEltwiseLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    const int pack = level == CpuLevel::base ? 1 : level == CpuLevel::sse2 ? 4 : 8;
    for (const std::vector<float>& coefficients : {std::vector<float>{}, std::vector<float>{0.3f, -1.7f, 2.1f}}) {
      std::unique_ptr<Layer> layer = eltwise(coefficients.empty() ? Eltwise::kMax : Eltwise::kSum, coefficients);
      std::vector<std::vector<Mat>> inputs(8);
      std::vector<std::vector<float>> alone(8), together(8);
      // Alone on one thread; together with two OpenMP threads each.
      RunOptions alone_opt;
      alone_opt.thread_count = 1;
      RunOptions opt;
      opt.thread_count = 2;
      for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 3; ++i) inputs[t].push_back(ramp_blob(9, 5, 4, pack, 1.f - 3.f * i + 0.1f * t));
        std::vector<Mat> tops(1);
        ASSERT_EQ(layer->forward_multi(inputs[t], tops, alone_opt), 0);
        alone[t] = channel_values_of(tops[0]);
      }
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
          for (int round = 0; round < 20; ++round) {
            std::vector<Mat> tops(1);
            if (layer->forward_multi(inputs[t], tops, opt) != 0) return;
            together[t] = channel_values_of(tops[0]);
            if (std::memcmp(together[t].data(), alone[t].data(), alone[t].size() * 4) != 0) return;
          }
        });
      for (std::thread& t : threads) t.join();
      for (int t = 0; t < 8; ++t)
        EXPECT_EQ(std::memcmp(together[t].data(), alone[t].data(), alone[t].size() * 4), 0) << "thread " << t;
    }
  }
}

}  // namespace
}  // namespace vorn
