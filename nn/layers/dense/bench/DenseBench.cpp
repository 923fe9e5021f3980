// InnerProduct on a flattened input of 1024 values to 1000 outputs and on a
// matrix of 64 rows of 512 to 512, through the generic forward and each CPU
// form (SSE2, AVX, AVX2, and AVX2 with float16 weights), the input handed
// in packed as the network would, on one thread and on every core the
// process may use (taskset narrows them); beside
// them numpy's float32 W @ x (dense_numpy.py, started by the benchmark, with
// one BLAS thread and with its default). The last lines give each run's
// speed relative to numpy's at the same thread count.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/NumpyBenchRun.h"
#include "support/testing/TempDir.h"

namespace {

struct Shape {
  const char* name;
  int rows;  // 0: flattened
  int inputs;
  int outputs;
};

constexpr Shape kShapes[] = {{"flat_1024x1000", 0, 1024, 1000}, {"rows_64x512x512", 64, 512, 512}};

std::vector<float> random_values(size_t n, unsigned seed) {
  std::vector<float> v(n);
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.f, 1.f);
  for (float& x : v) x = normal(rng);
  return v;
}

const std::vector<float>& inputs_of(const Shape& s) {
  static const std::vector<float> flat = random_values(1024, 1);
  static const std::vector<float> rows = random_values(64 * 512, 2);
  return s.rows ? rows : flat;
}

const std::vector<float>& weights_of(const Shape& s) {
  static const std::vector<float> flat = random_values(1024 * 1000, 3);
  static const std::vector<float> rows = random_values(512 * 512, 4);
  return s.rows ? rows : flat;
}

std::unique_ptr<vorn::Layer> make_layer(const Shape& s) {
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::InnerProduct));
  vorn::ParamDict pd;
  pd.set_int(0, s.outputs);
  pd.set_int(1, 1);
  pd.set_int(2, s.inputs * s.outputs);
  const std::vector<float>& w = weights_of(s);
  vorn::Mat arrays[2];
  arrays[0].create(static_cast<int>(w.size()), 4u, nullptr);
  std::copy(w.begin(), w.end(), static_cast<float*>(arrays[0].data));
  arrays[1].create(s.outputs, 4u, nullptr);
  std::fill_n(static_cast<float*>(arrays[1].data), s.outputs, 0.25f);
  if (!layer || layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(arrays)) != 0)
    return nullptr;
  return layer;
}

vorn::Mat input_blob(const Shape& s, int pack, const vorn::RunOptions& opt) {
  const std::vector<float>& v = inputs_of(s);
  vorn::Mat m = s.rows ? vorn::Mat(s.inputs, s.rows, 4u, nullptr) : vorn::Mat(s.inputs, 4u, nullptr);
  std::copy(v.begin(), v.end(), static_cast<float*>(m.data));
  if (pack == 1) return m;
  vorn::Mat packed;
  vorn::repack_tensor(m, packed, pack, opt);
  return packed;
}

void BM_Dense(benchmark::State& state, Shape shape, vorn::CpuLevel level, bool fp16, int threads) {
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  vorn::RunOptions opt;
  opt.thread_count = threads;
  opt.enable_packed_layout = level != vorn::CpuLevel::base;
  opt.enable_fp16_weights = fp16;
  std::unique_ptr<vorn::Layer> layer = make_layer(shape);
  if (!layer || layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  const int pack = level == vorn::CpuLevel::base ? 1 : level == vorn::CpuLevel::sse2 ? 4 : 8;
  const vorn::Mat input = input_blob(shape, pack, opt);
  for (auto _ : state) {
    vorn::Mat top;
    if (layer->forward(input, top, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(top.data);
  }
  layer->destroy_pipeline(opt);
}

vorn::bench::NumpyTimes numpy_run(bool one_thread) {
  vantel::testing::TempDir dir("vorn-dense-bench-");
  std::vector<std::string> args = {VORN_DENSE_BENCH_SCRIPT};
  for (const Shape& s : kShapes) {
    const std::string x = dir.file(std::string(s.name) + "_x.f32");
    const std::string w = dir.file(std::string(s.name) + "_w.f32");
    vorn::bench::write_floats(x, inputs_of(s));
    vorn::bench::write_floats(w, weights_of(s));
    args.push_back(x);
    args.push_back(w);
  }
  args.push_back("21");
  return vorn::bench::run_numpy_times(args, one_thread);
}

// The cores this process may run on (taskset narrows them), so that the
// all-cores rows never start more threads than it has cores.
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = usable_cores();
  const struct {
    const char* name;
    vorn::CpuLevel level;
    bool fp16;
  } forms[] = {{"generic", vorn::CpuLevel::base, false},
               {"sse2", vorn::CpuLevel::sse2, false},
               {"avx", vorn::CpuLevel::avx, false},
               {"avx2", vorn::CpuLevel::avx2, false},
               {"avx2_fp16", vorn::CpuLevel::avx2, true}};
  for (const Shape& shape : kShapes) {
    for (const auto& form : forms) {
      for (int threads : {1, cores}) {
        const std::string name = std::string(shape.name) + "/" + form.name + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), BM_Dense, shape, form.level, form.fp16, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  vorn::bench::run_beside_numpy(numpy_run, cores, "%-40s %.2f x numpy\n");
  benchmark::Shutdown();
  return 0;
}
