// The CPU forms of Convolution: the dispatch table of each form (the kernel
// that ran, the output's pack and shape, numpy's reference within bound B),
// the shape table through every form with each option that changes the
// weight arrangement, the same bits at 1 and 3 threads, and the refusals:
// an input pack without a row, weights prepared for other options,
// scratch tensors that cannot be made, inputs the weights do not fit, and
// the inner layers of the dilation path and of weights as inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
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
#include "nn/layers/testing/LayerClassName.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

using test::ConvCase;
using test::FormOptions;
using test::FormRun;

// Scans linearly and returns a pointer into the caller's vector, so that vector must outlive the
// result. A name that is not found records a failure without ending the test and gives nullptr,
// which is why callers assert on the pointer before using it.
const ConvCase* find_form_case(const std::vector<ConvCase>& cases, const std::string& name) {
  for (const ConvCase& c : cases)
    if (c.name == name) return &c;
  ADD_FAILURE() << "no case " << name;
  return nullptr;
}

// One row of the dispatch table: the kernel the SSE2 form and the AVX
// forms run with their output pack. A row that a later kernel family owns
// names the kernel its form runs until then.
struct DispatchRow {
  // The case name without its suffix: the table test appends "_float" and "_int" and runs both
  // cases against the same row.
  const char* name;
  // Handed to FormOptions::packing. The same case may appear twice with different values, as
  // d16_16_3x3 does: the wide forms end in pack 8 with packing and in pack 1 without it.
  bool packing;
  const char* sse2;
  int sse2_pack;
  // Shared by the AVX and the AVX2 form, so a row cannot express a difference between those two.
  const char* wide;
  int wide_pack;
};

// The output pack follows the output count when packing is on. With d8_12_3x3 the wide forms read
// pack 8 but write pack 4, since 12 divides by 4 and not by 8; with d8_6_3x3s2 6 divides by
// neither, so both columns expect pack 1. Rows with packing off expect pack 1 in both columns. A
// change to the kernel choice has to be mirrored here, because the names are compared as text.
constexpr DispatchRow kDispatch[] = {
    {"d16_8_1x1s1", true, "conv_1x1_s1_pack4", 4, "conv_1x1_s1_pack8", 8},
    {"d16_8_1x1s2", true, "conv_1x1_s2_pack4", 4, "conv_1x1_s2_pack8", 8},
    {"d8_8_5x5", true, "conv_direct_pack4", 4, "conv_direct_pack8", 8},
    {"d8_12_3x3", true, "conv_direct_pack4", 4, "conv_direct_pack8to4", 4},
    {"d8_3_3x3", true, "conv_direct_pack4to1", 1, "conv_3x3_s1_pack8to1", 1},
    {"d12_16_3x3", true, "conv_direct_pack4", 4, "conv_direct_pack4to8", 8},
    {"d3_3_3x3", true, "conv_im2col_gemm", 1, "conv_im2col_gemm", 1},
    {"d8_12_3x3s2", true, "conv_direct_pack4", 4, "conv_direct_pack8to4", 4},
    {"d8_16_3x3s2", true, "conv_direct_pack4", 4, "conv_direct_pack8", 8},
    {"d8_6_3x3s2", true, "conv_direct_pack4to1", 1, "conv_direct_pack8to1", 1},
    {"d3_16_3x3", true, "conv_3x3_s1_pack1to4", 4, "conv_3x3_s1_pack1to8", 8},
    {"d3_16_3x3s2", true, "conv_3x3_s2_pack1to4", 4, "conv_3x3_s2_pack1to8", 8},
    {"d3_12_3x3", true, "conv_3x3_s1_pack1to4", 4, "conv_3x3_s1_pack1to4", 4},
    {"d3_12_3x3s2", true, "conv_3x3_s2_pack1to4", 4, "conv_3x3_s2_pack1to4", 4},
    {"d16_16_3x3", true, "conv_direct_pack4", 4, "conv_3x3_s1_winograd_pack8", 8},
    {"d16_16_3x3", false, "conv_3x3_s1_winograd_pack1", 1, "conv_3x3_s1_winograd_pack1", 1},
    {"d16_16_3x3_small", false, "conv_im2col_gemm", 1, "conv_im2col_gemm", 1},
    {"d8_8_2x2", true, "conv_direct_pack4", 4, "conv_2x2_s1_pack8", 8},
    {"d4_4_3x3d2_20", false, "dilation path", 1, "dilation path", 1},
    {"d4_4_3x3d2_5", false, "conv_direct_pack1", 1, "conv_direct_pack1", 1},
    {"d4_4_3x3d2s2", false, "reference", 1, "reference", 1},
    {"d4_4_3x5d2", false, "conv_direct_pack1", 1, "conv_direct_pack1", 1},
    {"d5_6_3x3d3_pad", false, "dilation path", 1, "dilation path", 1},
    // 3x3 stride 1 packed by 8 with fewer than 16 inputs or outputs; a 5x5
    // layer from an unpacked input keeps the generic member.
    {"d8_8_3x3", true, "conv_direct_pack4", 4, "conv_3x3_s1_pack8", 8},
    {"d16_8_3x3", true, "conv_direct_pack4", 4, "conv_3x3_s1_pack8", 8},
    {"d8_16_3x3", true, "conv_direct_pack4", 4, "conv_3x3_s1_pack8", 8},
    {"d3_16_5x5", true, "conv_direct_pack1to4", 4, "conv_direct_pack1to8", 8},
};

