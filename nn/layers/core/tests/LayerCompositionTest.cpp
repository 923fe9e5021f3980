#include "nn/layers/core/LayerComposition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {
namespace {

// A test-only family on the registry's pattern. Every step appends to a log
// so that the order of construction, preparation and destruction shows.
std::vector<std::string> g_log;

// Owns a tensor, so that a destructor that does not run leaks under ASan.
struct Tracked {
  explicit Tracked(std::string n) : name(std::move(n)), storage(64, static_cast<size_t>(4), nullptr) {
    g_log.push_back("+" + name);
  }
  ~Tracked() { g_log.push_back("-" + name); }
  std::string name;
  Mat storage;
};

class CompositionProbe : public Layer {
 public:
  CompositionProbe() : generic_state("Probe") { can_run_in_place = true; }
  int create_pipeline(const RunOptions&) override {
    g_log.push_back("Probe::create_pipeline");
    return generic_result;
  }
  int forward_in_place(Mat& blob, const RunOptions&) const override {
    g_log.push_back("Probe::forward_in_place");
    static_cast<float*>(blob.data)[0] += 1;
    return 0;
  }
  int generic_result = 0;
  Tracked generic_state;
};

// Prepares its own pipeline and runs its own in-place step.
class Probe_x86 : virtual public CompositionProbe {
 public:
  Probe_x86() : variant_state("Probe_x86") { accepts_packed = true; }
  int create_pipeline(const RunOptions&) override {
    g_log.push_back("Probe_x86::create_pipeline");
    return variant_result;
  }
  int destroy_pipeline(const RunOptions&) override {
    g_log.push_back("Probe_x86::destroy_pipeline");
    return 0;
  }
  int forward_in_place(Mat& blob, const RunOptions&) const override {
    g_log.push_back("Probe_x86::forward_in_place");
    static_cast<float*>(blob.data)[0] += 10;
    return 0;
  }
  int variant_result = 0;
  Tracked variant_state;
};

// Defines no pipeline step: the generic one alone runs.
class Probe_x86_avx : virtual public CompositionProbe {
 public:
  Probe_x86_avx() : variant_state("Probe_x86_avx") { can_run_in_place = false; }
  int forward(const Mat&, Mat&, const RunOptions&) const override {
    g_log.push_back("Probe_x86_avx::forward");
    return 0;
  }
  Tracked variant_state;
};

class Probe_final final : public LayerComposition<CompositionProbe, Probe_x86> {};
class Probe_final_avx final : public LayerComposition<CompositionProbe, Probe_x86_avx> {};

class LayerCompositionTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  RunOptions opt;
};

TEST_F(LayerCompositionTest, ConstructionAndDestructionOrder) {
  Layer* layer = new Probe_final;
  EXPECT_EQ(g_log, (std::vector<std::string>{"+Probe", "+Probe_x86"}));
  // Flags: the generic constructor first, the variant's on the same object.
  EXPECT_TRUE(layer->can_run_in_place);
  EXPECT_TRUE(layer->accepts_packed);
  EXPECT_EQ(layer->type_index, -1);
  g_log.clear();
  delete layer;  // through Layer*: the whole object goes
  EXPECT_EQ(g_log, (std::vector<std::string>{"-Probe_x86", "-Probe"}));

  g_log.clear();
  std::unique_ptr<Layer> avx(new Probe_final_avx);
  EXPECT_FALSE(avx->can_run_in_place);  // where both write a flag, the variant's stands
}

TEST_F(LayerCompositionTest, CreatePipelineGenericFirst) {
  struct Case {
    int generic_result;
    int variant_result;
    int expected;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {0, 0, 0, {"Probe::create_pipeline", "Probe_x86::create_pipeline"}},
      {0, -1, -1, {"Probe::create_pipeline", "Probe_x86::create_pipeline"}},
      {-100, 0, -100, {"Probe::create_pipeline"}},  // no variant step after a failure
      {-1, 0, -1, {"Probe::create_pipeline"}},
  };
  for (const Case& k : cases) {
    Probe_final layer;
    layer.generic_result = k.generic_result;
    layer.variant_result = k.variant_result;
    g_log.clear();
    Layer& base = layer;
    EXPECT_EQ(base.create_pipeline(opt), k.expected);
    EXPECT_EQ(g_log, k.log);
  }
  Probe_final_avx avx;
  g_log.clear();
  EXPECT_EQ(static_cast<Layer&>(avx).create_pipeline(opt), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"Probe::create_pipeline"}));
}

