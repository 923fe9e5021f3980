// The NN layer library's main operators at 1 and 4 threads, on a quiet and
// on a loaded machine, beside numpy (with the BLAS the loader gives it) and
// torch's CPU operators on the same shapes:
//   - 3x3 64 -> 64 and 1x1 256 -> 64 convolutions on 56x56, the 3x3
//     depthwise convolution of 64 channels on 56x56;
//   - Softmax along channels and Mish on 64x112x112;
//   - a small network (below) on a 3x64x64 image, this library alone.
// The process keeps to the first VORN_SPEED_CORES CPUs it may use (default
// 2; 0 keeps them all). "loaded" runs start as many busy processes as those
// cores, kept to the same cores, for the run's length: four threads then
// share two cores with two spinners, the case a thread pool that spins
// itself handles worst. The reference script runs under the same cores and
// load (VORN_BENCH_REFERENCE_LIBS, when set, goes first on its
// LD_LIBRARY_PATH: scripts/bench.sh points it at a private OpenBLAS).
// VORN_SPEED_OURS_ONLY=1 leaves the reference script out, for quick runs
// of this library's side alone.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/testing/ConvBenchLayer.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Extractor.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Net.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "support/testing/RunProcess.h"
#include "support/testing/ScopedCores.h"
#include "support/testing/TempDir.h"

