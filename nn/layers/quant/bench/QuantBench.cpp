// Requantize (per-channel scales, a per-channel bias, ReLU) and Quantize
// (per-channel scales) on a 64 x 112 x 112 blob packed by 8, by 4 and
// unpacked, at every CPU level this processor has, with one thread and with
// every core. Beside them numpy's float32 replay of the same arithmetic on
// the same values, timed by bench/quant_numpy.py, which this program starts
// once; its times per run are reported as manual time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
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

// Divisible by both 4 and 8, so every packing holds all channels with no partly filled group.
constexpr int kChannels = 64;
constexpr int kSide = 112;

// The blobs' values and the per-channel weights, one seed for every run.
struct Data {
  std::vector<int32_t> ints;  // c, h, w
  std::vector<float> floats;
  std::vector<float> scale_in, scale_out, bias, scale;

  // The order of the draws is part of the data: adding or moving one changes every value after it.
  // The ranges reach past int8 on purpose of coverage: 20000 * 0.01 is 200 before the output
  // scale, and floats run to 160 before theirs, so saturated and unsaturated values both occur.
  Data() {
    std::mt19937 random(63);
    std::uniform_int_distribution<int32_t> accumulator(-20000, 20000);
    std::uniform_real_distribution<float> any(-4.f, 4.f), small(0.001f, 0.01f), gain(0.5f, 2.f);
    const size_t n = static_cast<size_t>(kChannels) * kSide * kSide;
    for (size_t i = 0; i < n; ++i) {
      ints.push_back(accumulator(random));
      floats.push_back(any(random) * 40.f);
    }
    for (int q = 0; q < kChannels; ++q) {
      scale_in.push_back(small(random));
      scale_out.push_back(gain(random));
      bias.push_back(any(random));
      scale.push_back(gain(random));
    }
  }
};

const Data& data() {
  // Built on first use and then shared, so every level, packing and thread count works on the same
  // values, and numpy too.
  static const Data d;
  return d;
}

Mat vector_of(const std::vector<float>& v) {
  Mat m(static_cast<int>(v.size()), 4u, nullptr);
  std::memcpy(m.data, v.data(), v.size() * 4);
  return m;
}

// A blob of 4-byte values packed by `pack` (lane l of channel group g is
// channel pack*g+l).
Mat packed_blob(const void* values, int pack) {
  Mat blob;
  blob.create(kSide, kSide, kChannels / pack, 4u * pack, pack, nullptr);
  const size_t plane = static_cast<size_t>(kSide) * kSide;
  const unsigned char* in = static_cast<const unsigned char*>(values);
  for (int g = 0; g < kChannels / pack; ++g) {
    // The address is asked for per group, so any gap between channels in the blob is stepped over.
    unsigned char* out = blob.channel_data(g);
    for (size_t i = 0; i < plane; ++i)
      for (int l = 0; l < pack; ++l)
        std::memcpy(out + (i * pack + l) * 4, in + ((static_cast<size_t>(g) * pack + l) * plane + i) * 4, 4);
  }
  return blob;
}

// Makes and loads a layer of the given level, or returns null when the level is not accepted or
// loading fails. The forced level must be in scope when the layer is made, while forward runs
// later, outside it.
std::unique_ptr<vorn::Layer> layer_at(CpuLevel level, bool requantize) {
  vorn::test::ScopedCpuLevel forced(level);
  if (!forced.accepted()) return nullptr;
  std::unique_ptr<vorn::Layer> layer(
      vorn::make_layer_by_index(requantize ? vorn::LayerType::Requantize : vorn::LayerType::Quantize));
  vorn::ParamDict pd;
  std::vector<Mat> weights;
  if (requantize) {
    pd.set_int(0, kChannels);
    pd.set_int(1, kChannels);
    pd.set_int(2, kChannels);
    // ReLU takes no arguments, so id 4 is left unset.
    pd.set_int(3, 1);
    // Same order as load_model reads them: input scales, output scales, biases. The vector has to
    // outlive the load, which is given only a pointer to its first element.
    weights = {vector_of(data().scale_in), vector_of(data().scale_out), vector_of(data().bias)};
  } else {
    pd.set_int(0, kChannels);
    weights = {vector_of(data().scale)};
  }
  if (layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(weights.data())) != 0) return nullptr;
  return layer;
}

