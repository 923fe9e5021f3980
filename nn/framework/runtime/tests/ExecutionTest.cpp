/*
 * Compiles short chains of test-kit operators, runs them and checks the results, statuses, logs,
 * counters and profiler frames that come out. The usual path is chainOf for the model, Compiled
 * for the compilation, DnnExecution::Create, then setInput and Start, with results read back from
 * the execution's workspace. Create must succeed before the workspace is used, and input shapes
 * are set there before each run that needs new ones. The profiler tests replace the process-wide
 * performance counter and put it back when done. The last tests calculate shapes on a model
 * directly, without compiling it.
 */
#include "nn/framework/runtime/Execution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/ExecuteHook.h"
#include "nn/framework/runtime/OperatorKind.h"
#include "nn/framework/runtime/PerformanceCounter.h"
#include "nn/framework/runtime/Profiler.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/testing/TestOperatorKit.h"
#include "nn/framework/runtime/tests/KitTestSupport.h"

namespace drav {
namespace {

using logging::LogLevel;
using test::KitDevice;
using test::nchwRequirement;
using testing::KitType;

// X -> the kit operators in a chain; `modes` gives shapeCalcMode per operator.
DnnModel chainOf(const std::vector<KitType>& types, const TensorShape& shape, const std::vector<uint32_t>& modes = {}) {
  // The kit's operator types in the process registry before any is made.
  static KitDevice registry;
  // A chain of n operators needs n + 1 operands: with two, op0 reads t0 and writes t1, op1 reads
  // t1 and writes t2. All operands start with the same shape, even behind an operator that changes
  // it, so a test can see whether shapes were recalculated.
  DnnModel model;
  model.readWriteOperands.resize(types.size() + 1);
  for (size_t i = 0; i < model.readWriteOperands.size(); ++i) {
    model.readWriteOperands[i].name = "t" + std::to_string(i);
    model.readWriteOperands[i].tensorParams.dataKind = StorageDataKind::Fp32;
    model.readWriteOperands[i].tensorParams.logicShape = shape;
  }
  for (size_t i = 0; i < types.size(); ++i) {
    DnnOperator op;
    op.name = "op" + std::to_string(i);
    op.inputs = {static_cast<int32_t>(i)};
    op.outputs = {static_cast<int32_t>(i + 1)};
    // `modes` may be shorter than `types`; the operators past its end keep the default mode.
    if (i < modes.size()) op.shapeCalcMode = modes[i];
    // An unregistered type would give a null object here, and BindCustomOperator stops the process
    // on null. The static device above must therefore exist first.
    DnnOperator::BindCustomOperator(op, CreateCustomOperator(static_cast<int32_t>(types[i])));
    model.operators.push_back(op);
  }
  model.inputs = {0};
  // The last operand is the graph output, so a chain of two operators is read back from operand 2.
  model.outputs = {static_cast<int32_t>(types.size())};
  return model;
}

// With shape calculation off, the compilation works from the shapes written in the model. Where
// these are too small or wrong, as behind TestDoubleRows, the reshape during Start has to put them
// right.
DnnCompileOptions planned() {
  DnnCompileOptions options;
  options.calcShapes = 0;
  options.planMemory = 1;
  return options;
}

// A constructor cannot return a status, so the result is kept in `status` for the test to check
// before it uses the compilation.
struct Compiled {
  explicit Compiled(const DnnModel& model, DnnCompileOptions options = planned()) : compilation(&kit.device) {
    status = compilation.Compile(model, nchwRequirement(), options);
  }
  // Must stay declared before `compilation`, which is given a pointer to its device: members are
  // built in this order and destroyed in reverse.
  KitDevice kit;
  DnnCompilation compilation;
  Status status;
};

// Does not look at the data kind, so it suits Fp32 tensors only, which is what chainOf makes.
float* floats(CpuBufferTensor& t) { return reinterpret_cast<float*>(t.Data()); }

// Puts `values` into graph input 0 with `shape`.
void setInput(DnnExecution& execution, const TensorShape& shape, const std::vector<float>& values) {
  // The reshape comes first because it may change the tensor's storage; the data pointer is
  // fetched only afterwards.
  DnnWorkspace& workspace = execution.Workspace();
  ASSERT_TRUE(workspace.ReshapeRWOperand(execution.Inputs()[0], shape));
  CpuBufferTensor& x = workspace.GetRWTensor(execution.Inputs()[0]);
  // Keeps the copy below from reading past `values` or filling the tensor in part. A failed ASSERT
  // in this helper leaves the helper only, and the calling test goes on.
  ASSERT_EQ(static_cast<size_t>(x.mShape.Count()), values.size());
  std::memcpy(x.Data(), values.data(), values.size() * sizeof(float));
}

TEST(ExecutionTest, RunsTheChainAndPicksUpNewInputShapes) {
  // TestDoubleRows repeats its rows, so {2, 2} becomes {4, 2}, while the model still says {2, 2}
  // for the output. The values 1 to 4 come back twice, since TestAffine passes them on unchanged
  // here.
  Compiled c(chainOf({KitType::TestAffine, KitType::TestDoubleRows}, {2, 2}));
  ASSERT_TRUE(c.status.IsOk()) << c.status.Message(0);
  DnnExecution execution;
  ASSERT_TRUE(execution.Create(&c.compilation, DnnExecutionOptions()).IsOk());
  setInput(execution, {2, 2}, {1, 2, 3, 4});
  ASSERT_TRUE(execution.Start(true, nullptr).IsOk());
  EXPECT_TRUE(execution.Submit());
  EXPECT_TRUE(execution.Wait());
  CpuBufferTensor& y = execution.Workspace().GetRWTensor(2);
  EXPECT_EQ(y.mShape, (TensorShape{4, 2}));
  EXPECT_EQ(std::vector<float>(floats(y), floats(y) + 8), (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4}));

