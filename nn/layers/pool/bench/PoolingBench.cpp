// Pooling on 64 float32 channels of 112 x 112: the 3 x 3 and 2 x 2
// stride-2 maxima and the global average, in each form (the generic class
// unpacked; the SSE2 form packed by 4; the AVX and AVX2 forms packed by 8;
// and each form unpacked, where only the AVX forms' 2 x 2 maximum has a
// kernel of its own), on one thread and on every core; beside them numpy's
// sliding_window_view maxima and mean on the same values, timed by
// pool_numpy.py, which the benchmark starts first. The last lines give each
// layer run's speed relative to numpy's.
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
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kChannels = 64;
constexpr int kSide = 112;

const std::vector<float>& bench_values() {
  static const std::vector<float> values = [] {
    std::vector<float> v(static_cast<size_t>(kChannels) * kSide * kSide);
    std::mt19937 rng(130);
    std::uniform_real_distribution<float> uniform(-8.f, 8.f);
    for (float& x : v) x = uniform(rng);
    return v;
  }();
  return values;
}

struct Shape {
  const char* name;  // as numpy's script names it
  int kernel;        // 0: global average
};

void BM_Pooling(benchmark::State& state, Shape shape, vorn::CpuLevel level, int pack, int threads) {
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::Pooling));
  vorn::ParamDict pd;
  if (shape.kernel == 0) {
    pd.set_int(0, 1);
    pd.set_int(4, 1);
  } else {
    pd.set_int(1, shape.kernel);
    pd.set_int(2, 2);
    pd.set_int(5, 1);  // explicit pads, none: the windows numpy takes
  }
  vorn::RunOptions opt;
  opt.thread_count = threads;
  if (layer == nullptr || layer->load_param(pd) != 0 || layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  vorn::Mat unpacked(kSide, kSide, kChannels, 4u, nullptr);
  for (int q = 0; q < kChannels; ++q)
    std::memcpy(unpacked.channel_data(q), bench_values().data() + static_cast<size_t>(q) * kSide * kSide,
                4u * kSide * kSide);
  vorn::Mat input;
  vorn::repack_tensor(unpacked, input, pack, opt);
  vorn::Mat out;
  for (auto _ : state) {
    if (layer->forward(input, out, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(out.data);
  }
}

// numpy's median time of one evaluation, read from the script's output.
void BM_Numpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

std::map<std::string, double> numpy_times() {
  vantel::testing::TempDir dir("vorn-pool-bench-");
  const std::string values = dir.file("values.f32");
  std::ofstream(values, std::ios::binary)
      .write(reinterpret_cast<const char*>(bench_values().data()),
             static_cast<std::streamsize>(bench_values().size() * 4));
  const vantel::testing::ProcessResult result =
      vantel::testing::runProcess({"/usr/bin/python3", VORN_POOL_BENCH_SCRIPT, values, "15"});
  std::map<std::string, double> times;
  std::istringstream lines(result.out);
  std::string name;
  double seconds = 0;
  while (lines >> name >> seconds) times[name] = seconds;
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  return times;
}

// Prints, after the usual table, each layer run against numpy's time for
// the same shape (the first part of its name).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;  // ms
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, seconds] : seconds_) {
      if (name.rfind("numpy/", 0) == 0) continue;
      const std::string expression = "numpy/" + name.substr(0, name.find('/')) + "/";
      const auto numpy = seconds_.lower_bound(expression);
      if (numpy == seconds_.end() || numpy->first.rfind(expression, 0) != 0) continue;
      std::printf("%-44s numpy's time / this one's: %.1f\n", name.c_str(), numpy->second / seconds);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = vorn::cpu_count();
  struct Form {
    vorn::CpuLevel level;
    int pack;
    const char* name;
  };
  const Form forms[] = {{vorn::CpuLevel::avx2, 8, "avx2_pack8"}, {vorn::CpuLevel::avx2, 1, "avx2_unpacked"},
                        {vorn::CpuLevel::avx, 8, "avx_pack8"},   {vorn::CpuLevel::avx, 1, "avx_unpacked"},
                        {vorn::CpuLevel::sse2, 4, "sse2_pack4"}, {vorn::CpuLevel::sse2, 1, "sse2_unpacked"},
                        {vorn::CpuLevel::base, 1, "generic"}};
  const Shape shapes[] = {{"max3x3s2", 3}, {"max2x2s2", 2}, {"global_avg", 0}};
  for (const Shape& shape : shapes) {
    for (const Form& form : forms) {
      for (int threads : {1, cores}) {
        const std::string name = std::string(shape.name) + "/" + form.name + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), BM_Pooling, shape, form.level, form.pack, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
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
