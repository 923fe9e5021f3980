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
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/bench/NumpyBenchRun.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/PoolAllocator.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kSide = 56;

std::vector<float> normal_values(size_t n, unsigned seed, float scale) {
  std::vector<float> v(n);
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.f, scale);
  for (float& x : v) x = normal(rng);
  return v;
}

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
  // Outputs and scratch tensors from pools, as a network's extractor gives
  // them: the same blocks again on every run.
  vorn::PoolAllocator tensors, scratch;
  vorn::RunOptions opt;
  opt.tensor_allocator = &tensors;
  opt.scratch_allocator = &scratch;
  opt.thread_count = threads;
  opt.enable_packed_layout = v.packing;
  opt.enable_winograd_conv = false;
  opt.enable_fp16_weights = v.fp16;
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::Convolution));
  vorn::ParamDict pd;
  pd.set_int(0, c.cout);
  pd.set_int(1, c.kernel);
  pd.set_int(3, c.stride);
  pd.set_int(4, c.pad);
  pd.set_int(5, 1);
  pd.set_int(6, static_cast<int>(c.weights.size()));
  vorn::Mat arrays[2];
  arrays[0].create(static_cast<int>(c.weights.size()), 4u, nullptr);
  std::copy(c.weights.begin(), c.weights.end(), static_cast<float*>(arrays[0].data));
  arrays[1].create(c.cout, 4u, nullptr);
  std::fill_n(static_cast<float*>(arrays[1].data), c.cout, 0.25f);
  if (v.generic) vorn::conv_test::use_generic_kernels_only(*layer, true);
  if (layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(arrays)) != 0 ||
      layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  vorn::Mat input(kSide, kSide, c.cin, 4u, nullptr);
  for (int q = 0; q < c.cin; ++q)
    std::copy_n(c.input.begin() + static_cast<long>(q) * kSide * kSide, kSide * kSide,
                reinterpret_cast<float*>(input.channel_data(q)));
  const int pack = vorn::conv_pack(v.level, c.cin, opt);
  if (pack != 1) vorn::repack_tensor(vorn::Mat(input), input, pack, opt);
  for (auto _ : state) {
    vorn::Mat top;
    if (layer->forward(input, top, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(top.data);
  }
  state.SetLabel(vorn::conv_test::last_kernel(*layer));
  layer->destroy_pipeline(opt);
  input.release();
}

void BM_NumpyTime(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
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

// "CASE threads:N" of a run's name.
std::string case_and_threads(const std::string& name) {
  const size_t at = name.find("threads:");
  if (at == std::string::npos) return "";
  return name.substr(0, name.find('/')) + " " + name.substr(at, name.find('/', at) - at);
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
  std::string blas;
  for (bool one_thread : {true, false}) {
    const vorn::bench::NumpyTimes run = numpy_times(one_thread);
    blas = run.blas;
    for (const auto& [name, seconds] : run.seconds) {
      const std::string full = "numpy/" + name + "/threads:" + std::to_string(one_thread ? 1 : cores);
      benchmark::RegisterBenchmark(full.c_str(), BM_NumpyTime, seconds)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1);
    }
  }
  std::printf("numpy's BLAS: %s\n", blas.c_str());
  // numpy's time over each run's, for the same case and thread count
  // (names "CASE/...", "numpy/CASE/threads:N").
  vorn::bench::NumpyRatioReporter reporter("numpy/", case_and_threads, "%-50s numpy / this: %.2f\n");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