  // A larger input: the chain is reshaped on the way and its storage grows.
  setInput(execution, {3, 2}, {6, 5, 4, 3, 2, 1});
  ASSERT_TRUE(execution.Start(true, nullptr).IsOk());
  // The tensor is fetched again because the output grew from 8 to 12 floats, and its data may have
  // moved.
  CpuBufferTensor& y2 = execution.Workspace().GetRWTensor(2);
  EXPECT_EQ(y2.mShape, (TensorShape{6, 2}));
  EXPECT_EQ(std::vector<float>(floats(y2), floats(y2) + 12), (std::vector<float>{6, 5, 4, 3, 2, 1, 6, 5, 4, 3, 2, 1}));
}

// Which operators a Start reshapes shows in their counters, which only a
// reshape rewrites.
TEST(ExecutionTest, ReshapeFlagsDecideWhichOperatorsAreReshaped) {
  // Mode 0 for the first operator and 1 for the second makes only the second one take its shape at
  // run time.
  Compiled c(chainOf({KitType::TestAffine, KitType::TestAffine}, {2, 3}, {0, 1}));
  ASSERT_TRUE(c.status.IsOk());
  DnnExecution execution;
  ASSERT_TRUE(execution.Create(&c.compilation, DnnExecutionOptions()).IsOk());
  DnnWorkspace& workspace = execution.Workspace();
  setInput(execution, {2, 3}, std::vector<float>(6, 1.0f));
  ASSERT_TRUE(execution.Start(true, nullptr).IsOk());
  // TestAffine counts one operation per element, so {2, 3} gives 6.
  for (int32_t op = 0; op < 2; ++op) EXPECT_EQ(workspace.OperatorCounters()[op].numMacc, 6) << op;
  // A successful run clears the change flags of all three operands, which the next step relies on.
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(workspace.ShapeManager().IsShapeChanged(i)) << i;

  // Flags cleared: only the run-time-shape operator is reshaped again.
  workspace.OperatorCounters()[0] = DnnOpCounters();
  // Zeroed by hand, so that a later 6 can only come from a new reshape.
  workspace.OperatorCounters()[1] = DnnOpCounters();
  ASSERT_TRUE(execution.Start(false, nullptr).IsOk());
  EXPECT_EQ(workspace.OperatorCounters()[0].numMacc, 0);
  EXPECT_EQ(workspace.OperatorCounters()[1].numMacc, 6);

  // A new input shape reaches the first operator too.
  setInput(execution, {1, 3}, {1, 2, 3});
  ASSERT_TRUE(execution.Start(true, nullptr).IsOk());
  // The input is now {1, 3}, so both counters drop to 3: the changed shape travels from the first
  // operator on to the second.
  EXPECT_EQ(workspace.OperatorCounters()[0].numMacc, 3);
  EXPECT_EQ(workspace.OperatorCounters()[1].numMacc, 3);
}

// The kernel's own message goes to the log, while the status names the operator that failed.
TEST(ExecutionTest, AFailedRunStopsThereAndKeepsTheFlags) {
  Compiled c(chainOf({KitType::TestFailOnNaN, KitType::TestAffine}, {2}));
  ASSERT_TRUE(c.status.IsOk());
  DnnExecution execution;
  ASSERT_TRUE(execution.Create(&c.compilation, DnnExecutionOptions()).IsOk());
  setInput(execution, {2}, {1.0f, std::numeric_limits<float>::quiet_NaN()});
  testing::ScopedLogCapture capture;
  const Status status = execution.Start(true, nullptr);
  ASSERT_FALSE(status.IsOk());
  EXPECT_EQ(status.Code(0), execution_status::Kernel);
  EXPECT_EQ(status.Message(0), "Failed to execute kernel for Op[0]");
  EXPECT_EQ(capture.texts(LogLevel::Error), (std::vector<std::string>{"Op[0] Kernel execute error: NaN in input"}));
  // Reshaping goes operator by operator along with execution, not in a pass of its own beforehand.
  // The second operator was therefore not even reshaped when the first one failed.
  EXPECT_EQ(execution.Workspace().OperatorCounters()[1].numMacc, 0);  // never reached
  // The flags are cleared only by a run that succeeds, so after a failure the shapes still count
  // as changed for the next Start.
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(execution.Workspace().ShapeManager().IsShapeChanged(i)) << i;
}

// Start without a successful Create reports an empty compilation. Create refuses both a
// compilation that was never compiled and one whose compile failed, and the same execution object
// can be tried again after a refusal.
TEST(ExecutionTest, IllegalOrMissingCompilation) {
  KitDevice kit;
  DnnCompilation never(&kit.device);
  DnnExecution execution;
  Status status = execution.Start(true, nullptr);
  ASSERT_FALSE(status.IsOk());
  EXPECT_EQ(status.Code(0), execution_status::Compilation);
  EXPECT_EQ(status.Message(0), "Empty compilation");
  status = execution.Create(&never, DnnExecutionOptions());
  ASSERT_FALSE(status.IsOk());
  EXPECT_EQ(status.Code(0), execution_status::Compilation);
  EXPECT_EQ(status.Message(0), "Illegal compilation");

  // A compilation that failed half-way keeps a model copy without kernels.
  testing::ScopedLogCapture capture;
  // The first operator has a kernel and the second has none, so the compile gets part of the way
  // before it fails.
  Compiled failed(chainOf({KitType::TestAffine, KitType::TestNoKernel}, {2}));
  ASSERT_FALSE(failed.status.IsOk());
  status = execution.Create(&failed.compilation, DnnExecutionOptions());
  ASSERT_FALSE(status.IsOk());
  EXPECT_EQ(status.Code(0), execution_status::Compilation);
  EXPECT_EQ(status.Message(0), "Illegal compilation");
}

// Refuses at exactly one of the two points: with `before` true BeforeExecute fails and
// AfterExecute succeeds, with false it is the other way round.
class RefusingHook : public DnnExecuteHook {
 public:
  explicit RefusingHook(bool before) : mBefore(before) {}
  bool BeforeExecute(DnnKernelBase&, DnnWorkspace&) override {
    ++calls;
    return !mBefore;
  }
  bool AfterExecute(DnnKernelBase&, DnnWorkspace&) override {
    ++calls;
    return mBefore;
  }
  int calls = 0;

