// The grid detection heads and PriorBox through direct calls, for what a
// network run cannot show: the blobs a refused or failed run leaves, stale
// outputs, the class each level makes, and the gathering class search
// against a plain scan.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/detect/GridCellScores.h"
#include "nn/layers/detect/tests/DetectTestData.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

// Makes a one-dimensional Mat with four bytes per element and copies the vector's floats into it,
// the form in which set_array takes a layer's array parameters.
Mat float_array(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

// Seeding a fresh generator on each call makes the values depend on n and seed alone, so a failing
// case repeats exactly. Each test passes its own seed.
std::vector<float> random_values(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> normal(0.f, 1.5f);
  std::vector<float> v(n);
  for (float& x : v) x = normal(gen);
  return v;
}

// One thread keeps the runs free of scheduling effects, so a difference in output can come only
// from the layer.
RunOptions one_thread() {
  RunOptions opt;
  opt.thread_count = 1;
  return opt;
}

// The single-scale head with 2 classes and one anchor (7 channels a blob).
std::unique_ptr<Layer> grid_head(float threshold, int anchors = 1, int classes = 2) {
  // The returned layer has its parameters loaded but no pipeline: the caller runs create_pipeline,
  // which makes the softmax the forward run needs. A null result means the name is not registered,
  // and the tests assert on it.
  std::unique_ptr<Layer> layer(make_layer_by_name("YoloDetectionOutput"));
  if (layer == nullptr) return layer;
  ParamDict pd;
  pd.set_int(0, classes);
  pd.set_int(1, anchors);
  pd.set_float(2, threshold);
  // Two sizes, the width and height of one anchor, are stored whatever `anchors` says. Asking for
  // two anchors therefore gives a layer with 2 sizes where 4 are needed, which the refusal test
  // below relies on.
  pd.set_array(4, float_array({1.f, 1.f}));
  layer->load_param(pd);
  return layer;
}

TEST(GridHeadTest, ARefusedRunLeavesEveryBlobAsItWas) {
  const RunOptions opt = one_thread();
  std::unique_ptr<Layer> layer = grid_head(0.f);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->create_pipeline(opt), 0);
  // Blob 0 fits the head (2 x 2 cells x 7 channels = 28 values) and blob 1 lacks one channel (24
  // values). With the bad blob second, a head that normalised blob 0 before it had checked blob 1
  // would change blob 0 and fail the bit comparison.
  std::vector<Mat> blobs = {test::map_3d(random_values(28, 1), 2, 2, 7), test::map_3d(random_values(24, 2), 2, 2, 6)};
  // Copies of the values, taken before the run because the head works in place on these blobs.
  const std::vector<float> before0 = test::values_of(blobs[0]), before1 = test::values_of(blobs[1]);
  test::DiagnosticCapture capture;
  EXPECT_EQ(layer->forward_in_place_multi(blobs, opt), -1);
  EXPECT_EQ(capture.take_text(), "YoloDetectionOutput blob 1 has 6 channels, not 1 anchors of 7\n");
  EXPECT_TRUE(test::same_bits(test::values_of(blobs[0]), before0));
  EXPECT_TRUE(test::same_bits(test::values_of(blobs[1]), before1));
  layer->destroy_pipeline(opt);
}

// Rows that cannot be made leave blob 0 its (normalised) map rather than an
// empty tensor.
TEST(GridHeadTest, RowsThatCannotBeMadeLeaveBlob0ItsMap) {
  const RunOptions opt = one_thread();
  std::unique_ptr<Layer> layer = grid_head(0.f);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->create_pipeline(opt), 0);
  std::vector<Mat> blobs = {test::map_3d(random_values(28, 3), 2, 2, 7)};
  // Only the run gets the failing allocator. The pipeline and the input map were made with the
  // ordinary options, so the output rows are what cannot be allocated.
  test::EmptyAllocator empty;
  RunOptions no_output = opt;
  no_output.tensor_allocator = &empty;
  EXPECT_EQ(layer->forward_in_place_multi(blobs, no_output), -100);
  ASSERT_FALSE(blobs[0].is_empty());
  // Seven channels show that the blob still holds the input map and was not replaced by a row
  // tensor.
  EXPECT_EQ(blobs[0].c, 7);
  // The two class channels now hold probabilities.
  const float p0 = reinterpret_cast<const float*>(blobs[0].channel_data(5))[0];
  // With one anchor the class channels are 5 and 6, after the five channels for box and
  // objectness. Softmax over two classes makes them sum to 1, which shows that normalisation ran
  // before the allocation failed.
  const float p1 = reinterpret_cast<const float*>(blobs[0].channel_data(6))[0];
  EXPECT_NEAR(p0 + p1, 1.f, 1e-6f);
  layer->destroy_pipeline(opt);
}