// Keeps one numpy reference and one set of dispatch cases for the whole suite, so the reference
// script's cases are loaded once and not again for each test. The tests share both and only read
// the cases.
class ConvolutionForms : public ::testing::Test {
 protected:
  // The reference comes first because loading the cases goes through it.
  static void SetUpTestSuite() {
    numpy_ = new test::NumpyReference;
    dispatch_ = new std::vector<ConvCase>(test::load_conv_cases_from(*numpy_, "conv_form_cases.py", {"dispatch"}));
  }
  static void TearDownTestSuite() {
    delete dispatch_;
    delete numpy_;
  }
  // Raw static pointers owned by the suite: made in SetUpTestSuite, freed in TearDownTestSuite,
  // and null outside that span.
  static test::NumpyReference* numpy_;
  static std::vector<ConvCase>* dispatch_;
};
test::NumpyReference* ConvolutionForms::numpy_ = nullptr;
std::vector<ConvCase>* ConvolutionForms::dispatch_ = nullptr;

// Forces each level in turn and checks which class the registry builds, then the two capability
// flags that differ by level: packed input from SSE2 up, float16 weights at AVX2 alone.
TEST_F(ConvolutionForms, RegistryMakesTheFormOfEachLevel) {
  const char* want[] = {"vorn::Convolution", "vorn::Convolution_final", "vorn::Convolution_final_avx",
                        "vorn::Convolution_final_avx2"};
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    // A level this processor cannot be set to is passed over, so on an older machine the test
    // covers fewer forms and still passes.
    if (!forced.accepted()) continue;
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
    ASSERT_NE(layer, nullptr);
    // The names are indexed by the enum's integer value, so the array must stay in the order base,
    // sse2, avx, avx2, starting from 0.
    EXPECT_EQ(test::layer_class_name(*layer), want[static_cast<int>(level)]);
    EXPECT_EQ(layer->accepts_packed, level != CpuLevel::base);
    EXPECT_EQ(layer->fp16_weights_capable, level == CpuLevel::avx2);
  }
}

// Runs each row on its float and its integer case, checks the kernel name and output pack against
// the column for the level, then the values against numpy, and last repeats the run with three
// threads.
TEST_F(ConvolutionForms, DispatchTableAtEveryLevel) {
  ASSERT_FALSE(dispatch_->empty());
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    // Unlike the registry test, a level that cannot be forced is a failure here: form_levels() is
    // expected to list levels the machine can run.
    ASSERT_TRUE(forced.accepted());
    for (const DispatchRow& row : kDispatch) {
      for (const ConvCase* c : {find_form_case(*dispatch_, std::string(row.name) + "_float"),
                                find_form_case(*dispatch_, std::string(row.name) + "_int")}) {
        ASSERT_NE(c, nullptr);
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c->name + (row.packing ? "" : " unpacked"));
        FormOptions f;
        f.packing = row.packing;
        const FormRun one = test::run_form(*c, level, f);
        ASSERT_EQ(one.result, 0);
        const bool sse2 = level == CpuLevel::sse2;
        EXPECT_EQ(one.kernel, sse2 ? row.sse2 : row.wide);
        EXPECT_EQ(one.out_pack, sse2 ? row.sse2_pack : row.wide_pack);
        // The reference is picked by the kernel that actually ran, not by the one the row names,
        // because the values to compare with depend on how that kernel reads its weights.
        EXPECT_TRUE(test::within_bound(test::reference_for(*c, one.kernel), one.top));
        // Only the thread count changes between the two runs, so a difference in a single bit
        // points to the way the work is split.
        f.threads = 3;
        const FormRun three = test::run_form(*c, level, f);
        ASSERT_EQ(three.result, 0);
        EXPECT_TRUE(test::same_bits(one.top, three.top));
      }
    }
  }
}

// The float16 rows exist in the AVX2 form only; the AVX form keeps its
// float32 kernel with the same options.
TEST_F(ConvolutionForms, Float16WeightsOnlyInTheAvx2Form) {
  for (CpuLevel level : test::form_levels()) {
    // The SSE2 form is left out because the expectation below knows only the two pack 8 kernels.
    if (level == CpuLevel::sse2) continue;
    test::ScopedCpuLevel forced(level);
    const ConvCase* c = find_form_case(*dispatch_, "d16_8_1x1s1_float");
    ASSERT_NE(c, nullptr);
    FormOptions f;
    f.fp16 = true;
    const FormRun run = test::run_form(*c, level, f);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.kernel, level == CpuLevel::avx2 ? "conv_1x1_s1_pack8_fp16w" : "conv_1x1_s1_pack8");
    EXPECT_TRUE(test::within_bound(test::reference_for(*c, run.kernel), run.top));
  }
}

