// Conv2D 3x3, 64 to 64 channels on 56x56, padding 1, stride 1, run by a
// compiled one-operator model in the channels-first and channels-last
// families (one thread: the kernels use no pool), beside numpy's im2col and
// matrix product on the same sizes (conv_numpy.py, timed in the same run),
// and the NN layer library's Convolution on the same data: its reference
// forward (the base level) and its fastest form on this processor (packed
// blobs, Winograd allowed), one thread each.
// The last lines give numpy's time over each row's and numpy's BLAS.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/Execution.h"
#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/PoolAllocator.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/RunProcess.h"

namespace {

using namespace drav;

// Times one convolution in several implementations and prints how numpy's time compares with each.
// numpy runs once in a separate process while main registers the benchmarks, and its seconds are
// then reported as a benchmark with manual time. The compiled model and the layer library draw
// weights and input from the same seed, and their setup stays outside the timed loops. A console
// reporter collects the times by benchmark name and prints the ratios last, so the registered
// names must begin with the names it looks up.
constexpr int32_t kC = 64;
constexpr int32_t kH = 56;
constexpr int32_t kW = 56;

struct ConvModel {
  // Builds, compiles and prepares the one-operator model, leaving the outcome in ok, which callers
  // must check before running it.
  explicit ConvModel(bool last) : compilation(&device) {
    cpu::SetUpDnnDevice(device, nullptr, nullptr);
    const TensorLayoutKind layout = last ? TensorLayoutKind::NHWC : TensorLayoutKind::NCHW;
    const TensorShape shape = last ? TensorShape{1, kH, kW, kC} : TensorShape{1, kC, kH, kW};
    DnnModel model;
    // Operand 0 is the input and 1 the output. One shape serves both: with padding 1 and stride 1
    // a 3x3 kernel gives (56 + 2 - 3) / 1 + 1 = 56, and the channels stay 64.
    model.readWriteOperands.resize(2);
    for (auto& operand : model.readWriteOperands) {
      operand.tensorParams.dataKind = StorageDataKind::Fp32;
      operand.tensorParams.logicShape = shape;
    }
    // One generator and one distribution serve the weights first and the input after them.
    // SeededData repeats this order, so changing it here alone would give the two libraries
    // different data.
    std::mt19937 rng(3);
    std::normal_distribution<float> normal;
    CpuBufferTensor weight;
    weight.Allocate(GetCpuDevice(), {kC, kC, 3, 3}, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64);
    auto* w = reinterpret_cast<float*>(weight.Data());
    for (int32_t i = 0; i < weight.mShape.Count(); ++i) w[i] = normal(rng);
    model.readOnlyOperands.resize(1);
    model.readOnlyOperands[0].AssignFromTensor(weight);
    DnnOperator op;
    op.name = "conv";
    op.kind = static_cast<int32_t>(OperatorKind::Conv2D);
    // inputs and outputs are indexes into readWriteOperands, while weights indexes
    // readOnlyOperands, so the two zeros mean different tensors.
    op.inputs = {0};
    op.outputs = {1};
    op.weights = {0};
    op.inLayouts = {{layout, DeviceKind::CPU, StorageDataKind::Fp32}};
    op.outLayouts = op.inLayouts;
    op.physcLayoutsHash = op.inLayouts[0];
    for (auto& axis : op.params.conv2D.filter2DParams.axes) axis = {3, 0, 1, 1, 1, 1};
    op.params.conv2D.inC = op.params.conv2D.outC = kC;
    op.params.conv2D.groups = 1;
    model.operators.push_back(op);
    model.inputs = {0};
    model.outputs = {1};
    DnnLayoutRequirement requirement;
    requirement.ioLayout = {layout, DeviceKind::CPU, StorageDataKind::Any};
    requirement.defaultLayout = requirement.ioLayout;
    DnnCompileOptions options;
    options.calcShapes = 0;
    options.planMemory = 1;
    options.threads = 1;
    // Each step needs the one before it, and the chain stops at the first failure, leaving ok
    // false and the input unfilled.
    ok = compilation.Compile(model, requirement, options).IsOk() &&
         execution.Create(&compilation, DnnExecutionOptions()).IsOk() &&
         execution.Workspace().ReshapeRWOperand(0, shape);
    if (ok) {
      CpuBufferTensor& x = execution.Workspace().GetRWTensor(0);
      auto* p = reinterpret_cast<float*>(x.Data());
      // Values are stored in memory order whatever the layout, so channels-last gets the same
      // numbers as channels-first but at other positions of the picture.
      for (int32_t i = 0; i < x.mShape.Count(); ++i) p[i] = normal(rng);
    }
  }
  // The order of these members matters: the compilation is given the device's address and the
  // execution the compilation's, and destruction runs in reverse, so each outlives its user.
  DnnDevice device;
  DnnCompilation compilation;
  DnnExecution execution;
  bool ok = false;
};

void BM_Conv(benchmark::State& state, bool last) {
  ConvModel conv(last);
  if (!conv.ok) {
    state.SkipWithError("the model did not compile");
    return;
  }
  for (auto _ : state) {
    // Wait is part of the timed pass, so the time covers the finished run and not just its
    // submission.
    if (!conv.execution.Start(true, nullptr).IsOk() || !conv.execution.Submit() || !conv.execution.Wait()) {
      state.SkipWithError("the run failed");
      return;
    }
  }
}

// The same weights and input as the compiled model's (same seed, same order).
struct SeededData {
  // 64 * 64 * 9 = 36864 weights and 64 * 56 * 56 = 200704 input values, the weights drawn first.
  SeededData() : weights(static_cast<size_t>(kC) * kC * 9), input(static_cast<size_t>(kC) * kH * kW) {
    std::mt19937 rng(3);
    std::normal_distribution<float> normal;
    for (float& w : weights) w = normal(rng);
    for (float& x : input) x = normal(rng);
  }
  std::vector<float> weights;
  std::vector<float> input;
};

// The layer library's Convolution, 3x3 64 to 64, pad 1, no bias, at the
// level in force: `fastest` lets it pack blobs and take Winograd.
void BM_LayerLibrary(benchmark::State& state, bool fastest) {
  // Declared first and so destroyed last: the base level holds while the pipeline is created, run
  // and destroyed, and ends with the function.
  std::unique_ptr<vorn::test::ScopedCpuLevel> forced;
  if (!fastest) forced = std::make_unique<vorn::test::ScopedCpuLevel>(vorn::CpuLevel::base);
  const SeededData data;
  // The pools stand before the layer and the Mats, so they outlive whatever was allocated from
  // them.
  vorn::PoolAllocator tensors, scratch;
  vorn::RunOptions opt;
  opt.tensor_allocator = &tensors;
  opt.scratch_allocator = &scratch;
  opt.thread_count = 1;
  opt.enable_packed_layout = fastest;
  opt.enable_winograd_conv = fastest;
  std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_index(vorn::LayerType::Convolution));
  vorn::ParamDict pd;
  pd.set_int(0, kC);
  pd.set_int(1, 3);
  pd.set_int(3, 1);
  pd.set_int(4, 1);
  pd.set_int(5, 0);
  // The input channels are not set by a key of their own; they follow from the weight count: 36864
  // / (64 outputs * 9) = 64.
  pd.set_int(6, static_cast<int>(data.weights.size()));
  vorn::Mat arrays[1];
  arrays[0].create(static_cast<int>(data.weights.size()), 4u, nullptr);
  std::copy(data.weights.begin(), data.weights.end(), static_cast<float*>(arrays[0].data));
  // The null test comes first, then parameters, weights and pipeline in that order, since each
  // builds on the one before.
  if (!layer || layer->load_param(pd) != 0 || layer->load_model(vorn::ModelBinFromMatArray(arrays)) != 0 ||
      layer->create_pipeline(opt) != 0) {
    state.SkipWithError("the layer did not load");
    return;
  }
  vorn::Mat input(kW, kH, kC, 4u, nullptr);
  // Copying through channel_data avoids assuming that channels lie back to back in the Mat. In the
  // source, channel q begins at q * 3136, channel 2 at 6272.
  for (int q = 0; q < kC; ++q)
    std::copy_n(data.input.begin() + static_cast<long>(q) * kH * kW, kH * kW,
                reinterpret_cast<float*>(input.channel_data(q)));
  const int pack = fastest ? vorn::conv_pack(vorn::processor_cpu_level(), kC, opt) : 1;
  // The input is both source and destination, so a temporary Mat stands for the source while input
  // is replaced. This happens before the loop and is not timed.
  if (pack != 1) vorn::repack_tensor(vorn::Mat(input), input, pack, opt);
  for (auto _ : state) {
    // A new result each pass puts its allocation into the measured time.
    vorn::Mat top;
    if (layer->forward(input, top, opt) != 0) {
      state.SkipWithError("forward failed");
      // Leaves the loop rather than the function, so that the pipeline is still destroyed below.
      break;
    }
    benchmark::DoNotOptimize(top.data);
  }
  state.SetLabel(vorn::conv_test::last_kernel(*layer));
  layer->destroy_pipeline(opt);
}

