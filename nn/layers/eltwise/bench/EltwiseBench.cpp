// Element-wise layers on 64x112x112 float32 tensors, on one thread and on
// every core: BinaryOp adding two tensors (case 16), multiplying by one
// value per channel (case 8) and raising one tensor to the power of the
// other, with the inputs packed by 8, by 4 and unpacked; the unpacked
// per-channel divide; an Eltwise weighted sum of two; UnaryOp's tanh in
// place. Beside them numpy's a+b, a*b[:,None,None], a/b[:,None,None],
// np.power(a, b), a*k0+b*k1 and np.tanh(a) on the same values, timed by
// eltwise_numpy.py, which the benchmark starts first. The last lines give
// each run's speed relative to numpy's.
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/eltwise/BinaryOp.h"
#include "nn/layers/eltwise/BroadcastUnpacked.h"
#include "nn/layers/eltwise/ElementOperations.h"
#include "nn/layers/eltwise/UnaryOp.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kChannels = 64;
constexpr int kSide = 112;

constexpr float kWeights[2] = {0.75f, -1.5f};

struct BenchData {
  std::vector<float> tensor;
  std::vector<float> per_channel;
  // Positive, so that the power's bases take the full path.
  std::vector<float> second;
};

const BenchData& bench_data() {
  static const BenchData data = [] {
    BenchData d;
    std::mt19937 rng(66);
    std::uniform_real_distribution<float> uniform(-8.f, 8.f);
    d.tensor.resize(static_cast<size_t>(kChannels) * kSide * kSide);
    for (float& x : d.tensor) x = uniform(rng);
    d.per_channel.resize(kChannels);
    for (float& x : d.per_channel) x = uniform(rng) + 16.f;  // away from 0
    d.second.resize(d.tensor.size());
    for (float& x : d.second) x = uniform(rng) / 16.f + 1.f;
    return d;
  }();
  return data;
}

// The tensor as a three-dimensional Mat; 112*112 floats fill whole 16-byte
// blocks, so the channels are contiguous.
vorn::Mat tensor_mat(const std::vector<float>& values = bench_data().tensor) {
  vorn::Mat m;
  m.create(kSide, kSide, kChannels, 4u, nullptr);
  std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

vorn::Mat per_channel_mat() {
  vorn::Mat b;
  b.create(1, 1, kChannels, 4u, nullptr);
  for (int q = 0; q < kChannels; ++q)
    *reinterpret_cast<float*>(b.channel_data(q)) = bench_data().per_channel[static_cast<size_t>(q)];
  return b;
}

vorn::Mat packed(const vorn::Mat& m, int pack) {
  vorn::Mat out;
  vorn::repack_tensor(m, out, pack, vorn::RunOptions());
  return out;
}

std::unique_ptr<vorn::Layer> loaded_layer(const char* type, const vorn::ParamDict& pd) {
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_name(type));
  if (layer != nullptr && layer->load_param(pd) != 0) layer.reset();
  return layer;
}

// The two inputs of each two-input run, in float32 as the benchmark made
// them; the run packs them.
enum class Pair { kSum, kPerChannel, kPower, kWeighted };

std::vector<vorn::Mat> inputs_of(Pair pair) {
  switch (pair) {
    case Pair::kSum: return {tensor_mat(), tensor_mat(bench_data().second)};
    case Pair::kPerChannel: return {tensor_mat(), per_channel_mat()};
    case Pair::kPower: return {tensor_mat(bench_data().second), tensor_mat()};
    default: return {tensor_mat(), tensor_mat(bench_data().second)};
  }
}

