// FullyConnected 1024 to 1000 on a batch of 16, MatMul [8,256,256] x
// [256,256] (B a weight), and 3x3 stride-2 max and average pooling (padding
// 1) on 64x112x112 in the channels-first and channels-last families, each a
// compiled one-operator model run on one thread; beside them numpy's x @ w
// and a sliding_window_view pooling on the same sizes (dense_pool_numpy.py,
// timed in the same run). The last lines give numpy's time over each row's
// and numpy's BLAS.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/Execution.h"
#include "support/testing/RunProcess.h"

namespace {

using namespace drav;

// Constructing this does the untimed work: it describes a model of one operator, compiles it,
// creates the execution and fills the inputs. The benchmark functions then pass it to runModel,
// which times nothing but runs. A failed step leaves `ok` false instead of throwing, so `ok` has
// to be read before the execution is used.
struct OneOperatorModel {
  // `shapes`: the operator's inputs, then its output; `weights` float32.
  OneOperatorModel(DnnOperator op, const std::vector<TensorShape>& shapes, const std::vector<TensorShape>& weights,
                   TensorLayoutKind layout)
      : compilation(&device) {
    cpu::SetUpDnnDevice(device, nullptr, nullptr);
    // The fixed seed gives a repeated run of the same build the same weights and inputs.
    std::mt19937 rng(3);
    std::normal_distribution<float> normal;
    DnnModel model;
    // The operand index is the position in `shapes`, so the output comes last: for the fully
    // connected model operand 0 is the 16x1024 input and operand 1 the 16x1000 output.
    model.readWriteOperands.resize(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
      model.readWriteOperands[i].tensorParams.dataKind = StorageDataKind::Fp32;
      model.readWriteOperands[i].tensorParams.logicShape = shapes[i];
    }
    for (const TensorShape& shape : weights) {
      CpuBufferTensor weight;
      weight.Allocate(GetCpuDevice(), shape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64);
      auto* w = reinterpret_cast<float*>(weight.Data());
      for (int32_t i = 0; i < weight.mShape.Count(); ++i) w[i] = normal(rng);
      // The index is taken before the operand is appended, so it names the entry added on the next
      // line: 0 for the first weight, 1 for the second.
      op.weights.push_back(static_cast<int32_t>(model.readOnlyOperands.size()));
      model.readOnlyOperands.emplace_back();
      model.readOnlyOperands.back().AssignFromTensor(weight);
    }
    // The count of inputs is also the index of the output: two shapes give one input, operand 0,
    // and the output is operand 1.
    const int32_t inputs = static_cast<int32_t>(shapes.size()) - 1;
    for (int32_t i = 0; i < inputs; ++i) op.inputs.push_back(i);
    op.outputs = {inputs};
    op.inLayouts.assign(static_cast<size_t>(inputs), {layout, DeviceKind::CPU, StorageDataKind::Fp32});
    op.outLayouts = {{layout, DeviceKind::CPU, StorageDataKind::Fp32}};
    op.physcLayoutsHash = op.outLayouts[0];
    // The model gets a copy of `op`, so its weights, inputs, outputs and layouts must be filled in
    // before this line.
    model.operators.push_back(op);
    model.inputs = op.inputs;
    model.outputs = op.outputs;
    DnnLayoutRequirement requirement;
    requirement.ioLayout = {layout, DeviceKind::CPU, StorageDataKind::Any};
    requirement.defaultLayout = requirement.ioLayout;
    DnnCompileOptions options;
    options.calcShapes = 0;
    options.planMemory = 1;
    options.threads = 1;
    // The && keeps the order: the execution is created only from a compilation that succeeded.
    ok = compilation.Compile(model, requirement, options).IsOk() &&
         execution.Create(&compilation, DnnExecutionOptions()).IsOk();
    // Only the inputs are reshaped and filled here, once, so random number generation stays out of
    // the measured time. A failed reshape clears `ok`, which stops the inner loop before it writes
    // a value.
    for (int32_t i = 0; ok && i < inputs; ++i) {
      ok = execution.Workspace().ReshapeRWOperand(i, shapes[static_cast<size_t>(i)]);
      CpuBufferTensor& x = execution.Workspace().GetRWTensor(i);
      auto* p = reinterpret_cast<float*>(x.Data());
      for (int32_t j = 0; ok && j < x.mShape.Count(); ++j) p[j] = normal(rng);
    }
  }
  // The order of these members matters. The compilation is constructed with the device's address
  // and the execution is created from the compilation, so they are built in this order and
  // destroyed in reverse.
  DnnDevice device;
  DnnCompilation compilation;
  DnnExecution execution;
  bool ok = false;
};

// The model is built by the caller, so the timed loop holds only the run itself, on the same input
// in each iteration.
void runModel(benchmark::State& state, OneOperatorModel& model) {
  if (!model.ok) {
    state.SkipWithError("the model did not compile");
    return;
  }
  for (auto _ : state) {
    // The || stops at the first step that fails: Submit needs a good Start, and Wait a good
    // Submit. Waiting inside the loop makes the iteration's time include the end of the work.
    if (!model.execution.Start(true, nullptr).IsOk() || !model.execution.Submit() || !model.execution.Wait()) {
      state.SkipWithError("the run failed");
      return;
    }
  }
}

void BM_FullyConnected(benchmark::State& state) {
  DnnOperator op;
  op.name = "fc";
  op.kind = static_cast<int32_t>(OperatorKind::FullyConnected);
  // The 1024 and 1000 here must agree with the shapes below: a 16x1024 input times a 1024x1000
  // weight gives 16x1000, and the second weight has one value per output column.
  op.params.fullyConnected = {{0, 0.0f, 0.0f}, 1024, 1000, 1, 1};
  OneOperatorModel model(op, {{16, 1024}, {16, 1000}}, {{1024, 1000}, {1000}}, TensorLayoutKind::NoLayout);
  runModel(state, model);
}

void BM_MatMul(benchmark::State& state) {
  DnnOperator op;
  op.name = "matmul";
  op.kind = static_cast<int32_t>(OperatorKind::MatMul);
  // A is the model's only input and B comes from the weight list, so one 256x256 B serves the 8
  // matrices of A.
  op.params.matMul.aFromInput = 1;
  OneOperatorModel model(op, {{8, 256, 256}, {8, 256, 256}}, {{256, 256}}, TensorLayoutKind::NoLayout);
  runModel(state, model);
}

// `kind` is 1 for the max rows and 0 for the average rows, as main registers them; `last` picks
// the channels-last shapes and layout.
void BM_Pooling(benchmark::State& state, uint32_t kind, bool last) {
  DnnOperator op;
  op.name = "pool";
  op.kind = static_cast<int32_t>(OperatorKind::Pooling2D);
  // Both axes get kernel 3, pads 1 and 1, and stride 2. For 112 that gives (112 + 2 - 3) / 2 + 1 =
  // 56 with the division rounded down, the output size set below.
  for (auto& axis : op.params.pooling2D.filter2DParams.axes) axis = {3, 0, 1, 1, 2, 1};
  op.params.pooling2D.poolingKind = kind;
  op.params.pooling2D.poolOption = 1;  // the padded average numpy's mean takes
  const TensorShape in = last ? TensorShape{1, 112, 112, 64} : TensorShape{1, 64, 112, 112};
  const TensorShape out = last ? TensorShape{1, 56, 56, 64} : TensorShape{1, 64, 56, 56};
  OneOperatorModel model(op, {in, out}, {}, last ? TensorLayoutKind::NHWC : TensorLayoutKind::NCHW);
  runModel(state, model);
}

// Nothing is measured here: the seconds numpy took are handed over as the iteration's time. The
// row must be registered with UseManualTime for them to count.
void BM_Numpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

// Set by numpyTimes and printed by the reporter at the end; it stays "unknown" if the script
// prints no blas line.
std::string gBlas = "unknown";

// A failed script is reported on stderr but does not stop the benchmark: rows without a numpy time
// just get no ratio.
std::map<std::string, double> numpyTimes() {
  const vantel::testing::ProcessResult result =
      vantel::testing::runProcess({"/usr/bin/python3", DRAV_DENSE_POOL_BENCH_SCRIPT, "7"});
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  std::map<std::string, double> times;
  std::istringstream lines(result.out);
  std::string name;
  std::string value;
  // The output is read as pairs of words, so "fc 0.002" becomes times["fc"] = 0.002. A value must
  // be a single word, or the later pairs would shift, and std::stod throws if a time is not a
  // number.
  while (lines >> name >> value) {
    if (name == "blas") {
      gBlas = value;
    } else {
      times[name] = std::stod(value);
    }
  }
  return times;
}

// Each framework row beside its numpy row.
const std::pair<const char*, const char*> kPairs[] = {
    {"FullyConnected/1024x1000_batch16", "numpy/fc"},    {"MatMul/8x256x256_by_256x256", "numpy/matmul"},
    {"Pooling2D/max_channels_first", "numpy/max_first"}, {"Pooling2D/avg_channels_first", "numpy/avg_first"},
    {"Pooling2D/max_channels_last", "numpy/max_last"},   {"Pooling2D/avg_channels_last", "numpy/avg_last"},
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A failed run is not stored, so find returns 0 for it and its ratio is left out. The time
      // is in the row's own unit; the rows are registered in milliseconds, so the unit cancels in
      // the ratio.
      if (!run.error_occurred) mSeconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [ours, theirs] : kPairs) {
      const double a = find(ours);
      const double b = find(theirs);
      // Zero means that no time was found, so the test also guards the division. With 6 ms for
      // numpy and 2 ms for our row it prints 3.000; above 1 our row is the faster one.
      if (a > 0 && b > 0) std::printf("numpy / %s: %.3f\n", ours, b / a);
    }
    std::printf("numpy's BLAS: %s\n", gBlas.c_str());
  }

 private:
  // The library appends suffixes such as "/real_time" to the registered names, so the search is by
  // prefix. In the sorted map lower_bound lands on the first name that can start with `prefix`,
  // and rfind at position 0 checks that it does. This needs names in kPairs that are not prefixes
  // of one another.
  double find(const std::string& prefix) const {
    const auto it = mSeconds.lower_bound(prefix);
    return it != mSeconds.end() && it->first.rfind(prefix, 0) == 0 ? it->second : 0;
  }

  std::map<std::string, double> mSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  // The indices tie each function to its entry in kPairs: reordering the table without these lines
  // would put times under the wrong name.
  ms(benchmark::RegisterBenchmark(kPairs[0].first, BM_FullyConnected));
  ms(benchmark::RegisterBenchmark(kPairs[1].first, BM_MatMul));
  ms(benchmark::RegisterBenchmark(kPairs[2].first, BM_Pooling, 1u, false));
  ms(benchmark::RegisterBenchmark(kPairs[3].first, BM_Pooling, 0u, false));
  ms(benchmark::RegisterBenchmark(kPairs[4].first, BM_Pooling, 1u, true));
  ms(benchmark::RegisterBenchmark(kPairs[5].first, BM_Pooling, 0u, true));
  // The script runs to its end here, before the first benchmark starts, so the two do not compete
  // for the processor. Its times must be registered before RunSpecifiedBenchmarks to show up as
  // rows.
  for (const auto& [name, seconds] : numpyTimes()) {
    benchmark::RegisterBenchmark(("numpy/" + name).c_str(), BM_Numpy, seconds)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
