// The im2col matrix product, the 1x1 matrix product and the 3x3 pack 8 to
// 1 kernel of the CPU forms, each against the generic direct member on the
// same layer (within 2B, equal on integer data) and against numpy (within
// B) on shapes that reach every branch: fewer pixels than a column block,
// fewer than 4 outputs, 12 and 13 outputs; 1, 6, 7, 12, 13 and 23 pixels at
// packs 4 and 8, stride 2 on width 5; a 3x3 input, one input group, no
// bias. Float16 weights narrow by truncation; scratch tensors that cannot
// be made and weights of the other float width are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
#include "nn/layers/core/Allocator.h"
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
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

using test::ConvCase;
using test::FormOptions;
using test::FormRun;

class ConvKernelFamilies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    numpy_ = new test::NumpyReference;
    cases_ = new std::vector<ConvCase>(test::load_conv_cases_from(*numpy_, "conv_form_cases.py", {"fast"}));
  }
  static void TearDownTestSuite() {
    delete cases_;
    delete numpy_;
  }
  static test::NumpyReference* numpy_;
  static std::vector<ConvCase>* cases_;
};
test::NumpyReference* ConvKernelFamilies::numpy_ = nullptr;
std::vector<ConvCase>* ConvKernelFamilies::cases_ = nullptr;

// Over 10 s on loaded machines: numpy writes the table of more than 100
// rows first, then every fast kernel runs beside its generic member at
// every level, packed and not.
TEST_F(ConvKernelFamilies, FastKernelsAgreeWithTheGenericMemberAndNumpy) {
  ASSERT_GT(cases_->size(), 100u);
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    std::set<std::string> ran;
    for (const ConvCase& c : *cases_) {
      for (bool packing : {true, false}) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name + (packing ? "" : " unpacked"));
        FormOptions f;
        f.packing = packing;
        const FormRun fast = test::run_form(c, level, f);
        ASSERT_EQ(fast.result, 0);
        ran.insert(fast.kernel);
        EXPECT_TRUE(test::within_bound(c, fast.top)) << fast.kernel;
        f.threads = 3;
        EXPECT_TRUE(test::same_bits(test::run_form(c, level, f).top, fast.top)) << fast.kernel;
        f.threads = 1;
        f.generic_only = true;
        const FormRun generic = test::run_form(c, level, f);
        ASSERT_EQ(generic.result, 0);
        EXPECT_EQ(generic.kernel,
                  conv_kernel_name(direct_kernel_for(conv_pack(level, c.cin, f.options()), fast.out_pack)));
        EXPECT_TRUE(test::within_twice_bound(c, fast.top, generic.top)) << fast.kernel;
        if (c.integer) {
          EXPECT_TRUE(test::same_values(fast.top, generic.top)) << fast.kernel;
        }
      }
    }
    std::set<std::string> want = {"conv_im2col_gemm", "conv_1x1_s1_pack4", "conv_1x1_s2_pack4"};
    if (level != CpuLevel::sse2) want.insert({"conv_1x1_s1_pack8", "conv_1x1_s2_pack8", "conv_3x3_s1_pack8to1"});
    for (const std::string& k : want) EXPECT_EQ(ran.count(k), 1u) << test::cpu_level_name(level) << " never ran " << k;
  }
}

// The AVX2 form's float16 members against numpy with the weights narrowed
// by the truncating rule.
TEST_F(ConvKernelFamilies, Float16WeightsWithinBoundOfTheNarrowedReference) {
  test::ScopedCpuLevel forced(CpuLevel::avx2);
  if (!forced.accepted()) GTEST_SKIP() << "no AVX2";
  int checked = 0;
  for (const ConvCase& c : *cases_) {
    SCOPED_TRACE(c.name);
    FormOptions f;
    f.fp16 = true;
    const FormRun run = test::run_form(c, CpuLevel::avx2, f);
    ASSERT_EQ(run.result, 0);
    if (run.kernel.find("_fp16w") == std::string::npos) continue;
    ++checked;
    EXPECT_TRUE(test::within_bound(test::reference_for(c, run.kernel), run.top));
    f.threads = 3;
    EXPECT_TRUE(test::same_bits(test::run_form(c, CpuLevel::avx2, f).top, run.top));
  }
  EXPECT_GT(checked, 20);
}

std::unique_ptr<Layer> family_layer(int cin, int cout, int kernel, int stride, const std::vector<float>& weights,
                                    const RunOptions& opt) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
  ParamDict pd;
  pd.set_int(0, cout);
  pd.set_int(1, kernel);
  pd.set_int(3, stride);
  pd.set_int(6, cin * cout * kernel * kernel);
  EXPECT_EQ(layer->load_param(pd), 0);
  const Mat arrays[1] = {test::flat_mat(weights)};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  EXPECT_EQ(layer->create_pipeline(opt), 0);
  return layer;
}

Mat family_input(int w, int h, int c, int pack, const RunOptions& opt) {
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q)
    for (int i = 0; i < w * h; ++i) reinterpret_cast<float*>(m.channel_data(q))[i] = (q == 0 && i == 0) ? 1.f : 0.f;
  if (pack == 1) return m;
  Mat packed;
  repack_tensor(m, packed, pack, opt);
  return packed;
}

