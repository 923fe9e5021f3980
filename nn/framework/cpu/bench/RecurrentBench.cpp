// The CPU matrix multiply on 256x256x256 (as is and with B transposed) and a
// forward Lstm with T 32, B 4, I 128, H 128 through a compiled one-operator
// model on one thread; beside them numpy's a @ b and a float32 numpy Lstm
// loop on the same sizes (recurrent_numpy.py, timed in the same run). The
// last lines give numpy's time over each row's and numpy's BLAS.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/cpu/BlasGemmCpu.h"
#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/Execution.h"
#include "support/testing/RunProcess.h"

namespace {

using namespace drav;

// The Lstm row's name in kPairs spells out these four sizes, so a change here needs one there too.
constexpr int32_t kT = 32;
constexpr int32_t kB = 4;
constexpr int32_t kI = 128;
constexpr int32_t kH = 128;

// Calls the multiply directly, without a model. The matrices are filled once, before the timed
// loop.
void BM_Gemm(benchmark::State& state, bool transB) {
  std::mt19937 rng(5);
  std::normal_distribution<float> normal;
  std::vector<float> a(256 * 256), b(256 * 256), c(256 * 256);
  for (float& v : a) v = normal(rng);
  for (float& v : b) v = normal(rng);
  for (auto _ : state) {
    // With alpha 1 and beta 0 an iteration overwrites `c` with the product, so results do not
    // build up from one iteration to the next. The leading dimensions equal the row length, so the
    // rows lie without gaps.
    BlasGemmCpu(false, transB, 256, 256, 256, 1.0f, a.data(), 256, b.data(), 256, 0.0f, c.data(), 256);
    benchmark::DoNotOptimize(c.data());
  }
}

// Does the untimed setup for BM_Lstm: the constructor describes the one-operator model, compiles
// it, creates the execution and fills the input, and `ok` tells whether that worked.
struct LstmModel {
  LstmModel() : compilation(&device) {
    cpu::SetUpDnnDevice(device, nullptr, nullptr);
    std::mt19937 rng(5);
    std::normal_distribution<float> normal;
    DnnModel model;
    // Operand 0 is the input, [32, 4, 128], and operand 1 the output, [32, 1, 4, 128]; op.inputs
    // and op.outputs below refer to these positions.
    const std::vector<TensorShape> shapes = {{kT, kB, kI}, {kT, 1, kB, kH}};
    model.readWriteOperands.resize(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
      model.readWriteOperands[i].tensorParams.dataKind = StorageDataKind::Fp32;
      model.readWriteOperands[i].tensorParams.logicShape = shapes[i];
    }
    DnnOperator op;
    op.name = "lstm";
    op.kind = static_cast<int32_t>(OperatorKind::Lstm);
    const ActivationParams tanh{17, 1.0f, 1.0f};
    const ActivationParams sigmoid{13, 0.0f, 0.0f};
    op.params.lstm = {tanh, tanh, sigmoid, sigmoid, tanh, tanh, kH, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0, 0};
    // The 4 * kH = 512 rows hold kH rows for each of the Lstm's three gates and its cell
    // candidate. The order matters: the weight on the input has kI columns and the one on the
    // previous hidden state kH, and as both are 128 here, a swap would not show in the shapes.
    for (const TensorShape& shape : {TensorShape{1, 4 * kH, kI}, TensorShape{1, 4 * kH, kH}, TensorShape{1, 4 * kH}}) {
      CpuBufferTensor weight;
      weight.Allocate(GetCpuDevice(), shape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64);
      auto* w = reinterpret_cast<float*>(weight.Data());
      // The factor keeps the activations out of their flat ends: a sum of 128 products of standard
      // normal values spreads by about 11.3, and by about 1.13 with the weights scaled by 0.1.
      for (int32_t i = 0; i < weight.mShape.Count(); ++i) w[i] = normal(rng) * 0.1f;
      // Read before the append, so it is the index of the operand added next: 0, 1 and 2 over the
      // three weights.
      op.weights.push_back(static_cast<int32_t>(model.readOnlyOperands.size()));
      model.readOnlyOperands.emplace_back();
      model.readOnlyOperands.back().AssignFromTensor(weight);
    }
    op.inputs = {0};
    op.outputs = {1};
    op.inLayouts = {{TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Fp32}};
    op.outLayouts = op.inLayouts;
    op.physcLayoutsHash = op.outLayouts[0];
    // This copies `op`, so later changes to it would not reach the model.
    model.operators.push_back(op);
    model.inputs = op.inputs;
    model.outputs = op.outputs;
    DnnLayoutRequirement requirement;
    requirement.ioLayout = {TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Any};
    requirement.defaultLayout = requirement.ioLayout;
    DnnCompileOptions options;
    options.calcShapes = 0;
    options.planMemory = 1;
    options.threads = 1;
    // Each step needs the one before it, and the && stops at the first failure. The input is
    // reshaped last, because the workspace belongs to the created execution.
    ok = compilation.Compile(model, requirement, options).IsOk() &&
         execution.Create(&compilation, DnnExecutionOptions()).IsOk() &&
         execution.Workspace().ReshapeRWOperand(0, shapes[0]);
    if (ok) {
      CpuBufferTensor& x = execution.Workspace().GetRWTensor(0);
      auto* p = reinterpret_cast<float*>(x.Data());
      for (int32_t j = 0; j < x.mShape.Count(); ++j) p[j] = normal(rng);
    }
  }
  // The compilation holds the device's address and the execution is created from the compilation,
  // so this order of declaration also sets a sound order of destruction: execution first, device
  // last.
  DnnDevice device;
  DnnCompilation compilation;
  DnnExecution execution;
  bool ok = false;
};

// The model is built before the loop, so compiling and filling are not timed; the iterations run
// on the same input.
void BM_Lstm(benchmark::State& state) {
  LstmModel model;
  if (!model.ok) {
    state.SkipWithError("the model did not compile");
    return;
  }
  for (auto _ : state) {
    // Wait is part of the iteration, so the time covers the finished run and not just its
    // submission. A failure ends the benchmark with an error instead of a time.
    if (!model.execution.Start(true, nullptr).IsOk() || !model.execution.Submit() || !model.execution.Wait()) {
      state.SkipWithError("the run failed");
      return;
    }
  }
}

// The loop does no work of its own; it reports the seconds measured by the script, which is why
// main registers these rows with manual time and one iteration.
void BM_Numpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

std::string gBlas = "unknown";

// Runs the script once and returns its times by name, with the BLAS name going to gBlas on the
// side. If the script fails, the message goes to stderr and what was printed until then is still
// used.
std::map<std::string, double> numpyTimes() {
  const vantel::testing::ProcessResult result =
      vantel::testing::runProcess({"/usr/bin/python3", DRAV_RECURRENT_BENCH_SCRIPT, "7"});
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  std::map<std::string, double> times;
  std::istringstream lines(result.out);
  std::string name;
  std::string value;
  // One name and one value per step: "gemm 0.001" gives times["gemm"] = 0.001. The value must have
  // no spaces in it.
  while (lines >> name >> value) {
    if (name == "blas") {
      gBlas = value;
    } else {
      times[name] = std::stod(value);
    }
  }
  return times;
}

// The left names are used by main to register the rows, by index. The right ones must be "numpy/"
// plus a name the script prints, or the ratio is left out.
const std::pair<const char*, const char*> kPairs[] = {
    {"BlasGemmCpu/256x256x256", "numpy/gemm"},
    {"BlasGemmCpu/256x256x256_transB", "numpy/gemm_transb"},
    {"Lstm/T32_B4_I128_H128", "numpy/lstm"},
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Rows that failed are not stored, so they have no part in the ratios. Both sides of a pair
      // are registered in milliseconds and can be divided directly.
      if (!run.error_occurred) mSeconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [ours, theirs] : kPairs) {
      const double a = find(ours);
      const double b = find(theirs);
      // find gives 0 for a row that did not run, for example one removed by a filter, and the pair
      // is then skipped.
      if (a > 0 && b > 0) std::printf("numpy / %s: %.3f\n", ours, b / a);
    }
    std::printf("numpy's BLAS: %s\n", gBlas.c_str());
  }

 private:
  double find(const std::string& name) const {
    // Exact names first: one row's name is a prefix of another's.
    const auto exact = mSeconds.find(name);
    if (exact != mSeconds.end()) return exact->second;
    // The stored names carry suffixes, so this prefix search does most of the work. With both
    // multiply rows present, "BlasGemmCpu/256x256x256/real_time" sorts before
    // "BlasGemmCpu/256x256x256_transB/real_time", because '/' comes before '_', and the plain row
    // is found first.
    const auto it = mSeconds.lower_bound(name);
    return it != mSeconds.end() && it->first.rfind(name, 0) == 0 ? it->second : 0;
  }

  std::map<std::string, double> mSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // UseRealTime lets the library choose the iteration count by wall time, and adds the
  // "/real_time" suffix that find has to cope with.
  const auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  ms(benchmark::RegisterBenchmark(kPairs[0].first, BM_Gemm, false));
  ms(benchmark::RegisterBenchmark(kPairs[1].first, BM_Gemm, true));
  ms(benchmark::RegisterBenchmark(kPairs[2].first, BM_Lstm));
  // numpyTimes is called once, for the range of the loop, so the script has finished before a
  // benchmark runs.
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
