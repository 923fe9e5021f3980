// The layout rules of the dense, affine and pooling kinds: which moves they
// accept and how the affine kinds carry their axis along.
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::test {
namespace {

using LayoutRuleTest = DefinitionTest;
using K = TensorLayoutKind;
using D = StorageDataKind;

// Runs the kind's layout rule for a move from `from` (fp32) to `to`.
bool move(DnnOperator& op, K from, K to, D toKind = D::Fp32) {
  op.physcLayoutsHash = {from, DeviceKind::CPU, D::Fp32};
  DnnPhyscLayouts layouts;
  DnnPhyscLayoutsConverter converter(layouts, {to, DeviceKind::CPU, toKind}, nullptr);
  return op.Accept(converter);
}

DnnOperator operatorOf(OperatorKind kind, size_t inputs) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  for (size_t i = 0; i < inputs; ++i) op.inputs.push_back(static_cast<int32_t>(i));
  op.outputs = {9};
  return op;
}

TEST_F(LayoutRuleTest, DenseKindsKeepTheirLayout) {
  DnnOperator fc = operatorOf(OperatorKind::FullyConnected, 1);
  EXPECT_TRUE(move(fc, K::NoLayout, K::NoLayout));
  EXPECT_FALSE(move(fc, K::NCHW, K::NHWC));   // the axis is not converted
  EXPECT_TRUE(move(fc, K::NCHW, K::NHWC, D::S8));
  DnnOperator mm = operatorOf(OperatorKind::MatMul, 2);
  EXPECT_FALSE(move(mm, K::NoLayout, K::NCHW));
  DnnOperator pool = operatorOf(OperatorKind::Pooling2D, 1);
  EXPECT_TRUE(move(pool, K::NCHW, K::NHWC));
  DnnOperator global = operatorOf(OperatorKind::GlobalPooling, 1);
  EXPECT_TRUE(move(global, K::NHWC, K::NCHWcB));
}

TEST_F(LayoutRuleTest, AffineKindsCarryTheirAxis) {
  DnnOperator bn = operatorOf(OperatorKind::BatchNorm, 1);
  bn.params.batchNorm.axis = 1;
  EXPECT_TRUE(move(bn, K::NCHW, K::NCHW));
  EXPECT_EQ(bn.params.batchNorm.axis, 1);
  EXPECT_TRUE(move(bn, K::NCHW, K::NHWC));
  EXPECT_EQ(bn.params.batchNorm.axis, 3);
  EXPECT_FALSE(move(bn, K::NHWC, K::NHWCc4));  // no single channel position
  EXPECT_FALSE(move(bn, K::NHWC, K::NCHW, D::S8));
  EXPECT_EQ(bn.params.batchNorm.axis, 3);

  const struct {
    OperatorKind kind;
    size_t inputs;
    int32_t numAxes;
    bool ok;
    int32_t axis;
  } rows[] = {
      {OperatorKind::Bias, 1, 1, true, 3},   {OperatorKind::Scale, 1, 1, true, 3},
      {OperatorKind::Bias, 1, 2, false, 1},  {OperatorKind::Scale, 1, -1, false, 1},
      {OperatorKind::Bias, 2, 1, false, 1},  {OperatorKind::Scale, 2, 1, false, 1},
  };
  for (const auto& row : rows) {
    DnnOperator op = operatorOf(row.kind, row.inputs);
    int32_t& axis = row.kind == OperatorKind::Bias ? op.params.bias.axis : op.params.scale.axis;
    int32_t& numAxes = row.kind == OperatorKind::Bias ? op.params.bias.numAxes : op.params.scale.numAxes;
    axis = 1;
    numAxes = row.numAxes;
    EXPECT_EQ(move(op, K::NCHW, K::NHWC), row.ok) << row.numAxes << " " << row.inputs;
    EXPECT_EQ(axis, row.axis);
    EXPECT_TRUE(move(op, K::NCHW, K::NCHW));  // a move that keeps the layout
    EXPECT_FALSE(move(op, K::NCHW, K::NCHW, D::S8));
  }
}

}  // namespace
}  // namespace drav::test