TEST(GridHeadTest, ConfigurationsThatDoNotFitAreRefused) {
  const RunOptions opt = one_thread();
  struct Case {
    const char* why;
    int anchors;
    int classes;
    bool prepare;
    const char* message;
  };
  // Each case breaks one condition and expects its exact message. The first uses a fitting
  // configuration but skips create_pipeline; the others are prepared, so that the missing softmax
  // cannot be what stops them.
  const Case cases[] = {
      {"no softmax prepared", 1, 2, false, "YoloDetectionOutput runs only after create_pipeline made its softmax\n"},
      {"anchor_count 0", 0, 2, true,
       "YoloDetectionOutput needs anchor_count at least 1 and class_count at least 0, not 0 and 2\n"},
      {"class_count -1", 1, -1, true,
       "YoloDetectionOutput needs anchor_count at least 1 and class_count at least 0, not 1 and -1\n"},
      {"anchor sizes for one anchor of two", 2, 2, true, "YoloDetectionOutput has 2 anchor sizes for 2 anchors of 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::unique_ptr<Layer> layer = grid_head(0.f, c.anchors, c.classes);
    ASSERT_NE(layer, nullptr);
    if (c.prepare) {
      ASSERT_EQ(layer->create_pipeline(opt), 0);
    }
    // The blob itself is valid for one anchor of 2 classes, so the refusal comes from the
    // configuration or the missing pipeline, and the values must stay bit for bit the same.
    std::vector<Mat> blobs = {test::map_3d(random_values(28, 4), 2, 2, 7)};
    const std::vector<float> before = test::values_of(blobs[0]);
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->forward_in_place_multi(blobs, opt), -1);
    EXPECT_EQ(capture.take_text(), c.message);
    EXPECT_TRUE(test::same_bits(test::values_of(blobs[0]), before));
    // Left prepared on purpose where prepared: deleting the layer frees the
    // softmax too.
  }
}

// The multi-scale head with 2 classes, one anchor and stride 8.
std::unique_ptr<Layer> scale_head(float threshold) {
  // Unlike the single-scale head, this one is run by the tests straight after load_param, without
  // create_pipeline.
  std::unique_ptr<Layer> layer(make_layer_by_name("Yolov3DetectionOutput"));
  if (layer == nullptr) return layer;
  ParamDict pd;
  pd.set_int(0, 2);
  pd.set_int(1, 1);
  pd.set_float(2, threshold);
  // Arrays 4, 5 and 6 belong together: one pair of anchor sizes, a mask that picks anchor 0, and
  // one stride for the single input map.
  pd.set_array(4, float_array({8.f, 8.f}));
  pd.set_array(5, float_array({0.f}));
  pd.set_array(6, float_array({8.f}));
  layer->load_param(pd);
  return layer;
}

// The same `tops` vector passes through three runs at each level: one that fills it, one that
// detects nothing and one that cannot allocate. After each of the last two the output must be
// empty, so a caller never reads rows of an earlier run as current ones.
TEST(ScaleHeadTest, NothingDetectedReleasesAStaleOutputAtEveryLevel) {
  const RunOptions opt = one_thread();
  const std::vector<Mat> maps = {test::map_3d(random_values(7 * 12, 5), 4, 3, 7)};
  for (CpuLevel level : test::detect_levels_here()) {
    test::ScopedCpuLevel forced(level);
    SCOPED_TRACE(test::cpu_level_name(level));
    std::vector<Mat> tops(1);
    // Threshold 0 lets detections through and leaves rows of 6 values, the stale content that the
    // next run has to clear.
    ASSERT_EQ(scale_head(0.f)->forward_multi(maps, tops, opt), 0);
    EXPECT_EQ(tops[0].w, 6);
    EXPECT_GT(tops[0].h, 0);
    // No detection reaches threshold 1.5. The run still succeeds with 0, and emptiness alone tells
    // the caller that nothing was found.
    ASSERT_EQ(scale_head(1.5f)->forward_multi(maps, tops, opt), 0);
    EXPECT_TRUE(tops[0].is_empty());

    test::EmptyAllocator empty;
    RunOptions no_output = opt;
    no_output.tensor_allocator = &empty;
    EXPECT_EQ(scale_head(0.f)->forward_multi(maps, tops, no_output), -100);
    EXPECT_TRUE(tops[0].is_empty());
  }
}

