// The normalisation layers' classes, the parameters they refuse, and their
// scratch memory: a forward call whose scratch tensors cannot be had gives
// kEmptyTensor and leaves its input as it was. Their values are checked
// against numpy through vorn_run (tools/vorn_run/tests).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

// Lists the CPU levels this processor can run, lowest first. The comparison relies on the
// enumerators rising from base to avx2: a processor at avx gives base, sse2 and avx, so the tests
// never force a level whose instructions would fault.
std::vector<CpuLevel> levels_here() {
  std::vector<CpuLevel> levels;
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2})
    if (static_cast<int>(level) <= static_cast<int>(processor_cpu_level())) levels.push_back(level);
  return levels;
}

// One integer entry for a ParamDict, written id first, so {1, 8} stores 8 under id 1.
struct Param {
  int id;
  int value;
};

// Makes the layer while the forced level is in effect. The return value is built before forced is
// destroyed, so the registry sees the forced level and the previous scope ends only afterwards. A
// refused level is reported without stopping the test, and a null result is left to the caller.
std::unique_ptr<Layer> make_at(CpuLevel level, int row) {
  test::ScopedCpuLevel forced(level);
  EXPECT_TRUE(forced.accepted());
  return std::unique_ptr<Layer>(make_layer_by_index(row));
}

// The layer of `row` at `level` with its parameters loaded; `loaded` gets
// load_param's result.
std::unique_ptr<Layer> load_at(CpuLevel level, int row, const std::vector<Param>& params, int& loaded) {
  std::unique_ptr<Layer> layer = make_at(level, row);
  ParamDict pd;
  for (const Param& p : params) pd.set_int(p.id, p.value);
  // A layer that could not be made counts as a failed load, so a caller that asserts loaded is 0
  // may dereference the pointer.
  loaded = layer ? layer->load_param(pd) : kFailed;
  return layer;
}

// w x h x c values 0.25 * (i % 13) - 1.5, i counting every float of the
// storage (the channel gaps too), so that any write shows.
Mat filled_blob(int w, int h, int c) {
  Mat m(w, h, c, 4u, nullptr);
  float* p = static_cast<float*>(m.data);
  // The values run from -1.5 (i = 0) through 0 (i = 6) to 1.5 (i = 12) and then repeat. Filling
  // the gaps as well gives them known contents for the byte comparison.
  for (size_t i = 0; i < m.channel_step * c; ++i) p[i] = 0.25f * static_cast<float>(i % 13) - 1.5f;
  return m;
}

// Compares bit patterns, so a change from +0 to -0 counts as a difference and an unchanged NaN
// does not. The step and channel count are compared first because the memcmp length comes from a
// alone and must fit b too.
bool same_bytes(const Mat& a, const Mat& b) {
  return a.channel_step == b.channel_step && a.c == b.c &&
         std::memcmp(a.data, b.data, a.channel_step * a.c * a.elem_bytes) == 0;
}

// Checks the concrete class and the capability flags of each layer at every level the processor
// has. A layer with forms must change class with the level; the others must give the same class
// throughout.
TEST(NormLayers, RegistryMakesEachLayerWithItsFlags) {
  struct Type {
    const char* name;
    int row;
    bool forms;
    bool in_place;
  };
  const Type types[] = {{"Softmax", LayerType::Softmax, false, true},
                        {"LRN", LayerType::LRN, true, true},
                        {"MVN", LayerType::MVN, false, false},
                        {"Normalize", LayerType::Normalize, false, true},
                        {"InstanceNorm", LayerType::InstanceNorm, false, true},
                        {"GroupNorm", LayerType::GroupNorm, false, true},
                        {"LayerNorm", LayerType::LayerNorm, false, true}};
  // Indexed by the numeric value of the level, so the order must follow CpuLevel from base to
  // avx2. At avx, LRN must be vorn::LRN_final_avx, while Softmax is vorn::Softmax_final there and
  // at every other level.
  const char* const form_suffixes[] = {"", "_final", "_final_avx", "_final_avx2"};
  for (CpuLevel level : levels_here()) {
    SCOPED_TRACE(test::cpu_level_name(level));
    for (const Type& type : types) {
      const std::unique_ptr<Layer> layer = make_at(level, type.row);
      // Fatal, because the checks below dereference the layer.
      ASSERT_TRUE(layer) << type.name;
      const std::string suffix = type.forms ? form_suffixes[static_cast<int>(level)] : "_final";
      EXPECT_EQ(test::layer_class_name(*layer), std::string("vorn::") + type.name + suffix);
      EXPECT_TRUE(layer->single_io) << type.name;
      EXPECT_EQ(layer->can_run_in_place, type.in_place) << type.name;
      EXPECT_FALSE(layer->accepts_packed) << type.name;
      EXPECT_FALSE(layer->accepts_fp16) << type.name;
      EXPECT_FALSE(layer->accepts_bf16) << type.name;
    }
  }
}