 private:
  bool mBefore;
};

TEST(ExecutionTest, HookFailuresAndDisabledHooks) {
  Compiled c(chainOf({KitType::TestAffine, KitType::TestAffine}, {2}));
  ASSERT_TRUE(c.status.IsOk());
  DnnExecution execution;
  ASSERT_TRUE(execution.Create(&c.compilation, DnnExecutionOptions()).IsOk());
  setInput(execution, {2}, {1, 2});
  // A new hook is disabled until SetEnabled is called. This one would refuse, so both the
  // successful run and the zero calls show that it was skipped.
  RefusingHook off(true);
  EXPECT_TRUE(execution.Start(true, &off).IsOk());
  EXPECT_EQ(off.calls, 0);
  for (const bool before : {true, false}) {
    RefusingHook hook(before);
    hook.SetEnabled(true);
    const Status status = execution.Start(true, &hook);
    ASSERT_FALSE(status.IsOk());
    EXPECT_EQ(status.Code(0), execution_status::Hook);
    // Both messages name Op[0] although the chain has two operators: the first refusal ends the
    // run.
    EXPECT_EQ(status.Message(0), before ? "Hook failed before executing kernel for Op[0]"
                                        : "Hook failed after executing kernel for Op[0]");
  }
  // Enabling a hook passed to Start does not switch on the global ones.
  EXPECT_FALSE(GetGlobalExecuteHooks().IsEnabled());
}

// A Const operator copies its weight into its output during Create, and later runs do not repeat
// it.
TEST(ExecutionTest, ConstRunsInCreateOnly) {
  KitDevice kit;
  testing::RegisterConstDouble(kit.device, TensorLayoutKind::NCHW);
  DnnModel model;
  model.readWriteOperands.resize(2);
  // Operand 0 exists only to give the graph an input, and no operator reads it. Operand 1 receives
  // the constant.
  model.readWriteOperands[0].tensorParams = {StorageDataKind::Fp32, 0, {}, {4}};
  model.readWriteOperands[1].tensorParams = {StorageDataKind::Fp32, 0, {}, {4}};
  model.readOnlyOperands.resize(1);
  model.readOnlyOperands[0].tensorParams = {StorageDataKind::Fp32, 0, {}, {4}};
  // 16 bytes hold the four floats of 4 bytes each that are copied in below.
  ASSERT_TRUE(model.readOnlyOperands[0].data.Allocate(16, 64));
  const float value[4] = {1.5f, -2.0f, 3.25f, 8.0f};
  std::memcpy(model.readOnlyOperands[0].data.Data(), value, sizeof(value));
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Const);
  op.name = "const";
  op.weights = {0};
  op.outputs = {1};
  // Filled in by hand, since this operator has no bound custom object to take it from. The layout
  // must agree with the one given to RegisterConstDouble.
  op.physcLayoutsHash = {TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Any};
  model.operators.push_back(op);
  model.inputs = {0};
  model.outputs = {1};
  DnnCompilation compilation(&kit.device);
  ASSERT_TRUE(compilation.Compile(model, nchwRequirement(), planned()).IsOk());
  DnnExecution execution;
  ASSERT_TRUE(execution.Create(&compilation, DnnExecutionOptions()).IsOk());
  CpuBufferTensor& y = execution.Workspace().GetRWTensor(1);
  ASSERT_NE(y.Data(), nullptr);
  // No Start has happened yet, so the values can only come from Create.
  EXPECT_EQ(std::memcmp(y.Data(), value, sizeof(value)), 0);
  // Start leaves it alone: what is written there stays.
  std::memset(y.Data(), 0x7F, sizeof(value));
  setInput(execution, {4}, {0, 0, 0, 0});
  ASSERT_TRUE(execution.Start(true, nullptr).IsOk());
  // Byte 5 belongs to the second float, -2.0, whose byte there is 0. Had Const run again, the 0x7F
  // would be gone.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(execution.Workspace().GetRWTensor(1).Data())[5], 0x7F);
  testing::UnregisterConstDouble(kit.device, TensorLayoutKind::NCHW);
}

