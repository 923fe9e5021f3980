// A 3x3 convolution, 64 to 64 channels on 56x56 with a border of 1, through
// the Convolution layer's reference forward and each CPU form's direct
// member (SSE2 pack 4, AVX and AVX2 pack 8, on the input already padded and
// packed), on one thread and on every core; beside them numpy's im2col and
// matrix product (conv_numpy.py, started by the benchmark, with one BLAS
// thread and with its default), without the OPENBLAS_CORETYPE and
// OPENBLAS_L2_SIZE settings of this environment. The last lines give each
// run's speed relative to numpy's at the same thread count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/testing/NumpyBenchRun.h"
#include "nn/layers/conv/DirectConvolution.h"
#include "nn/layers/conv/PackedWeightLayout.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

// Must stay divisible by every pack width used: BM_Direct makes an output of kChannels / pack
// channels, 64 / 8 = 8 at pack 8 and 64 / 4 = 16 at pack 4.
constexpr int kChannels = 64;
constexpr int kSide = 56;
// Taps of one 3x3 kernel. The sides are also written as literal 3s in make_layer and BM_Direct, so
// another kernel size has to change in all three places.
constexpr int kTaps = 9;

// The fixed seed makes repeated calls return the same sequence, so runs can be compared with each
// other.
std::vector<float> random_values(size_t n, unsigned seed) {
  std::vector<float> v(n);
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.f, 1.f);
  for (float& x : v) x = normal(rng);
  return v;
}

// Built on first use and then shared: the layer runs and the files written for numpy read this
// same vector, so both sides convolve identical data.
const std::vector<float>& input_values() {
  static const std::vector<float> v = random_values(static_cast<size_t>(kChannels) * kSide * kSide, 68);
  return v;
}

const std::vector<float>& weight_values() {
  static const std::vector<float> v = random_values(static_cast<size_t>(kChannels) * kChannels * kTaps, 86);
  return v;
}

// Builds a layer with its parameters and arrays loaded but no pipeline created; BM_Reference adds
// that step itself. Returns null if either load fails, which callers must test.
std::unique_ptr<vorn::Convolution> make_layer() {
  auto conv = std::make_unique<vorn::Convolution>();
  vorn::ParamDict pd;
  pd.set_int(0, kChannels);
  pd.set_int(1, 3);
  pd.set_int(4, 1);
  pd.set_int(5, 1);
  // The weight count, 64 * 64 * 9 = 36864, has to equal the length of arrays[0] and of
  // weight_values().
  pd.set_int(6, kChannels * kChannels * kTaps);
  vorn::Mat arrays[2];
  arrays[0].create(kChannels * kChannels * kTaps, 4u, nullptr);
  std::copy(weight_values().begin(), weight_values().end(), static_cast<float*>(arrays[0].data));
  arrays[1].create(kChannels, 4u, nullptr);
  std::fill_n(static_cast<float*>(arrays[1].data), kChannels, 0.25f);
  if (conv->load_param(pd) != 0 || conv->load_model(vorn::ModelBinFromMatArray(arrays)) != 0) return nullptr;
  return conv;
}

vorn::Mat input_blob() {
  vorn::Mat m(kSide, kSide, kChannels, 4u, nullptr);
  // Copies plane by plane, 56 * 56 = 3136 floats each, through channel_data, so nothing here
  // relies on the channels lying back to back in the Mat.
  for (int q = 0; q < kChannels; ++q)
    std::copy_n(input_values().begin() + static_cast<long>(q) * kSide * kSide, kSide * kSide,
                reinterpret_cast<float*>(m.channel_data(q)));
  return m;
}