// Inputs that are not three-dimensional go to the reference forward, packed
// ones unpacked first; a one-dimensional input with a 1x1 kernel to the
// InnerProduct hand-off.
struct FormsInnerProductRun {
  int made = 0;
};
// Global because the layer creator is a plain function that ignores its void* argument and has no
// other place to report to.
FormsInnerProductRun forms_inner_product_run;

// Stands in for the InnerProduct layer and reports how much input it was given. Its first output
// is width times pack, the number of scalars: 16 values give 4 * 4 = 16 when packed by 4 and 2 * 8
// = 16 when packed by 8, so one expectation serves all levels.
class FormsInnerProductDouble : public Layer {
 public:
  int forward(const Mat& bottom, Mat& top, const RunOptions&) const override {
    top.create(2, 4u, nullptr);
    static_cast<float*>(top.data)[0] = static_cast<float>(bottom.w * bottom.pack_count);
    static_cast<float*>(top.data)[1] = 0.f;
    return 0;
  }
};

// Returns a raw pointer that the layer asking the registry for it takes over; counting here and
// not in forward tells how often the hand-off layer is built.
Layer* make_forms_inner_product(void*) {
  ++forms_inner_product_run.made;
  return new FormsInnerProductDouble;
}

// Builds a layer ready for forward in the order the layer needs: parameters, weights, pipeline.
// The registry picks the form from the CPU level in force at the call, so the caller must already
// hold its ScopedCpuLevel. Just one array is supplied, so the parameters must not ask for a bias.
// Failures are recorded with EXPECT and the layer is returned regardless. The caller ends with
// destroy_pipeline under the same options.
std::unique_ptr<Layer> loaded_form_layer(const std::vector<std::pair<int, int>>& params,
                                         const std::vector<float>& weights, const RunOptions& opt) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
  ParamDict pd;
  for (const auto& [id, value] : params) pd.set_int(id, value);
  EXPECT_EQ(layer->load_param(pd), 0);
  const Mat arrays[1] = {test::flat_mat(weights)};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  EXPECT_EQ(layer->create_pipeline(opt), 0);
  return layer;
}

// Repeats eleven whole numbers from -5 to 5 in mixed order, times scale: i = 0, 1, 2 give -5, 2,
// -2. As 7 and 11 share no factor, each run of eleven entries holds each number once. A scale that
// is a power of two, such as 0.25, keeps the values exact in float32; 0.1 does not.
std::vector<float> form_ramp(int n, float scale) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = scale * static_cast<float>((i * 7) % 11 - 5);
  return v;
}

// Takes the generic layer's output as the expected value and wants the same bits from each form
// for a two-dimensional blob, the same blob packed, and a four-dimensional one. The second half
// covers the one-dimensional hand-off.
TEST_F(ConvolutionForms, InputsOfOtherDimensionsTakeTheReference) {
  for (CpuLevel level : test::form_levels()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    RunOptions opt;
    Mat want2, want4;
    Mat two(5, 8, 4u, nullptr);
    const std::vector<float> x = form_ramp(40, 0.5f);
    std::copy(x.begin(), x.end(), static_cast<float*>(two.data));
    Mat four;
    four.create(5, 8, 1, 1, 4u, nullptr);
    std::copy(x.begin(), x.end(), static_cast<float*>(four.data));
    // The 18 weights are 3 outputs times 1 input times a 3x2 kernel, so the blob without a channel
    // axis counts as one channel.
    const std::vector<std::pair<int, int>> params = {{0, 3}, {1, 3}, {11, 2}, {6, 18}, {9, 1}};
    {
      // The inner block ends the base level before the form's level is forced, and the expected
      // values are complete by then.
      test::ScopedCpuLevel base(CpuLevel::base);
      std::unique_ptr<Layer> generic = loaded_form_layer(params, form_ramp(18, 0.25f), opt);
      ASSERT_EQ(generic->forward(two, want2, opt), 0);
      ASSERT_EQ(generic->forward(four, want4, opt), 0);
    }
    test::ScopedCpuLevel forced(level);
    std::unique_ptr<Layer> layer = loaded_form_layer(params, form_ramp(18, 0.25f), opt);
    Mat top;
    ASSERT_EQ(layer->forward(two, top, opt), 0);
    EXPECT_EQ(conv_test::last_kernel(*layer), "reference");
    EXPECT_TRUE(test::same_bits(top, want2));
    // The network packs a two-dimensional blob of 8 rows for a form.
    Mat packed;
    repack_tensor(two, packed, 4, opt);
    ASSERT_EQ(packed.pack_count, 4);
    ASSERT_EQ(layer->forward(packed, top, opt), 0);
    EXPECT_TRUE(test::same_bits(top, want2));
    ASSERT_EQ(layer->forward(four, top, opt), 0);
    EXPECT_EQ(conv_test::last_kernel(*layer), "reference");
    EXPECT_TRUE(test::same_bits(top, want4));
    layer->destroy_pipeline(opt);

    // From here on the dense path is tested: the counter restarts so that the creations of the
    // previous level are not included.
    forms_inner_product_run = FormsInnerProductRun();
    detail::set_layer_creator_ForTesting(LayerType::InnerProduct, make_forms_inner_product);
    // 32 weights for 2 outputs and a 1x1 kernel mean 16 inputs, which matches the 16 values of the
    // one-dimensional blob.
    std::unique_ptr<Layer> dense = loaded_form_layer({{0, 2}, {1, 1}, {6, 32}}, form_ramp(32, 1.f), opt);
    Mat one(16, 4u, nullptr);
    Mat one_packed;
    repack_tensor(one, one_packed, level == CpuLevel::sse2 ? 4 : 8, opt);
    EXPECT_EQ(dense->forward(one_packed, top, opt), 0);
    EXPECT_EQ(conv_test::last_kernel(*dense), "inner product");
    EXPECT_EQ(forms_inner_product_run.made, 1);
    ASSERT_EQ(top.w, 2);
    EXPECT_EQ(static_cast<const float*>(top.data)[0], 16.f);
    // A null creator removes the override, so the next level and later tests get the registry's
    // own InnerProduct again.
    detail::set_layer_creator_ForTesting(LayerType::InnerProduct, nullptr);
    dense->destroy_pipeline(opt);
  }
}