// The loop does no work. It reports the seconds measured earlier, and with one iteration and
// manual time the row shows just that value.
void BM_Numpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

std::string gBlas = "unknown";

// Takes four words from the script's output, dropping the first and third as labels. Empty output
// leaves seconds at 0 and gBlas at "unknown"; a failed run is reported on stderr, and a time of 0
// later suppresses the ratios.
double numpyConv() {
  const vantel::testing::ProcessResult result =
      vantel::testing::runProcess({"/usr/bin/python3", DRAV_CONV_BENCH_SCRIPT, "7", "1", std::to_string(kC),
                                   std::to_string(kH), std::to_string(kW), std::to_string(kC)});
  std::istringstream lines(result.out);
  std::string name;
  double seconds = 0;
  lines >> name >> seconds >> name >> gBlas;
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  return seconds;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A run with an error gets no entry, so its ratio is left out. Repeated runs of one name
      // overwrite each other, and the last one counts.
      if (!run.error_occurred) mSeconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double numpy = find("numpy/im2col");
    for (const char* family :
         {"Conv2D/channels_first", "Conv2D/channels_last", "layer_library/reference", "layer_library/fastest"}) {
      const double ours = find(family);
      // Times share one unit, milliseconds, so it cancels out: 12 for numpy and 3 for ours print
      // 4.000, and values above 1 mean faster than numpy.
      if (numpy > 0 && ours > 0) std::printf("numpy / %s: %.3f\n", family, numpy / ours);
    }
    std::printf("numpy's BLAS: %s\n", gBlas.c_str());
  }

 private:
  // The library appends settings to the registered name, as in "Conv2D/channels_first/real_time",
  // so an exact lookup would miss. lower_bound gives the first key not below the prefix, and rfind
  // at position 0 confirms that it begins with it; otherwise the result is 0.
  double find(const std::string& prefix) const {
    const auto it = mSeconds.lower_bound(prefix);
    return it != mSeconds.end() && it->first.rfind(prefix, 0) == 0 ? it->second : 0;
  }
  std::map<std::string, double> mSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("Conv2D/channels_first", BM_Conv, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Conv2D/channels_last", BM_Conv, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("layer_library/reference", BM_LayerLibrary, false)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("layer_library/fastest", BM_LayerLibrary, true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // numpyConv runs here, as an argument, before the first benchmark starts, so the two don't
  // compete for the processor. It runs even when a filter leaves this row out.
  benchmark::RegisterBenchmark("numpy/im2col", BM_Numpy, numpyConv())
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