// Checks both the result of load_param and the exact text it reports, with values on each side of
// the limit: 0 and negatives are refused, 1 is accepted.
TEST(NormLayers, LoadParamRefusesWhatLeavesNoWindowOrGroup) {
  struct Case {
    const char* why;
    int row;
    std::vector<Param> params;
    int result;
    const char* message;
  };
  // For Softmax, id 0 is the axis and id 1 the format flag; only a nonzero axis needs the flag.
  // GroupNorm has its group count under id 0, LRN its window size under id 1.
  const Case cases[] = {
      {"softmax axis without the format flag",
       LayerType::Softmax,
       {{0, 1}},
       kFailed,
       "param is too old, please regenerate!"},
      {"softmax negative axis without the flag",
       LayerType::Softmax,
       {{0, -1}},
       kFailed,
       "param is too old, please regenerate!"},
      {"softmax axis 0 without the flag", LayerType::Softmax, {{0, 0}}, 0, nullptr},
      {"softmax axis with the flag", LayerType::Softmax, {{0, 2}, {1, 1}}, 0, nullptr},
      {"group count 0", LayerType::GroupNorm, {{0, 0}, {1, 8}}, kFailed, "GroupNorm group_count 0 must be at least 1"},
      {"group count negative",
       LayerType::GroupNorm,
       {{0, -2}, {1, 8}},
       kFailed,
       "GroupNorm group_count -2 must be at least 1"},
      {"group count 1", LayerType::GroupNorm, {{0, 1}, {1, 8}}, 0, nullptr},
      {"lrn window 0", LayerType::LRN, {{1, 0}}, kFailed, "LRN window_size 0 must be at least 1"},
      {"lrn window negative within",
       LayerType::LRN,
       {{0, 1}, {1, -3}},
       kFailed,
       "LRN window_size -3 must be at least 1"},
      {"lrn window 1", LayerType::LRN, {{1, 1}}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Must exist before the layer is loaded, or the message would be missed. It is made anew for
    // each case, so lines from one case cannot be counted in the next.
    test::DiagnosticCapture capture;
    int loaded = 0;
    const std::unique_ptr<Layer> layer = load_at(CpuLevel::base, c.row, c.params, loaded);
    EXPECT_EQ(loaded, c.result);
    const std::vector<std::string> lines = capture.lines();
    // A successful load must also be silent, so a stray message fails the case.
    if (c.message == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Fatal, since lines[0] does not exist when nothing was reported.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.message);
    }
  }
}

