// The per-channel layers' classes and flags at each level, BatchNorm's
// folding, and the inputs they refuse: each refusal reports its fault and
// leaves every byte of the blob as it was. Their values are checked
// against numpy through vorn_run (tools/vorn_run/tests).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/perchannel/BatchNorm.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

// The levels up to the processor's own, found by comparing enum values, so the enum has to ascend
// from base to avx2. Tests that loop over this list can demand that forcing a level succeeds.
std::vector<CpuLevel> levels_here() {
  std::vector<CpuLevel> levels;
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2})
    if (static_cast<int>(level) <= static_cast<int>(processor_cpu_level())) levels.push_back(level);
  return levels;
}

// Copies the values into storage the Mat owns, so a braced list passed as the argument may end
// with the call.
Mat float_vector(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

// Integer parameters by id.
using IntParams = std::vector<std::pair<int, int>>;

// Keeps the two load results apart, so that a case can expect load_param to succeed and load_model
// to fail on the same layer.
struct LoadedLayer {
  std::unique_ptr<Layer> layer;
  int load_param = 0;
  int load_model = 0;
};

// The layer of `row` as the registry makes it at `level`, given its
// parameters and, from memory, its weights.
LoadedLayer load_at(CpuLevel level, int row, const IntParams& params, const std::vector<Mat>& weights) {
  LoadedLayer loaded;
  // The forced level ends when this function returns, yet callers run the layer afterwards. That
  // works because the registry picks the class for the level when the layer is made.
  test::ScopedCpuLevel forced(level);
  EXPECT_TRUE(forced.accepted());
  loaded.layer.reset(make_layer_by_index(row));
  if (!loaded.layer) return loaded;
  ParamDict pd;
  for (const auto& [id, value] : params) pd.set_int(id, value);
  // Parameters go first, since the counts they set tell load_model how many arrays and values to
  // read.
  loaded.load_param = loaded.layer->load_param(pd);
  // The reader gets a bare pointer with no length. A list that may be read past its last weight
  // therefore needs an empty tensor at its end, which the callers append.
  loaded.load_model = loaded.layer->load_model(ModelBinFromMatArray(weights.data()));
  return loaded;
}

// A float32 blob of the given shape and pack whose bytes count up.
Mat patterned(int ndims, int w, int h, int d, int c, int pack, size_t scalar_bytes = 4) {
  Mat m;
  // elem_bytes covers a whole pack: 1-byte scalars packed by 8 make 8-byte elements, and floats
  // packed by 4 make 16-byte ones.
  const size_t elem = scalar_bytes * static_cast<size_t>(pack);
  if (ndims == 1) m.create(w, elem, pack, nullptr);
  if (ndims == 2) m.create(w, h, elem, pack, nullptr);
  if (ndims == 3) m.create(w, h, c, elem, pack, nullptr);
  if (ndims == 4) m.create(w, h, d, c, elem, pack, nullptr);
  unsigned char* bytes = static_cast<unsigned char*>(m.data);
  // Counted through channel_step, so padding between channels is filled too and holds known bytes
  // when bytes_of compares it.
  const size_t size = static_cast<size_t>(m.c) * m.channel_step * m.elem_bytes;
  // The step 7 shares no factor with 256, so any 256 successive bytes differ: 1, 8, 15 and so on
  // up to 253 at i = 36, then 260 wraps to 4.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  return m;
}

// The raw storage, padding included. Comparing bytes rather than floats also tells -0 from +0 and
// lets equal NaN patterns match.
std::string bytes_of(const Mat& m) {
  return std::string(static_cast<const char*>(m.data), static_cast<size_t>(m.c) * m.channel_step * m.elem_bytes);
}

// Makes each layer by name under a forced level and reads its class name and flags. No weights are
// loaded, so the flags seen are those the constructors set.
TEST(PerChannelLayers, EachLevelMakesItsFormWithItsFlags) {
  struct Type {
    const char* name;
    bool forms_take_packed;
  };
  const Type types[] = {{"BatchNorm", true}, {"Bias", false}, {"Scale", true}, {"PReLU", true}, {"Dropout", true}};
  // Indexed by the numeric value of CpuLevel, so the order must stay base, sse2, avx, avx2. The
  // generic class has no suffix.
  const char* const suffixes[] = {"", "_final", "_final_avx", "_final_avx2"};
  for (CpuLevel level : levels_here()) {
    test::ScopedCpuLevel forced(level);
    SCOPED_TRACE(test::cpu_level_name(level));
    for (const Type& type : types) {
      std::unique_ptr<Layer> layer(make_layer_by_name(type.name));
      ASSERT_NE(layer, nullptr) << type.name;
      EXPECT_EQ(test::layer_class_name(*layer), std::string("vorn::") + type.name + suffixes[static_cast<int>(level)]);
      EXPECT_TRUE(layer->single_io) << type.name;
      EXPECT_TRUE(layer->can_run_in_place) << type.name;
      // The base level expects false for each type, since accepts_packed is turned on in the CPU
      // forms. Bias expects false at the other levels as well.
      EXPECT_EQ(layer->accepts_packed, level != CpuLevel::base && type.forms_take_packed) << type.name;
    }
  }
}

// gamma 2, mean 1, variance 3, beta 0.5 and epsilon 1 fold into multiplier 1
// and addend -0.5; a zero variance with epsilon 0 follows IEEE rules.
TEST(PerChannelLayers, BatchNormFoldsItsStatisticsAtLoad) {
  // Built directly as the generic class, not through the registry, so that the folded members can
  // be read without a cast.
  BatchNorm layer;
  ParamDict pd;
  pd.set_int(0, 3);
  pd.set_float(1, 1.f);
  ASSERT_EQ(layer.load_param(pd), 0);
  // The arrays are gamma, mean, variance and beta, in the order load_model reads them. Channel 0
  // gives 2 / sqrt(3 + 1) = 1 and 0.5 - 1 * 1 = -0.5; channel 1 gives 1 / sqrt(0 + 1) = 1 and 0 -
  // 0 * 1 = 0.
  const Mat weights[] = {float_vector({2, 1, 0}), float_vector({1, 0, 0}), float_vector({3, 0, -1}),
                         float_vector({0.5f, 0, 0})};
  ASSERT_EQ(layer.load_model(ModelBinFromMatArray(weights)), 0);
  const float* m = static_cast<const float*>(layer.folded_multiplier.data);
  const float* a = static_cast<const float*>(layer.folded_addend.data);
  EXPECT_EQ(m[0], 1.f);
  EXPECT_EQ(a[0], -0.5f);
  EXPECT_EQ(m[1], 1.f);
  EXPECT_EQ(a[1], 0.f);

  BatchNorm zero;
  // Only epsilon is replaced; the channel count of 3 set earlier in pd still holds.
  pd.set_float(1, 0.f);
  ASSERT_EQ(zero.load_param(pd), 0);
  // With variance and epsilon both 0, the reciprocal root is infinite in all three channels. Gamma
  // and mean then vary: 0 and 0, 1 and 0, 1 and 1.
  const Mat zero_weights[] = {float_vector({0, 1, 1}), float_vector({0, 0, 1}), float_vector({0, 0, 0}),
                              float_vector({1, 1, 1})};
  ASSERT_EQ(zero.load_model(ModelBinFromMatArray(zero_weights)), 0);
  const float* zm = static_cast<const float*>(zero.folded_multiplier.data);
  const float* za = static_cast<const float*>(zero.folded_addend.data);
  // NaN compares unequal to itself, so EXPECT_EQ could not check these values.
  EXPECT_TRUE(std::isnan(zm[0]));  // infinity times gamma 0
  EXPECT_TRUE(std::isnan(za[0]));
  EXPECT_EQ(zm[1], INFINITY);
  EXPECT_TRUE(std::isnan(za[1]));  // beta - 0 * infinity
  EXPECT_EQ(zm[2], INFINITY);
  // beta 1 minus mean 1 times infinity.
  EXPECT_EQ(za[2], -INFINITY);
}

// Weights and counts the layers refuse at load, with their results and
// messages; at every level, since the forms share the generic load.
TEST(PerChannelLayers, LoadRefusesMissingOrShortWeights) {
  // One refused load. The result -100 is kEmptyTensor, for a bad count or a missing array, and -1
  // is kFailed, for arrays or settings that contradict each other.
  struct Case {
    Case(const char* why_, int row_, IntParams params_, std::vector<Mat> weights_, int result_, const char* message_)
        : why(why_),
          row(row_),
          params(std::move(params_)),
          weights(std::move(weights_)),
          result(result_),
          message(message_) {}
    const char* why;
    int row;
    IntParams params;
    std::vector<Mat> weights;
    int result;
    const char* message;  // null: none of the layer's own
  };
  const Mat four = float_vector({1, 2, 3, 4});
  const Mat three = float_vector({1, 2, 3});
  // The cases that lack an array stop at the appended empty tensor: BatchNorm with two of its four
  // vectors meets it on the third read, and Scale with has_bias 1 meets it when it reads the
  // biases after the factors.
  const std::vector<Case> cases = {
      Case("batchnorm channel_count 0", LayerType::BatchNorm, {{0, 0}}, {}, -100,
           "BatchNorm channel_count 0 must be at least 1"),
      Case("batchnorm without weights", LayerType::BatchNorm, {{0, 4}}, {four, four}, -100, nullptr),
      Case("batchnorm mean shorter than channel_count", LayerType::BatchNorm, {{0, 4}}, {four, three, four, four}, -1,
           "BatchNorm mean has 3 values for a channel_count of 4"),
      Case("bias count 0", LayerType::Bias, {{0, 0}}, {four}, -100, "Bias bias_count 0 must be at least 1"),
      Case("scale count 0", LayerType::Scale, {{0, 0}}, {four}, -100,
           "Scale scale_count 0 must be at least 1 (or -233)"),
      Case("scale bias missing", LayerType::Scale, {{0, 4}, {1, 1}}, {four}, -100, nullptr),
      Case("scale factors from an input, with a bias", LayerType::Scale, {{0, -233}, {1, 1}}, {}, -1,
           "Scale takes its factors from a second input (scale_count -233) and reads no bias; has_bias must be 0"),
      Case("prelu slope_count 0", LayerType::PReLU, {{0, 0}}, {four}, -100, "PReLU slope_count 0 must be at least 1"),
  };
  for (CpuLevel level : levels_here()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.why) + " at " + test::cpu_level_name(level));
      // Opened before load_at, because these messages are written during the load, and opened anew
      // for each case so that no text carries over.
      test::DiagnosticCapture messages;
      std::vector<Mat> weights = c.weights;
      weights.emplace_back();  // past the end: an empty tensor
      const LoadedLayer loaded = load_at(level, c.row, c.params, weights);
      // Even a count of 0 passes load_param; the counts are judged in load_model.
      EXPECT_EQ(loaded.load_param, 0);
      EXPECT_EQ(loaded.load_model, c.result);
      if (c.message != nullptr) {
        EXPECT_EQ(messages.take_text(), std::string(c.message) + "\n");
      }
    }
  }
}

