// Sigmoid and Mish in place on a 64x112x112 float32 blob, packed by 8 for
// the AVX2 and AVX forms and by 4 for the SSE2 form, on one thread and on
// every core; beside them numpy's 1/(1+np.exp(-x)) and
// x*np.tanh(np.log1p(np.exp(x))) on the same values, timed by
// activation_numpy.py, which the benchmark starts first. The last lines give
// each layer run's speed relative to numpy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kChannels = 64;
constexpr int kSide = 112;

// Built on the first call and then shared: 64 * 112 * 112 = 802816 floats. The fixed seed gives
// the layers and numpy the same input in every run of the program.
const std::vector<float>& bench_values() {
  static const std::vector<float> values = [] {
    std::vector<float> v(static_cast<size_t>(kChannels) * kSide * kSide);
    std::mt19937 rng(62);
    std::uniform_real_distribution<float> uniform(-8.f, 8.f);
    for (float& x : v) x = uniform(rng);
    return v;
  }();
  return values;
}

void BM_Activation(benchmark::State& state, int row, vorn::CpuLevel level, int threads) {
  // The level is forced before the layer is made, because the registry chooses the class by the
  // level in force.
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(row));
  vorn::ParamDict pd;
  vorn::RunOptions opt;
  opt.thread_count = threads;
  if (layer == nullptr || layer->load_param(pd) != 0 || layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  const int pack = level == vorn::CpuLevel::sse2 ? 4 : 8;
  vorn::Mat blob;
  // The channel count shrinks by the pack, so the float count stays the same: 8 channels of
  // 32-byte elements packed by 8, or 16 channels of 16-byte elements packed by 4.
  blob.create(kSide, kSide, kChannels / pack, static_cast<size_t>(4 * pack), pack, nullptr);
  const size_t bytes = bench_values().size() * 4;
  // A packed channel holds no padding here, so the values are one run.
  std::memcpy(blob.data, bench_values().data(), bytes);
  for (auto _ : state) {
    state.PauseTiming();
    // The layer overwrites its input, so the values are restored outside the timed part; otherwise
    // each iteration would run on the previous one's output.
    std::memcpy(blob.data, bench_values().data(), bytes);
    state.ResumeTiming();
    if (layer->forward_in_place(blob, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(blob.data);
  }
}

// numpy's median time of one evaluation, read from the script's output.
void BM_Numpy(benchmark::State& state, double seconds) {
  // No work is done here: the measured time is handed over as manual time, which puts numpy in the
  // same table as the layers.
  for (auto _ : state) state.SetIterationTime(seconds);
}

std::map<std::string, double> numpy_times() {
  vantel::testing::TempDir dir("vorn-activation-bench-");
  const std::string values = dir.file("values.f32");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the script starts.
  std::ofstream(values, std::ios::binary)
      .write(reinterpret_cast<const char*>(bench_values().data()),
             static_cast<std::streamsize>(bench_values().size() * 4));
  const vantel::testing::ProcessResult result =
      vantel::testing::runProcess({"/usr/bin/python3", VORN_ACTIVATION_BENCH_SCRIPT, values, "15"});
  std::map<std::string, double> times;
  std::istringstream lines(result.out);
  std::string name;
  double seconds = 0;
  while (lines >> name >> seconds) times[name] = seconds;
  // A failed script does not stop the benchmark; pairs already read are kept, and layers without a
  // numpy time get no ratio line.
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  return times;
}

// Prints, after the usual table, each layer run against numpy's time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Runs that failed are left out, and a repeated name keeps its last time. Times arrive in the
    // registered unit, milliseconds, and are stored in seconds.
    for (const Run& run : runs)
      if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;  // ms
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, seconds] : seconds_) {
      if (name.rfind("numpy/", 0) == 0) continue;
      const std::string expression = name.rfind("Sigmoid/", 0) == 0 ? "numpy/sigmoid/" : "numpy/mish/";
      // The library appends options such as the iteration count to a registered name, so the entry
      // is found by prefix: lower_bound gives the first key not below it, and the next line checks
      // that the key really starts with it.
      const auto numpy = seconds_.lower_bound(expression);
      if (numpy == seconds_.end() || numpy->first.rfind(expression, 0) != 0) continue;
      // A numpy time of 20 ms against a layer time of 4 ms prints 5.0, so above 1 the layer is
      // faster.
      std::printf("%-40s numpy's time / this one's: %.1f\n", name.c_str(), numpy->second / seconds);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = vorn::cpu_count();
  struct Level {
    vorn::CpuLevel level;
    const char* name;
  };
  const Level levels[] = {
      {vorn::CpuLevel::avx2, "avx2_pack8"}, {vorn::CpuLevel::avx, "avx_pack8"}, {vorn::CpuLevel::sse2, "sse2_pack4"}};
  for (int row : {vorn::LayerType::Sigmoid, vorn::LayerType::Mish}) {
    const char* layer = row == vorn::LayerType::Sigmoid ? "Sigmoid" : "Mish";
    for (const Level& level : levels) {
      for (int threads : {1, cores}) {
        // RatioReporter tells the layers apart by the part before the first slash, so these names
        // must keep it.
        const std::string name = std::string(layer) + "/" + level.name + "/threads:" + std::to_string(threads);
        // Wall time is measured because CPU time of the main thread would miss the work of the
        // other threads.
        benchmark::RegisterBenchmark(name.c_str(), BM_Activation, row, level.level, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  // numpy_times runs the script to its end here, before any layer is timed, so the two never
  // compete for the cores.
  for (const auto& [expression, seconds] : numpy_times()) {
    benchmark::RegisterBenchmark(("numpy/" + expression).c_str(), BM_Numpy, seconds)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