void BM_Reference(benchmark::State& state, int threads) {
  // Declared before the layer is made, so the forced level covers loading, create_pipeline and
  // every forward call.
  vorn::test::ScopedCpuLevel forced(vorn::CpuLevel::base);
  std::unique_ptr<vorn::Convolution> conv = make_layer();
  vorn::RunOptions opt;
  opt.thread_count = threads;
  if (!conv || conv->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  const vorn::Mat input = input_blob();
  for (auto _ : state) {
    // A fresh Mat in each iteration puts the output's allocation inside the measured time, unlike
    // BM_Direct, which reuses one output.
    vorn::Mat top;
    if (conv->forward(input, top, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(top.data);
  }
}

void BM_Direct(benchmark::State& state, vorn::CpuLevel form, int threads) {
  vorn::test::ScopedCpuLevel forced(form);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  std::unique_ptr<vorn::Convolution> conv = make_layer();
  vorn::RunOptions opt;
  opt.thread_count = threads;
  if (!conv) {
    state.SkipWithError("the layer did not load");
    return;
  }
  // The pack follows from the form and drives everything below: the input's repacking, the weight
  // layout and the output's element size of 4 * pack bytes, 32 at pack 8.
  const int pack = vorn::direct_pack_for(form, kChannels);
  vorn::Mat padded, packed, layout;
  // Padding, repacking and the weight layout happen before the loop, so only conv_direct is timed.
  // No pipeline is created; the layout is built straight from conv->weights.
  conv->pad_input(input_blob(), padded, opt);
  vorn::repack_tensor(padded, packed, pack, opt);
  vorn::build_packed_weight_layout(conv->weights, kTaps, kChannels, kChannels, pack, pack, layout);
  vorn::Mat top;
  top.create(kSide, kSide, kChannels / pack, 4u * pack, pack, nullptr);
  // Computed after repacking because the offsets depend on the width of the padded input: 56 + 2 *
  // 1 = 58, which gives back 58 - 3 + 1 = 56 output columns.
  const std::vector<int> offsets = vorn::kernel_tap_offsets(3, 3, 1, 1, packed.w);
  if (packed.is_empty() || layout.is_empty() || top.is_empty()) {
    state.SkipWithError("no memory");
    return;
  }
  for (auto _ : state) {
    if (!vorn::conv_direct(form, {packed, top, layout, offsets, *conv}, opt)) state.SkipWithError("no member");
    benchmark::DoNotOptimize(top.data);
  }
}

// numpy's median time of one convolution, read from the script's output.
void BM_Numpy(benchmark::State& state, double seconds) {
  // Nothing is computed here: the time was measured beforehand and is handed over as manual time,
  // which needs UseManualTime at registration.
  for (auto _ : state) state.SetIterationTime(seconds);
}

// numpy's median time of one convolution with one BLAS thread or its default.
vorn::bench::NumpyTimes numpy_run(bool one_thread) {
  // Has to outlive the script's run, which reads both files from this directory.
  vantel::testing::TempDir dir("vorn-conv-bench-");
  const std::string input = dir.file("input.f32");
  const std::string weights = dir.file("weights.f32");
  vorn::bench::write_floats(input, input_values());
  vorn::bench::write_floats(weights, weight_values());
  return vorn::bench::run_numpy_times({VORN_CONV_BENCH_SCRIPT, input, weights, "9"}, one_thread);
}

// "threads:N" of a run's name.
std::string threads_of(const std::string& name) {
  // "direct_avx_pack8/threads:1/real_time" gives "threads:1": the cut ends at the next slash, or
  // at the end of the name if none follows.
  const size_t at = name.find("threads:");
  if (at == std::string::npos) return "";
  return name.substr(at, name.find('/', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = vorn::cpu_count();
  struct Form {
    vorn::CpuLevel level;
    const char* name;
  };
  // Registered whatever the processor supports; BM_Direct reports a level that is not accepted as
  // an error.
  const Form forms[] = {{vorn::CpuLevel::avx2, "direct_avx2_pack8"},
                        {vorn::CpuLevel::avx, "direct_avx_pack8"},
                        {vorn::CpuLevel::sse2, "direct_sse2_pack4"}};
  for (int threads : {1, cores}) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    // The thread count goes to the function as an argument and into the name, where threads_of
    // finds it again. Wall time is used because the main thread's CPU time would leave out work
    // done on other threads.
    benchmark::RegisterBenchmark(("reference" + suffix).c_str(), BM_Reference, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Form& form : forms)
      benchmark::RegisterBenchmark((std::string(form.name) + suffix).c_str(), BM_Direct, form.level, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  std::string blas;
  for (bool one_thread : {true, false}) {
    // The script runs during registration, before any layer is timed, so the two do not compete
    // for cores. A benchmark filter on the command line does not skip it.
    const vorn::bench::NumpyTimes run = numpy_run(one_thread);
    blas = run.blas;
    const auto matmul = run.seconds.find("im2col_matmul");
    // The run with BLAS's default threads is filed under the core count, which pairs it with the
    // layer runs on every core.
    const std::string name = "numpy/im2col_matmul/threads:" + std::to_string(one_thread ? 1 : cores);
    // A missing entry registers as 0 seconds. One iteration is enough, since each would report the
    // same stored time.
    benchmark::RegisterBenchmark(name.c_str(), BM_Numpy, matmul == run.seconds.end() ? 0.0 : matmul->second)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  std::printf("numpy's BLAS: %s\n", blas.c_str());
  // Each run against numpy's time at the same thread count.
  vorn::bench::NumpyRatioReporter reporter("numpy/", threads_of, "%-44s numpy's time / this one's: %.2f\n");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
