// DetectionOutput as the barcode engine runs it: made by name, load_param
// alone, forward_multi on views over its own arrays with one thread, against
// numpy's step-by-step replay (bit for bit) and a plain float64 reference;
// and the refusals and allocation failures a network cannot show.
#include "nn/layers/detect/DetectionOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/detect/tests/DetectTestData.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

using test::read_values;

// The prior count P that sizes the other arrays: 4P offsets, 6P scores and 8P prior values.
constexpr int kEnginePriors = 1917;

// The engine's layer: its four ids, load_param and nothing else.
std::unique_ptr<Layer> make_engine_layer() {
  std::unique_ptr<Layer> layer(make_layer_by_name("DetectionOutput"));
  // A null layer is handed back so that the calling test's assertion reports it instead of the
  // next lines dereferencing it.
  if (layer == nullptr) return layer;
  ParamDict pd;
  // Id 0 is the class count and id 2 the limit before suppression. Id 3, the limit after it, is
  // left unset and takes its default of 100, which the tests below rely on.
  pd.set_int(0, 6);
  pd.set_int(2, 100);
  pd.set_float(1, 0.45f);
  pd.set_float(4, 0.2f);
  layer->load_param(pd);
  return layer;
}

// Only the thread count varies between tests; a test that needs a failing allocator sets it on the
// returned copy.
RunOptions engine_options(int threads) {
  RunOptions opt;
  opt.release_intermediates = false;
  opt.thread_count = threads;
  return opt;
}

// Each test gets freshly generated inputs and expected rows from the numpy script. A failed
// assertion in SetUp keeps the test body from running on missing or short arrays.
class EngineCase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::run_detect_script(numpy_, "engine_case.py"));
    location_ = read_values<float>(numpy_.path("location.f32"));
    confidence_ = read_values<float>(numpy_.path("confidence.f32"));
    priors_ = read_values<float>(numpy_.path("priors.f32"));
    rows_ = read_values<float>(numpy_.path("rows.f32"));
    reference_ = read_values<double>(numpy_.path("reference.f64"));
    background_ = read_values<float>(numpy_.path("background.f32"));
    // For 1917 priors: 7668 offsets, 11502 scores and 15336 prior values. The row arrays have no
    // fixed length, so the test compares their sizes with the output instead.
    ASSERT_EQ(location_.size(), 4u * kEnginePriors);
    ASSERT_EQ(confidence_.size(), 6u * kEnginePriors);
    ASSERT_EQ(priors_.size(), 8u * kEnginePriors);
    ASSERT_EQ(background_.size(), 6u * kEnginePriors);
  }

  // The engine's three views: offsets and scores one-dimensional, the
  // priors w 4P by h 2.
  std::vector<Mat> views(std::vector<float>& scores) {
    // The tensors point into the fixture's vectors, which must neither be resized nor destroyed
    // while a view is in use. The scores are a parameter so that the all-background set can take
    // their place.
    return {test::view_1d(location_), test::view_1d(scores), test::view_2d(priors_, 4 * kEnginePriors, 2)};
  }

  test::NumpyReference numpy_;
  std::vector<float> location_, confidence_, priors_, rows_, background_;
  std::vector<double> reference_;
};