#if defined(__SSE__)
TEST(ExecutionTest, FloatingPointStateComesBackAfterEveryRun) {
  // TestFailOnNaN at the end lets the same chain take both the successful and the failing way out
  // of Start.
  Compiled c(chainOf({KitType::TestDiv, KitType::TestFailOnNaN}, {2}));
  ASSERT_TRUE(c.status.IsOk());
  DnnExecution execution;
  ASSERT_TRUE(execution.Create(&c.compilation, DnnExecutionOptions()).IsOk());
  // Kept so that the thread's own state can be put back at the end; the tests that follow run on
  // the same thread.
  const unsigned int before = _mm_getcsr();
  // Round up, keep denormals, masks as they are.
  _mm_setcsr((before & ~0x8040u & ~0x6000u) | 0x4000u);
  // The whole register is compared later, including its exception status bits, so flags raised by
  // a kernel must not remain either.
  const unsigned int set = _mm_getcsr();
  setInput(execution, {2}, {1.0f, 2.0f});
  EXPECT_TRUE(execution.Start(true, nullptr).IsOk());
  EXPECT_EQ(_mm_getcsr(), set);
  // Division by zero: a NaN reaches the failing operator (0 / 1 by the
  // stand-in's divisor 1 stays 0, so put the NaN in directly).
  setInput(execution, {2}, {std::numeric_limits<float>::quiet_NaN(), 2.0f});
  testing::ScopedLogCapture capture;
  EXPECT_FALSE(execution.Start(true, nullptr).IsOk());
  // Leaving early on an error has to restore the state just as a full run does.
  EXPECT_EQ(_mm_getcsr(), set);
  _mm_setcsr(before);
}
#endif

