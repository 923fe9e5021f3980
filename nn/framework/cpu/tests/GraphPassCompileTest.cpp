// The graph passes inside compilation: a pass that fails ends it with
// "Failed in <pass>()" and leaves the caller's model as it was, whatever
// the compilation's own copy went through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/Model.h"

namespace drav {
namespace {

constexpr DnnPhyscLayout kPassNchw{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32};

int32_t passWeight(DnnModel& m, const TensorShape& shape, float value) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64));
  for (int32_t i = 0; i < shape.Count(); ++i) reinterpret_cast<float*>(t.Data())[i] = value;
  m.readOnlyOperands.emplace_back();
  EXPECT_TRUE(m.readOnlyOperands.back().AssignFromTensor(t));
  return static_cast<int32_t>(m.readOnlyOperands.size() - 1);
}

// Conv2D (filter stored flat, which folding refuses after rewiring) -> BatchNorm.
DnnModel convBatchNorm() {
  DnnModel m;
  for (const TensorShape& shape : {TensorShape{1, 2, 4, 4}, TensorShape{1, 2, 4, 4}, TensorShape{1, 2, 4, 4}}) {
    DnnRWOperand rw;
    rw.tensorParams.dataKind = StorageDataKind::Fp32;
    rw.tensorParams.logicShape = shape;
    m.readWriteOperands.push_back(rw);
  }
  DnnOperator conv;
  conv.name = "conv";
  conv.kind = static_cast<int32_t>(OperatorKind::Conv2D);
  conv.params.conv2D.inC = 2;
  conv.params.conv2D.outC = 2;
  conv.params.conv2D.groups = 1;
  conv.params.conv2D.filter2DParams.axes[0] = {1, 0, 0, 0, 1, 1};
  conv.params.conv2D.filter2DParams.axes[1] = {1, 0, 0, 0, 1, 1};
  conv.weights = {passWeight(m, {4}, 0.5f)};
  conv.inputs = {0};
  conv.outputs = {1};
  conv.inLayouts = conv.outLayouts = {kPassNchw};
  conv.physcLayoutsHash = kPassNchw;
  DnnOperator bn = conv;
  bn.name = "bn";
  bn.kind = static_cast<int32_t>(OperatorKind::BatchNorm);
  bn.params.batchNorm = {1, 1, 0.9f, 1e-3f, 0, 0, 0, 0};
  bn.weights.clear();
  for (const float v : {1.0f, 0.0f, 0.0f, 1.0f}) bn.weights.push_back(passWeight(m, {2}, v));
  bn.inputs = {1};
  bn.outputs = {2};
  m.operators = {conv, bn};
  m.inputs = {0};
  m.outputs = {2};
  m.inLayouts = m.outLayouts = {kPassNchw};
  return m;
}

TEST(GraphPassCompileTest, AFailedPassEndsCompilationAndLeavesTheCallersModel) {
  DnnDevice device;
  ASSERT_TRUE(cpu::SetUpDnnDevice(device, nullptr, nullptr));
  const DnnModel model = convBatchNorm();
  DnnLayoutRequirement requirement;
  requirement.ioLayout = kPassNchw;
  requirement.defaultLayout = kPassNchw;
  DnnCompileOptions options;
  options.layoutOptimization = 1;
  options.graphOptimization = 1;
  options.calcShapes = 0;
  DnnCompilation compilation(&device);
  const Status status = compilation.Compile(model, requirement, options);
  ASSERT_FALSE(status.IsOk());
  EXPECT_EQ(status.Message(0), "Failed in MergeBN2Conv()");
  // The caller's model: both operators, their wiring and the weights' values.
  ASSERT_EQ(model.operators.size(), 2u);
  EXPECT_EQ(model.operators[1].inputs, std::vector<int32_t>{1});
  EXPECT_EQ(model.outputs, std::vector<int32_t>{2});
  EXPECT_EQ(model.readOnlyOperands.size(), 5u);
  EXPECT_EQ(reinterpret_cast<const float*>(model.readOnlyOperands[0].data.Data())[0], 0.5f);
  EXPECT_EQ(model.readWriteOperands[2].producer, -1);  // never linked by the caller

  // A per-operator layout list with both flags: refused before any pass.
  requirement.perOperator = {kPassNchw, kPassNchw};
  const Status listed = compilation.Compile(model, requirement, options);
  ASSERT_FALSE(listed.IsOk());
  // The runtime's own compilation test holds the whole line; here it is enough
  // that the refusal is this one.
  EXPECT_THAT(listed.Message(0), ::testing::StartsWith("Layout requirement "));
  EXPECT_THAT(listed.Message(0), ::testing::EndsWith(" is NOT supported when fill graph optimizations are enabled"));
}

}  // namespace
}  // namespace drav
