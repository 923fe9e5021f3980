/*
 * Compiles small models made of kit operators through DnnCompilation and checks what comes back:
 * for a failing step, the status code, its message and the ERROR lines; for a success, the
 * kernels, execution order, memory sizes and plan, and the layouts written into the compilation's
 * own copy of the model. Models come from kitChain or constModel, and the compile helper runs them
 * under a log capture and hands back an Outcome. Some tests swap process-wide state (the
 * performance counter, the graph passes, the Const definition), which has to be put back before a
 * failing assertion can leave the test. The last test calls the layout functions directly, without
 * a compilation.
 */
#include "nn/framework/runtime/Compilation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/GraphPasses.h"
#include "nn/framework/runtime/PerformanceCounter.h"
#include "nn/framework/runtime/Workspace.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/testing/TestOperatorKit.h"
#include "nn/framework/runtime/tests/KitTestSupport.h"

namespace drav {
namespace {

using logging::LogLevel;
using test::KitDevice;
using test::nchwRequirement;
using testing::KitType;

constexpr DnnPhyscLayout kNCHW{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Any};

// X -> kit operators in a chain -> the graph output, every operand `shape`.
DnnModel kitChain(const std::vector<KitType>& types, const TensorShape& shape,
                  StorageDataKind inputKind = StorageDataKind::Fp32) {
  DnnModel model;
  // One operand more than operators: operator i reads t<i> and writes t<i+1>, so three types give
  // t0 to t3, with t0 the graph input and t3 the output.
  model.readWriteOperands.resize(types.size() + 1);
  for (size_t i = 0; i < model.readWriteOperands.size(); ++i) {
    model.readWriteOperands[i].name = "t" + std::to_string(i);
    model.readWriteOperands[i].tensorParams.logicShape = shape;
  }
  // Only the graph input is given a data kind. The rest are left to Compile's data-kind step,
  // which carries the input's kind forward along the chain.
  model.readWriteOperands[0].tensorParams.dataKind = inputKind;
  for (size_t i = 0; i < types.size(); ++i) {
    // The operator gets neither a layout nor weights here. A test that needs them, such as one
    // using TestMulWeight, sets them on the returned model.
    DnnOperator op;
    op.name = "op" + std::to_string(i);
    op.inputs = {static_cast<int32_t>(i)};
    op.outputs = {static_cast<int32_t>(i + 1)};
    DnnOperator::BindCustomOperator(op, CreateCustomOperator(static_cast<int32_t>(types[i])));
    model.operators.push_back(op);
  }
  model.inputs = {0};
  model.outputs = {static_cast<int32_t>(types.size())};
  return model;
}

// Turns shape calculation off, so operands keep the shapes the model states. Rows that give an
// output an oversized shape by hand depend on this.
DnnCompileOptions noShapes() {
  DnnCompileOptions options;
  options.calcShapes = 0;
  return options;
}

// The result of one Compile call together with the lines logged while it ran, split by level.
struct Outcome {
  Status status;
  std::vector<std::string> errors;
  std::vector<std::string> infos;
};

Outcome compile(DnnCompilation& compilation, const DnnModel& model, const DnnLayoutRequirement& requirement,
                const DnnCompileOptions& options) {
  // The capture has to exist before Compile runs and be read before it goes out of scope; its
  // scope is this one call, so lines of earlier rows don't mix in.
  testing::ScopedLogCapture capture;
  Outcome outcome;
  outcome.status = compilation.Compile(model, requirement, options);
  outcome.errors = capture.texts(LogLevel::Error);
  outcome.infos = capture.texts(LogLevel::Info);
  return outcome;
}

// Each failing step: its code, its message and the ERROR lines before it.
TEST(CompilationTest, FailingSteps) {
  KitDevice kit;
  const TensorShape shape{1, 2, 3, 4};
  // The errors list is compared whole, so an empty one demands that nothing was logged at ERROR.
  // An empty message means the step explains itself in the log alone.
  struct Row {
    const char* why;
    DnnModel model;
    DnnLayoutRequirement requirement;
    DnnCompileOptions options;
    uint32_t code;
    std::string message;
    std::vector<std::string> errors;
  };
  std::vector<Row> rows;

  // Operator 0 does get its kernel, so the index 1 in both texts shows that the failing operator
  // is named, not the first one.
  rows.push_back({"no kernel",
                  kitChain({KitType::TestAffine, KitType::TestNoKernel}, shape),
                  nchwRequirement(),
                  noShapes(),
                  compile_status::KernelCreation,
                  "Failed to create kernel for Op[1]",
                  {"Failed to create kernel for operator 1: op1"}});

  DnnModel hugeOutput = kitChain({KitType::TestAffine}, shape);
  // 65536 x 65536 is 2^32 elements, or 2^34 bytes in fp32, and neither number fits in 32 bits. The
  // kernel itself exists, so creation passes and the failure shows up at the bind, under the same
  // status code as a refusing kernel; only the ERROR line tells the two apart.
  hugeOutput.readWriteOperands[1].tensorParams.logicShape = {65536, 65536};
  rows.push_back({"a failing bind",
                  hugeOutput,
                  nchwRequirement(),
                  noShapes(),
                  compile_status::KernelCompilation,
                  "Failed to compile kernel for Op[0]",
                  {"Failed to bind kernel for operator 0: op0"}});

  DnnModel noRule = kitChain({KitType::TestAffine}, shape);
  // Overwrites the kind after the custom operator was bound, leaving an operator for which no
  // data-kind rule is found. That step fails before a kernel is looked up, hence its own code.
  noRule.operators[0].kind = static_cast<int32_t>(OperatorKind::Gemm);
  rows.push_back({"no data-kind rule",
                  noRule,
                  nchwRequirement(),
                  noShapes(),
                  compile_status::DataKinds,
                  "Failed to calculate data kinds in round #1",
                  {}});

  // With layout optimization off the layouts must come from the model, so a requirement that still
  // asks for one is refused. The two rows start from an empty requirement and set a single field
  // each, to reach the operator check and the input/output check separately.
  DnnCompileOptions noLayouts = noShapes();
  noLayouts.layoutOptimization = 0;
  DnnLayoutRequirement defaultOnly;
  defaultOnly.defaultLayout = kNCHW;
  rows.push_back({"a layout without layout optimization",
                  kitChain({KitType::TestAffine}, shape),
                  defaultOnly,
                  noLayouts,
                  compile_status::OrderOrLayout,
                  "No layout requirement for Op[0]",
                  {}});
  DnnLayoutRequirement ioOnly;
  ioOnly.ioLayout = kNCHW;
  rows.push_back({"an io layout without layout optimization",
                  kitChain({KitType::TestAffine}, shape),
                  ioOnly,
                  noLayouts,
                  compile_status::OrderOrLayout,
                  "No layout requirement for input/output",
                  {}});

  DnnModel rank5 = kitChain({KitType::TestAffine}, {1, 2, 3, 4, 5});
  // The operator's layout hash supplies the rank the default layout is adapted to. NHxWCc4 has no
  // counterpart of rank 5, so resolving fails; AdaptLayoutKindToRank logs the reason and the
  // status message stays empty.
  rank5.operators[0].physcLayoutsHash.layoutKind = TensorLayoutKind::NCDHW;
  DnnLayoutRequirement packed = nchwRequirement();
  packed.defaultLayout.layoutKind = TensorLayoutKind::NHxWCc4;
  rows.push_back({"a packed layout at rank 5",
                  rank5,
                  packed,
                  noShapes(),
                  compile_status::OrderOrLayout,
                  "",
                  {"No layout defined for dimension: 5"}});

  DnnCompileOptions passes = noShapes();
  passes.graphOptimization = 1;
  DnnLayoutRequirement perOperator = nchwRequirement();
  // A perOperator list is matched to the operators by position, while graph passes are free to
  // change the operator list. The combination is therefore refused up front instead of applying
  // layouts to the wrong operators.
  perOperator.perOperator = {kNCHW};
  rows.push_back({"graph passes with a perOperator list",
                  kitChain({KitType::TestAffine}, shape),
                  perOperator,
                  passes,
                  compile_status::GraphPass,
                  "Layout requirement specification is NOT supported when fill graph optimizations are enabled",
                  {}});

  // Everything about the weight is filled in except the bit depth, which stays 0: one 4-byte
  // scale, one 1-byte zero point and 4 x 4 = 16 data bytes. Fake quantization thus gets as far as
  // the range check the row is about.
  DnnModel quantized = kitChain({KitType::TestMulWeight}, {4});
  quantized.operators[0].weights = {0};
  quantized.readOnlyOperands.resize(1);
  DnnROOperand& weight = quantized.readOnlyOperands[0];
  weight.tensorParams.dataKind = StorageDataKind::Fp32;
  weight.tensorParams.logicShape = {4};
  weight.tensorParams.isQuantized = 1;
  weight.tensorParams.quant.numScaleAndZeroPoints = 1;
  ASSERT_TRUE(weight.tensorParams.quant.scales.Allocate(4, 4));
  *reinterpret_cast<float*>(weight.tensorParams.quant.scales.Data()) = 0.5f;
  ASSERT_TRUE(weight.tensorParams.quant.zeroPoints.Allocate(1, 4));
  weight.tensorParams.quant.zeroPoints.Data()[0] = 0;
  ASSERT_TRUE(weight.data.Allocate(16, 64));
  rows.push_back({"weights of bit depth 0",
                  quantized,
                  nchwRequirement(),
                  noShapes(),
                  compile_status::FakeQuantization,
                  "Failed to fake quantize readOnlyOperands",
                  {"Illegal parameter: Quantize bitDepth 0 has no integer range"}});

  DnnCompileOptions anyFloat = noShapes();
  // An fp* input takes its kind from the option, and here the option is fp* as well, so no
  // concrete kind ever results and the first operand already fails.
  anyFloat.dataKind = StorageDataKind::AnyFloat;
  rows.push_back({"an fp* operand",
                  kitChain({KitType::TestAffine}, shape, StorageDataKind::AnyFloat),
                  nchwRequirement(),
                  anyFloat,
                  compile_status::BadIndex,
                  "Failed in CalculateB for readWriteOperand[0]",
                  {}});

  DnnCompileOptions plan = noShapes();
  plan.planMemory = 1;
  DnnModel nearFourGiB = kitChain({KitType::TestAffine}, {1});
  // 1073741808 fp32 elements take 4294967232 bytes, 64 short of 2^32, so the output's own size
  // still fits in 32 bits and the bind passes. The pool comes to 4294967296 bytes, 64 more, and is
  // the first size not to fit. A larger shape would fail earlier, at the bind.
  nearFourGiB.readWriteOperands[1].tensorParams.logicShape = {1073741808};
  rows.push_back({"a pool past 32 bits",
                  nearFourGiB,
                  nchwRequirement(),
                  plan,
                  compile_status::MemoryPlan,
                  "",
                  {"Memory pool 0 of 4294967296 bytes exceeds 32 bits"}});

  // The shape rule refuses to double the rows of a rank-0 input.
  rows.push_back({"shape rule fails",
                  kitChain({KitType::TestAffine, KitType::TestDoubleRows}, TensorShape()),
                  nchwRequirement(),
                  DnnCompileOptions(),
                  compile_status::Shapes,
                  "",
                  {"TestDoubleRows: rank-0 input"}});

  DnnLayoutRequirement nhwcIo = nchwRequirement();
  // The graph input is asked for in NHWC while its reader resolves to NCHW. The relayout step runs
  // although graph optimization is off, so this row reports the GraphPass code without having
  // asked for passes.
  nhwcIo.ioLayout.layoutKind = TensorLayoutKind::NHWC;
  rows.push_back({"a relayout needed",
                  kitChain({KitType::TestAffine}, shape),
                  nhwcIo,
                  noShapes(),
                  compile_status::GraphPass,
                  "Failed in InsertReLayout()",
                  {"readWriteOperand[0] is NHWC but Op[0] needs NCHW: no relayout can be inserted"}});

  DnnModel empty = kitChain({KitType::TestAffine}, shape);
  // Operands, inputs and outputs stay in place; only the operators go, so that ordering them is
  // what fails.
  empty.operators.clear();
  rows.push_back({"no operators",
                  empty,
                  nchwRequirement(),
                  noShapes(),
                  compile_status::OrderOrLayout,
                  "Failed in FillExecutionOrder()",
                  {}});

  DnnCompileOptions fp16 = noShapes();
  // The input becomes fp16 through the option and passes that on to the operator. The kit's kernel
  // is found all the same and refuses in its own Compile, which is why two lines are logged: the
  // kernel's reason first, then the compilation's.
  fp16.dataKind = StorageDataKind::Fp16;
  rows.push_back({"a kernel refusing fp16",
                  kitChain({KitType::TestAffine}, shape, StorageDataKind::AnyFloat),
                  nchwRequirement(),
                  fp16,
                  compile_status::KernelCompilation,
                  "Failed to compile kernel for Op[0]",
                  {"TestAffine: only fp32 is supported, not fp16", "Failed to compile kernel for operator 0: op0"}});

  // The device is shared, but each row gets a new compilation, so a failed one leaves nothing
  // behind for the next.
  for (const Row& row : rows) {
    DnnCompilation compilation(&kit.device);
    const Outcome outcome = compile(compilation, row.model, row.requirement, row.options);
    ASSERT_FALSE(outcome.status.IsOk()) << row.why;
    // Guards the reads of item 0 below, and also shows that the first failure ends the compile
    // instead of adding further items.
    ASSERT_EQ(outcome.status.ItemCount(), 1u) << row.why;
    EXPECT_EQ(outcome.status.Code(0), row.code) << row.why << std::hex << " " << outcome.status.Code(0);
    EXPECT_EQ(outcome.status.Message(0), row.message) << row.why;
    EXPECT_EQ(outcome.errors, row.errors) << row.why;
    // The status carries the stack of the place that created it, so a frame of CompileModel must
    // appear in it whatever step failed.
    EXPECT_NE(outcome.status.CallStack().find("CompileModel"), std::string::npos) << row.why;
  }
}

// A counter that advances one millisecond per read.
class MillisecondSteps : public PerformanceCounter {
 public:
  // 1000 ticks at 1000000 per second make 1 ms. A step that reads the counter once at its start
  // and once at its end therefore logs exactly 1ms; a further read in between would make it 2ms.
  int64_t Ticks() override { return mNow += 1000; }
  int64_t Frequency() override { return 1000000; }

