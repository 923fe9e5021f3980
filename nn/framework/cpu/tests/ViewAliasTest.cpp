// The view kernels through a real compilation: the planner's alias table
// sends Reshape, Flatten, Unsqueeze and Squeeze outputs to their input's
// block, a copying kernel after them keeps its own, and the run reads the
// right elements through the views.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/Execution.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/testing/LogCapture.h"

namespace drav::cpu {
namespace {

// Builds a one-input, one-output operator; in and out are indices into the model's operands. The
// name comes from the output index, so it is unique while each operand has one producer.
DnnOperator viewOp(OperatorKind kind, int32_t in, int32_t out) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.name = "op" + std::to_string(out);
  op.inputs = {in};
  op.outputs = {out};
  // The same layout serves the operator, its input and its output: on the CPU, with no fixed
  // layout and any data kind.
  const DnnPhyscLayout anyOnCpu{TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Any};
  op.physcLayoutsHash = anyOnCpu;
  op.inLayouts = {anyOnCpu};
  op.outLayouts = {anyOnCpu};
  return op;
}

// Operands 0 to 4 form a chain of four view operators, and Concat then joins operands 4 and 2 into
// 5. The test checks the alias table, then the memory plan, and finally the addresses and values
// of a real run.
TEST(ViewAliasTest, ViewOutputsShareTheInputsBlock) {
  DnnDevice device;
  drav::testing::ScopedLogCapture capture;
  ASSERT_TRUE(SetUpDnnDevice(device, nullptr, nullptr));
  DnnModel model;
  model.readWriteOperands.resize(6);
  for (size_t i = 0; i < model.readWriteOperands.size(); ++i) {
    model.readWriteOperands[i].name = "t" + std::to_string(i);
    model.readWriteOperands[i].tensorParams.dataKind = StorageDataKind::Fp32;
  }
  // Only the model input gets a shape, 24 elements in all; the rest are left to shape calculation,
  // which the compile options turn on.
  model.readWriteOperands[0].tensorParams.logicShape = {2, 3, 4};
  DnnOperator reshape = viewOp(OperatorKind::Reshape, 0, 1);
  // The count comes first and the values after it: two dimensions, 6 and 4.
  reshape.params.reshape.shapeOrOrders = {2, {6, 4}};
  DnnOperator flatten = viewOp(OperatorKind::Flatten, 1, 2);
  flatten.params.flatten = {0, -1};
  DnnOperator unsqueeze = viewOp(OperatorKind::Unsqueeze, 2, 3);
  // One axis, 0: the flat {24} becomes {1, 24}, and the Squeeze after it brings back {24}.
  unsqueeze.params.squeeze.axes = {1, {0}};
  DnnOperator squeeze = viewOp(OperatorKind::Squeeze, 3, 4);
  DnnOperator concat = viewOp(OperatorKind::Concat, 4, 5);
  // Both inputs are views of operand 0, so the kernel reads one block twice. The second input
  // needs a layout entry of its own.
  concat.inputs = {4, 2};
  concat.inLayouts.push_back(concat.inLayouts[0]);
  model.operators = {reshape, flatten, unsqueeze, squeeze, concat};
  model.inputs = {0};
  model.outputs = {5};

  DnnCompilation compilation(&device);
  DnnCompileOptions options;
  options.planMemory = 1;
  options.calcShapes = 1;
  options.dataKind = StorageDataKind::Fp32;
  options.layoutOptimization = 0;
  options.graphOptimization = 0;
  const Status status = compilation.Compile(model, DnnLayoutRequirement(), options);
  ASSERT_TRUE(status.IsOk()) << status.Message(0) << " "
                             << ::testing::PrintToString(capture.texts(logging::LogLevel::Error));
  // Entry i names the operand whose block operand i uses. The views resolve to 0 itself, not to
  // the view before them, and Concat's output names itself.
  EXPECT_EQ(compilation.MemoryRequirements().aliases, (std::vector<int32_t>{0, 0, 0, 0, 0, 5}));
  const DnnMemoryPlan& plan = compilation.MemoryPlan();
  ASSERT_EQ(plan.operandPool.size(), 6u);
  EXPECT_NE(plan.operandPool[5], plan.operandPool[0]);

  DnnExecution execution;
  ASSERT_TRUE(execution.Create(&compilation, DnnExecutionOptions()).IsOk());
  DnnWorkspace& workspace = execution.Workspace();
  std::vector<float> x(24);
  // The values 1 to 24 are all different, so a misplaced element would show.
  std::iota(x.begin(), x.end(), 1.0f);
  ASSERT_TRUE(workspace.ReshapeRWOperand(0, TensorShape{2, 3, 4}));
  std::memcpy(workspace.GetRWTensor(0).Data(), x.data(), x.size() * sizeof(float));
  ASSERT_TRUE(execution.Start(true, nullptr).IsOk());
  const CpuBufferTensor& view = workspace.GetRWTensor(4);
  EXPECT_EQ(view.mShape, (TensorShape{24}));
  // Equal addresses prove the sharing at run time; the plan alone would not.
  EXPECT_EQ(view.Data(), workspace.GetRWTensor(0).Data()) << "the squeezed view reads the input's storage";
  const CpuBufferTensor& out = workspace.GetRWTensor(5);
  ASSERT_EQ(out.mShape, (TensorShape{48}));
  std::vector<float> got(48);
  std::memcpy(got.data(), out.Data(), got.size() * sizeof(float));
  // Both Concat inputs are the same 24 values, so the expected output is x twice, 48 elements.
  std::vector<float> want = x;
  want.insert(want.end(), x.begin(), x.end());
  EXPECT_EQ(got, want);
  ResetOperatorDefinitions();
}

}  // namespace
}  // namespace drav::cpu
