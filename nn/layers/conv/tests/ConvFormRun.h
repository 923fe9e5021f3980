// Runs a convolution case through the registry's layer at the forced CPU
// level the way a network does: the input packed by the form's rule, one
// options record for create_pipeline and forward, destroy_pipeline at the
// end. Shared by the tests of the CPU forms and their kernel families.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

// The forms among them that pack by 8 (SSE2 packs by 4 and has none of the
// pack 8 kernels).
inline std::vector<CpuLevel> pack8_form_levels() {
  std::vector<CpuLevel> levels = form_levels();
  levels.erase(std::remove(levels.begin(), levels.end(), CpuLevel::sse2), levels.end());
  return levels;
}

// A fast kernel's run of a case: the kernel and the output pack, numpy
// within B (with the narrowed weights where the kernel read float16), the
// same bits at 3 threads, and against the generic direct member of the pack
// pair on the same layer: equal on integer data (the same bits where both
// leave the activation to the layer run after them), within 2B on float
// data with float32 weights. Returns the run.
inline FormRun expect_fast_kernel_agrees(const ConvCase& c, CpuLevel level, FormOptions f, const std::string& kernel,
                                         int out_pack) {
  const FormRun fast = run_form(c, level, f);
  EXPECT_EQ(fast.result, 0);
  if (fast.result != 0) return fast;
  EXPECT_EQ(fast.kernel, kernel);
  EXPECT_EQ(fast.out_pack, out_pack);
  EXPECT_TRUE(within_bound(reference_for(c, fast.kernel), fast.top));
  f.threads = 3;
  EXPECT_TRUE(same_bits(run_form(c, level, f).top, fast.top));
  f.threads = 1;
  f.generic_only = true;
  const FormRun generic = run_form(c, level, f);
  EXPECT_EQ(generic.result, 0);
  const ConvKernel direct = direct_kernel_for(conv_pack(level, c.cin, f.options()), out_pack);
  EXPECT_EQ(generic.kernel, conv_kernel_name(direct));
  const bool halves = fast.kernel.find("_fp16w") != std::string::npos;
  if (c.integer) {
    EXPECT_TRUE(kernel_applies_activation(direct) ? same_values(fast.top, generic.top)
                                                  : same_bits(fast.top, generic.top));
  } else if (!halves) {
    EXPECT_TRUE(within_twice_bound(c, fast.top, generic.top));
  }
  return fast;
}

// The cases of a table suite: conv_form_cases.py's table `Suite::kTable`,
// or the script `Suite::kScript` where the suite names one (given its
// `kTable` as the table where it names that too).
template <class Suite>
std::vector<ConvCase> load_suite_cases(NumpyReference& numpy) {
  std::string script = "conv_form_cases.py";
  if constexpr (requires { Suite::kScript; }) script = Suite::kScript;
  std::vector<std::string> args;
  if constexpr (requires { Suite::kTable; }) args.push_back(Suite::kTable);
  return load_conv_cases_from(numpy, script, args);
}

// A test suite over one table of conv_form_cases.py, loaded once for the
// suite: `class Suite : public FormCaseTable<Suite>` with a public
// `static constexpr const char* kTable` (or `kScript`: see
// load_suite_cases).
template <class Suite>
class FormCaseTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    numpy_ = new NumpyReference;
    cases_ = new std::vector<ConvCase>(load_suite_cases<Suite>(*numpy_));
  }
  static void TearDownTestSuite() {
    delete cases_;
    cases_ = nullptr;
    delete numpy_;
    numpy_ = nullptr;
  }
  static const ConvCase& named(const std::string& name) {
    for (const ConvCase& c : *cases_)
      if (c.name == name) return c;
    ADD_FAILURE() << "no case " << name;
    static const ConvCase none;
    return none;
  }
  static inline NumpyReference* numpy_ = nullptr;
  static inline std::vector<ConvCase>* cases_ = nullptr;
};

// The inputs and bias around a one-hot weight table: small integers
// (k * 7 % 23 - 11 at element k) in the case's input shape and bias 100 p
// for output channel p, so each output is exactly the input value its one
// weight picks (times the weight) plus a bias that names its channel.
inline void set_one_hot_inputs_and_bias(ConvCase& c) {
  c.bias = 1;
  c.x.resize(static_cast<size_t>(c.cin) * c.h * c.w);
  for (size_t k = 0; k < c.x.size(); ++k) c.x[k] = static_cast<float>(static_cast<int>(k * 7 % 23) - 11);
  c.bias_values.resize(c.cout);
  for (int p = 0; p < c.cout; ++p) c.bias_values[p] = static_cast<float>(100 * p);
}

}  // namespace vorn::test