 private:
  int64_t mNow = 0;
};

TEST(CompilationTest, SuccessLogsItsStepsAndPlans) {
  KitDevice kit;
  MillisecondSteps steps;
  SetPerformanceCounter(&steps);
  DnnCompilation compilation(&kit.device);
  DnnCompileOptions options = noShapes();
  options.planMemory = 1;
  options.threads = 3;
  const DnnModel model = kitChain({KitType::TestAffine, KitType::TestAlias, KitType::TestDiv}, {2, 5});
  const Outcome outcome = compile(compilation, model, nchwRequirement(), options);
  // Taken out before the first assertion: the counter lives on this stack frame, and an ASSERT
  // that returns early would leave a dangling pointer installed for later tests.
  SetPerformanceCounter(nullptr);
  ASSERT_TRUE(outcome.status.IsOk()) << outcome.status.Message(0);
  EXPECT_TRUE(outcome.errors.empty());
  // The planning pair appears because planMemory is set. The whole list is compared, so another
  // INFO line inside Compile would need adding here.
  EXPECT_EQ(outcome.infos, (std::vector<std::string>{"DNN optimizing model", "DNN optimizing model done in: 1ms",
                                                     "DNN compiling model", "DNN compiling model done in: 1ms",
                                                     "DNN planning memory", "DNN planning memory done in: 1ms"}));
  ASSERT_EQ(compilation.Kernels().size(), 3u);
  EXPECT_EQ(compilation.Kernels()[0]->ThreadCount(), 3);
  // The last four hex digits are the type id: 7004 + 256 = 7260 = 0x1c5c. The number before the
  // underscore matches the operator's index.
  EXPECT_EQ(compilation.Kernels()[1]->Name(), "1_58461c5c") << "TestAlias (7004 + 256) in NCHW on the CPU, fp32";
  EXPECT_EQ(compilation.ExecutionOrder(), (std::vector<int32_t>{0, 1, 2}));
  // Every output sized, the alias recorded, the graph input unsized.
  const DnnMemoryRequirements& requirements = compilation.MemoryRequirements();
  ASSERT_EQ(requirements.sizes.size(), 4u);
  EXPECT_EQ(requirements.sizes[0].size, 0u);
  // 2 x 5 fp32 elements are 40 bytes, with no padding counted in the size.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(requirements.sizes[i].size, 40u);
  // Entry i names the operand whose memory operand i uses, and names i itself when it has its own.
  // Operand 2, the TestAlias output, points to operand 1.
  EXPECT_EQ(requirements.aliases, (std::vector<int32_t>{0, 1, 1, 3}));
  const DnnMemoryPlan& plan = compilation.MemoryPlan();
  EXPECT_EQ(plan.operandPool.size(), 4u);
  // The alias must land in its source's pool, since TestAlias copies nothing when both storages
  // are the same. TestDiv reads that memory while writing operand 3, so operand 3 needs another
  // pool.
  EXPECT_EQ(plan.operandPool[1], plan.operandPool[2]);
  EXPECT_NE(plan.operandPool[3], plan.operandPool[1]);
  // The copy took the layouts; every operand's device is the CPU.
  for (const DnnRWOperand& operand : compilation.Model().readWriteOperands) {
    // The requirement leaves no trace of an open data kind here: the operand's own kind, fp32,
    // ends up in its layout.
    EXPECT_EQ(operand.physcLayout, (DnnPhyscLayout{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32}));
    EXPECT_EQ(operand.channelBlockSize, 0);
  }
  // The caller's model is unchanged.
  for (const DnnRWOperand& operand : model.readWriteOperands) EXPECT_EQ(operand.physcLayout, DnnPhyscLayout());
  // Compile works on a copy, so one model can be compiled repeatedly, as is done just below.
  for (const DnnOperator& op : model.operators) EXPECT_EQ(op.physcLayoutsHash, DnnPhyscLayout());

  // Without planning, or with nothing sized, no plan.
  DnnCompilation unplanned(&kit.device);
  ASSERT_TRUE(compile(unplanned, model, nchwRequirement(), noShapes()).status.IsOk());
  EXPECT_TRUE(unplanned.MemoryPlan().IsEmpty());
}

// Without layout optimization the layouts come from the model, the CPU
// filled in where none is named.
TEST(CompilationTest, DeducedLayoutsWithoutLayoutOptimization) {
  KitDevice kit;
  DnnCompilation compilation(&kit.device);
  DnnCompileOptions options = noShapes();
  options.layoutOptimization = 0;
  options.planMemory = 1;
  // Neither the model nor the requirement names any layout, so the device kind is all that has to
  // be filled in.
  const Outcome outcome = compile(compilation, kitChain({KitType::TestAffine}, {3}), DnnLayoutRequirement(), options);
  ASSERT_TRUE(outcome.status.IsOk()) << outcome.status.Message(0);
  const DnnModel& copy = compilation.Model();
  EXPECT_EQ(copy.inLayouts, (std::vector<DnnPhyscLayout>{{TensorLayoutKind::NoLayout, DeviceKind::CPU}}));
  EXPECT_EQ(copy.operators[0].physcLayoutsHash.deviceKind, DeviceKind::CPU);
  EXPECT_EQ(copy.readWriteOperands[1].physcLayout.deviceKind, DeviceKind::CPU);
  // Ends in 0x1c59 = 7257 = 7001 + 256. The kit registers its kernels under every layout kind,
  // which is why one is found even for NoLayout.
  EXPECT_EQ(compilation.Kernels()[0]->Name(), "0_58401c59");

  // Operands without a layout kind still get CPU tensors, and the kernel runs.
  DnnWorkspace workspace;
  ASSERT_TRUE(
      workspace.Setup(kit.device.CpuImpl(), nullptr, 1, copy.readWriteOperands, nullptr, compilation.MemoryPlan()));
  ASSERT_TRUE(workspace.RebindRWOperand(0, false));
  ASSERT_TRUE(workspace.RebindRWOperand(1, true));
  const float x[3] = {1.0f, -2.5f, 4.0f};
  // Three fp32 values are 12 bytes. The check comes before the copy because a smaller storage
  // would be overrun by the memcpy.
  ASSERT_EQ(workspace.GetRWTensor(0).mStorage.size, sizeof x);
  std::memcpy(workspace.GetRWTensor(0).Data(), x, sizeof x);
  ASSERT_TRUE(compilation.Kernels()[0]->Execute(workspace));
  // TestAffine's parameters were never set, so it runs with its defaults, a = 1 and b = 0. Those
  // give back each of the three values exactly, which allows comparing bytes rather than using a
  // tolerance.
  EXPECT_EQ(std::memcmp(workspace.GetRWTensor(1).Data(), x, sizeof x), 0) << "1 x + 0";
}

// An fp* graph input takes the compile option's data kind; one of a given
// kind keeps it.
TEST(CompilationTest, FloatInputsTakeTheOptionsDataKind) {
  KitDevice kit;
  DnnCompileOptions fp16 = noShapes();
  fp16.dataKind = StorageDataKind::Fp16;
  DnnCompilation anyFloat(&kit.device);
  // The compile has to fail, because the kit's kernels refuse fp16. The data kinds are settled
  // before kernels compile, though, so the model copy can still be inspected afterwards.
  EXPECT_FALSE(
      compile(anyFloat, kitChain({KitType::TestAffine}, {4}, StorageDataKind::AnyFloat), nchwRequirement(), fp16)
          .status.IsOk());
  EXPECT_EQ(anyFloat.Model().readWriteOperands[0].tensorParams.dataKind, StorageDataKind::Fp16);
  EXPECT_EQ(anyFloat.Model().readWriteOperands[1].tensorParams.dataKind, StorageDataKind::Fp16);
  DnnCompilation fixed(&kit.device);
  // The same option with an fp32 input succeeds: the operator follows its input's kind, not the
  // option, so the kernel sees fp32.
  ASSERT_TRUE(compile(fixed, kitChain({KitType::TestAffine}, {4}), nchwRequirement(), fp16).status.IsOk());
  EXPECT_EQ(fixed.Model().readWriteOperands[0].tensorParams.dataKind, StorageDataKind::Fp32);
  EXPECT_EQ(fixed.Model().operators[0].physcLayoutsHash.dataKind, StorageDataKind::Fp32);
}

// X (unused) and a Const whose output is the graph output.
DnnModel constModel(const TensorShape& shape, TensorLayoutKind hashLayout) {
  DnnModel model;
  model.readWriteOperands.resize(2);
  model.readWriteOperands[0].tensorParams = {StorageDataKind::Fp32, 0, {}, shape};
  model.readWriteOperands[1].tensorParams.logicShape = shape;
  model.readOnlyOperands.resize(1);
  model.readOnlyOperands[0].tensorParams = {StorageDataKind::Fp32, 0, {}, shape};
  // Only the size matters, 4 bytes per element; the contents aren't written because the tests
  // using this model compile but never execute it. EXPECT is used since ASSERT can't appear in a
  // function that returns a value.
  EXPECT_TRUE(model.readOnlyOperands[0].data.Allocate(static_cast<uint32_t>(shape.Count() * 4), 64));
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Const);
  op.name = "const";
  op.weights = {0};
  op.outputs = {1};
  // Names the layout the operator asks for before Compile starts. The fallback is tried when the
  // device has no kernel for it.
  op.physcLayoutsHash = {hashLayout, DeviceKind::CPU, StorageDataKind::Any};
  model.operators.push_back(op);
  model.inputs = {0};
  model.outputs = {1};
  return model;
}

// An operator the device cannot run as asked moves to channels-last of its rank.
TEST(CompilationTest, UnsupportedLayoutsMoveToChannelsLast) {
  // hash is what the operator asks for, registered is the one layout with a Const kernel, and
  // expected is where the operator ends up. The NCHW/NCHW row is the control: a supported layout
  // must not be moved to channels-last.
  const struct {
    TensorShape shape;
    TensorLayoutKind hash;
    TensorLayoutKind registered;
    TensorLayoutKind expected;
  } rows[] = {
      {{1, 2, 3, 4}, TensorLayoutKind::NCHW, TensorLayoutKind::NHWC, TensorLayoutKind::NHWC},
      {{1, 2, 3, 4, 5}, TensorLayoutKind::NCDHW, TensorLayoutKind::NDHWC, TensorLayoutKind::NDHWC},
      {{1, 2, 3, 4}, TensorLayoutKind::NCHW, TensorLayoutKind::NCHW, TensorLayoutKind::NCHW},
      {{1, 2, 3}, TensorLayoutKind::NCW, TensorLayoutKind::NWC, TensorLayoutKind::NWC},
  };
  for (const auto& row : rows) {
    KitDevice kit;
    testing::RegisterConstDouble(kit.device, row.registered);
    DnnCompilation compilation(&kit.device);
    DnnLayoutRequirement requirement = nchwRequirement();
    // The Const's output is also the graph output. Were the io layout left at NCHW, the moved
    // operator would need a relayout and the compile would fail for that reason instead.
    requirement.ioLayout.layoutKind = row.expected;
    const Outcome outcome = compile(compilation, constModel(row.shape, row.hash), requirement, noShapes());
    // Done before the ASSERT, which may leave the test: the Const definition is process-wide and
    // would otherwise stay replaced for later tests.
    testing::UnregisterConstDouble(kit.device, row.registered);
    ASSERT_TRUE(outcome.status.IsOk()) << GetLayoutKindName(row.registered) << " " << outcome.status.Message(0);
    EXPECT_EQ(compilation.Model().operators[0].physcLayoutsHash.layoutKind, row.expected);
    EXPECT_EQ(compilation.Model().readWriteOperands[1].physcLayout.layoutKind, row.expected);
  }
  // Rank 0 has no channels-last kind.
  KitDevice kit;
  testing::RegisterConstDouble(kit.device, TensorLayoutKind::NHWC);
  DnnCompilation compilation(&kit.device);
  DnnModel rankFree = constModel({6}, TensorLayoutKind::NCS);
  DnnLayoutRequirement requirement = nchwRequirement();
  // The default has to match the operator's rank-free kind. NCHW can't be adapted to rank 0, so
  // layout resolution would fail first and the missing channels-last kind would not be reached.
  requirement.defaultLayout.layoutKind = TensorLayoutKind::NCS;
  const Outcome outcome = compile(compilation, rankFree, requirement, noShapes());
  testing::UnregisterConstDouble(kit.device, TensorLayoutKind::NHWC);
  ASSERT_FALSE(outcome.status.IsOk());
  EXPECT_EQ(outcome.status.Code(0), compile_status::OrderOrLayout);
  EXPECT_EQ(outcome.status.Message(0), "No layout defined for dimension: 0");
}

TEST(CompilationTest, GraphPassesRunOnlyWhenAskedInOrder) {
  // Static so that the lambdas can use it without a capture. It keeps its contents from one
  // compile to the next and has to be cleared by hand.
  static std::vector<std::string> calls;
  DnnGraphPasses passes = StandInGraphPasses();
#define DRAV_RECORDING_PASS(field) \
  passes.field = [](DnnModel&) {   \
    calls.push_back(#field);       \
    return true;                   \
  }
  DRAV_RECORDING_PASS(removeTrivialOperators);
  DRAV_RECORDING_PASS(matchShuffleCh);
  DRAV_RECORDING_PASS(mergeScale2BN);
  DRAV_RECORDING_PASS(mergeBN2Conv);
  DRAV_RECORDING_PASS(mergeBN2FullCon);
  DRAV_RECORDING_PASS(removeOrphanROOperands);
  DRAV_RECORDING_PASS(fuseActivation);
  DRAV_RECORDING_PASS(insertQuantize);
#undef DRAV_RECORDING_PASS
  passes.mergeQuantize = [](DnnModel& model, const IFnIsSupportOperator& check) {
    calls.push_back("mergeQuantize");
    // The pass is handed a check bound to the device; by this time it must already accept the
    // model's operator as it stands.
    EXPECT_TRUE(check.IsSupportOperator(model.operators[0], model.readWriteOperands));
    return true;
  };
  passes.mergeReLayout = [](DnnModel&, const DnnDevice&) {
    calls.push_back("mergeReLayout");
    return true;
  };
  RegisterGraphPasses(passes);
  KitDevice kit;
  const DnnModel model = kitChain({KitType::TestAffine}, {4});
  DnnCompilation compilation(&kit.device);
  ASSERT_TRUE(compile(compilation, model, nchwRequirement(), noShapes()).status.IsOk());
  // mergeReLayout does not depend on graphOptimization, so it is recorded even when no
  // optimization was asked for.
  EXPECT_EQ(calls, std::vector<std::string>{"mergeReLayout"}) << "the default options run none of the nine";
  calls.clear();
  DnnCompileOptions all = noShapes();
  all.graphOptimization = 1;
  ASSERT_TRUE(compile(compilation, model, nchwRequirement(), all).status.IsOk());
  EXPECT_EQ(calls, (std::vector<std::string>{"removeTrivialOperators", "matchShuffleCh", "mergeScale2BN",
                                             "mergeBN2Conv", "mergeBN2FullCon", "removeOrphanROOperands",
                                             "fuseActivation", "insertQuantize", "mergeQuantize", "mergeReLayout"}));
  calls.clear();
  // The failing replacement doesn't record itself, so only the two passes before it are expected
  // in the list. Nothing after it may run, mergeReLayout included.
  passes.mergeScale2BN = [](DnnModel&) { return false; };
  RegisterGraphPasses(passes);
  const Outcome failed = compile(compilation, model, nchwRequirement(), all);
  // Restores the process-wide passes before the assertions on the failed outcome can leave the
  // test.
  ResetGraphPasses();
  ASSERT_FALSE(failed.status.IsOk());
  EXPECT_EQ(failed.status.Code(0), compile_status::GraphPass);
  EXPECT_EQ(failed.status.Message(0), "Failed in MergeScale2BN()");
  EXPECT_EQ(calls, (std::vector<std::string>{"removeTrivialOperators", "matchShuffleCh"}));
}

TEST(CompilationTest, ResolveAndAdaptLayouts) {
  std::vector<DnnOperator> ops(3);
  ops[0].physcLayoutsHash = {TensorLayoutKind::NCW, DeviceKind::CPU, StorageDataKind::Fp32};
  ops[1].physcLayoutsHash = {TensorLayoutKind::NDHWC, DeviceKind::CPU, StorageDataKind::S8};
  ops[2].physcLayoutsHash = {TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Fp32};
  DnnLayoutRequirement requirement;
  requirement.defaultLayout = kNCHW;
  requirement.int8Layout = {TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::S8};
  // Operator 0 takes the default NCHW brought to its rank 3, giving NCW. Operator 1 is s8, so it
  // starts from int8Layout, and NHWC at rank 5 becomes NDHWC. Operator 2 has no layout to take a
  // rank from and gets the default unchanged.
  ASSERT_TRUE(ResolveOperatorLayouts(requirement, ops));
  EXPECT_EQ(requirement.resolved, 1);
  ASSERT_EQ(requirement.perOperator.size(), 3u);
  EXPECT_EQ(requirement.perOperator[0].layoutKind, TensorLayoutKind::NCW);
  EXPECT_EQ(requirement.perOperator[1],
            (DnnPhyscLayout{TensorLayoutKind::NDHWC, DeviceKind::CPU, StorageDataKind::S8}));
  EXPECT_EQ(requirement.perOperator[2].layoutKind, TensorLayoutKind::NCHW);
  EXPECT_TRUE(ResolveOperatorLayouts(requirement, ops)) << "already resolved";
  ops.pop_back();
  // The resolved list has three entries for what are now two operators. The mismatch is refused
  // and the resolved mark withdrawn, so the stale list isn't taken as valid.
  EXPECT_FALSE(ResolveOperatorLayouts(requirement, ops));
  EXPECT_EQ(requirement.resolved, 0);

  // Only the rank of target counts, while the arrangement comes from the starting kind: NCHW with
  // target NWC becomes NCW, not NWC. Where ok is false, expected equals from, meaning a failed
  // call must leave the layout untouched. The kind with value 20 fails without logging, hence its
  // null error.
  const struct {
    TensorLayoutKind from, target, expected;
    bool ok;
    const char* error;
  } rows[] = {
      {TensorLayoutKind::NCHW, TensorLayoutKind::NCHW, TensorLayoutKind::NCHW, true, nullptr},
      {TensorLayoutKind::NCHW, TensorLayoutKind::NWC, TensorLayoutKind::NCW, true, nullptr},
      {TensorLayoutKind::NHWC, TensorLayoutKind::NCDHW, TensorLayoutKind::NDHWC, true, nullptr},
      {TensorLayoutKind::HNxWCc4, TensorLayoutKind::NCW, TensorLayoutKind::NxWCc4, true, nullptr},
      {TensorLayoutKind::NCHWcB, TensorLayoutKind::NCW, TensorLayoutKind::NCWcB, true, nullptr},
      {TensorLayoutKind::NHWCc4, TensorLayoutKind::NHWC, TensorLayoutKind::NHWCc4, true, nullptr},
      {TensorLayoutKind::NHxWCc4, TensorLayoutKind::NDHWC, TensorLayoutKind::NHxWCc4, false,
       "No layout defined for dimension: 5"},
      {TensorLayoutKind::NCHW, TensorLayoutKind::NSC, TensorLayoutKind::NCHW, false,
       "No layout defined for dimension: 0"},
      {TensorLayoutKind::NCHW, static_cast<TensorLayoutKind>(20), TensorLayoutKind::NCHW, false, nullptr},
  };
  for (const auto& row : rows) {
    testing::ScopedLogCapture capture;
    // Built anew for each row because the function changes the layout in place.
    DnnPhyscLayout layout{row.from, DeviceKind::CPU, StorageDataKind::Any};
    EXPECT_EQ(AdaptLayoutKindToRank(layout, row.target), row.ok) << GetLayoutKindName(row.from);
    EXPECT_EQ(layout.layoutKind, row.expected) << GetLayoutKindName(row.from);
    EXPECT_EQ(capture.texts(LogLevel::Error),
              row.error ? std::vector<std::string>{row.error} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace drav
