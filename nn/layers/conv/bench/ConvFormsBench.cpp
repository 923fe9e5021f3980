// The CPU forms' matrix-product kernels through the registry's layer, on
// one thread and on every core: a 1x1 convolution 256 -> 64 on 56x56 with
// stride 1 and 2 (AVX2 pack 8 with float32 and float16 weights, AVX pack 8,
// SSE2 pack 4) and a 3x3 convolution 64 -> 64 on 56x56 with packing and
// Winograd off (im2col), outputs and scratch from pools, each beside the same layer kept to its generic
// direct member (the test switch) and beside numpy's im2col and matrix
// product (conv_forms_numpy.py, started here with one BLAS thread and with
// its default, without this environment's OPENBLAS_CORETYPE and
// OPENBLAS_L2_SIZE). The last lines give numpy's time over each run's, per
// case and thread count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/testing/ConvBenchLayer.h"
#include "nn/layers/testing/NumpyBenchRun.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kSide = 56;

using vorn::bench::normal_values;

struct BenchCase {
  const char* name;
  int cin;
  int cout;
  int kernel;
  int stride;
  int pad;
  const std::vector<float>& input;
  const std::vector<float>& weights;
};

const std::vector<float>& input256() {
  static const std::vector<float> v = normal_values(256L * kSide * kSide, 69, 1.f);
  return v;
}
const std::vector<float>& weights1x1() {
  static const std::vector<float> v = normal_values(64L * 256, 96, 0.0625f);
  return v;
}
const std::vector<float>& input64() {
  static const std::vector<float> v = normal_values(64L * kSide * kSide, 68, 1.f);
  return v;
}
const std::vector<float>& weights3x3() {
  static const std::vector<float> v = normal_values(64L * 64 * 9, 86, 0.0417f);
  return v;
}

const BenchCase kCases[] = {
    {"1x1_s1", 256, 64, 1, 1, 0, input256(), weights1x1()},
    {"1x1_s2", 256, 64, 1, 2, 0, input256(), weights1x1()},
    {"3x3", 64, 64, 3, 1, 1, input64(), weights3x3()},
};

struct Variant {
  vorn::CpuLevel level;
  bool packing;
  bool fp16;
  bool generic;
};

void BM_Form(benchmark::State& state, const BenchCase& c, Variant v, int threads) {
  vorn::test::ScopedCpuLevel forced(v.level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  vorn::bench::PooledOptions pooled(threads);
  vorn::RunOptions& opt = pooled.opt;
  opt.enable_packed_layout = v.packing;
  opt.enable_winograd_conv = false;
  opt.enable_fp16_weights = v.fp16;
  const std::unique_ptr<vorn::Layer> layer =
      vorn::bench::make_conv_layer({c.cin, c.cout, c.kernel, c.stride, c.pad, 0}, c.weights, 0.25f, v.generic, opt);
  if (!layer) {
    state.SkipWithError("the layer did not load");
    return;
  }
  vorn::Mat input = vorn::bench::conv_input(c.input, kSide, kSide, c.cin, vorn::conv_pack(v.level, c.cin, opt), opt);
  for (auto _ : state) {
    vorn::Mat top;
    if (layer->forward(input, top, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(top.data);
  }
  state.SetLabel(vorn::conv_test::last_kernel(*layer));
  layer->destroy_pipeline(opt);
  input.release();
}

// numpy's median time per case with one BLAS thread or its default.
vorn::bench::NumpyTimes numpy_times(bool one_thread) {
  vantel::testing::TempDir dir("vorn-conv-forms-bench-");
  vorn::bench::write_floats(dir.file("x256.f32"), input256());
  vorn::bench::write_floats(dir.file("w1x1.f32"), weights1x1());
  vorn::bench::write_floats(dir.file("x64.f32"), input64());
  vorn::bench::write_floats(dir.file("w3x3.f32"), weights3x3());
  return vorn::bench::run_numpy_times({VORN_CONV_FORMS_BENCH_SCRIPT, dir.path(), "9"}, one_thread);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = vorn::cpu_count();
  struct Named {
    const char* name;
    Variant variant;
  };
  const Named one_by_one[] = {
      {"avx2_pack8_f32", {vorn::CpuLevel::avx2, true, false, false}},
      {"avx2_pack8_f16", {vorn::CpuLevel::avx2, true, true, false}},
      {"avx_pack8_f32", {vorn::CpuLevel::avx, true, false, false}},
      {"sse2_pack4_f32", {vorn::CpuLevel::sse2, true, false, false}},
      {"avx2_pack8_generic", {vorn::CpuLevel::avx2, true, false, true}},
      {"sse2_pack4_generic", {vorn::CpuLevel::sse2, true, false, true}},
  };
  const Named im2col[] = {
      {"avx2_im2col", {vorn::CpuLevel::avx2, false, false, false}},
      {"avx_im2col", {vorn::CpuLevel::avx, false, false, false}},
      {"sse2_im2col", {vorn::CpuLevel::sse2, false, false, false}},
      {"avx2_pack1_generic", {vorn::CpuLevel::avx2, false, false, true}},
  };
  for (int threads : {1, cores}) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    for (const BenchCase& c : kCases) {
      const bool is_3x3 = c.kernel == 3;
      for (const Named& n : is_3x3 ? std::vector<Named>(std::begin(im2col), std::end(im2col))
                                   : std::vector<Named>(std::begin(one_by_one), std::end(one_by_one)))
        benchmark::RegisterBenchmark((std::string(c.name) + "/" + n.name + suffix).c_str(), BM_Form, c, n.variant,
                                     threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
  }
  vorn::bench::run_beside_numpy(numpy_times, cores, "%-50s numpy / this: %.2f\n");
  benchmark::Shutdown();
  return 0;
}