// The shared convolution shape table through one form: packing on and off, the Winograd
// flag on and off and, in the AVX2 form, float16 weights on and off; each
// run within B of numpy (numpy with narrowed weights where the kernel read
// float16; the pack 8 Winograd kernel's own bound where it ran), the same
// bits at 1 and 3 threads, and within 2B of the generic direct member on
// the same layer (equal on integer data but for the pack 8 Winograd
// kernel) where the weights are float32.
class ConvolutionShapeTable : public ::testing::TestWithParam<CpuLevel> {
 protected:
  // Loads its own group of cases, "shapes", from the same script as the dispatch suite, once for
  // each run of the suite and not for each level.
  static void SetUpTestSuite() {
    numpy_ = new test::NumpyReference;
    cases_ = new std::vector<ConvCase>(test::load_conv_cases_from(*numpy_, "conv_form_cases.py", {"shapes"}));
  }
  static void TearDownTestSuite() {
    delete cases_;
    delete numpy_;
  }
  static test::NumpyReference* numpy_;
  static std::vector<ConvCase>* cases_;
};
test::NumpyReference* ConvolutionShapeTable::numpy_ = nullptr;
std::vector<ConvCase>* ConvolutionShapeTable::cases_ = nullptr;

// Over 10 s at a level on loaded machines: numpy writes more than 80 rows,
// each then run in 4 option sets (8 at AVX2) at 1 and 3 threads and against
// the generic member.
TEST_P(ConvolutionShapeTable, EveryFormAndOptionWithinBound) {
  const CpuLevel level = GetParam();
  test::ScopedCpuLevel forced(level);
  // Here a missing level is reported as skipped, because the levels are fixed by the instantiation
  // and do not come from form_levels().
  if (!forced.accepted()) GTEST_SKIP() << "the processor lacks " << test::cpu_level_name(level);
  // Guards against a script that yields few or no rows, with which the loop below would pass
  // without testing much.
  ASSERT_GT(cases_->size(), 80u);
  std::set<std::string> kernels;
  for (const ConvCase& c : *cases_) {
    // The variant is a set of three bits: bit 0 turns packing off, bit 1 turns Winograd off, bit 2
    // turns float16 on. Variant 5 (binary 101) is thus unpacked with Winograd and float16. Levels
    // other than AVX2 stop at 4, so bit 2 stays clear there.
    for (int variant = 0; variant < (level == CpuLevel::avx2 ? 8 : 4); ++variant) {
      FormOptions f;
      f.packing = (variant & 1) == 0;
      f.winograd = (variant & 2) == 0;
      f.fp16 = (variant & 4) != 0;
      SCOPED_TRACE(c.name + (f.packing ? " packed" : " unpacked") + (f.winograd ? " winograd" : "") +
                   (f.fp16 ? " fp16" : ""));
      const FormRun one = test::run_form(c, level, f);
      ASSERT_EQ(one.result, 0);
      kernels.insert(one.kernel);
      EXPECT_TRUE(test::within_bound(test::reference_for(c, one.kernel), one.top)) << one.kernel;
      f.threads = 3;
      const FormRun three = test::run_form(c, level, f);
      ASSERT_EQ(three.result, 0);
      EXPECT_TRUE(test::same_bits(one.top, three.top)) << one.kernel;
      // The kernel name decides and not the option: a run that asked for float16 but got a float32
      // kernel still goes on to the comparison with the generic member.
      if (f.fp16 && one.kernel.find("_fp16w") != std::string::npos) continue;
      f.threads = 1;
      f.generic_only = true;
      const FormRun generic = test::run_form(c, level, f);
      ASSERT_EQ(generic.result, 0);
      // The generic run above must succeed for these two as well, but its values are not compared
      // with theirs.
      if (one.kernel == "reference" || one.kernel == "dilation path") continue;
      // Two results that each lie within B of the same reference can be up to 2B apart, hence the
      // doubled bound.
      EXPECT_TRUE(test::within_twice_bound(test::reference_for(c, one.kernel), one.top, generic.top))
          << one.kernel << " against " << generic.kernel;
      // The pack 8 Winograd kernel's fractions are not exact on integer data.
      if (c.integer && one.kernel != "conv_3x3_s1_winograd_pack8") {
        EXPECT_TRUE(test::same_values(one.top, generic.top)) << one.kernel;
      }
    }
  }
  // The list of kernels is printed for the reader and not checked, so a kernel that no case
  // reaches any more shows up only in this output.
  std::string ran;
  for (const std::string& k : kernels) ran += k + " ";
  std::printf("%s ran: %s\n", test::cpu_level_name(level), ran.c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, ConvolutionShapeTable, ::testing::Values(CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2),
                         [](const ::testing::TestParamInfo<CpuLevel>& info) {
                           return std::string(test::cpu_level_name(info.param));
                         });

// Fills a w x h x c blob with numbers from -6 to 6 times scale. The q * 3 term shifts the pattern
// by channel, so the first cells of channels 0, 1 and 2 are -6, -3 and 0 and swapped channels
// change the result. Each channel is reached through channel_data, so no assumption is made about
// the distance between channels.
Mat filled(int w, int h, int c, float scale) {
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q) {
    float* p = reinterpret_cast<float*>(m.channel_data(q));
    for (int i = 0; i < w * h; ++i) p[i] = scale * static_cast<float>((i * 5 + q * 3) % 13 - 6);
  }
  return m;
}

