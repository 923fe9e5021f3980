// Pooling's CPU forms against its generic class: every packed kernel on
// data packed by 4 (each form) and by 8 (the AVX and AVX2 forms) and the
// AVX forms' unpacked 2 x 2 stride-2 maximum, over a table of shapes,
// windows, pad modes and pads. Maxima and the averages that multiply by a
// reciprocal in both give the generic bits; the excluding average, which
// the generic class divides, stays within two roundings. The AVX and AVX2
// forms give the same bits. Also what the forms leave to the generic class
// and the flags adaptive pooling turns off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/pool/Pooling.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

struct PoolCase {
  int w, h;
  int kernel_w, kernel_h, stride_w, stride_h;
  int pad;  // on every side
  int pad_mode;
  int method;  // 0 max, 1 average
  int count_pad;
  int global;
};

std::string describe(const PoolCase& c) {
  char text[160];
  std::snprintf(text, sizeof text, "%dx%d k%dx%d s%dx%d pad %d mode %d method %d incl %d global %d", c.w, c.h,
                c.kernel_w, c.kernel_h, c.stride_w, c.stride_h, c.pad, c.pad_mode, c.method, c.count_pad, c.global);
  return text;
}

std::vector<PoolCase> case_table() {
  std::vector<PoolCase> cases;
  const int sizes[][2] = {{7, 9}, {8, 8}, {1, 1}, {2, 2}, {5, 3}, {13, 6}};
  const int windows[][4] = {{2, 2, 2, 2}, {3, 3, 2, 2}, {3, 3, 1, 1}, {2, 3, 1, 2}};
  const int methods[][2] = {{0, 0}, {1, 0}, {1, 1}};
  for (const auto& size : sizes)
    for (const auto& window : windows)
      for (int mode = 0; mode <= 4; ++mode)
        for (int pad : {0, 1})
          for (const auto& method : methods) {
            cases.push_back(
                {size[0], size[1], window[0], window[1], window[2], window[3], pad, mode, method[0], method[1], 0});
          }
  for (const auto& size : sizes)
    for (int method : {0, 1}) cases.push_back({size[0], size[1], 0, 0, 1, 1, 0, 0, method, 0, 1});
  return cases;
}

std::unique_ptr<Layer> make_pooling(CpuLevel level, const PoolCase& c, const RunOptions& opt) {
  test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) return nullptr;
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Pooling));
  ParamDict pd;
  pd.set_int(0, c.method);
  pd.set_int(1, c.kernel_w);
  pd.set_int(11, c.kernel_h);
  pd.set_int(2, c.stride_w);
  pd.set_int(12, c.stride_h);
  pd.set_int(3, c.pad);
  pd.set_int(4, c.global);
  pd.set_int(5, c.pad_mode);
  pd.set_int(6, c.count_pad);
  EXPECT_EQ(layer->load_param(pd), 0);
  EXPECT_EQ(layer->create_pipeline(opt), 0);
  return layer;
}

Mat random_input(int w, int h, int c, uint32_t seed) {
  Mat m(w, h, c, 4u, nullptr);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(0.5f, 4.f);
  for (int q = 0; q < c; ++q) {
    float* p = reinterpret_cast<float*>(m.channel_data(q));
    for (int i = 0; i < w * h; ++i) p[i] = (rng() & 1) ? dist(rng) : -dist(rng);
  }
  return m;
}

// Every value of two unpacked tensors of one shape: the same bits, or for
// `near` within two roundings of each other (NaN where the other is NaN).
void expect_values(const Mat& got, const Mat& want, bool near, const std::string& what) {
  ASSERT_EQ(got.w, want.w) << what;
  ASSERT_EQ(got.h, want.h) << what;
  ASSERT_EQ(got.c, want.c) << what;
  ASSERT_EQ(got.pack_count, 1) << what;
  int bad = 0;
  const int plane = want.ndims == 1 ? want.w : want.w * want.h;
  const int channels = want.ndims == 1 ? 1 : want.c;
  for (int q = 0; q < channels; ++q) {
    const float* g = reinterpret_cast<const float*>(got.channel_data(q));
    const float* e = reinterpret_cast<const float*>(want.channel_data(q));
    for (int i = 0; i < plane; ++i) {
      bool same = std::memcmp(&g[i], &e[i], 4) == 0;
      if (!same && near)
        same = (std::isnan(g[i]) && std::isnan(e[i])) || std::fabs(g[i] - e[i]) <= 0x1p-23f * std::fabs(e[i]);
      if (!same && bad++ < 3)
        ADD_FAILURE() << what << ": channel " << q << " element " << i << " got " << g[i] << " want " << e[i];
    }
  }
}

std::vector<CpuLevel> form_levels() {
  std::vector<CpuLevel> levels = {CpuLevel::sse2};
  const CpuLevel here = processor_cpu_level();
  if (here == CpuLevel::avx || here == CpuLevel::avx2) levels.push_back(CpuLevel::avx);
  if (here == CpuLevel::avx2) levels.push_back(CpuLevel::avx2);
  return levels;
}

// The form's result on the input packed by `pack`, unpacked again.
Mat run_packed(Layer& layer, const Mat& input, int pack, const RunOptions& opt, int& status) {
  Mat packed, out, unpacked;
  repack_tensor(input, packed, pack, opt);
  EXPECT_EQ(packed.pack_count, pack);
  status = layer.forward(packed, out, opt);
  if (status != 0) return Mat();
  EXPECT_EQ(out.pack_count, pack);
  repack_tensor(out, unpacked, 1, opt);
  return unpacked;
}

