// A bidirectional LSTM (each CPU form, float32 and float16 weights) and GRU
// of 128 units over 32 steps of 64 inputs, and multi-head attention of 256
// features in 8 heads over 64 steps, on one thread and on every core the
// process may use; beside them numpy's float32 step loops of `@` products
// and softmax(Q K^T / sqrt(d)) V (recurrent_numpy.py, started by the
// benchmark). The last lines give each run's speed relative to numpy's at
// the same thread count.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/NumpyBenchRun.h"

namespace {

// The benchmark names in main spell these sizes out, so a change here has to be made there too.
constexpr int kUnits = 128, kInputs = 64, kSteps = 32;
constexpr int kEmbedding = 256, kHeads = 8, kSequence = 64;

// Values are uniform between -scale and scale, and the fixed seed repeats them on each call, so
// all forms of a layer are timed on the same weights.
vorn::Mat random_mat(int n, float scale, unsigned seed) {
  vorn::Mat m(n, 4u, nullptr);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-scale, scale);
  for (int i = 0; i < n; ++i) static_cast<float*>(m.data)[i] = uniform(rng);
  return m;
}

vorn::Mat random_rows(int w, int h, unsigned seed) {
  const vorn::Mat flat = random_mat(w * h, 1.f, seed);
  return flat.reshape(w, h, nullptr);
}

// Builds a two-direction layer, hence the factor 2 in each size. For 4 blocks and 4 bias rows that
// is 65536 input weights, 1024 biases and 131072 recurrent weights. The result is null when any
// stage fails.
std::unique_ptr<vorn::Layer> make_recurrent(int row, int blocks, int bias_rows) {
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(row));
  vorn::ParamDict pd;
  pd.set_int(0, kUnits);
  pd.set_int(1, 2 * blocks * kUnits * kInputs);
  pd.set_int(2, 2);
  const float scale = 1.f / std::sqrt(static_cast<float>(kInputs));
  // The order is the one load_model reads: input weights, gate bias, recurrent weights. The scale
  // is 1 / sqrt(64) = 0.125.
  vorn::Mat arrays[3] = {random_mat(2 * blocks * kUnits * kInputs, scale, 1),
                         random_mat(2 * bias_rows * kUnits, scale, 2),
                         random_mat(2 * blocks * kUnits * kUnits, scale, 3)};
  // The null test comes first because the calls after it go through the pointer, and load_param
  // comes before load_model because it fixes the array shapes.
  if (!layer || layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(arrays)) != 0)
    return nullptr;
  return layer;
}

std::unique_ptr<vorn::Layer> make_attention() {
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::MultiHeadAttention));
  vorn::ParamDict pd;
  pd.set_int(0, kEmbedding);
  pd.set_int(1, kHeads);
  pd.set_int(2, kEmbedding * kEmbedding);
  // Even slots hold the 256 x 256 projections and odd slots the 256 biases that follow them; seeds
  // 10 to 17 make each array different.
  vorn::Mat arrays[8];
  for (int k = 0; k < 8; ++k)
    arrays[k] = random_mat(k % 2 == 0 ? kEmbedding * kEmbedding : kEmbedding, 0.0625f, 10 + k);
  if (!layer || layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(arrays)) != 0)
    return nullptr;
  return layer;
}

enum class Case { lstm, gru, attention };

void BM_Layer(benchmark::State& state, Case which, vorn::CpuLevel level, bool fp16, int threads) {
  // Forced before the layer is made and held until return, so creation, pipeline and runs all
  // happen under the same level.
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  vorn::RunOptions opt;
  opt.thread_count = threads;
  opt.enable_fp16_weights = fp16;
  // The numbers are gate blocks and bias rows: GRU has three blocks but four bias rows, so its
  // bias table is not sized by its blocks.
  std::unique_ptr<vorn::Layer> layer = which == Case::lstm  ? make_recurrent(vorn::LayerType::LSTM, 4, 4)
                                       : which == Case::gru ? make_recurrent(vorn::LayerType::GRU, 3, 4)
                                                            : make_attention();
  // The pipeline is created after the weights are loaded, since it may derive copies from them,
  // such as the float16 ones, and before the loop, so its cost is not timed.
  if (!layer || layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  const vorn::Mat input =
      which == Case::attention ? random_rows(kEmbedding, kSequence, 7) : random_rows(kInputs, kSteps, 7);
  // The outputs start empty in each iteration, so the timing includes allocating them.
  // DoNotOptimize keeps the result from being discarded as unused.
  for (auto _ : state) {
    std::vector<vorn::Mat> tops(1);
    if (layer->forward_multi({input}, tops, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(tops[0].data);
  }
  layer->destroy_pipeline(opt);
}

// The cores this process may run on (taskset narrows them).
int usable_cores() {
  // If the affinity query fails, the hardware thread count stands in; that may be reported as 0,
  // so both paths are raised to at least 1.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

vorn::bench::NumpyTimes numpy_run(bool one_thread) {
  return vorn::bench::run_numpy_times({VORN_RECURRENT_BENCH_SCRIPT, "11"}, one_thread);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = usable_cores();
  // The forms differ in layer, forced level and float16 flag; "generic" stands for the base level,
  // and only the last avx2 row asks for float16 weights.
  const struct {
    const char* name;
    Case which;
    vorn::CpuLevel level;
    bool fp16;
  } forms[] = {{"lstm_bi_128x64x32/generic", Case::lstm, vorn::CpuLevel::base, false},
               {"lstm_bi_128x64x32/sse2", Case::lstm, vorn::CpuLevel::sse2, false},
               {"lstm_bi_128x64x32/avx", Case::lstm, vorn::CpuLevel::avx, false},
               {"lstm_bi_128x64x32/avx2", Case::lstm, vorn::CpuLevel::avx2, false},
               {"lstm_bi_128x64x32/avx2_fp16", Case::lstm, vorn::CpuLevel::avx2, true},
               {"gru_bi_128x64x32/generic", Case::gru, vorn::CpuLevel::base, false},
               {"attention_256x8x64/generic", Case::attention, vorn::CpuLevel::base, false}};
  for (const auto& form : forms) {
    // Seven forms at two thread settings make 14 registrations. They report wall-clock time,
    // because the CPU time of the main thread alone would miss the work done by the others.
    for (int threads : {1, cores}) {
      const std::string name = std::string(form.name) + "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(name.c_str(), BM_Layer, form.which, form.level, form.fp16, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  // All forms have to be registered by now. The format gives the name 44 left-aligned columns,
  // then the speed ratio with two decimals.
  vorn::bench::run_beside_numpy(numpy_run, cores, "%-44s %.2f x numpy\n");
  benchmark::Shutdown();
  return 0;
}