// A counter the test moves by hand, one tick a microsecond.
class ManualCounter : public PerformanceCounter {
 public:
  int64_t Ticks() override { return now; }
  int64_t Frequency() override { return 1000000; }
  int64_t now = 0;
};

// Node numbers are positions in the frame: the root is 0, "outer" 1 and "inner" 2. Each misuse is
// logged and recovered from, so the test can go on and compare the messages in order at the end.
TEST(ProfilerTest, NestedBlocksFramesAndMisuse) {
  ManualCounter counter;
  SetPerformanceCounter(&counter);
  {
    // The inner scope ends the profiler before the manual counter is taken away.
    Profiler profiler;
    profiler.BeginBlock("off", 1, 2);  // disabled: nothing recorded
    EXPECT_EQ(profiler.EndBlock(), 0.0);
    EXPECT_TRUE(profiler.Frames().empty());
    profiler.SetEnabled(true);
    testing::ScopedLogCapture capture;
    counter.now = 100;
    profiler.BeginBlock("outer", 10, 20);  // no frame yet: one is opened
    counter.now = 150;
    profiler.BeginBlock("inner", 1, 2);
    EXPECT_EQ(profiler.CurrentNode(), 2);
    counter.now = 400;
    // Begun at tick 150 and ended at 400, which makes 250 microseconds.
    EXPECT_DOUBLE_EQ(profiler.EndBlock(), 250e-6);
    EXPECT_EQ(profiler.CurrentNode(), 1);
    counter.now = 1100;
    EXPECT_DOUBLE_EQ(profiler.EndBlock(), 1000e-6);
    EXPECT_EQ(profiler.CurrentNode(), 0);
    // With only the root left there is no block to end. The call logs an error and gives 0, and
    // the root stays open until EndFrame.
    EXPECT_EQ(profiler.EndBlock(), 0.0);  // one end too many
    counter.now = 2100;
    profiler.EndFrame();
    const Profiler::Frame& frame = profiler.Frames().at(0);
    ASSERT_EQ(frame.size(), 3u);
    EXPECT_EQ(frame[0].name, "FrameRoot");
    // The root was opened together with "outer" at tick 100 and closed at 2100, so it spans 2000
    // microseconds.
    EXPECT_DOUBLE_EQ(frame[0].time, 2000e-6);
    EXPECT_EQ(frame[1].name, "outer");
    EXPECT_EQ(frame[1].parent, 0);
    EXPECT_EQ(frame[1].operations, 10);
    EXPECT_EQ(frame[2].parent, 1);
    EXPECT_DOUBLE_EQ(frame[2].time, 250e-6);

    // A new frame with a block left open, and an end of frame with one open.
    profiler.BeginFrame(4);
    profiler.BeginBlock("left open", 0, 0);
    counter.now = 2500;
    // Logs two errors: the earlier frame was not ended, and its block was left open.
    profiler.BeginFrame(4);
    profiler.BeginBlock("again", 0, 0);
    profiler.EndFrame();
    EXPECT_EQ(profiler.OpenBlocks(), 0u);
    // One frame was opened by the first BeginBlock and two by BeginFrame. A frame cut short by the
    // next BeginFrame is still kept.
    EXPECT_EQ(profiler.Frames().size(), 3u);
    EXPECT_EQ(capture.texts(LogLevel::Error),
              (std::vector<std::string>{
                  "[Profiler] Misuse of Profiler, did you forget to call BeginFrame() before calling BeginBlock()?",
                  "[Profiler] Misuse of Profiler, seems you are calling EndBlock() more times than BeginBlock()?",
                  "[Profiler] Misuse of Profiler, did you forget to call EndFrame() before calling BeginFrame() again?",
                  "[Profiler] Misuse of Profiler, seems you did not call EndBlock() the same number of times as "
                  "BeginBlock()?",
                  "[Profiler] Misuse of Profiler, seems you did not call EndBlock() the same number of times as "
                  "BeginBlock()?"}));
  }
  SetPerformanceCounter(nullptr);
}