// Runs every CPU level the processor has with one and with three threads, and demands identical
// bits from all of them. The float64 reference is a second, independent check that allows rounding
// differences.
TEST_F(EngineCase, RowsEqualTheReplayAndTheFloat64Reference) {
  // Copies from before the first run, compared at the end to show that no run wrote through the
  // views.
  const std::vector<float> location_before = location_, confidence_before = confidence_, priors_before = priors_;
  std::vector<float> first_run;
  for (CpuLevel level : test::detect_levels_here()) {
    // The level is forced before the layer is made, so it covers both the choice of class and the
    // run.
    test::ScopedCpuLevel forced(level);
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ", threads " + std::to_string(threads));
      std::unique_ptr<Layer> layer = make_engine_layer();
      ASSERT_NE(layer, nullptr);
      // The same class name is expected at every level.
      EXPECT_EQ(test::layer_class_name(*layer), "vorn::DetectionOutput_final");
      const std::vector<Mat> bottoms = views(confidence_);
      std::vector<Mat> tops(1);
      ASSERT_EQ(layer->forward_multi(bottoms, tops, engine_options(threads)), 0);
      const Mat& out = tops[0];
      ASSERT_FALSE(out.is_empty());
      EXPECT_EQ(out.ndims, 2);
      EXPECT_EQ(out.w, 6);
      EXPECT_EQ(out.elem_bytes, 4u);
      // 100 is the default limit after suppression. This is an assertion because the copy below
      // takes its length from the output's height.
      ASSERT_LE(out.h, 100);
      // The engine reads row k at k * w * elem_bytes bytes.
      const std::vector<float> got(static_cast<const float*>(out.data),
                                   static_cast<const float*>(out.data) + static_cast<size_t>(out.h) * out.w);
      EXPECT_TRUE(test::same_bits(got, rows_)) << "rows differ from the replay";
      // The first combination sets the pattern; each later one has to match it bit for bit.
      if (first_run.empty()) first_run = got;
      EXPECT_TRUE(test::same_bits(got, first_run)) << "rows differ between levels or thread counts";

      // Equal sizes are required before the loop indexes both arrays.
      ASSERT_EQ(reference_.size(), got.size());
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k], reference_[k], 1e-5) << "row " << k / 6 << " value " << k % 6;
        // HasFailure also sees earlier failures of this test, so after one the loop stops at its
        // first value and the log stays short.
        if (::testing::Test::HasFailure()) break;
      }
      // Views are read, never kept or released.
      for (const Mat& view : bottoms) EXPECT_EQ(view.refcount, nullptr);
    }
  }
  // All background: result 0, the output empty.
  std::unique_ptr<Layer> layer = make_engine_layer();
  // A new layer and output, so the empty result cannot depend on the runs above.
  ASSERT_NE(layer, nullptr);
  std::vector<Mat> tops(1);
  ASSERT_EQ(layer->forward_multi(views(background_), tops, engine_options(1)), 0);
  EXPECT_TRUE(tops[0].is_empty());
  EXPECT_TRUE(test::same_bits(location_, location_before));
  EXPECT_TRUE(test::same_bits(confidence_, confidence_before));
  EXPECT_TRUE(test::same_bits(priors_, priors_before));
}

// Two priors of the engine's layout, zero offsets: one object of class 1,
// or the background everywhere.
struct TwoPriors {
  // Four offsets for each of the two priors.
  std::vector<float> offsets = std::vector<float>(8, 0.f);
  // Six scores per prior. Prior 0 has 0.9 for class 1; prior 1 has its 0.9 on class 0, the
  // background, and 0.02 elsewhere, so a single row is expected.
  std::vector<float> object = {0.1f, 0.9f, 0.f, 0.f, 0.f, 0.f, 0.9f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f};
  // Both priors now peak at class 0, with 0.95 and 0.9, which must yield no row.
  std::vector<float> background = {0.95f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.9f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f};
  // The first eight values are the corners of two boxes, the upper left and lower right quarters
  // of the unit square; the last eight are their variances, 0.1, 0.1, 0.2, 0.2 each.
  std::vector<float> priors = {0.f,  0.f,  0.5f, 0.5f, 0.5f, 0.5f, 1.f,  1.f,
                               0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f};

  std::vector<Mat> views(std::vector<float>& scores) {
    return {test::view_1d(offsets), test::view_1d(scores), test::view_2d(priors, 8, 2)};
  }
};

// Nothing detected is an empty output, also where a tensor of an earlier
// run stood: stale rows never pass for this run's detections.
TEST(DetectionOutputRuns, NothingDetectedLeavesTheOutputEmpty) {
  TwoPriors in;
  std::unique_ptr<Layer> layer = make_engine_layer();
  ASSERT_NE(layer, nullptr);
  // Shared by both runs on purpose: the second has to clear the row the first one wrote.
  std::vector<Mat> tops(1);
  ASSERT_EQ(layer->forward_multi(in.views(in.object), tops, engine_options(1)), 0);
  ASSERT_FALSE(tops[0].is_empty());
  EXPECT_EQ(tops[0].h, 1);
  // Value 1 of a row is the confidence; it is compared exactly, so the score must pass through
  // unchanged.
  EXPECT_EQ(static_cast<const float*>(tops[0].data)[1], 0.9f);
  ASSERT_EQ(layer->forward_multi(in.views(in.background), tops, engine_options(1)), 0);
  EXPECT_TRUE(tops[0].is_empty());
  EXPECT_EQ(tops[0].h, 0);
}

// Fails the two kinds of allocation separately, since a single failing allocator for both would
// stop at the first and never show the other.
TEST(DetectionOutputRuns, TablesThatCannotBeMadeFailWithoutRows) {
  TwoPriors in;
  std::unique_ptr<Layer> layer = make_engine_layer();
  ASSERT_NE(layer, nullptr);
  test::EmptyAllocator empty;
  RunOptions no_scratch = engine_options(1);
  no_scratch.scratch_allocator = &empty;
  std::vector<Mat> tops(1);
  EXPECT_EQ(layer->forward_multi(in.views(in.object), tops, no_scratch), -100);
  EXPECT_TRUE(tops[0].is_empty());
  // Scratch memory works again here, so the run gets as far as making the output table.
  RunOptions no_output = engine_options(1);
  no_output.tensor_allocator = &empty;
  EXPECT_EQ(layer->forward_multi(in.views(in.object), tops, no_output), -100);
  EXPECT_TRUE(tops[0].is_empty());
}

