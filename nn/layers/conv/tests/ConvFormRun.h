// Runs a convolution case through the registry's layer at the forced CPU
// level the way a network does: the input packed by the form's rule, one
// options record for create_pipeline and forward, destroy_pipeline at the
// end. Shared by the tests of the CPU forms and their kernel families.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/core/Allocator.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn::test {

struct FormOptions {
  bool packing = true;
  bool winograd = true;
  bool fp16 = false;
  int threads = 1;
  bool generic_only = false;  // the generic direct member of the pack pair

  RunOptions options() const {
    RunOptions opt;
    opt.enable_packed_layout = packing;
    opt.enable_winograd_conv = winograd;
    opt.enable_fp16_weights = fp16;
    opt.thread_count = threads;
    return opt;
  }
};

struct FormRun {
  int result = -1;
  std::string kernel;
  int out_pack = 0;
  Mat top;  // unpacked
};

// The case through the current level's layer; `level` names the form for
// the input's pack.
inline FormRun run_form(const ConvCase& c, CpuLevel level, const FormOptions& f) {
  FormRun run;
  const RunOptions opt = f.options();
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
  if (layer == nullptr) {
    ADD_FAILURE() << "no Convolution layer";
    return run;
  }
  ParamDict pd;
  set_conv_params(c, pd);
  EXPECT_EQ(layer->load_param(pd), 0);
  const Mat arrays[2] = {flat_mat(c.weights), c.bias != 0 ? flat_mat(c.bias_values) : Mat()};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  if (f.generic_only) {
    EXPECT_TRUE(conv_test::use_generic_kernels_only(*layer, true));
  }
  run.result = layer->create_pipeline(opt);
  if (run.result == 0) {
    Mat input = conv_input(c);
    const int pack = conv_pack(level, c.cin, opt);
    if (pack != 1) repack_tensor(conv_input(c), input, pack, opt);
    Mat top;
    run.result = layer->forward(input, top, opt);
    run.kernel = conv_test::last_kernel(*layer);
    run.out_pack = top.pack_count;
    if (run.result == 0) repack_tensor(top, run.top, 1, opt);
  }
  layer->destroy_pipeline(opt);
  return run;
}

// The case's reference for a run: with float16 weights when its kernel
// read them; the pack 8 Winograd kernel's bound when it ran.
inline ConvCase reference_for(const ConvCase& c, const std::string& kernel) {
  ConvCase r = c;
  if (kernel.size() > 6 && kernel.compare(kernel.size() - 6, 6, "_fp16w") == 0 && !c.integer) {
    r.expected = c.expected16;
    r.bound = c.bound16;
  }
  // The pack 8 Winograd kernel's transforms round more than a direct sum
  // (and are not exact on integer data): the limit their arithmetic allows.
  if (kernel == "conv_3x3_s1_winograd_pack8" && !c.bound_winograd8.empty()) r.bound = c.bound_winograd8;
  return r;
}

inline bool same_bits(const Mat& a, const Mat& b) {
  const std::vector<float> x = unpacked_values(a);
  const std::vector<float> y = unpacked_values(b);
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
}

// Equal values (a zero's sign aside: the activation layer run after a fast
// kernel and a generic member's own activation may give HardSwish's zero
// either sign).
inline bool same_values(const Mat& a, const Mat& b) {
  const std::vector<float> x = unpacked_values(a);
  const std::vector<float> y = unpacked_values(b);
  return x == y;
}

// Every value of `fast` within twice the case's bound of `generic` (equal
// on integer data).
inline ::testing::AssertionResult within_twice_bound(const ConvCase& c, const Mat& fast, const Mat& generic) {
  const std::vector<float> x = unpacked_values(fast);
  const std::vector<float> y = unpacked_values(generic);
  if (x.size() != y.size() || x.size() != c.bound.size())
    return ::testing::AssertionFailure() << "sizes " << x.size() << ", " << y.size() << ", " << c.bound.size();
  for (size_t k = 0; k < x.size(); ++k) {
    const double d = std::fabs(static_cast<double>(x[k]) - y[k]);
    if (!(d <= 2 * c.bound[k]))
      return ::testing::AssertionFailure()
             << "at " << k << ": fast " << x[k] << ", generic " << y[k] << ", 2B " << 2 * c.bound[k];
  }
  return ::testing::AssertionSuccess();
}

// Lends `allowed` blocks, then refuses: the scratch allocator of a forward
// whose temporaries cannot all be made.
class RationedAllocator : public Allocator {
 public:
  explicit RationedAllocator(int allowed) : allowed_(allowed) {}
  void* alloc_block(size_t size) override {
    if (allowed_-- <= 0) return nullptr;
    return std::aligned_alloc(64, (size + 63) / 64 * 64);
  }
  void free_block(void* ptr) override { std::free(ptr); }

 private:
  int allowed_;
};

// The levels of the CPU forms this processor runs.
inline std::vector<CpuLevel> form_levels() {
  std::vector<CpuLevel> levels = {CpuLevel::sse2};
  if (static_cast<int>(processor_cpu_level()) >= static_cast<int>(CpuLevel::avx)) levels.push_back(CpuLevel::avx);
  if (processor_cpu_level() == CpuLevel::avx2) levels.push_back(CpuLevel::avx2);
  return levels;
}

}  // namespace vorn::test