void BM_Layer(benchmark::State& state, CpuLevel level, bool requantize, int pack, bool all_cores) {
  const std::unique_ptr<vorn::Layer> layer = layer_at(level, requantize);
  if (!layer) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  // The layer and the blob are prepared ahead of the loop, so packing and loading stay out of the
  // measured time.
  const Mat blob = requantize ? packed_blob(data().ints.data(), pack) : packed_blob(data().floats.data(), pack);
  vorn::RunOptions opt;
  opt.thread_count = all_cores ? vorn::cpu_count() : 1;
  Mat top;
  for (auto _ : state) {
    if (layer->forward(blob, top, opt) != 0) state.SkipWithError("forward failed");
    // Makes the compiler treat the output as read, so the writes cannot be dropped as unused.
    benchmark::ClobberMemory();
  }
  // Counts input bytes: 802816 values of 4 bytes, or 3211264 per run. The int and float arrays
  // have equal length, so one size serves both layers.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data().ints.size()) * 4);
}

// numpy's seconds per run (Requantize, Quantize), measured once.
const std::vector<double>& numpy_seconds() {
  // The lambda runs once, on the first call. It writes the arrays into a temporary directory,
  // passes its path to the script and reads the times from the script's output. The directory
  // object lives until the lambda returns, so the files are there while the script runs.
  static const std::vector<double> seconds = [] {
    vantel::testing::TempDir dir("vorn-quant-bench-");
    auto save = [&](const std::string& name, const void* v, size_t bytes) {
      FILE* f = std::fopen(dir.file(name).c_str(), "wb");
      if (f == nullptr) return;
      std::fwrite(v, 1, bytes, f);
      std::fclose(f);
    };
    save("ints.i32", data().ints.data(), data().ints.size() * 4);
    save("floats.f32", data().floats.data(), data().floats.size() * 4);
    save("si.f32", data().scale_in.data(), kChannels * 4);
    save("so.f32", data().scale_out.data(), kChannels * 4);
    save("bias.f32", data().bias.data(), kChannels * 4);
    save("scale.f32", data().scale.data(), kChannels * 4);
    const vantel::testing::ProcessResult result =
        vantel::testing::runProcess({"/usr/bin/python3", VORN_QUANT_NUMPY_SCRIPT, dir.path()});
    std::vector<double> times;
    // A failed script leaves the list empty, which BM_Numpy detects by its size and reports.
    if (result.status != 0) return times;
    std::istringstream words(result.out);
    double t;
    while (words >> t) times.push_back(t);
    return times;
  }();
  return seconds;
}

void BM_Numpy(benchmark::State& state, size_t which) {
  const std::vector<double>& seconds = numpy_seconds();
  if (seconds.size() != 2) {
    state.SkipWithError("the numpy script failed");
    return;
  }
  // Nothing is computed here: each iteration reports the time measured earlier, which is why the
  // registration asks for manual time.
  for (auto _ : state) state.SetIterationTime(seconds[which]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data().ints.size()) * 4);
}

void register_all() {
  struct Level {
    CpuLevel level;
    const char* name;
    std::vector<int> packs;
  };
  // The generic form is timed on unpacked blobs only, and pack 8 starts at AVX because the network
  // does not hand such blobs to SSE2 processors.
  const Level levels[] = {{CpuLevel::base, "base", {1}},
                          {CpuLevel::sse2, "sse2", {4, 1}},
                          {CpuLevel::avx, "avx", {8, 4, 1}},
                          {CpuLevel::avx2, "avx2", {8, 4, 1}}};
  for (bool requantize : {true, false})
    for (const Level& l : levels) {
      // Relies on the levels being numbered in rising order, so that those above the processor's
      // own are left out of the list.
      if (static_cast<int>(l.level) > static_cast<int>(vorn::processor_cpu_level())) continue;
      for (int pack : l.packs)
        for (bool all : {false, true}) {
          const std::string name = std::string(requantize ? "Requantize/" : "Quantize/") + l.name + "/pack" +
                                   std::to_string(pack) + (all ? "/all_cores" : "/1_thread");
          // Gives names such as Requantize/avx2/pack8/1_thread, which a filter can select by part.
          // Wall-clock time is used because the main thread's CPU time would miss work done on
          // other threads.
          benchmark::RegisterBenchmark(name.c_str(), BM_Layer, l.level, requantize, pack, all)
              ->Unit(benchmark::kMicrosecond)
              ->UseRealTime();
        }
    }
  // The argument is the index into the script's times: 0 for Requantize, 1 for Quantize. The
  // iteration count is fixed, as repeating a stored time adds no precision.
  benchmark::RegisterBenchmark("Numpy/requantize", BM_Numpy, size_t{0})
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(100);
  benchmark::RegisterBenchmark("Numpy/quantize", BM_Numpy, size_t{1})
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(100);
}

}  // namespace

int main(int argc, char** argv) {
  // Registration has to come before the run, which only sees benchmarks already registered.
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