// Class names are compared as text because the registry hands out only Layer pointers. The
// multi-scale head has a form per CPU level, while the other three layers give the same `_final`
// class at each level tried.
TEST(DetectionLayersTest, EachLevelMakesItsClass) {
  struct Level {
    CpuLevel level;
    const char* suffix;
  };
  for (const Level& l : {Level{CpuLevel::base, ""}, Level{CpuLevel::sse2, "_final"}, Level{CpuLevel::avx, "_final_avx"},
                         Level{CpuLevel::avx2, "_final_avx2"}}) {
    // The level is forced before the layers are made, since make_layer_by_name chooses the class
    // from the level in force at that moment.
    test::ScopedCpuLevel forced(l.level);
    // A processor without this level refuses it, and the loop then goes on to the next one.
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(l.level));
    std::unique_ptr<Layer> forms(make_layer_by_name("Yolov3DetectionOutput"));
    ASSERT_NE(forms, nullptr);
    EXPECT_EQ(test::layer_class_name(*forms), std::string("vorn::Yolov3DetectionOutput") + l.suffix);
    for (const char* name : {"PriorBox", "DetectionOutput", "YoloDetectionOutput"}) {
      std::unique_ptr<Layer> layer(make_layer_by_name(name));
      ASSERT_NE(layer, nullptr) << name;
      EXPECT_EQ(test::layer_class_name(*layer), std::string("vorn::") + name + "_final");
      EXPECT_FALSE(layer->accepts_packed);
    }
    EXPECT_FALSE(forms->accepts_packed);
  }
}

TEST(PriorBoxTest, AnOutputThatCannotBeMadeFails) {
  std::unique_ptr<Layer> layer(make_layer_by_name("PriorBox"));
  ASSERT_NE(layer, nullptr);
  ParamDict pd;
  pd.set_array(0, float_array({30.f}));
  pd.set_int(9, 300);
  pd.set_int(10, 300);
  layer->load_param(pd);
  RunOptions opt = one_thread();
  test::EmptyAllocator empty;
  opt.tensor_allocator = &empty;
  // The output starts out empty, so the last check shows that the failed run left no half-made
  // tensor in it.
  std::vector<Mat> tops(1);
  EXPECT_EQ(layer->forward_multi({test::map_3d(random_values(6, 6), 3, 2, 1)}, tops, opt), -100);
  EXPECT_TRUE(tops[0].is_empty());
}

// The class search of the AVX2 form reads eight channels at a time; it must
// give the scan's class and score, whatever ties, NaNs, infinities and
// signed zeros the scores hold.
int scan_best_class(const float* first, size_t step, int count, float* best_score) {
  // Starting at -FLT_MAX with a strict comparison fixes the edge cases. The first of equal scores
  // wins, NaN never wins, and when nothing exceeds -FLT_MAX, as with count 0 or only negative
  // infinities, the result is class 0 with score -FLT_MAX. For scores 1, NaN, 2.5, 2.5 it is class
  // 2.
  float running = -FLT_MAX;
  int best = 0;
  for (int k = 0; k < count; ++k) {
    const float v = first[static_cast<size_t>(k) * step];
    if (v > running) {
      running = v;
      best = k;
    }
  }
  *best_score = running;
  return best;
}

TEST(GridCellScoresTest, GatheredClassSearchGivesTheScansClass) {
  // The function is called directly and not through the registry, so a processor without AVX2 has
  // to skip the test.
  if (processor_cpu_level() != CpuLevel::avx2) GTEST_SKIP() << "no AVX2 here";
  // The value 1 stands twice to make exact ties likely, and both zeros are present because they
  // compare equal but differ in their bits.
  const float special[] = {0.f,
                           -0.f,
                           1.f,
                           1.f,
                           std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::infinity(),
                           -FLT_MAX,
                           2.5f};
  std::mt19937 gen(59);
  std::uniform_int_distribution<int> pick(0, 8);
  // One draw in three takes a special value, so special and ordinary scores mix within one search.
  std::uniform_int_distribution<int> coin(0, 2);
  std::normal_distribution<float> normal(0.f, 2.f);
  constexpr size_t kStep = 3;
  // Counts 0 to 27 cover no, one and two full groups of eight with every remainder from 0 to 7,
  // and three groups with remainders 0 to 3.
  for (int count = 0; count <= 27; ++count) {
    for (int trial = 0; trial < 60; ++trial) {
      // The gaps between channels hold 99, far above the ordinary scores, so a search that used a
      // wrong step would pick a gap and give itself away. The extra element keeps the vector
      // non-empty at count 0.
      std::vector<float> channels(static_cast<size_t>(count) * kStep + 1, 99.f);
      for (int k = 0; k < count; ++k)
        channels[static_cast<size_t>(k) * kStep] = coin(gen) == 0 ? special[pick(gen)] : normal(gen);
      float want_score = 0.f, got_score = 0.f;
      const int want = scan_best_class(channels.data(), kStep, count, &want_score);
      const int got = level_avx2::best_class_by_eights(channels.data(), kStep, count, &got_score);
      ASSERT_EQ(got, want) << "count " << count << " trial " << trial;
      // Comparing bytes tells 0 from -0, which a float comparison would accept as equal.
      ASSERT_EQ(std::memcmp(&got_score, &want_score, 4), 0) << "count " << count << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace vorn