TEST(PoolingForms, PackedKernelsAgreeWithTheGenericForward) {
  // One thread: every kernel splits channels only, and the vorn_run tables
  // hold 1 and 3 threads to the same bits.
  const Mat input = random_input(13, 9, 16, 7);
  {
    RunOptions opt;
    opt.thread_count = 1;
    for (const PoolCase& c : case_table()) {
      // The first h rows and w columns of each channel.
      Mat sized(c.w, c.h, 16, 4u, nullptr);
      for (int q = 0; q < 16; ++q)
        for (int y = 0; y < c.h; ++y)
          std::memcpy(reinterpret_cast<float*>(sized.channel_data(q)) + y * c.w,
                      reinterpret_cast<const float*>(input.channel_data(q)) + y * 13, 4u * c.w);
      std::unique_ptr<Layer> generic = make_pooling(CpuLevel::base, c, opt);
      Mat want;
      // A bordered input smaller than its window is refused by every form.
      const int generic_status = generic->forward(sized, want, opt);
      ASSERT_TRUE(generic_status == 0 || generic_status == kEmptyTensor) << describe(c);
      std::vector<Mat> by_avx_level;
      for (CpuLevel level : form_levels()) {
        std::unique_ptr<Layer> form = make_pooling(level, c, opt);
        for (int pack : {4, 8}) {
          if (pack > widest_pack(level)) continue;
          const std::string what = describe(c) + " at " + test::cpu_level_name(level) + " pack " + std::to_string(pack);
          int status = 0;
          const Mat got = run_packed(*form, sized, pack, opt, status);
          ASSERT_EQ(status, generic_status) << what;
          if (status != 0) continue;
          const bool divides = c.method == 1 && c.count_pad == 0 && c.global == 0;
          expect_values(got, want, divides, what);
          if (level != CpuLevel::sse2 && pack == 8) by_avx_level.push_back(got);
        }
      }
      if (by_avx_level.size() == 2)
        expect_values(by_avx_level[1], by_avx_level[0], false, describe(c) + " avx2 vs avx");
    }
  }
}

// The AVX forms' own unpacked 2 x 2 stride-2 maximum, odd widths in mode 0
// among them, gives the generic bits; the SSE2 form runs the generic class.
TEST(PoolingForms, UnpackedTwoByTwoMaximumEqualsTheGenericWindowedMax) {
  RunOptions opt;
  opt.thread_count = 3;
  for (int w : {1, 2, 7, 8, 9, 17, 24}) {
    for (int h : {1, 2, 5, 8}) {
      for (int mode : {0, 1, 2, 3}) {
        const PoolCase c{w, h, 2, 2, 2, 2, mode == 1 ? 1 : 0, mode, 0, 0, 0};
        const Mat input = random_input(w, h, 3, static_cast<uint32_t>(w * 100 + h));
        Mat want;
        ASSERT_EQ(make_pooling(CpuLevel::base, c, opt)->forward(input, want, opt), 0) << describe(c);
        for (CpuLevel level : form_levels()) {
          Mat got;
          ASSERT_EQ(make_pooling(level, c, opt)->forward(input, got, opt), 0) << describe(c);
          expect_values(got, want, false, describe(c) + " at " + test::cpu_level_name(level));
        }
      }
    }
  }
}

TEST(PoolingForms, AdaptivePoolingTakesUnpackedInputOnly) {
  RunOptions opt;
  for (CpuLevel level : form_levels()) {
    test::ScopedCpuLevel forced(level);
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Pooling));
    EXPECT_TRUE(layer->accepts_packed) << test::layer_class_name(*layer);
    ParamDict pd;
    pd.set_int(7, 1);
    pd.set_int(8, 3);
    ASSERT_EQ(layer->load_param(pd), 0);
    ASSERT_EQ(layer->create_pipeline(opt), 0);
    EXPECT_FALSE(layer->accepts_packed);
    EXPECT_FALSE(layer->accepts_bf16);
    EXPECT_FALSE(layer->accepts_fp16);
  }
}

// The generic class alone never sees packed data from a network; handed
// some, it refuses rather than pool lanes as elements.
TEST(PoolingForms, GenericClassRefusesPackedInput) {
  RunOptions opt;
  const PoolCase c{4, 4, 2, 2, 2, 2, 0, 0, 0, 0, 0};
  std::unique_ptr<Layer> generic = make_pooling(CpuLevel::base, c, opt);
  Mat packed, out;
  repack_tensor(random_input(4, 4, 4, 1), packed, 4, opt);
  test::DiagnosticCapture capture;
  EXPECT_EQ(generic->forward(packed, out, opt), kFailed);
  EXPECT_EQ(capture.take_text(), "Pooling takes unpacked input here, not packed by 4\n");
}

// pool_method is a public field: a value set after load_param is refused
// by forward at every level, before an output is made.
TEST(PoolingForms, MethodSetAfterLoadingIsRefused) {
  RunOptions opt;
  const PoolCase c{4, 4, 2, 2, 2, 2, 0, 0, 0, 0, 0};
  std::vector<CpuLevel> levels = form_levels();
  levels.push_back(CpuLevel::base);
  for (CpuLevel level : levels) {
    std::unique_ptr<Layer> layer = make_pooling(level, c, opt);
    dynamic_cast<Pooling&>(*layer).pool_method = 2;
    Mat out;
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->forward(random_input(4, 4, 4, 2), out, opt), kFailed) << test::cpu_level_name(level);
    EXPECT_EQ(capture.take_text(), "Pooling pool_method 2 is neither 0 (max) nor 1 (average)\n");
    EXPECT_TRUE(out.is_empty());
  }
}

}  // namespace
}  // namespace vorn
