// The CPU forms' Winograd, dedicated 3x3 and matrix-product paths through
// the registry's layer, on one thread and on every core:
//   - 3x3 64 -> 64 on 56x56 (pack 8: Winograd pack 8 on AVX and AVX2;
//     packing off with Winograd on: Winograd pack 1 in every form);
//   - a first layer, 3x3 stride 2 from 3 to 32 channels on 224x224 (pack 1
//     to 8 on AVX and AVX2, pack 1 to 4 on SSE2);
//   - the three convolutions of a bottleneck block without depthwise layers
//     on 56x56, ReLU fused in each: 1x1 256 -> 64, 3x3 64 -> 64, 1x1
//     64 -> 256, timed as one chain.
// Each case also runs kept to the generic direct members (the test switch)
// and through the layer's reference forward (the base level), and beside
// numpy's im2col and matrix product (conv_fast_numpy.py, started here with
// one BLAS thread and with its default, without this environment's
// OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE). A run's label names the kernels
// its layers ran; the last lines give numpy's time over each run's, per case
// and thread count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/testing/ConvBenchLayer.h"
#include "nn/layers/testing/NumpyBenchRun.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/TempDir.h"

namespace {

using vorn::bench::ConvShape;

constexpr float kBias = 0.25f;

struct BenchCase {
  const char* name;
  int cin;
  int side;
  std::vector<ConvShape> layers;
};

const std::vector<BenchCase>& bench_cases() {
  static const std::vector<BenchCase> cases = {
      {"3x3_64_56", 64, 56, {{64, 64, 3, 1, 1, 0}}},
      {"first_3x3s2_3_32_224", 3, 224, {{3, 32, 3, 2, 1, 0}}},
      {"bottleneck_56", 256, 56, {{256, 64, 1, 1, 0, 1}, {64, 64, 3, 1, 1, 1}, {64, 256, 1, 1, 0, 1}}},
  };
  return cases;
}

// Seeded from the case's and the layer's place, so that every run and numpy
// see the same values.
std::vector<float> input_of(size_t case_index) {
  const BenchCase& c = bench_cases()[case_index];
  return vorn::bench::normal_values(static_cast<size_t>(c.cin) * c.side * c.side, 70 + case_index, 1.f);
}

std::vector<float> weights_of(size_t case_index, size_t layer) {
  const ConvShape& s = bench_cases()[case_index].layers[layer];
  const int fan_in = s.cin * s.kernel * s.kernel;
  return vorn::bench::normal_values(static_cast<size_t>(s.cout) * fan_in, 700 + 10 * case_index + layer,
                                    1.f / std::sqrt(static_cast<float>(fan_in)));
}

struct Variant {
  const char* name;
  vorn::CpuLevel level;
  bool packing;
  bool generic;
};

void BM_Chain(benchmark::State& state, size_t case_index, Variant v, int threads) {
  vorn::test::ScopedCpuLevel forced(v.level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  const BenchCase& c = bench_cases()[case_index];
  vorn::bench::PooledOptions pooled(threads);
  vorn::RunOptions& opt = pooled.opt;
  opt.enable_packed_layout = v.packing;
  opt.enable_winograd_conv = true;
  std::vector<std::unique_ptr<vorn::Layer>> layers;
  for (size_t k = 0; k < c.layers.size(); ++k) {
    layers.push_back(vorn::bench::make_conv_layer(c.layers[k], weights_of(case_index, k), kBias, v.generic, opt));
    if (!layers.back()) {
      state.SkipWithError("a layer did not load");
      return;
    }
  }
  const vorn::Mat input =
      vorn::bench::conv_input(input_of(case_index), c.side, c.side, c.cin, vorn::conv_pack(v.level, c.cin, opt), opt);
  for (auto _ : state) {
    vorn::Mat bottom = input;
    for (const auto& layer : layers) {
      vorn::Mat top;
      if (layer->forward(bottom, top, opt) != 0) {
        state.SkipWithError("forward failed");
        break;
      }
      bottom = top;
    }
    benchmark::DoNotOptimize(bottom.data);
  }
  std::string kernels;
  for (const auto& layer : layers) kernels += (kernels.empty() ? "" : "+") + vorn::conv_test::last_kernel(*layer);
  state.SetLabel(kernels);
  for (const auto& layer : layers) layer->destroy_pipeline(opt);
}

// numpy's median time per case with one BLAS thread or its default.
vorn::bench::NumpyTimes numpy_times(bool one_thread) {
  vantel::testing::TempDir dir("vorn-conv-fast-bench-");
  std::ofstream manifest(dir.file("cases.txt"));
  for (size_t i = 0; i < bench_cases().size(); ++i) {
    const BenchCase& c = bench_cases()[i];
    manifest << c.name << ' ' << c.cin << ' ' << c.side << ' ' << c.side;
    vorn::bench::write_floats(dir.file(std::string(c.name) + ".x"), input_of(i));
    for (size_t k = 0; k < c.layers.size(); ++k) {
      const ConvShape& s = c.layers[k];
      manifest << ' ' << s.cout << ',' << s.kernel << ',' << s.stride << ',' << s.pad << ',' << s.activation << ','
               << kBias;
      vorn::bench::write_floats(dir.file(std::string(c.name) + "_" + std::to_string(k) + ".w"), weights_of(i, k));
    }
    manifest << '\n';
  }
  manifest.close();
  return vorn::bench::run_numpy_times({VORN_CONV_FAST_BENCH_SCRIPT, dir.path(), "9"}, one_thread);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = vorn::cpu_count();
  const Variant packed[] = {
      {"avx2_packed", vorn::CpuLevel::avx2, true, false},
      {"avx_packed", vorn::CpuLevel::avx, true, false},
      {"sse2_packed", vorn::CpuLevel::sse2, true, false},
      {"avx2_packed_generic", vorn::CpuLevel::avx2, true, true},
      {"sse2_packed_generic", vorn::CpuLevel::sse2, true, true},
      {"reference", vorn::CpuLevel::base, false, false},
  };
  // Packing off: 3x3 stride-1 layers of 16 or more channels take Winograd
  // pack 1 in every form.
  const Variant unpacked[] = {
      {"avx2_unpacked", vorn::CpuLevel::avx2, false, false},
      {"avx_unpacked", vorn::CpuLevel::avx, false, false},
      {"sse2_unpacked", vorn::CpuLevel::sse2, false, false},
  };
  for (int threads : {1, cores}) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    for (size_t i = 0; i < bench_cases().size(); ++i) {
      std::vector<Variant> variants(std::begin(packed), std::end(packed));
      if (i == 0) variants.insert(variants.end(), std::begin(unpacked), std::end(unpacked));
      for (const Variant& v : variants)
        benchmark::RegisterBenchmark((std::string(bench_cases()[i].name) + "/" + v.name + suffix).c_str(), BM_Chain, i,
                                     v, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
  }
  vorn::bench::run_beside_numpy(numpy_times, cores, "%-62s numpy / this: %.2f\n");
  benchmark::Shutdown();
  return 0;
}