TEST(ProfilerTest, ARunRecordsItsOperatorsUnderStart) {
  ManualCounter counter;
  SetPerformanceCounter(&counter);
  {
    Compiled c(chainOf({KitType::TestAffine, KitType::TestDiv}, {2}));
    ASSERT_TRUE(c.status.IsOk());
    DnnExecution execution;
    ASSERT_TRUE(execution.Create(&c.compilation, DnnExecutionOptions()).IsOk());
    // Enabled only after Create, so the first frame starts with the run itself.
    execution.Workspace().GetProfiler().SetEnabled(true);
    setInput(execution, {2}, {1, 2});
    testing::ScopedLogCapture capture;
    ASSERT_TRUE(execution.Start(true, nullptr).IsOk());
    const Profiler::Frame& frame = execution.Workspace().GetProfiler().Frames().at(0);
    // The root, the block of Start and one block for each of the two operators.
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[1].name, "DnnExecution::Start()");
    // The type name is padded on the left, so names of different length end in the same column.
    EXPECT_EQ(frame[2].name, "Op[   0]                     TestAffine");
    EXPECT_EQ(frame[3].name, "Op[   1]                        TestDiv");
    EXPECT_EQ(frame[2].parent, 1);
    EXPECT_EQ(frame[3].parent, 1);
    EXPECT_EQ(frame[2].operations, 0);                     // 4 operations: below the floor
    // Start opens its block without a frame, so the profiler opens one and logs its misuse
    // message. Exactly one error is therefore expected.
    EXPECT_EQ(capture.texts(LogLevel::Error).size(), 1u);  // the BeginFrame misuse
  }
  SetPerformanceCounter(nullptr);
}

TEST(ExecutionTest, DumpHookNamesItsFiles) {
  // The arguments are the operator index, true for an input or false for an output, and the
  // tensor's position among them. A prefix without a folder is placed under "./".
  EXPECT_EQ(DnnDebugDumpHook("DyShape").FileName(3, true, 0), "./DyShape_Op[3]_Input[0].npy");
  EXPECT_EQ(DnnDebugDumpHook("").FileName(0, false, 1), "./Op[0]_Output[1].npy");
  // An absolute prefix names its own folder.
  EXPECT_EQ(DnnDebugDumpHook("/tmp/dumps/T").FileName(2, false, 0), "/tmp/dumps/T_Op[2]_Output[0].npy");
}

TEST(ShapeInferenceTest, StaticModelsSumTheirCounters) {
  KitDevice kit;
  DnnModel model = chainOf({KitType::TestAffine, KitType::TestDoubleRows, KitType::TestAffine}, {3, 2});
  // chainOf gave these operands {3, 2}; clearing them proves that the calculation fills them in
  // and does not merely leave them alone.
  model.readWriteOperands[2].tensorParams.logicShape = TensorShape();
  model.readWriteOperands[3].tensorParams.logicShape = TensorShape();
  ASSERT_TRUE(model.CalculateShapes({0, 1, 2}, kit.device, true));
  EXPECT_EQ(model.readWriteOperands[2].tensorParams.logicShape, (TensorShape{6, 2}));
  EXPECT_EQ(model.readWriteOperands[3].tensorParams.logicShape, (TensorShape{6, 2}));
  DnnOpCounters sum;
  for (const DnnOperator& op : model.operators) sum.AddScaled(op.opCounters, 1);
  EXPECT_EQ(model.opCounters, sum);
  // The first TestAffine sees 3 x 2 = 6 elements and the last one 6 x 2 = 12 after the doubling.
  // TestDoubleRows adds nothing to this counter.
  EXPECT_EQ(model.opCounters.numMacc, 6 + 12);
  EXPECT_GT(model.opCounters.numBytes, 0);
  // The list holds operator indices, and 7 is past the three operators of this model.
  EXPECT_FALSE(model.CalculateShapes({0, 7}, kit.device, true));
}

TEST(ShapeInferenceTest, RunTimeShapesTakeTheDynamicPath) {
  KitDevice kit;
  // Only the first operator has a run-time shape, but the second one's result depends on it.
  // Operand 2 starts as {2, 2} and must end as {4, 2}.
  DnnModel model = chainOf({KitType::TestDoubleRows, KitType::TestAffine}, {2, 2}, {1, 0});
  ASSERT_TRUE(model.CalculateShapes({0, 1}, kit.device, false));
  EXPECT_EQ(model.readWriteOperands[2].tensorParams.logicShape, (TensorShape{4, 2}));
  // A failing zero-filled run is the driver's test: it needs operator bytes.
}

}  // namespace
}  // namespace drav