// Output channel j reads input channel 0 with the weight examples[j]: the
// output is the weight as the kernel holds it.
TEST(ConvKernelFamilyExamples, Float16NarrowingOfThePartsExamples) {
  test::ScopedCpuLevel forced(CpuLevel::avx2);
  if (!forced.accepted()) GTEST_SKIP() << "no AVX2";
  const float examples[8] = {70000.f, 65535.f, 1.00088f, 0.00001f, -70000.f, -1.00088f, 3.f, -1e-30f};
  const float narrowed[8] = {std::numeric_limits<float>::infinity(),  65504.f, 1.f, 0.f,
                             -std::numeric_limits<float>::infinity(), -1.f,    3.f, 0.f};
  std::vector<float> weights(64, 0.f);
  for (int j = 0; j < 8; ++j) weights[j * 8] = examples[j];
  for (bool fp16 : {true, false}) {
    RunOptions opt;
    opt.enable_fp16_weights = fp16;
    std::unique_ptr<Layer> layer = family_layer(8, 8, 1, 1, weights, opt);
    Mat top;
    ASSERT_EQ(layer->forward(family_input(3, 1, 8, 8, opt), top, opt), 0);
    EXPECT_EQ(conv_test::last_kernel(*layer), fp16 ? "conv_1x1_s1_pack8_fp16w" : "conv_1x1_s1_pack8");
    ASSERT_EQ(top.pack_count, 8);
    const float* first = static_cast<const float*>(top.data);
    for (int j = 0; j < 8; ++j) {
      const float want = fp16 ? narrowed[j] : examples[j];
      EXPECT_EQ(first[j], want) << j << (fp16 ? " float16" : " float32");
    }
    layer->destroy_pipeline(opt);
  }
}

// A 1x1 layout of the other float width (32-byte float16 elements against
// 64-byte float32 ones) is refused before the kernel reads it.
TEST(ConvKernelFamilyExamples, OneByOneWeightsOfTheOtherWidthAreRefused) {
  test::ScopedCpuLevel forced(CpuLevel::avx2);
  if (!forced.accepted()) GTEST_SKIP() << "no AVX2";
  for (bool prepared_fp16 : {true, false}) {
    RunOptions prepare;
    prepare.enable_fp16_weights = prepared_fp16;
    std::unique_ptr<Layer> layer = family_layer(8, 8, 1, 1, std::vector<float>(64, 0.5f), prepare);
    RunOptions run = prepare;
    run.enable_fp16_weights = !prepared_fp16;
    test::DiagnosticCapture capture;
    Mat top;
    EXPECT_EQ(layer->forward(family_input(4, 4, 8, 8, run), top, run), kFailed);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find(prepared_fp16 ? "(32-byte elements" : "(64-byte elements"), std::string::npos)
        << capture.lines()[0];
    layer->destroy_pipeline(prepare);
  }
}

// The im2col matrix and the packed input matrix, and the 1x1 products'
// shrunk input at stride 2, come from the scratch allocator (the 1x1 product
// at stride 1 reads its input where it lies): when one cannot be made the
// forward gives -100 and the output keeps what it held.
TEST(ConvKernelFamilyExamples, ScratchThatCannotBeMadeWritesNothing) {
  struct Starved {
    int cin, cout, kernel, stride, w, h;
    int scratch_tensors;
    const char* kernel_name;
  };
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    const bool wide = level != CpuLevel::sse2;
    const Starved rows[] = {
        {3, 5, 3, 1, 6, 5, 2, "conv_im2col_gemm"},
        {8, 8, 1, 2, 5, 3, 1, wide ? "conv_1x1_s2_pack8" : "conv_1x1_s2_pack4"},
        {4, 4, 1, 2, 5, 3, 1, "conv_1x1_s2_pack4"},
    };
    for (const Starved& s : rows) {
      for (int allowed = 0; allowed < s.scratch_tensors; ++allowed) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + s.kernel_name + " lends " +
                     std::to_string(allowed));
        RunOptions opt;
        std::unique_ptr<Layer> layer = family_layer(s.cin, s.cout, s.kernel, s.stride,
                                                    std::vector<float>(s.cin * s.cout * s.kernel * s.kernel, 1.f), opt);
        test::RationedAllocator rationed(allowed);
        RunOptions starved = opt;
        starved.scratch_allocator = &rationed;
        const int in_pack = conv_pack(level, s.cin, opt);
        const int out_pack = conv_pack(level, s.cout, opt);
        const int outw = (s.w - s.kernel) / s.stride + 1;
        const int outh = (s.h - s.kernel) / s.stride + 1;
        Mat top;
        top.create(outw, outh, s.cout / out_pack, 4u * out_pack, out_pack, nullptr);
        const long floats = static_cast<long>(top.channel_step) * top.c * out_pack;
        std::fill_n(static_cast<float*>(top.data), floats, 7.f);
        EXPECT_EQ(layer->forward(family_input(s.w, s.h, s.cin, in_pack, opt), top, starved), kEmptyTensor);
        EXPECT_EQ(conv_test::last_kernel(*layer), s.kernel_name);
        for (long i = 0; i < floats; ++i) ASSERT_EQ(static_cast<const float*>(top.data)[i], 7.f) << i;
        // With every tensor lent the same call runs.
        test::RationedAllocator enough(s.scratch_tensors);
        starved.scratch_allocator = &enough;
        EXPECT_EQ(layer->forward(family_input(s.w, s.h, s.cin, in_pack, opt), top, starved), 0);
        layer->destroy_pipeline(opt);
      }
    }
  }
}

}  // namespace
}  // namespace vorn
