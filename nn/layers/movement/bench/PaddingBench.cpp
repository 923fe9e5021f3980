// The Padding layer on a 64x112x112 float32 blob (1x64x112x112), one element
// on each side of every plane, constant and reflect, on one thread; beside
// it numpy's np.pad of the same blob, timed by padding_numpy.py, which the
// benchmark starts first. The last lines give numpy's time over the layer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kPaddingChannels = 64;
constexpr int kPaddingSide = 112;

// Built on first use and then shared by the layer's input and the file written for numpy, so both
// sides pad the same scalars.
const std::vector<float>& padding_values() {
  static const std::vector<float> values = [] {
    std::vector<float> v(static_cast<size_t>(kPaddingChannels) * kPaddingSide * kPaddingSide);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 1000) * 0.5f;
    return v;
  }();
  return values;
}

// Times forward alone: loading the layer and filling the input happen before the loop. The type
// goes in as parameter 4.
void BM_Padding(benchmark::State& state, int type) {
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::Padding));
  vorn::ParamDict pd;
  for (int id = 0; id < 4; ++id) pd.set_int(id, 1);
  pd.set_int(4, type);
  vorn::RunOptions opt;
  opt.thread_count = 1;
  if (!layer || layer->load_param(pd) != 0 || layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  vorn::Mat in;
  in.create(kPaddingSide, kPaddingSide, kPaddingChannels, 4u, nullptr);
  // The values lie back to back, but the tensor's channels may not, so each plane is copied to
  // where channel_data places it.
  for (int q = 0; q < kPaddingChannels; ++q)
    std::memcpy(in.channel_data(q), padding_values().data() + static_cast<size_t>(q) * kPaddingSide * kPaddingSide,
                static_cast<size_t>(kPaddingSide) * kPaddingSide * 4);
  for (auto _ : state) {
    // A fresh output per iteration makes the time include creating and releasing its storage.
    vorn::Mat out;
    if (layer->forward(in, out, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(out.data);
  }
}

// Measures nothing itself: it hands on the seconds the script reported, which count only because
// the benchmark is registered with UseManualTime.
void BM_PaddingNumpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

// Writes the values to a temporary file, runs the script on it and reads back seconds by mode
// name. The directory object has to live until the process has ended, as the file lies inside it.
std::map<std::string, double> padding_numpy_times() {
  vantel::testing::TempDir dir("vorn-padding-bench-");
  const std::string values = dir.file("values.f32");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(values, std::ios::binary)
      .write(reinterpret_cast<const char*>(padding_values().data()),
             static_cast<std::streamsize>(padding_values().size() * 4));
  const vantel::testing::ProcessResult result =
      vantel::testing::runProcess({"/usr/bin/python3", VORN_PADDING_BENCH_SCRIPT, values, "50"});
  std::map<std::string, double> times;
  // Reading stops at the first text that is not a name followed by a number. A failed run may thus
  // give an empty map, and the layer's own benchmarks still go ahead.
  std::istringstream lines(result.out);
  std::string name;
  double seconds = 0;
  while (lines >> name >> seconds) times[name] = seconds;
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  return times;
}

// Prints, after the usual table, numpy's time over the layer's per mode.
class PaddingRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A single run, or the mean of repetitions.
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")) continue;
      // Later runs of the same name overwrite earlier ones, so with repetitions the mean, which is
      // reported after them, is what remains. function_name lacks suffixes such as the real-time
      // mark, so it matches the names looked up in Finalize.
      ms_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* mode : {"constant", "reflect"}) {
      const auto layer = ms_.find(std::string("Padding/") + mode);
      const auto numpy = ms_.find(std::string("numpy/") + mode);
      // A mode lacking either time, for example because a filter left it out, gets no ratio line.
      if (layer == ms_.end() || numpy == ms_.end()) continue;
      // Both times are in milliseconds, the unit set for every benchmark here, so they divide
      // directly: 6 for numpy against 3 for the layer prints 2.00, and above 1 the layer is the
      // faster.
      std::printf("Padding/%-10s numpy's time / the layer's: %.2f\n", mode, numpy->second / layer->second);
    }
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("Padding/constant", BM_Padding, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Padding/reflect", BM_Padding, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
  // The script runs to its end here, before any layer benchmark starts, so the two do not compete
  // for the processor. One iteration is enough, as the time is already fixed.
  for (const auto& [mode, seconds] : padding_numpy_times())
    benchmark::RegisterBenchmark(("numpy/" + mode).c_str(), BM_PaddingNumpy, seconds)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  PaddingRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