// Matches part of a line, so a test can name the telling words of a message and other captured
// lines do not disturb it.
bool has_line(const test::DiagnosticCapture& capture, const std::string& text) {
  for (const std::string& line : capture.lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Two refusals are kept apart: a pack for which the form has no kernel, and a channel count the
// weights do not fit. In both the output must stay empty, which shows that the check comes before
// the output is made.
TEST(ConvolutionFormFaults, InputsWithoutARowOrOtherChannelsAreRefusedBeforeAnyKernel) {
  RunOptions opt;
  Mat packed8;
  repack_tensor(filled(5, 5, 8, 0.5f), packed8, 8, opt);
  ASSERT_EQ(packed8.pack_count, 8);
  {
    // No SSE2 row reads an input packed by 8.
    test::ScopedCpuLevel forced(CpuLevel::sse2);
    // 576 is 8 * 8 * 9, weights for 8 inputs and 8 outputs, so the channel counts agree and the
    // pack alone is at fault. The 32 bytes in the message are 8 floats of 4 bytes.
    std::unique_ptr<Layer> layer = loaded_form_layer({{0, 8}, {1, 3}, {6, 8 * 8 * 9}}, form_ramp(576, 0.1f), opt);
    test::DiagnosticCapture capture;
    Mat top;
    EXPECT_EQ(layer->forward(packed8, top, opt), kFailed);
    EXPECT_TRUE(top.is_empty());
    EXPECT_TRUE(has_line(capture, "the SSE2 form has no kernel for 32-byte elements packed by 8"));
    EXPECT_EQ(conv_test::last_kernel(*layer), "none");
    layer->destroy_pipeline(opt);
  }
  for (CpuLevel level : test::form_levels()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    test::ScopedCpuLevel forced(level);
    // 288 weights over 8 outputs and 9 kernel cells leave 4 inputs, half of what the blob holds.
    std::unique_ptr<Layer> layer = loaded_form_layer({{0, 8}, {1, 3}, {6, 4 * 8 * 9}}, form_ramp(288, 0.1f), opt);
    test::DiagnosticCapture capture;
    Mat top;
    Mat input = filled(5, 5, 8, 0.5f);
    // SSE2 keeps the unpacked blob, since one packed by 8 would meet the refusal for a missing
    // kernel. The wider forms get the packed one, whose single channel of 8 must still be reported
    // as 8 channels.
    if (level != CpuLevel::sse2) input = packed8;
    EXPECT_EQ(layer->forward(input, top, opt), kFailed);
    EXPECT_TRUE(top.is_empty());
    EXPECT_TRUE(has_line(capture, "Convolution weights are for 4 input channels, the blob has 8"));
    layer->destroy_pipeline(opt);
  }
}

// The weight arrangement is fixed in create_pipeline from its options. Preparing with packing off
// and running with packing on asks for an arrangement that was not built, and forward must refuse
// it.
TEST(ConvolutionFormFaults, WeightsPreparedForOtherOptionsAreRefused) {
  for (CpuLevel level : test::form_levels()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    test::ScopedCpuLevel forced(level);
    RunOptions unpacked;
    unpacked.enable_packed_layout = false;
    std::unique_ptr<Layer> layer = loaded_form_layer({{0, 8}, {1, 3}, {6, 8 * 8 * 9}}, form_ramp(576, 0.1f), unpacked);
    RunOptions packed;
    Mat input;
    repack_tensor(filled(6, 6, 8, 0.5f), input, level == CpuLevel::sse2 ? 4 : 8, packed);
    test::DiagnosticCapture capture;
    Mat top;
    EXPECT_EQ(layer->forward(input, top, packed), kFailed);
    EXPECT_TRUE(has_line(capture, "finds no weights prepared for it"));
    // Torn down with the options the layer was prepared with, not those of the refused run.
    layer->destroy_pipeline(unpacked);
  }
}

// The dilation path's phase tensors come from the scratch allocator; when
// they cannot be made nothing is written.
TEST(ConvolutionFormFaults, DilationPathScratchThatCannotBeMadeWritesNothing) {
  for (CpuLevel level : test::form_levels()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    test::ScopedCpuLevel forced(level);
    RunOptions opt;
    opt.enable_packed_layout = false;
    std::unique_ptr<Layer> layer =
        loaded_form_layer({{0, 4}, {1, 3}, {2, 2}, {6, 4 * 4 * 9}}, form_ramp(144, 0.1f), opt);
    test::EmptyAllocator empty;
    RunOptions starved = opt;
    // The failing allocator comes in after the preparation, so the pipeline is built normally and
    // forward is the step that runs short.
    starved.scratch_allocator = &empty;
    // The output already has its final shape: a 3x3 kernel with dilation 2 spans 5 cells, and 20 -
    // 4 = 16. Filling it with 7 makes a stray write visible in the check of all 256 cells of each
    // channel.
    Mat top(16, 16, 4, 4u, nullptr);
    for (int q = 0; q < 4; ++q) std::fill_n(reinterpret_cast<float*>(top.channel_data(q)), 256, 7.f);
    EXPECT_EQ(layer->forward(filled(20, 20, 4, 0.5f), top, starved), kEmptyTensor);
    // The name is set although the run failed, which proves that the failure happened inside the
    // dilation path and not before it was chosen.
    EXPECT_EQ(conv_test::last_kernel(*layer), "dilation path");
    for (int q = 0; q < 4; ++q)
      for (int i = 0; i < 256; ++i) ASSERT_EQ(reinterpret_cast<const float*>(top.channel_data(q))[i], 7.f);
    layer->destroy_pipeline(opt);
  }
}

// Refuses its parameters with -7, a value the test can follow: create_pipeline of the outer layer
// has to hand back that same number.
class RefusingConvolution : public Layer {
 public:
  int load_param(const ParamDict&) override { return -7; }
};

Layer* make_refusing_convolution(void*) { return new RefusingConvolution; }

TEST(ConvolutionFormFaults, AFailingUndilatedLayerFailsThePreparation) {
  for (CpuLevel level : test::form_levels()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    test::ScopedCpuLevel forced(level);
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
    ParamDict pd;
    pd.set_int(0, 2);
    pd.set_int(1, 3);
    pd.set_int(2, 2);
    pd.set_int(6, 2 * 2 * 9);
    pd.set_int(9, 1);
    ASSERT_EQ(layer->load_param(pd), 0);
    const Mat arrays[1] = {test::flat_mat(form_ramp(36, 0.5f))};
    ASSERT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
    RunOptions opt;
    opt.enable_packed_layout = false;
    // The override goes in after the outer layer was made and loaded, so that layer is a real form
    // and the refusing one can only be the inner layer made during create_pipeline.
    detail::set_layer_creator_ForTesting(LayerType::Convolution, make_refusing_convolution);
    EXPECT_EQ(layer->create_pipeline(opt), -7);
    // The registry is restored before the teardown, and destroy_pipeline is then called even
    // though the preparation failed.
    detail::set_layer_creator_ForTesting(LayerType::Convolution, nullptr);
    layer->destroy_pipeline(opt);
  }
}

// Weights and bias as input blobs (3x3 x C x N), stride and dilation
// differing by axis: the bits of a layer loaded with the same weights; the
// inner layers' failures are the result.
TEST(ConvolutionFormFaults, WeightsAsInputsMatchALoadedLayer) {
  constexpr int kIn = 8, kOut = 12;
  const std::vector<float> weights = form_ramp(kOut * kIn * 9, 0.125f);
  const std::vector<float> bias = form_ramp(kOut, 0.5f);
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (int with_bias = 0; with_bias < 2; ++with_bias) {
      for (int int8_mode = 0; int8_mode < 2; ++int8_mode) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + (with_bias ? " bias" : "") +
                     (int8_mode ? " int8_mode" : ""));
        // One ParamDict serves both layers. The loaded layer reads it first, before ids 19 and 8
        // are added, so it remains an ordinary float layer with the same shape settings.
        RunOptions opt;
        ParamDict pd;
        pd.set_int(0, kOut);
        pd.set_int(1, 3);
        pd.set_int(2, 2);
        pd.set_int(12, 1);
        pd.set_int(3, 1);
        pd.set_int(13, 2);
        pd.set_int(4, 1);
        pd.set_int(5, with_bias);
        pd.set_int(6, kOut * kIn * 9);
        pd.set_int(9, 2);
        // The slope goes with the activation type 2 set under id 9; without it load_param would
        // refuse.
        pd.set_array(10, test::flat_mat({0.25f}));
        std::unique_ptr<Layer> loaded(make_layer_by_index(LayerType::Convolution));
        ASSERT_EQ(loaded->load_param(pd), 0);
        const Mat arrays[2] = {test::flat_mat(weights), test::flat_mat(bias)};
        ASSERT_EQ(loaded->load_model(ModelBinFromMatArray(arrays)), 0);
        ASSERT_EQ(loaded->create_pipeline(opt), 0);

        // With id 19 set the layer takes its weights from the input blobs, so it is prepared
        // without any load_model call. The expected values come from a layer that never sets id 8,
        // so int8_mode must leave the result unchanged here.
        pd.set_int(19, 1);
        pd.set_int(8, int8_mode);
        std::unique_ptr<Layer> multi(make_layer_by_index(LayerType::Convolution));
        ASSERT_EQ(multi->load_param(pd), 0);
        ASSERT_EQ(multi->create_pipeline(opt), 0);
        Mat weight_blob;
        weight_blob.create(3, 3, kIn, kOut, 4u, nullptr);
        std::copy(weights.begin(), weights.end(), static_cast<float*>(weight_blob.data));
        Mat input;
        repack_tensor(filled(11, 9, kIn, 0.25f), input, conv_pack(level, kIn, opt), opt);
        // The order is fixed: input, weights, then the bias if there is one.
        std::vector<Mat> bottoms = {input, weight_blob};
        if (with_bias) bottoms.push_back(test::flat_mat(bias));
        std::vector<Mat> tops(1);
        ASSERT_EQ(multi->forward_multi(bottoms, tops, opt), 0);
        Mat want;
        ASSERT_EQ(loaded->forward(input, want, opt), 0);
        // Packs are compared first, since unpacking both results would hide a difference in
        // layout.
        ASSERT_EQ(tops[0].pack_count, want.pack_count);
        Mat got_unpacked, want_unpacked;
        repack_tensor(tops[0], got_unpacked, 1, opt);
        repack_tensor(want, want_unpacked, 1, opt);
        EXPECT_TRUE(test::same_bits(got_unpacked, want_unpacked));

        // Weights for 4 input channels on 8: the inner forward's refusal.
        test::DiagnosticCapture capture;
        Mat narrow;
        narrow.create(3, 3, 4, kOut, 4u, nullptr);
        std::fill_n(static_cast<float*>(narrow.data), 3 * 3 * 4 * kOut, 1.f);
        bottoms[1] = narrow;
        EXPECT_EQ(multi->forward_multi(bottoms, tops, opt), kFailed);
        EXPECT_TRUE(has_line(capture, "Convolution weights are for 4 input channels, the blob has 8"));
        // A blob that cannot be flattened.
        test::EmptyAllocator empty;
        RunOptions starved = opt;
        starved.tensor_allocator = &empty;
        // The fitting weights are put back, so the allocator is the one remaining reason for the
        // failure.
        bottoms[1] = weight_blob;
        EXPECT_EQ(multi->forward_multi(bottoms, tops, starved), kEmptyTensor);
        multi->destroy_pipeline(opt);
        loaded->destroy_pipeline(opt);
      }
    }
  }
}

