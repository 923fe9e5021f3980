// BatchNorm in place on a 64 x 112 x 112 float32 blob, packed by 8, by 4 and
// unpacked, at every CPU level this processor has, with one thread and with
// every core. Beside it numpy's x * m[:, None, None] + a[:, None, None] on
// the same values, timed by bench/batchnorm_numpy.py, which this program
// starts once; its time per run is reported as manual time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using vorn::CpuLevel;
using vorn::Mat;

constexpr int kChannels = 64;
constexpr int kSide = 112;

// The blob's values and the four trained vectors, one seed for every run.
// The folded multipliers lie below 1, so that the repeated in-place runs
// settle instead of growing to infinity.
struct Data {
  std::vector<float> values;  // c, h, w
  std::vector<float> gamma, mean, variance, beta;

  Data() {
    std::mt19937 random(64);
    std::uniform_real_distribution<float> any(-4.f, 4.f), gain(0.5f, 0.9f), spread(0.9f, 1.1f);
    values.resize(static_cast<size_t>(kChannels) * kSide * kSide);
    for (float& v : values) v = any(random);
    for (int q = 0; q < kChannels; ++q) {
      gamma.push_back(gain(random));
      mean.push_back(any(random));
      variance.push_back(spread(random));
      beta.push_back(any(random));
    }
  }
};

const Data& data() {
  static const Data d;
  return d;
}

Mat vector_of(const std::vector<float>& v) {
  Mat m(static_cast<int>(v.size()), 4u, nullptr);
  std::copy(v.begin(), v.end(), static_cast<float*>(m.data));
  return m;
}

// The blob packed by `pack` (lane l of channel group g is channel pack*g+l).
Mat packed_blob(int pack) {
  Mat blob;
  blob.create(kSide, kSide, kChannels / pack, 4u * pack, pack, nullptr);
  const size_t plane = static_cast<size_t>(kSide) * kSide;
  for (int g = 0; g < kChannels / pack; ++g) {
    float* out = reinterpret_cast<float*>(blob.channel_data(g));
    for (size_t i = 0; i < plane; ++i)
      for (int l = 0; l < pack; ++l) out[i * pack + l] = data().values[static_cast<size_t>(g * pack + l) * plane + i];
  }
  return blob;
}

std::unique_ptr<vorn::Layer> batch_norm_at(CpuLevel level) {
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) return nullptr;
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::BatchNorm));
  vorn::ParamDict pd;
  pd.set_int(0, kChannels);
  pd.set_float(1, 1e-5f);
  const Mat weights[] = {vector_of(data().gamma), vector_of(data().mean), vector_of(data().variance),
                         vector_of(data().beta)};
  if (layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(weights)) != 0) return nullptr;
  return layer;
}

void BM_BatchNorm(benchmark::State& state, CpuLevel level, int pack, bool all_cores) {
  const std::unique_ptr<vorn::Layer> layer = batch_norm_at(level);
  if (!layer) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  Mat blob = packed_blob(pack);
  vorn::RunOptions opt;
  opt.thread_count = all_cores ? vorn::cpu_count() : 1;
  for (auto _ : state) {
    if (layer->forward_in_place(blob, opt) != 0) state.SkipWithError("forward_in_place failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data().values.size()) * 4);
}

// numpy's seconds per run of the same arithmetic, measured once.
double numpy_seconds() {
  static const double seconds = [] {
    vantel::testing::TempDir dir("vorn-batchnorm-bench-");
    auto save = [&](const std::string& name, const std::vector<float>& v) {
      FILE* f = std::fopen(dir.file(name).c_str(), "wb");
      if (f == nullptr) return;
      std::fwrite(v.data(), 4, v.size(), f);
      std::fclose(f);
    };
    // The folded pair in numpy's own float32 steps, from the same vectors.
    save("x.f32", data().values);
    save("gamma.f32", data().gamma);
    save("mean.f32", data().mean);
    save("variance.f32", data().variance);
    save("beta.f32", data().beta);
    const vantel::testing::ProcessResult result =
        vantel::testing::runProcess({"/usr/bin/python3", VORN_BATCHNORM_NUMPY_SCRIPT, dir.path()});
    if (result.status != 0) return -1.0;
    return std::stod(result.out);
  }();
  return seconds;
}

void BM_Numpy(benchmark::State& state) {
  const double seconds = numpy_seconds();
  if (seconds <= 0) {
    state.SkipWithError("the numpy script failed");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data().values.size()) * 4);
}

void register_all() {
  struct Level {
    CpuLevel level;
    const char* name;
    std::vector<int> packs;
  };
  const Level levels[] = {{CpuLevel::base, "base", {1}},
                          {CpuLevel::sse2, "sse2", {4, 1}},
                          {CpuLevel::avx, "avx", {8, 4, 1}},
                          {CpuLevel::avx2, "avx2", {8, 4, 1}}};
  for (const Level& l : levels) {
    if (static_cast<int>(l.level) > static_cast<int>(vorn::processor_cpu_level())) continue;
    for (int pack : l.packs)
      for (bool all : {false, true}) {
        const std::string name =
            std::string("BatchNorm/") + l.name + "/pack" + std::to_string(pack) + (all ? "/all_cores" : "/1_thread");
        benchmark::RegisterBenchmark(name.c_str(), BM_BatchNorm, l.level, pack, all)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
      }
  }
  benchmark::RegisterBenchmark("Numpy/x*m+a", BM_Numpy)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(100);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