// The factors arrive as the second blob at run time, so the layer must load without weights and
// report that it no longer has a single input.
TEST(PerChannelLayers, ScaleWithFactorsFromAnInputTakesTwoBlobs) {
  for (CpuLevel level : levels_here()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    // An empty weight list needs no closing empty tensor here, because load_model returns before
    // it reads an array when scale_count is -233.
    const LoadedLayer loaded = load_at(level, LayerType::Scale, {{0, -233}}, {});
    ASSERT_EQ(loaded.load_model, 0);
    EXPECT_FALSE(loaded.layer->single_io);
    // In a one-dimensional blob each element is its own outer index, so the factors pair up by
    // position: 1 * 2, 2 * -1 and 3 * 0.5. The products are exact in float32, which allows exact
    // comparison.
    std::vector<Mat> blobs = {float_vector({1, 2, 3}), float_vector({2, -1, 0.5f})};
    RunOptions opt;
    ASSERT_EQ(loaded.layer->forward_in_place_multi(blobs, opt), 0);
    const float* out = static_cast<const float*>(blobs[0].data);
    EXPECT_EQ(out[0], 2.f);
    EXPECT_EQ(out[1], -2.f);
    EXPECT_EQ(out[2], 1.5f);
  }
}

// Each blob a layer refuses: kFailed, its message, and not one byte changed
// (a refused blob is refused before any value changes).
TEST(PerChannelLayers, RefusedBlobsStayAsTheyWere) {
  // One refused run: a layer that loads correctly and a blob it must turn down. The factors stay
  // empty unless the layer takes a second input.
  struct Case {
    Case(const char* why_, int row_, IntParams params_, std::vector<Mat> weights_, Mat blob_, const char* message_,
         Mat factors_ = Mat())
        : why(why_),
          row(row_),
          params(std::move(params_)),
          weights(std::move(weights_)),
          blob(blob_),
          message(message_),
          factors(factors_) {}
    const char* why;
    int row;
    IntParams params;
    std::vector<Mat> weights;
    Mat blob;
    const char* message;
    Mat factors;  // Scale with factors from an input: the second blob
  };
  const Mat four = float_vector({1, -2, 3, -4});
  const Mat eight = float_vector({1, 2, 3, 4, 5, 6, 7, 8});
  // The extent in a message is the outer axis times the pack: 2 channels packed by 4 make 8, and 5
  // rows make 5 whatever their width of 13. The Scale case with 4 biases loads although
  // scale_count is 8, and its factors cover the extent, so it reaches the bias check in the
  // forward call.
  const std::vector<Case> cases = {
      Case("batchnorm with 4 channels on 6", LayerType::BatchNorm, {{0, 4}}, {four, four, four, four},
           patterned(3, 5, 2, 1, 6, 1), "BatchNorm has 4 channel values for a channel extent of 6"),
      Case("batchnorm with 4 channels on 2 groups of 4", LayerType::BatchNorm, {{0, 4}}, {four, four, four, four},
           patterned(3, 3, 1, 1, 2, 4), "BatchNorm has 4 channel values for a channel extent of 8"),
      Case("batchnorm with 4 channels on 5 rows", LayerType::BatchNorm, {{0, 4}}, {four, four, four, four},
           patterned(2, 13, 5, 1, 1, 1), "BatchNorm has 4 channel values for a channel extent of 5"),
      Case("batchnorm on float16 values", LayerType::BatchNorm, {{0, 4}}, {four, four, four, four},
           patterned(1, 4, 1, 1, 1, 1, 2), "BatchNorm takes float32 values, not 2-byte scalars"),
      Case("bias with 4 values on 5 channels of 4 dimensions", LayerType::Bias, {{0, 4}}, {four},
           patterned(4, 3, 2, 2, 5, 1), "Bias has 4 bias values for a channel extent of 5"),
      Case("bias on a packed blob", LayerType::Bias, {{0, 8}}, {eight}, patterned(3, 3, 1, 1, 2, 4),
           "Bias takes unpacked blobs, not blobs packed by 4"),
      Case("scale with 4 factors on 5 elements", LayerType::Scale, {{0, 4}}, {four}, patterned(1, 5, 1, 1, 1, 1),
           "Scale has 4 factors for a channel extent of 5"),
      Case("scale with 8 factors and 4 bias values", LayerType::Scale, {{0, 8}, {1, 1}}, {eight, four},
           patterned(3, 13, 1, 1, 8, 1), "Scale has 4 bias values for a channel extent of 8"),
      Case("scale on 4 dimensions", LayerType::Scale, {{0, 4}}, {four}, patterned(4, 3, 1, 2, 4, 1),
           "Scale takes 1- to 3-dimensional blobs, not 4-dimensional ones"),
      Case("scale with 4 input factors on 2 groups of 8", LayerType::Scale, {{0, -233}}, {},
           patterned(3, 2, 2, 1, 2, 8), "Scale has 4 factors for a channel extent of 16", four),
      Case("prelu with 4 slopes on 5 rows", LayerType::PReLU, {{0, 4}}, {four}, patterned(2, 3, 5, 1, 1, 1),
           "PReLU has 4 slopes for a channel extent of 5"),
      Case("prelu on 4 dimensions packed", LayerType::PReLU, {{0, 1}}, {four}, patterned(4, 2, 2, 3, 2, 4),
           "PReLU takes 1- to 3-dimensional blobs, not 4-dimensional ones"),
      Case("dropout on int8 values", LayerType::Dropout, {}, {}, patterned(3, 4, 4, 1, 2, 8, 1),
           "Dropout takes float32 values, not 1-byte scalars"),
  };
  for (CpuLevel level : levels_here()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.why) + " at " + test::cpu_level_name(level));
      std::vector<Mat> weights = c.weights;
      weights.emplace_back();
      LoadedLayer loaded = load_at(level, c.row, c.params, weights);
      // IntParams carries integers only, so Dropout's float parameter is given in a second
      // load_param call.
      if (c.row == LayerType::Dropout) {
        ParamDict pd;
        pd.set_float(0, 0.5f);
        ASSERT_EQ(loaded.layer->load_param(pd), 0);
      }
      ASSERT_EQ(loaded.load_model, 0);
      // Copies of a Mat share storage and the cases are reused at each level, so the run gets a
      // clone of its own.
      Mat blob = c.blob.clone(nullptr);
      const std::string before = bytes_of(blob);
      RunOptions opt;
      opt.thread_count = 2;
      // Opened after the load, so that the text compared below comes from the forward call alone.
      test::DiagnosticCapture messages;
      int result;
      if (c.factors.is_empty()) {
        result = loaded.layer->forward_in_place(blob, opt);
      } else {
        // blobs[0] shares storage with blob, so a write made through the vector would still show
        // in the byte comparison.
        std::vector<Mat> blobs = {blob, c.factors};
        result = loaded.layer->forward_in_place_multi(blobs, opt);
      }
      EXPECT_EQ(result, -1);
      EXPECT_EQ(messages.take_text(), std::string(c.message) + "\n");
      EXPECT_TRUE(bytes_of(blob) == before);
    }
  }
}

}  // namespace
}  // namespace vorn