// int8 weights (int8_mode set, int8 inference on) take the forms' int8 path
// from a packed input: the generic class's int8 reference values, within
// the one rounding by which a fused dequantization may differ.
TEST(ConvolutionFormFaults, Int8WeightsTakeTheInt8PathFromAPackedInput) {
  constexpr int kIn = 8, kOut = 8;
  // Makes the same int8 layer at whatever level is in force, so the generic class and the forms
  // share one set of parameters and arrays. The arrays are handed over in order: weights, bias,
  // eight values of 50, one for each output, and a single 20.
  auto make = [](const RunOptions& opt) {
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
    ParamDict pd;
    pd.set_int(0, kOut);
    pd.set_int(1, 3);
    pd.set_int(4, 1);
    pd.set_int(5, 1);
    pd.set_int(6, kOut * kIn * 9);
    pd.set_int(8, 1);
    pd.set_int(9, 1);
    EXPECT_EQ(layer->load_param(pd), 0);
    const Mat arrays[4] = {test::flat_mat(form_ramp(kOut * kIn * 9, 0.125f)), test::flat_mat(form_ramp(kOut, 0.5f)),
                           test::flat_mat(std::vector<float>(kOut, 50.f)), test::flat_mat({20.f})};
    EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
    EXPECT_EQ(layer->create_pipeline(opt), 0);
    return layer;
  };
  RunOptions opt;
  const Mat input = filled(7, 6, kIn, 0.25f);
  Mat want;
  {
    test::ScopedCpuLevel base(CpuLevel::base);
    std::unique_ptr<Layer> generic = make(opt);
    ASSERT_EQ(generic->forward(input, want, opt), 0);
  }
  for (CpuLevel level : test::form_levels()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    test::ScopedCpuLevel forced(level);
    std::unique_ptr<Layer> layer = make(opt);
    Mat packed;
    repack_tensor(input, packed, conv_pack(level, kIn, opt), opt);
    // Without this check a pack of 1 would let the test pass through without a packed input.
    ASSERT_GT(packed.pack_count, 1);
    Mat top;
    ASSERT_EQ(layer->forward(packed, top, opt), 0);
    // The default options have the GEMM flag on: the 8 to 4 matrix product.
    EXPECT_EQ(conv_test::last_kernel(*layer), "conv_im2col_gemm_pack8to4_int8");
    EXPECT_EQ(top.pack_count, 4);
    Mat unpacked;
    repack_tensor(top, unpacked, 1, opt);
    const std::vector<float> got = test::unpacked_values(unpacked);
    const std::vector<float> expected = test::unpacked_values(want);
    ASSERT_EQ(got.size(), expected.size());
    // The tolerance is relative for large values and absolute near zero: an expected 3 allows
    // 4e-6, an expected 0 allows 1e-6.
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 1e-6 * (std::fabs(expected[k]) + 1));
    layer->destroy_pipeline(opt);
  }
}

