// Softmax in place on a 64 x 112 x 112 float32 blob along w (contiguous
// runs) and along c (strided runs), with one thread and with every core.
// Beside it numpy's float32 softmax on the same values along the same axes
// (subtract the maximum, np.exp, sum, divide), timed by
// bench/softmax_numpy.py, which this program starts once; its time per run
// is reported as manual time, for the plain form (fresh arrays) and for the
// same steps into one buffer made beforehand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using vorn::Mat;

constexpr int kChannels = 64;
constexpr int kSide = 112;

const std::vector<float>& values() {
  static const std::vector<float> v = [] {
    std::mt19937 random(65);
    std::uniform_real_distribution<float> any(-4.f, 4.f);
    std::vector<float> out(static_cast<size_t>(kChannels) * kSide * kSide);
    for (float& x : out) x = any(random);
    return out;
  }();
  return v;
}

Mat fresh_blob() {
  Mat blob(kSide, kSide, kChannels, 4u, nullptr);
  const size_t plane = static_cast<size_t>(kSide) * kSide;
  for (int q = 0; q < kChannels; ++q)
    std::copy(values().begin() + q * plane, values().begin() + (q + 1) * plane,
              reinterpret_cast<float*>(blob.channel_data(q)));
  return blob;
}

// The values stay probabilities after the first run, so repeated runs in
// place do the same work on values in (0, 1].
void BM_Softmax(benchmark::State& state, int axis, bool all_cores) {
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::Softmax));
  vorn::ParamDict pd;
  pd.set_int(0, axis);
  pd.set_int(1, 1);
  if (layer->load_param(pd) != 0) {
    state.SkipWithError("load_param failed");
    return;
  }
  Mat blob = fresh_blob();
  vorn::RunOptions opt;
  opt.thread_count = all_cores ? vorn::cpu_count() : 1;
  for (auto _ : state) {
    if (layer->forward_in_place(blob, opt) != 0) state.SkipWithError("forward_in_place failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(values().size()) * 4);
}

// numpy's seconds per run by form and axis ("w", "c", "w_preallocated",
// "c_preallocated"), measured once.
const std::map<std::string, double>& numpy_seconds() {
  static const std::map<std::string, double> seconds = [] {
    std::map<std::string, double> out;
    vantel::testing::TempDir dir("vorn-softmax-bench-");
    FILE* f = std::fopen(dir.file("x.f32").c_str(), "wb");
    if (f == nullptr) return out;
    std::fwrite(values().data(), 4, values().size(), f);
    std::fclose(f);
    const vantel::testing::ProcessResult result =
        vantel::testing::runProcess({"/usr/bin/python3", VORN_SOFTMAX_NUMPY_SCRIPT, dir.path()});
    if (result.status != 0) return out;
    std::istringstream lines(result.out);
    std::string axis;
    double s = 0;
    while (lines >> axis >> s) out[axis] = s;
    return out;
  }();
  return seconds;
}

void BM_Numpy(benchmark::State& state, const std::string& axis) {
  const auto found = numpy_seconds().find(axis);
  if (found == numpy_seconds().end() || found->second <= 0) {
    state.SkipWithError("the numpy script failed");
    return;
  }
  for (auto _ : state) state.SetIterationTime(found->second);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(values().size()) * 4);
}

void register_all() {
  for (const auto& [axis, name] : {std::pair{2, "w"}, std::pair{0, "c"}}) {
    for (bool all : {false, true}) {
      const std::string title = std::string("Softmax/along_") + name + (all ? "/all_cores" : "/1_thread");
      benchmark::RegisterBenchmark(title.c_str(), BM_Softmax, axis, all)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (const char* form : {"", "_preallocated"})
      benchmark::RegisterBenchmark((std::string("Numpy/along_") + name + form).c_str(), BM_Numpy,
                                   std::string(name) + form)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