TEST_F(LayerCompositionTest, SlotDispatch) {
  std::unique_ptr<Layer> layer(new Probe_final);
  Mat in(4, static_cast<size_t>(4), nullptr);
  static_cast<float*>(in.data)[0] = 1;
  Mat out;
  g_log.clear();
  // The Layer default forward clones and reaches the variant's in-place step.
  ASSERT_EQ(layer->forward(in, out, opt), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"Probe_x86::forward_in_place"}));
  EXPECT_EQ(static_cast<float*>(out.data)[0], 11.f);
  EXPECT_EQ(static_cast<float*>(in.data)[0], 1.f);  // the input is untouched
  g_log.clear();
  EXPECT_EQ(layer->destroy_pipeline(opt), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"Probe_x86::destroy_pipeline"}));

  std::unique_ptr<Layer> avx(new Probe_final_avx);
  g_log.clear();
  EXPECT_EQ(avx->forward(in, out, opt), 0);
  Mat blob = in.clone(nullptr);
  EXPECT_EQ(avx->forward_in_place(blob, opt), 0);  // the generic one: the variant defines none
  EXPECT_EQ(g_log, (std::vector<std::string>{"Probe_x86_avx::forward", "Probe::forward_in_place"}));
}

// The Layer base alone.
class Bare : public Layer {};

class InPlace : public Layer {
 public:
  InPlace() { can_run_in_place = true; }
  int forward_in_place(Mat& blob, const RunOptions&) const override {
    static_cast<float*>(blob.data)[0] = 5;
    return 3;
  }
  int forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions&) const override {
    ++multi_calls;
    for (Mat& m : blobs) static_cast<float*>(m.data)[0] = 6;
    return 4;
  }
  mutable int multi_calls = 0;
};

TEST_F(LayerCompositionTest, LayerDefaults) {
  Bare bare;
  EXPECT_FALSE(bare.single_io || bare.can_run_in_place || bare.spare_capability || bare.accepts_packed ||
               bare.accepts_bf16 || bare.accepts_fp16 || bare.holds_int8_weights ||
               bare.spare_storage_capability || bare.spare_capability_2 || bare.fp16_weights_capable);
  EXPECT_EQ(bare.attached_data, nullptr);
  EXPECT_EQ(bare.type_index, -1);
  EXPECT_TRUE(bare.type.empty() && bare.name.empty() && bare.bottoms.empty() && bare.tops.empty() &&
              bare.bottom_shapes.empty() && bare.top_shapes.empty());

  Mat in(3, static_cast<size_t>(4), nullptr);
  static_cast<float*>(in.data)[0] = 1;
  Mat out;
  std::vector<Mat> outs;
  EXPECT_EQ(bare.forward(in, out, opt), -1);
  EXPECT_EQ(bare.forward_multi({in}, outs, opt), -1);
  EXPECT_EQ(bare.forward_in_place(in, opt), -1);
  EXPECT_EQ(bare.forward_in_place_multi(outs, opt), -1);
  EXPECT_EQ(bare.create_pipeline(opt), 0);
  EXPECT_EQ(bare.destroy_pipeline(opt), 0);

  InPlace layer;
  EXPECT_EQ(layer.forward(in, out, opt), 3);  // the in-place result, on the copy
  EXPECT_EQ(static_cast<float*>(out.data)[0], 5.f);
  EXPECT_EQ(static_cast<float*>(in.data)[0], 1.f);

  EXPECT_EQ(layer.forward_multi({in, in}, outs, opt), 4);
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_NE(outs[0].data, in.data);
  EXPECT_EQ(static_cast<float*>(in.data)[0], 1.f);

  // An empty input copies to an empty tensor: -100 without the in-place step.
  layer.multi_calls = 0;
  EXPECT_EQ(layer.forward_multi({in, Mat()}, outs, opt), -100);
  EXPECT_EQ(layer.multi_calls, 0);
  EXPECT_EQ(layer.forward(Mat(), out, opt), -100);
}

}  // namespace
}  // namespace vorn