// The dilation path's inner layer, counted: a registry layer of the
// forced level behind a stand-in that records the phases it runs.
struct PhaseRecord {
  // One entry for each inner forward, in call order. The text also ends with the name of the
  // kernel the inner layer ran, as in "10x10 -> 8x8 conv_im2col_gemm".
  std::vector<std::string> shapes;  // "in WxH -> out WxH"
};
PhaseRecord phase_record;

// Passes each call on to a real registry layer and notes what forward did. It takes the place of
// the inner layer while the outer layer prepares its dilation path.
class CountingConvolution : public Layer {
 public:
  CountingConvolution() : inner_(make_convolution_of_level()) {}
  int load_param(const ParamDict& pd) override { return inner_->load_param(pd); }
  int load_model(const ModelBin& mb) override { return inner_->load_model(mb); }
  int create_pipeline(const RunOptions& opt) override { return inner_->create_pipeline(opt); }
  int destroy_pipeline(const RunOptions& opt) override { return inner_->destroy_pipeline(opt); }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override {
    // The inner layer runs first because the output size and the kernel name are known only
    // afterwards.
    const int result = inner_->forward(bottom, top, opt);
    phase_record.shapes.push_back(std::to_string(bottom.w) + "x" + std::to_string(bottom.h) + " -> " +
                                  std::to_string(top.w) + "x" + std::to_string(top.h) + " " +
                                  conv_test::last_kernel(*inner_));
    return result;
  }