// Inputs too small for P and C are refused before a value is read; the
// engine's own sizes pass.
TEST(DetectionOutputChecks, ShortInputsAreRefusedWithAMessage) {
  // Three priors and six classes need 12 offsets, 18 scores and 24 prior values. The short arrays
  // lack one value each, which gives the 11 and 17 in the messages.
  std::vector<float> offsets(4 * 3, 0.f), scores(6 * 3, 0.1f), priors(2 * 4 * 3, 0.5f);
  std::vector<float> short_offsets(4 * 3 - 1, 0.f), short_scores(6 * 3 - 1, 0.1f);
  struct Case {
    const char* why;
    std::vector<Mat> bottoms;
    size_t tops;
    const char* message;
  };
  // Each case breaks one requirement and meets the others, so its message can come from that check
  // alone.
  const std::vector<Case> cases = {
      {"two inputs",
       {test::view_1d(offsets), test::view_1d(scores)},
       1,
       "DetectionOutput needs 3 inputs (offsets, scores, priors), not 2\n"},
      {"no output",
       {test::view_1d(offsets), test::view_1d(scores), test::view_2d(priors, 12, 2)},
       0,
       "DetectionOutput has no output to write\n"},
      {"short offsets",
       {test::view_1d(short_offsets), test::view_1d(scores), test::view_2d(priors, 12, 2)},
       1,
       "DetectionOutput has 11 offsets for 3 priors of 4\n"},
      {"short scores",
       {test::view_1d(offsets), test::view_1d(short_scores), test::view_2d(priors, 12, 2)},
       1,
       "DetectionOutput has 17 scores for 6 classes of 3 priors\n"},
      {"one prior row",
       {test::view_1d(offsets), test::view_1d(scores), test::view_1d(priors)},
       1,
       "DetectionOutput needs priors of 2 rows (corners, variances), not 1\n"},
  };
  std::unique_ptr<Layer> layer = make_engine_layer();
  ASSERT_NE(layer, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new capture per case, so the text compared belongs to this run only.
    test::DiagnosticCapture capture;
    std::vector<Mat> tops(c.tops);
    EXPECT_EQ(layer->forward_multi(c.bottoms, tops, engine_options(1)), -1);
    EXPECT_EQ(capture.take_text(), c.message);
  }
}

// A refused parameter set leaves the values the layer had, so a caller that
// ignores load_param's result still runs with sound limits.
TEST(DetectionOutputChecks, NegativeLimitsAndClassCountsAreRefused) {
  // One layer serves all cases: a refusal that changed a field would show in the checks after it.
  std::unique_ptr<Layer> layer = make_engine_layer();
  ASSERT_NE(layer, nullptr);
  // A reference into the live layer, so the fields read below are those after the latest
  // load_param.
  const auto& fields = dynamic_cast<const DetectionOutput&>(*layer);
  struct Case {
    int id;
    int value;
    const char* message;
  };
  for (const Case& c :
       {Case{2, -1, "DetectionOutput limits must be at least 0, not pre_nms_limit -1 and post_nms_limit 100\n"},
        Case{3, -5, "DetectionOutput limits must be at least 0, not pre_nms_limit 300 and post_nms_limit -5\n"},
        Case{0, -2, "DetectionOutput class_count -2 must be at least 0, or -233 for the class-major layout\n"}}) {
    test::DiagnosticCapture capture;
    // Only one id is set and the rest take defaults. That is why the second message names a limit
    // of 300 although the layer holds 100.
    ParamDict pd;
    pd.set_int(c.id, c.value);
    EXPECT_EQ(layer->load_param(pd), -1);
    EXPECT_EQ(capture.take_text(), c.message);
    // Still the engine's 6, also after the case that tried to set -2.
    EXPECT_EQ(fields.class_count, 6);
    EXPECT_EQ(fields.pre_nms_limit, 100);
    EXPECT_EQ(fields.post_nms_limit, 100);
  }
  // -233 is the one negative class count this test expects to be accepted; it selects a layout and
  // is stored as it stands.
  ParamDict class_major;
  class_major.set_int(0, -233);
  EXPECT_EQ(layer->load_param(class_major), 0);
  EXPECT_EQ(fields.class_count, -233);
}

}  // namespace
}  // namespace vorn