// A pool that has nothing: every scratch tensor comes back empty. The layers
// that need one fail before they write a value.
TEST(NormLayers, WithoutScratchMemoryTheInputStaysAsItWas) {
  // multi_level marks the cases to repeat at every level, which are those of LRN, the one layer
  // here whose class depends on the level.
  struct Case {
    const char* why;
    int row;
    std::vector<Param> params;
    int w, h, c;
    bool multi_level;
  };
  // The cases pick parameter and shape pairs that lead to different scratch needs. Axis 0 of
  // Softmax, for example, runs down the columns of a 2-d blob but across the channels of a 3-d
  // one, where the columns are axis 1.
  const Case cases[] = {
      {"softmax 2-d columns", LayerType::Softmax, {{0, 0}}, 5, 4, 1, false},
      {"softmax 3-d across channels", LayerType::Softmax, {{0, 0}}, 5, 4, 3, false},
      {"softmax 3-d columns", LayerType::Softmax, {{0, 1}, {1, 1}}, 5, 4, 3, false},
      {"lrn across channels", LayerType::LRN, {{0, 0}}, 13, 5, 3, true},
      {"lrn within a channel", LayerType::LRN, {{0, 1}, {1, 3}}, 13, 5, 3, true},
      {"lrn within a channel, window 1", LayerType::LRN, {{0, 1}, {1, 1}}, 13, 5, 3, true},
      {"mvn", LayerType::MVN, {{0, 1}}, 7, 3, 2, false},
      {"mvn whole tensor", LayerType::MVN, {{0, 1}, {1, 1}}, 7, 3, 2, false},
      {"normalize over everything", LayerType::Normalize, {{0, 1}, {1, 1}, {3, 1}, {4, 1}}, 6, 2, 3, false},
      {"normalize over channels", LayerType::Normalize, {{0, 0}, {1, 1}, {3, 1}, {4, 1}}, 6, 2, 3, false},
  };
  // opt keeps a plain pointer to this allocator, so it has to outlive every forward call below.
  test::EmptyAllocator nothing;
  RunOptions opt;
  opt.thread_count = 2;
  opt.scratch_allocator = &nothing;
  const float one = 1.f;
  // One weight of 1 is offered to every case, whether or not its layer reads weights. The cast
  // only satisfies the constructor, which takes a pointer to mutable data.
  const Mat weights[] = {Mat(1, const_cast<float*>(&one), 4u, nullptr)};
  for (const Case& c : cases) {
    for (CpuLevel level : levels_here()) {
      // The remaining layers have the same class at every level, so running them again would
      // repeat the base result.
      if (!c.multi_level && level != CpuLevel::base) continue;
      SCOPED_TRACE(std::string(c.why) + " at " + test::cpu_level_name(level));
      int loaded = 0;
      const std::unique_ptr<Layer> layer = load_at(level, c.row, c.params, loaded);
      ASSERT_EQ(loaded, 0);
      ASSERT_EQ(layer->load_model(ModelBinFromMatArray(weights)), 0);
      // The blob and its clone are given a null allocator rather than the empty pool, so only the
      // layer's own scratch requests fail.
      const Mat blob = filled_blob(c.w, c.h, c.c);
      const Mat before = blob.clone(nullptr);
      // In-place layers run on work while the final comparison reads blob, so a write is noticed
      // only because both name the same storage. The reference copy has to be a clone for the same
      // reason.
      Mat work = blob;
      // MVN is the layer here that cannot run in place, so it takes the branch with a separate
      // output.
      if (layer->can_run_in_place) {
        EXPECT_EQ(layer->forward_in_place(work, opt), kEmptyTensor);
      } else {
        Mat out;
        EXPECT_EQ(layer->forward(blob, out, opt), kEmptyTensor);
      }
      EXPECT_TRUE(same_bytes(blob, before));
    }
  }
}

// Softmax and LayerNorm leave what they cannot walk as it was and succeed: a
// four-dimensional blob, and (Softmax) an axis the blob does not have.
TEST(NormLayers, SoftmaxAndLayerNormPassFourDimensionsAndMissingAxesUnchanged) {
  struct Case {
    const char* why;
    int row;
    std::vector<Param> params;
    bool four_dimensional;
  };
  // A 3-d blob has axes 0 to 2, or -3 to -1 counted from the end, so 3 and -4 are the first values
  // outside on either side. Both are nonzero and therefore need the format flag to load at all.
  const Case cases[] = {
      {"softmax 4-d", LayerType::Softmax, {{0, 0}}, true},
      {"softmax axis 3 of 3-d", LayerType::Softmax, {{0, 3}, {1, 1}}, false},
      {"softmax axis -4 of 3-d", LayerType::Softmax, {{0, -4}, {1, 1}}, false},
      {"layernorm 4-d", LayerType::LayerNorm, {{0, 24}}, true},
  };
  RunOptions opt;
  opt.thread_count = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    int loaded = 0;
    const std::unique_ptr<Layer> layer = load_at(CpuLevel::base, c.row, c.params, loaded);
    ASSERT_EQ(loaded, 0);
    Mat blob;
    // The four-dimensional blob is 3 x 2 x 4 with 2 channels, the other 3 x 2 with 4 channels.
    if (c.four_dimensional) {
      blob.create(3, 2, 4, 2, 4u, nullptr);
    } else {
      blob.create(3, 2, 4, 4u, nullptr);
    }
    float* p = static_cast<float*>(blob.data);
    const size_t floats = blob.channel_step * blob.c;
    // The values step from -1 to 2 and are not all equal, so a softmax or normalisation that did
    // run would alter them.
    for (size_t i = 0; i < floats; ++i) p[i] = 0.5f * static_cast<float>(i % 7) - 1.f;
    const Mat before = blob.clone(nullptr);
    // Passing the blob through counts as success, so the result must be 0 and not an error code.
    EXPECT_EQ(layer->forward_in_place(blob, opt), 0);
    EXPECT_TRUE(same_bytes(blob, before));
  }
}

}  // namespace
}  // namespace vorn