 private:
  static Layer* make_convolution_of_level() {
    detail::set_layer_creator_ForTesting(LayerType::Convolution, nullptr);
    Layer* layer = make_layer_by_index(LayerType::Convolution);
    detail::set_layer_creator_ForTesting(LayerType::Convolution, make_counting_convolution);
    return layer;
  }
  static Layer* make_counting_convolution(void*) { return new CountingConvolution; }
  friend void count_dilation_phases(CpuLevel level);
  std::unique_ptr<Layer> inner_;
};

// Kept as a named function because it is the friend that may reach the private creator. An ASSERT
// that fails leaves this function and not the calling test, whose loop goes on to the next level.
void count_dilation_phases(CpuLevel level) {
  test::ScopedCpuLevel forced(level);
  RunOptions opt;
  opt.enable_packed_layout = false;
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
  ParamDict pd;
  pd.set_int(0, 4);
  pd.set_int(1, 3);
  pd.set_int(2, 2);
  pd.set_int(6, 4 * 4 * 9);
  ASSERT_EQ(layer->load_param(pd), 0);
  const Mat arrays[1] = {test::flat_mat(form_ramp(144, 0.25f))};
  ASSERT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  detail::set_layer_creator_ForTesting(LayerType::Convolution, CountingConvolution::make_counting_convolution);
  const int prepared = layer->create_pipeline(opt);
  detail::set_layer_creator_ForTesting(LayerType::Convolution, nullptr);
  ASSERT_EQ(prepared, 0);
  phase_record = PhaseRecord();
  Mat top;
  ASSERT_EQ(layer->forward(filled(20, 20, 4, 0.5f), top, opt), 0);
  EXPECT_EQ(conv_test::last_kernel(*layer), "dilation path");
  EXPECT_EQ(top.w, 16);
  EXPECT_EQ(top.h, 16);
  // Dilation 2 splits each axis into 2 phases, 4 in all. As 20 is even each phase is 10x10, a 3x3
  // kernel without padding leaves 8x8, and the four interleaved results give back 16x16.
  const std::vector<std::string> want(4, "10x10 -> 8x8 conv_im2col_gemm");
  EXPECT_EQ(phase_record.shapes, want);
  layer->destroy_pipeline(opt);
}

// 3x3 dilation 2 on 20x20, packing off: four phases of 10x10 giving 8x8,
// each through the undilated inner layer's im2col product.
TEST(ConvolutionFormFaults, DilationPathRunsFourUndilatedPhases) {
  for (CpuLevel level : test::form_levels()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    count_dilation_phases(level);
  }
}

}  // namespace
}  // namespace vorn