namespace {

using vorn::Mat;

int pinned_cores() {
  const char* value = std::getenv("VORN_SPEED_CORES");
  return value != nullptr ? std::atoi(value) : 2;
}

// Busy processes, one per core the run keeps to, killed when it ends.
class Spinners {
 public:
  explicit Spinners(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (;;) asm volatile("" ::: "memory");
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Spinners() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;

 private:
  std::vector<pid_t> pids_;
};

int load_count(bool loaded) { return loaded ? std::max(1, pinned_cores()) : 0; }

// A layer and its input, ready to run again and again.
struct Operator {
  std::unique_ptr<vorn::Layer> layer;
  Mat input;
  Mat fresh;  // the input's values, copied back before each in-place run
  bool in_place = false;
};

Operator make_conv(int cin, int cout, int kernel, vorn::bench::PooledOptions& pooled) {
  Operator op;
  const vorn::bench::ConvShape shape{cin, cout, kernel, 1, kernel / 2, 0};
  op.layer = vorn::bench::make_conv_layer(
      shape, vorn::bench::normal_values(static_cast<size_t>(cin) * cout * kernel * kernel, 7, 0.05f), 0.1f, false,
      pooled.opt);
  const int pack = vorn::conv_pack(vorn::processor_cpu_level(), cin, pooled.opt);
  op.input = vorn::bench::conv_input(vorn::bench::normal_values(static_cast<size_t>(cin) * 56 * 56, 3, 1.f), 56, 56,
                                     cin, pack, pooled.opt);
  return op;
}

Operator make_depthwise(vorn::bench::PooledOptions& pooled) {
  Operator op;
  op.layer.reset(vorn::make_layer_by_index(vorn::LayerType::ConvolutionDepthWise));
  vorn::ParamDict pd;
  pd.set_int(0, 64);
  pd.set_int(1, 3);
  pd.set_int(4, 1);
  pd.set_int(5, 1);
  pd.set_int(6, 64 * 9);
  pd.set_int(7, 64);
  Mat arrays[2];
  const std::vector<float> w = vorn::bench::normal_values(64 * 9, 11, 0.2f);
  arrays[0].create(64 * 9, 4u, nullptr);
  std::copy(w.begin(), w.end(), static_cast<float*>(arrays[0].data));
  arrays[1].create(64, 4u, nullptr);
  std::fill_n(static_cast<float*>(arrays[1].data), 64, 0.f);
  if (op.layer->load_param(pd) != 0 || op.layer->load_model(vorn::ModelBinFromMatArray(arrays)) != 0 ||
      op.layer->create_pipeline(pooled.opt) != 0) {
    op.layer.reset();
    return op;
  }
  const int pack = static_cast<int>(vorn::processor_cpu_level()) >= static_cast<int>(vorn::CpuLevel::avx) ? 8 : 4;
  op.input = vorn::bench::conv_input(vorn::bench::normal_values(64 * 56 * 56, 5, 1.f), 56, 56, 64, pack, pooled.opt);
  return op;
}

// Softmax along channels (unpacked, as the layer takes it) or Mish (packed
// by 8, as a network hands it over), in place on 64x112x112.
Operator make_in_place(int row, vorn::bench::PooledOptions& pooled) {
  Operator op;
  op.in_place = true;
  op.layer.reset(vorn::make_layer_by_index(row));
  vorn::ParamDict pd;
  if (row == vorn::LayerType::Softmax) {
    pd.set_int(0, 0);
    pd.set_int(1, 1);
  }
  if (op.layer->load_param(pd) != 0 || op.layer->create_pipeline(pooled.opt) != 0) {
    op.layer.reset();
    return op;
  }
  std::vector<float> values = vorn::bench::normal_values(64 * 112 * 112, 13, 3.f);
  const int pack = row == vorn::LayerType::Mish &&
                           static_cast<int>(vorn::processor_cpu_level()) >= static_cast<int>(vorn::CpuLevel::avx)
                       ? 8
                       : 1;
  op.fresh = vorn::bench::conv_input(values, 112, 112, 64, pack, pooled.opt);
  op.input = op.fresh.clone(nullptr);
  return op;
}

void copy_values(const Mat& from, Mat& to) {
  std::memcpy(to.data, from.data, from.channel_step * from.c * from.elem_bytes);
}

enum class Case { conv3x3, conv1x1, depthwise3x3, softmax_channels, mish };

const char* case_name(Case c) {
  switch (c) {
    case Case::conv3x3: return "conv3x3";
    case Case::conv1x1: return "conv1x1";
    case Case::depthwise3x3: return "depthwise3x3";
    case Case::softmax_channels: return "softmax_channels";
    case Case::mish: return "mish";
  }
  return "";
}

void BM_Ours(benchmark::State& state, Case c, int threads, bool loaded) {
  vorn::bench::PooledOptions pooled(threads);
  Operator op;
  switch (c) {
    case Case::conv3x3: op = make_conv(64, 64, 3, pooled); break;
    case Case::conv1x1: op = make_conv(256, 64, 1, pooled); break;
    case Case::depthwise3x3: op = make_depthwise(pooled); break;
    case Case::softmax_channels: op = make_in_place(vorn::LayerType::Softmax, pooled); break;
    case Case::mish: op = make_in_place(vorn::LayerType::Mish, pooled); break;
  }
  if (!op.layer) {
    state.SkipWithError("the layer did not load");
    return;
  }
  Spinners load(load_count(loaded));
  Mat top;
  for (auto _ : state) {
    int status = 0;
    if (op.in_place) {
      state.PauseTiming();
      copy_values(op.fresh, op.input);
      state.ResumeTiming();
      status = op.layer->forward_in_place(op.input, pooled.opt);
    } else {
      status = op.layer->forward(op.input, top, pooled.opt);
    }
    if (status != 0) {
      state.SkipWithError("forward failed");
      break;
    }
    benchmark::DoNotOptimize(op.input.data);
  }
}

// The layers a small mobile classifier chains: 3x3 and 1x1 convolutions
// with ReLU, depthwise convolutions, global pooling, a dense layer and
// Softmax. Run through an extractor made per run, as a caller makes one per
// frame: many short loops, where what a loop costs beside its work shows.
constexpr const char* kSmallNet =
    "7767517\n9 9\n"
    "Input in 0 1 data\n"
    "Convolution c1 1 1 data a 0=16 1=3 3=2 4=1 5=1 6=432 9=1\n"
    "ConvolutionDepthWise d1 1 1 a b 0=16 1=3 4=1 5=1 6=144 7=16 9=1\n"
    "Convolution c2 1 1 b c 0=32 1=1 5=1 6=512 9=1\n"
    "ConvolutionDepthWise d2 1 1 c d 0=32 1=3 3=2 4=1 5=1 6=288 7=32 9=1\n"
    "Convolution c3 1 1 d e 0=64 1=1 5=1 6=2048 9=1\n"
    "Pooling gp 1 1 e f 0=1 4=1\n"
    "InnerProduct fc 1 1 f g 0=10 1=1 2=640\n"
    "Softmax sm 1 1 g out 0=0\n";

// The weighted layers' weight and bias counts, in file order.
constexpr int kSmallNetWeights[][2] = {{432, 16}, {144, 16}, {512, 32}, {288, 32}, {2048, 64}, {640, 10}};

// Its weights file: each weight array after a flag word of 0 (float32),
// each bias array bare.
bool write_small_net_weights(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  unsigned seed = 21;
  for (const auto& counts : kSmallNetWeights) {
    const std::uint32_t flag = 0;
    out.write(reinterpret_cast<const char*>(&flag), sizeof flag);
    for (int k = 0; k < 2; ++k) {
      const std::vector<float> values = vorn::bench::normal_values(counts[k], seed++, k == 0 ? 0.2f : 0.05f);
      out.write(reinterpret_cast<const char*>(values.data()),
                static_cast<std::streamsize>(values.size() * sizeof(float)));
    }
  }
  return static_cast<bool>(out);
}

void BM_SmallNet(benchmark::State& state, int threads, bool loaded) {
  const vantel::testing::TempDir dir("vorn-speed-");
  const std::string param = dir.file("small.param");
  const std::string weights = dir.file("small.bin");
  std::ofstream(param, std::ios::trunc) << kSmallNet;
  vorn::Net net;
  net.opt.thread_count = threads;
  if (!write_small_net_weights(weights) || net.load_param(param.c_str()) != 0 || net.load_model(weights.c_str()) != 0) {
    state.SkipWithError("the network did not load");
    return;
  }
  Mat image;
  image.create(64, 64, 3, 4u, nullptr);
  const std::vector<float> values = vorn::bench::normal_values(3 * 64 * 64, 17, 1.f);
  for (int q = 0; q < 3; ++q)
    std::copy_n(values.data() + q * 64 * 64, 64 * 64, reinterpret_cast<float*>(image.channel_data(q)));
  Spinners load(load_count(loaded));
  Mat out;
  for (auto _ : state) {
    vorn::Extractor ex = net.make_extractor();
    if (ex.input("data", image) != 0 || ex.extract("out", out) != 0) {
      state.SkipWithError("the network did not run");
      break;
    }
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_Reference(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

// The reference script's times for one thread count and load.
std::map<std::string, double> reference_times(int threads, bool loaded, std::string& libraries) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  const std::string n = std::to_string(threads);
  for (const char* name : {"OPENBLAS_NUM_THREADS=", "OMP_NUM_THREADS=", "MKL_NUM_THREADS="})
    argv.push_back(std::string(name) + n);
  if (const char* libs = std::getenv("VORN_BENCH_REFERENCE_LIBS")) {
    const char* old = std::getenv("LD_LIBRARY_PATH");
    argv.push_back(std::string("LD_LIBRARY_PATH=") + libs + (old != nullptr ? std::string(":") + old : ""));
  }
  argv.insert(argv.end(), {"/usr/bin/python3", VORN_LAYER_SPEED_SCRIPT, n, "30"});
  Spinners load(load_count(loaded));
  const vantel::testing::ProcessResult result = vantel::testing::runProcess(argv);
  std::map<std::string, double> times;
  if (result.status != 0) {
    std::fprintf(stderr, "the reference script did not run: %s\n", result.describe().c_str());
    return times;
  }
  std::istringstream lines(result.out);
  std::string name, value;
  while (lines >> name >> value) {
    if (name == "blas" || name == "torch")
      libraries += name + " " + value + "\n";
    else
      times[name] = std::stod(value);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = pinned_cores();
  std::unique_ptr<vantel::testing::ScopedCores> pin;
  if (cores > 0) {
    pin = std::make_unique<vantel::testing::ScopedCores>(cores);
    if (!pin->ok()) std::fprintf(stderr, "could not keep to %d cores\n", cores);
  }
  std::string libraries;
  const char* only = std::getenv("VORN_SPEED_OURS_ONLY");
  const bool ours_only = only != nullptr && std::strcmp(only, "1") == 0;
  for (bool loaded : {false, true}) {
    const char* load = loaded ? "loaded" : "quiet";
    for (int threads : {1, 4}) {
      for (Case c : {Case::conv3x3, Case::conv1x1, Case::depthwise3x3, Case::softmax_channels, Case::mish}) {
        const std::string name = std::string(case_name(c)) + "/" + load + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(("ours/" + name).c_str(), BM_Ours, c, threads, loaded)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
      }
      benchmark::RegisterBenchmark(
          ("ours/small_net/" + std::string(load) + "/threads:" + std::to_string(threads)).c_str(), BM_SmallNet, threads,
          loaded)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime()
          ->MinTime(0.5);
      if (ours_only) continue;
      std::string seen;
      for (const auto& [key, seconds] : reference_times(threads, loaded, seen)) {
        const size_t slash = key.find('/');
        const std::string name =
            key.substr(0, slash) + "/" + key.substr(slash + 1) + "/" + load + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), BM_Reference, seconds)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
      }
      libraries = seen;
    }
  }
  std::printf("cores kept to: %d\n%s", cores, libraries.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
