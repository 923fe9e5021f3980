// The int8 path of the CPU forms through the registry's layer, on one
// thread and on every core, on 56x56: 3x3 64 -> 64 and 1x1 256 -> 64 (ReLU
// fused), int8_mode 1 (a float input quantized by the layer, float output):
//   - packed: the 8 to 4 matrix products (im2col for 3x3, the 1x1 product)
//     and the 8 to 4 direct kernel (the test switch);
//   - unpacked: the int8 Winograd kernel (3x3) and the pack 1 matrix
//     product that dequantizes as it writes;
// each at every level, beside the float path of the same layer (packed and
// unpacked, its Winograd and matrix-product rows) and numpy's im2col and
// matrix product in float32 (conv_fast_numpy.py, started here with one BLAS
// thread and with its default, without this environment's
// OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE). A run's label names the kernel
// that ran; the last lines give numpy's time over each run's, per case and
// thread count.
#include <benchmark/benchmark.h>

#include <algorithm>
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
constexpr int kSide = 56;
// Inputs are normal with deviation 1: 4 deviations map to 127.
constexpr float kInputScale = 127.f / 4.f;

struct Int8BenchCase {
  const char* name;
  ConvShape shape;
};

const std::vector<Int8BenchCase>& bench_cases() {
  static const std::vector<Int8BenchCase> cases = {
      {"3x3_64_56", {64, 64, 3, 1, 1, 0}},
      {"1x1_256_64_56", {256, 64, 1, 1, 0, 1}},
  };
  return cases;
}

std::vector<float> input_of(size_t case_index) {
  const ConvShape& s = bench_cases()[case_index].shape;
  return vorn::bench::normal_values(static_cast<size_t>(s.cin) * kSide * kSide, 710 + case_index, 1.f);
}

std::vector<float> weights_of(size_t case_index) {
  const ConvShape& s = bench_cases()[case_index].shape;
  const int fan_in = s.cin * s.kernel * s.kernel;
  return vorn::bench::normal_values(static_cast<size_t>(s.cout) * fan_in, 720 + case_index,
                                    1.f / std::sqrt(static_cast<float>(fan_in)));
}

// Per output channel, 127 over its largest weight.
vorn::bench::Int8LayerScales scales_of(size_t case_index) {
  const ConvShape& s = bench_cases()[case_index].shape;
  const std::vector<float> w = weights_of(case_index);
  const size_t per_output = w.size() / static_cast<size_t>(s.cout);
  vorn::bench::Int8LayerScales scales;
  scales.input_scale = kInputScale;
  for (int oc = 0; oc < s.cout; ++oc) {
    float largest = 0.f;
    for (size_t i = 0; i < per_output; ++i) largest = std::max(largest, std::fabs(w[oc * per_output + i]));
    scales.weight_scales.push_back(largest == 0.f ? 1.f : 127.f / largest);
  }
  return scales;
}

struct Variant {
  const char* name;
  bool int8;
  bool packing;
  bool winograd;
  bool gemm;
  bool generic;
};

void BM_Layer(benchmark::State& state, size_t case_index, vorn::CpuLevel level, Variant v, int threads) {
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  const ConvShape& s = bench_cases()[case_index].shape;
  vorn::bench::PooledOptions pooled(threads);
  vorn::RunOptions& opt = pooled.opt;
  opt.enable_packed_layout = v.packing;
  opt.enable_winograd_conv = v.winograd;
  opt.enable_gemm_conv = v.gemm;
  opt.enable_int8_inference = v.int8;
  const vorn::bench::Int8LayerScales scales = scales_of(case_index);
  std::unique_ptr<vorn::Layer> layer =
      vorn::bench::make_conv_layer(s, weights_of(case_index), kBias, v.generic, opt, v.int8 ? &scales : nullptr);
  if (!layer) {
    state.SkipWithError("the layer did not load");
    return;
  }
  const vorn::Mat input =
      vorn::bench::conv_input(input_of(case_index), kSide, kSide, s.cin, vorn::conv_pack(level, s.cin, opt), opt);
  for (auto _ : state) {
    vorn::Mat top;
    if (layer->forward(input, top, opt) != 0) {
      state.SkipWithError("forward failed");
      break;
    }
    benchmark::DoNotOptimize(top.data);
  }
  state.SetLabel(vorn::conv_test::last_kernel(*layer));
  layer->destroy_pipeline(opt);
}

// numpy's median time per case with one BLAS thread or its default.
vorn::bench::NumpyTimes numpy_times(bool one_thread) {
  vantel::testing::TempDir dir("vorn-conv-int8-bench-");
  std::ofstream manifest(dir.file("cases.txt"));
  for (size_t i = 0; i < bench_cases().size(); ++i) {
    const Int8BenchCase& c = bench_cases()[i];
    const ConvShape& s = c.shape;
    manifest << c.name << ' ' << s.cin << ' ' << kSide << ' ' << kSide << ' ' << s.cout << ',' << s.kernel << ','
             << s.stride << ',' << s.pad << ',' << s.activation << ',' << kBias << '\n';
    vorn::bench::write_floats(dir.file(std::string(c.name) + ".x"), input_of(i));
    vorn::bench::write_floats(dir.file(std::string(c.name) + "_0.w"), weights_of(i));
  }
  manifest.close();
  return vorn::bench::run_numpy_times({VORN_CONV_INT8_BENCH_SCRIPT, dir.path(), "9"}, one_thread);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = vorn::cpu_count();
  const Variant variants[] = {
      {"int8_packed_gemm", true, true, false, true, false},
      {"int8_packed_direct", true, true, false, false, true},
      {"int8_unpacked_winograd", true, false, true, true, false},
      {"int8_unpacked_gemm", true, false, false, true, false},
      {"float_packed", false, true, true, true, false},
      {"float_unpacked", false, false, true, true, false},
  };
  const struct {
    const char* name;
    vorn::CpuLevel level;
  } levels[] = {{"avx2", vorn::CpuLevel::avx2}, {"avx", vorn::CpuLevel::avx}, {"sse2", vorn::CpuLevel::sse2}};
  for (int threads : {1, cores}) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    for (size_t i = 0; i < bench_cases().size(); ++i)
      for (const auto& l : levels)
        for (const Variant& v : variants)
          benchmark::RegisterBenchmark(
              (std::string(bench_cases()[i].name) + "/" + l.name + "_" + v.name + suffix).c_str(), BM_Layer, i, l.level,
              v, threads)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
  }
  vorn::bench::run_beside_numpy(numpy_times, cores, "%-62s numpy / this: %.2f\n");
  benchmark::Shutdown();
  return 0;
}
