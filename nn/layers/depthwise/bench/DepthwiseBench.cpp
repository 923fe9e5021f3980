// Depthwise convolution of 64 channels of 112x112: 3x3 with a border of 1 at
// stride 1 and 2, and 5x5 with a border of 2 at stride 1, through the
// generic forward and each CPU form (SSE2 packed by 4, AVX and AVX2 packed
// by 8, AVX2 with float16 3x3 weights), the input handed in already packed
// as the network would, on one thread and on every core; beside them
// numpy's float32 sliding_window_view and einsum (depthwise_numpy.py,
// started by the benchmark, with one BLAS thread and with its default). The
// last lines give each run's speed relative to numpy's at the same thread
// count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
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
#include "nn/layers/testing/DepthwiseRecord.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/NumpyBenchRun.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kChannels = 64;
constexpr int kSide = 112;

// Kernel, stride and pad hold one value for both axes: make_layer sets ids 1, 3 and 4 alone, and
// the layer takes the vertical values and the other pads from them by default.
struct Shape {
  const char* name;
  int kernel;
  int stride;
  int pad;
};

// The pads keep the size at stride 1: 112 + 2 x 1 - 3 + 1 = 112, and 112 + 2 x 2 - 5 + 1 = 112. At
// stride 2 the output side is (112 + 2 - 3) / 2 + 1 = 56.
constexpr Shape kShapes[] = {{"dw3x3_s1", 3, 1, 1}, {"dw3x3_s2", 3, 2, 1}, {"dw5x5_s1", 5, 1, 2}};

std::vector<float> random_values(size_t n, unsigned seed) {
  std::vector<float> v(n);
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.f, 1.f);
  for (float& x : v) x = normal(rng);
  return v;
}

const std::vector<float>& input_values() {
  static const std::vector<float> v = random_values(static_cast<size_t>(kChannels) * kSide * kSide, 99);
  return v;
}

// Both vectors are made on the first call, and a kernel other than 3 gets the 5x5 values. Another
// size in kShapes needs its own vector here, or the length would disagree with the count
// make_layer sets under id 6.
const std::vector<float>& weight_values(int kernel) {
  static const std::vector<float> v3 = random_values(static_cast<size_t>(kChannels) * 9, 3);
  static const std::vector<float> v5 = random_values(static_cast<size_t>(kChannels) * 25, 5);
  return kernel == 3 ? v3 : v5;
}

// The registry picks the class by the CPU level in force, so the caller forces the level first.
// Gives null when there is no layer or it refuses its parameters or weights.
std::unique_ptr<vorn::Layer> make_layer(const Shape& s) {
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::ConvolutionDepthWise));
  vorn::ParamDict pd;
  pd.set_int(0, kChannels);
  pd.set_int(1, s.kernel);
  pd.set_int(3, s.stride);
  pd.set_int(4, s.pad);
  pd.set_int(5, 1);
  // One kernel per channel: 64 x 3 x 3 = 576 weights, or 64 x 5 x 5 = 1600, the lengths
  // weight_values returns.
  pd.set_int(6, kChannels * s.kernel * s.kernel);
  pd.set_int(7, kChannels);
  const std::vector<float>& w = weight_values(s.kernel);
  vorn::Mat arrays[3];
  arrays[0].create(static_cast<int>(w.size()), 4u, nullptr);
  std::copy(w.begin(), w.end(), static_cast<float*>(arrays[0].data));
  arrays[1].create(kChannels, 4u, nullptr);
  std::fill_n(static_cast<float*>(arrays[1].data), kChannels, 0.25f);
  if (!layer || layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(arrays)) != 0)
    return nullptr;
  return layer;
}

// The values are copied channel by channel through channel_data, as the channels of a Mat need not
// follow each other without a gap. Packing by 8 turns the 64 channels into 8 of 8 lanes, by 4 into
// 16 of 4 lanes.
vorn::Mat input_blob(int pack, const vorn::RunOptions& opt) {
  vorn::Mat m(kSide, kSide, kChannels, 4u, nullptr);
  for (int q = 0; q < kChannels; ++q)
    std::copy_n(input_values().begin() + static_cast<long>(q) * kSide * kSide, kSide * kSide,
                reinterpret_cast<float*>(m.channel_data(q)));
  if (pack == 1) return m;
  vorn::Mat packed;
  vorn::repack_tensor(m, packed, pack, opt);
  return packed;
}

// One form (base: the generic forward) on its packed input.
void BM_Depthwise(benchmark::State& state, Shape shape, vorn::CpuLevel level, bool fp16, int threads) {
  // Has to come before make_layer and stay in scope through forward, or the wrong form would be
  // timed.
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  vorn::RunOptions opt;
  opt.thread_count = threads;
  // The generic class does not accept packed input, so packing goes off together with the pack of
  // 1 chosen below.
  opt.enable_packed_layout = level != vorn::CpuLevel::base;
  opt.enable_fp16_weights = fp16;
  std::unique_ptr<vorn::Layer> layer = make_layer(shape);
  if (!layer || layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  const int pack = level == vorn::CpuLevel::base ? 1 : level == vorn::CpuLevel::sse2 ? 4 : 8;
  const vorn::Mat input = input_blob(pack, opt);
  for (auto _ : state) {
    // A fresh output in each pass puts its allocation inside the measured time; the input was
    // packed before the loop and stays outside it.
    vorn::Mat top;
    if (layer->forward(input, top, opt) != 0) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(top.data);
  }
  // Read after the loop because the forms report the path of their last forward, and "none" before
  // the first.
  state.SetLabel(level == vorn::CpuLevel::base ? "reference" : vorn::depthwise_test::last_path(*layer));
  layer->destroy_pipeline(opt);
}

// The script reads the same values the layers get. The directory is a local, so its files outlast
// the call that runs the script.
vorn::bench::NumpyTimes numpy_run(bool one_thread) {
  vantel::testing::TempDir dir("vorn-dw-bench-");
  const std::string input = dir.file("input.f32");
  const std::string w3 = dir.file("w3.f32");
  const std::string w5 = dir.file("w5.f32");
  vorn::bench::write_floats(input, input_values());
  vorn::bench::write_floats(w3, weight_values(3));
  vorn::bench::write_floats(w5, weight_values(5));
  return vorn::bench::run_numpy_times({VORN_DEPTHWISE_BENCH_SCRIPT, input, w3, w5, "9"}, one_thread);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // hardware_concurrency may return 0 when the count is unknown; the run then counts as one core.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const struct {
    const char* name;
    vorn::CpuLevel level;
    bool fp16;
  } forms[] = {{"generic", vorn::CpuLevel::base, false},
               {"sse2_pack4", vorn::CpuLevel::sse2, false},
               {"avx_pack8", vorn::CpuLevel::avx, false},
               {"avx2_pack8", vorn::CpuLevel::avx2, false},
               {"avx2_pack8_fp16", vorn::CpuLevel::avx2, true}};
  for (const Shape& shape : kShapes) {
    for (const auto& form : forms) {
      // Float16 kernels exist for 3x3 alone, so the 5x5 shape skips this form.
      if (form.fp16 && shape.kernel != 3) continue;
      for (int threads : {1, cores}) {
        const std::string name = std::string(shape.name) + "/" + form.name + "/threads:" + std::to_string(threads);
        // Wall time is what counts here: the main thread's CPU time would leave out the work of
        // the other threads.
        benchmark::RegisterBenchmark(name.c_str(), BM_Depthwise, shape, form.level, form.fp16, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  vorn::bench::run_beside_numpy(numpy_run, cores, "%-44s %.2f x numpy\n");
  benchmark::Shutdown();
  return 0;
}