// A BinaryOp (code) or an Eltwise weighted sum (code -1) made for the
// processor's level, on the pair packed by `pack`.
void BM_Layer(benchmark::State& state, Pair pair, int code, int pack, int threads) {
  vorn::ParamDict pd;
  if (code >= 0) {
    pd.set_int(0, code);
  } else {
    pd.set_int(0, 1);
    vorn::Mat weights;
    weights.create(2, 4u, nullptr);
    std::memcpy(weights.data, kWeights, sizeof kWeights);
    pd.set_array(1, weights);
  }
  std::unique_ptr<vorn::Layer> layer = loaded_layer(code >= 0 ? "BinaryOp" : "Eltwise", pd);
  if (layer == nullptr) {
    state.SkipWithError("the layer did not load");
    return;
  }
  std::vector<vorn::Mat> bottoms;
  for (const vorn::Mat& m : inputs_of(pair)) bottoms.push_back(packed(m, m.c % pack == 0 ? pack : 1));
  vorn::RunOptions opt;
  opt.thread_count = threads;
  std::vector<vorn::Mat> tops(1);
  for (auto _ : state) {
    if (layer->forward_multi(bottoms, tops, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(tops[0].data);
  }
}

template <class Op>
void BM_Broadcast(benchmark::State& state, int threads) {
  const vorn::Mat a = tensor_mat();
  const vorn::Mat b = per_channel_mat();
  vorn::RunOptions opt;
  opt.thread_count = threads;
  vorn::Mat out;
  for (auto _ : state) {
    if (vorn::broadcast_unpacked<Op>(a, b, out, opt) != 0) state.SkipWithError("broadcast failed");
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_Tanh(benchmark::State& state, int threads) {
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_name("UnaryOp"));
  vorn::ParamDict pd;
  pd.set_int(0, vorn::UnaryOp::kTanh);
  vorn::RunOptions opt;
  opt.thread_count = threads;
  if (layer == nullptr || layer->load_param(pd) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  vorn::Mat blob = tensor_mat();
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(blob.data, bench_data().tensor.data(), bench_data().tensor.size() * 4);
    state.ResumeTiming();
    if (layer->forward_in_place(blob, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(blob.data);
  }
}

void BM_Numpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

void write_floats(const std::string& path, const std::vector<float>& v) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
}

std::map<std::string, double> numpy_times() {
  vantel::testing::TempDir dir("vorn-eltwise-bench-");
  write_floats(dir.file("a.f32"), bench_data().tensor);
  write_floats(dir.file("b.f32"), bench_data().per_channel);
  write_floats(dir.file("c.f32"), bench_data().second);
  const vantel::testing::ProcessResult result = vantel::testing::runProcess(
      {"/usr/bin/python3", VORN_ELTWISE_BENCH_SCRIPT, dir.file("a.f32"), dir.file("b.f32"), dir.file("c.f32"),
       std::to_string(kChannels), std::to_string(kWeights[0]), std::to_string(kWeights[1]), "15"});
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  std::map<std::string, double> times;
  std::istringstream lines(result.out);
  std::string name;
  double seconds = 0;
  while (lines >> name >> seconds) times[name] = seconds;
  return times;
}

// After the table: each run's time against numpy's for the same expression
// (the benchmark's first name part).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) milliseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, ms] : milliseconds_) {
      const std::string expression = name.substr(0, name.find('/'));
      const std::string numpy_name = "numpy_" + expression + "/";
      const auto numpy = milliseconds_.lower_bound(numpy_name);
      if (numpy == milliseconds_.end() || numpy->first.rfind(numpy_name, 0) != 0) continue;
      std::printf("%-32s numpy's time / this one's: %.2f\n", name.c_str(), numpy->second / ms);
    }
  }

 private:
  std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Packed by 8 where the processor has AVX.
  const int widest = vorn::cpu_has_avx() ? 8 : 4;
  struct LayerRun {
    const char* expression;
    Pair pair;
    int code;
  };
  const LayerRun layer_runs[] = {{"add", Pair::kSum, vorn::BinaryOp::kAdd},
                                 {"multiply", Pair::kPerChannel, vorn::BinaryOp::kMul},
                                 {"power", Pair::kPower, vorn::BinaryOp::kPow},
                                 {"weighted_sum", Pair::kWeighted, -1}};
  for (int threads : {1, vorn::cpu_count()}) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    for (const LayerRun& run : layer_runs)
      for (int pack : widest == 8 ? std::vector<int>{8, 4, 1} : std::vector<int>{4, 1}) {
        const std::string name = std::string(run.expression) + "/pack" + std::to_string(pack) + suffix;
        benchmark::RegisterBenchmark(name.c_str(), BM_Layer, run.pair, run.code, pack, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    benchmark::RegisterBenchmark(("divide" + suffix).c_str(), BM_Broadcast<vorn::ElementDiv>, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("tanh" + suffix).c_str(), BM_Tanh, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const auto& [expression, seconds] : numpy_times()) {
    benchmark::RegisterBenchmark(("numpy_" + expression).c_str(), BM_Numpy, seconds)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
