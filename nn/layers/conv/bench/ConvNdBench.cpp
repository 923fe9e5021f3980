// Convolution1D 64 to 64, kernel 3, on 4096 positions (each CPU form on a
// signal packed as its layout expects, and the reference), Deconvolution 64
// to 32, 4x4 stride 2 on 28x28, and Convolution3D 16 to 16, 3x3x3 on 16^3
// (borders of 1 throughout), through the layers' forward on one thread and
// on every core; beside them numpy's im2col and matrix product (matrix
// product, then col2im, for the transposed one; conv_nd_numpy.py, started by
// the benchmark, with one BLAS thread and with its default), without the
// OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE settings of this environment. The
// last lines give each run's speed relative to numpy's for the same shape
// and thread count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/conv/PackedWeightLayout.h"
#include "nn/layers/testing/NumpyBenchRun.h"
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
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

std::vector<float> random_values(size_t n, unsigned seed) {
  std::vector<float> v(n);
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.f, 1.f);
  for (float& x : v) x = normal(rng);
  return v;
}

// One benchmarked layer: its type, parameters, input shape (w, h[, d], c)
// and values.
struct NdShape {
  const char* name;
  int row;
  std::vector<std::pair<int, int>> params;
  std::vector<int> in;
  int input_channels;
  int weight_count;
  std::vector<float> x;
  std::vector<float> w;
};

NdShape make_shape(const char* name, int row, std::vector<std::pair<int, int>> params, std::vector<int> in,
                   int weight_count, unsigned seed) {
  NdShape s{name, row, std::move(params), std::move(in), 0, weight_count, {}, {}};
  size_t count = 1;
  for (int v : s.in) count *= static_cast<size_t>(v);
  s.input_channels = s.in.back();
  s.x = random_values(count, seed);
  s.w = random_values(static_cast<size_t>(weight_count), seed + 1);
  for (float& v : s.w) v *= 0.1f;
  return s;
}

const std::vector<NdShape>& shapes() {
  static const std::vector<NdShape> all = {
      make_shape("conv1d", vorn::LayerType::Convolution1D, {{0, 64}, {1, 3}, {4, 1}, {5, 1}, {6, 64 * 64 * 3}},
                 {4096, 64}, 64 * 64 * 3, 72),
      make_shape("deconv", vorn::LayerType::Deconvolution, {{0, 32}, {1, 4}, {3, 2}, {4, 1}, {5, 1}, {6, 32 * 64 * 16}},
                 {28, 28, 64}, 32 * 64 * 16, 74),
      make_shape("conv3d", vorn::LayerType::Convolution3D, {{0, 16}, {1, 3}, {4, 1}, {5, 1}, {6, 16 * 16 * 27}},
                 {16, 16, 16, 16}, 16 * 16 * 27, 76),
  };
  return all;
}

vorn::Mat input_of(const NdShape& s) {
  vorn::Mat m;
  if (s.in.size() == 2) m.create(s.in[0], s.in[1], 4u, nullptr);
  if (s.in.size() == 3) m.create(s.in[0], s.in[1], s.in[2], 4u, nullptr);
  if (s.in.size() == 4) m.create(s.in[0], s.in[1], s.in[2], s.in[3], 4u, nullptr);
  const long inner = static_cast<long>(s.x.size()) / s.input_channels;
  for (int q = 0; q < s.input_channels; ++q) {
    float* dst =
        s.in.size() == 2 ? static_cast<float*>(m.data) + q * inner : reinterpret_cast<float*>(m.channel_data(q));
    std::copy_n(s.x.begin() + q * inner, inner, dst);
  }
  return m;
}

void BM_Layer(benchmark::State& state, const NdShape* s, vorn::CpuLevel level, int threads) {
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  vorn::RunOptions opt;
  opt.thread_count = threads;
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(s->row));
  vorn::ParamDict pd;
  for (const auto& [id, value] : s->params) pd.set_int(id, value);
  vorn::Mat arrays[2];
  arrays[0].create(s->weight_count, 4u, nullptr);
  std::copy(s->w.begin(), s->w.end(), static_cast<float*>(arrays[0].data));
  arrays[1].create(s->params[0].second, 4u, nullptr);
  std::fill_n(static_cast<float*>(arrays[1].data), s->params[0].second, 0.25f);
  if (!layer || layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(arrays)) != 0 ||
      layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  // A one-dimensional form reads the signal packed as its layout expects.
  vorn::Mat input = input_of(*s);
  if (s->row == vorn::LayerType::Convolution1D && level != vorn::CpuLevel::base) {
    vorn::Mat packed;
    vorn::repack_tensor(input, packed, vorn::direct_pack_for(level, s->input_channels), opt);
    input = packed;
  }
  for (auto _ : state) {
    vorn::Mat top;
    if (layer->forward(input, top, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(top.data);
  }
}

void BM_Numpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

// numpy's median time per shape with one BLAS thread or its default.
vorn::bench::NumpyTimes numpy_run(bool one_thread) {
  vantel::testing::TempDir dir("vorn-conv-nd-bench-");
  for (const NdShape& s : shapes()) {
    vorn::bench::write_floats(dir.file(std::string(s.name) + ".x"), s.x);
    vorn::bench::write_floats(dir.file(std::string(s.name) + ".w"), s.w);
  }
  return vorn::bench::run_numpy_times({VORN_CONV_ND_BENCH_SCRIPT, dir.path(), "9"}, one_thread);
}

// "shape threads:N" of "shape_form/threads:N".
std::string key_of(const std::string& name) {
  const size_t at = name.find("threads:");
  const size_t end = name.find_first_of("_/");
  if (at == std::string::npos) return "";
  return name.substr(0, end) + " " + name.substr(at, name.find('/', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = vorn::cpu_count();
  struct Form {
    vorn::CpuLevel level;
    const char* name;
  };
  const Form conv1d_forms[] = {{vorn::CpuLevel::avx2, "avx2_pack8"},
                               {vorn::CpuLevel::avx, "avx_pack8"},
                               {vorn::CpuLevel::sse2, "sse2_pack4"},
                               {vorn::CpuLevel::base, "reference"}};
  for (int threads : {1, cores}) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    for (const NdShape& s : shapes()) {
      if (s.row == vorn::LayerType::Convolution1D) {
        for (const Form& form : conv1d_forms)
          benchmark::RegisterBenchmark((std::string(s.name) + "_" + form.name + suffix).c_str(), BM_Layer, &s,
                                       form.level, threads)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
      } else {
        benchmark::RegisterBenchmark((std::string(s.name) + "_generic" + suffix).c_str(), BM_Layer, &s,
                                     vorn::processor_cpu_level(), threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  std::string blas;
  for (bool one_thread : {true, false}) {
    const vorn::bench::NumpyTimes run = numpy_run(one_thread);
    blas = run.blas;
    for (const auto& [name, seconds] : run.seconds) {
      const std::string label = "numpy_" + name + "_im2col/threads:" + std::to_string(one_thread ? 1 : cores);
      benchmark::RegisterBenchmark(label.c_str(), BM_Numpy, seconds)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1);
    }
  }
  std::printf("numpy's BLAS: %s\n", blas.c_str());
  // Each run against numpy's time for the same shape and thread count.
  vorn::bench::NumpyRatioReporter reporter("numpy_", key_of, "%-44s numpy's time / this one's: %.2f\n");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
