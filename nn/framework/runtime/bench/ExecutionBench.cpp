// A 64-operator chain of the stand-in kit (TestAffine and TestDiv in turn)
// through Start, Submit and Wait, at 1 and 4 kernel threads, on
// 1x8x64x64 (beside numpy's same 64 steps, timed by chain_numpy.py in the
// same run) and on one element (the runtime's cost per operator). The last
// lines give numpy's time over the framework's and the microseconds per
// operator on one element.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/Execution.h"
#include "nn/framework/runtime/InputStream.h"
#include "nn/framework/runtime/testing/MemoryInputStream.h"
#include "nn/framework/runtime/testing/TestOperatorKit.h"
#include "support/testing/RunProcess.h"

namespace {

using namespace drav;

constexpr int kOperators = 64;
// 1.0009765625 is 1 + 1/1024 and 0.125 is 1/8, so these constants are exact in a float.
constexpr float kA = 1.0009765625f;
constexpr float kB = 0.125f;
constexpr float kD = 1.0009765625f;

// Appends each float's bits lowest byte first, whatever the host's byte order: 0.125f is
// 0x3E000000 and becomes 00 00 00 3E.
std::string floatBytes(std::initializer_list<float> values) {
  std::string bytes;
  for (const float v : values) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  return bytes;
}

// A compiled chain with its input filled, ready to run. Operator i reads operand i and writes
// operand i + 1, so operand 0 is the input and operand 64 the output. Failure to compile, create
// or reshape is kept in ok, which must be tested before running.
struct Chain {
  Chain(const TensorShape& shape, int32_t threads) : compilation(&device) {
    auto cpu = std::make_unique<DnnCpuDeviceImpl>();
    cpu->Init();
    device.SetCpuImpl(std::move(cpu));
    testing::RegisterTestOperatorKit(device);
    DnnModel model;
    // A chain of 64 operators passes through 65 operands.
    model.readWriteOperands.resize(kOperators + 1);
    for (auto& operand : model.readWriteOperands) {
      operand.tensorParams.dataKind = StorageDataKind::Fp32;
      operand.tensorParams.logicShape = shape;
    }
    for (int i = 0; i < kOperators; ++i) {
      const bool affine = i % 2 == 0;
      DnnOperator op;
      op.name = "op" + std::to_string(i);
      op.inputs = {i};
      op.outputs = {i + 1};
      auto custom =
          CreateCustomOperator(static_cast<int32_t>(affine ? testing::KitType::TestAffine : testing::KitType::TestDiv));
      // The bytes must match the operator's type: two floats for TestAffine, one for TestDiv.
      const std::string bytes = affine ? floatBytes({kA, kB}) : floatBytes({kD});
      testing::MemoryInputStream stream(bytes);
      custom->LoadBin(stream);
      DnnOperator::BindCustomOperator(op, custom);
      model.operators.push_back(op);
    }
    model.inputs = {0};
    model.outputs = {kOperators};
    DnnLayoutRequirement requirement;
    // GetRWTensor hands out an operand's own tensor just for canonical layouts on the CPU; with
    // another layout here, the fill below would go to the shared empty tensor.
    requirement.ioLayout = {TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Any};
    requirement.defaultLayout = requirement.ioLayout;
    DnnCompileOptions options;
    options.calcShapes = 0;
    options.planMemory = 1;
    options.threads = threads;
    // Each step needs the one before, and && stops at the first failure. The reshape binds operand
    // 0's storage, so it has to precede the fill.
    ok = compilation.Compile(model, requirement, options).IsOk() &&
         execution.Create(&compilation, DnnExecutionOptions()).IsOk() &&
         execution.Workspace().ReshapeRWOperand(0, shape);
    if (ok) {
      CpuBufferTensor& x = execution.Workspace().GetRWTensor(0);
      const int32_t count = x.mShape.Count();
      auto* p = reinterpret_cast<float*>(x.Data());
      // A ramp from -1 to just below 1: with 32768 values, element 16384 is 0. A single element is
      // -1.
      for (int32_t i = 0; i < count; ++i) p[i] = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(count);
    }
  }
  // The order of these members matters: the compilation holds on to the device and the execution
  // to the compilation, and destruction runs in reverse.
  DnnDevice device;
  DnnCompilation compilation;
  DnnExecution execution;
  bool ok = false;
};

// The chain is built before the loop, so compiling is not timed. The benchmark argument is the
// kernel thread count.
void BM_Chain(benchmark::State& state, TensorShape shape) {
  Chain chain(shape, static_cast<int32_t>(state.range(0)));
  if (!chain.ok) {
    state.SkipWithError("the chain did not compile");
    return;
  }
  for (auto _ : state) {
    if (!chain.execution.Start(true, nullptr).IsOk() || !chain.execution.Submit() || !chain.execution.Wait()) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  // Counts operators, not chain runs, so the reported rate is operators per second.
  state.SetItemsProcessed(state.iterations() * kOperators);
}

// Measures nothing itself: it reports the seconds it was given, which takes effect through
// UseManualTime at registration.
void BM_Numpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

// Takes the first name and number the script prints and drops the name. If no number can be read
// the result is 0, and the reporter then leaves out the ratio.
double numpyChain() {
  const vantel::testing::ProcessResult result =
      vantel::testing::runProcess({"/usr/bin/python3", DRAV_EXECUTION_BENCH_SCRIPT, "15", "1", "8", "64", "64"});
  std::istringstream lines(result.out);
  std::string name;
  double seconds = 0;
  lines >> name >> seconds;
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  return seconds;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // The adjusted time is in the run's own unit. Every benchmark here is registered in
      // microseconds, so the stored values can be divided by each other directly.
      if (!run.error_occurred) mSeconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double numpy = find("numpy/chain");
    for (const char* threads : {"1", "4"}) {
      const double ours = find(std::string("Chain/1x8x64x64/") + threads);
      if (numpy > 0 && ours > 0) std::printf("numpy / framework, %s thread(s): %.2f\n", threads, numpy / ours);
      const double one = find(std::string("Chain/1_element/") + threads);
      // One iteration runs the whole chain, so 128 us would print as 128 / 64 = 2 us per operator.
      if (one > 0) std::printf("us per operator on one element, %s thread(s): %.3f\n", threads, one / kOperators);
    }
  }

 private:
  // The library appends parts such as "/real_time" to a registered name, hence the search by
  // prefix. lower_bound gives the first key not below the prefix, which is a match if there is
  // one. 0 stands for no result.
  double find(const std::string& prefix) const {
    const auto it = mSeconds.lower_bound(prefix);
    return it != mSeconds.end() && it->first.rfind(prefix, 0) == 0 ? it->second : 0;
  }
  std::map<std::string, double> mSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Both rounds register the same names; the argument added to each name keeps their results apart
  // in the reporter's map.
  for (const int threads : {1, 4}) {
    benchmark::RegisterBenchmark("Chain/1x8x64x64", BM_Chain, TensorShape{1, 8, 64, 64})
        ->Arg(threads)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Chain/1_element", BM_Chain, TensorShape{1, 1, 1, 1})
        ->Arg(threads)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  // numpyChain runs here, while registering, so the script has finished before the first benchmark
  // starts.
  benchmark::RegisterBenchmark("numpy/chain", BM_Numpy, numpyChain())
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
