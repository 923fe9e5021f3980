/*
 * Checks the Activation operator on hand-built operators: which parameter records are refused and
 * with what message, what the kinds are called and cost, and how data kinds and shapes pass from
 * inputs to outputs. The shared fixture's helpers capture the log, so a refusal is judged by its
 * exact error text. Outputs start with an empty shape, and the rules fill them in place in the
 * operand list.
 */
#include <cmath>
#include <limits>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"

namespace drav::test {
namespace {

using ActivationDefinitionTest = DefinitionTest;

DnnOperatorParams activation(uint32_t kind, float a = 0.0f, float b = 0.0f) {
  DnnOperatorParams params;
  params.activation = {kind, a, b};
  return params;
}

TEST_F(ActivationDefinitionTest, RecordChecksInOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string kindMessage = "Illegal parameter: activationKind MUST in [0, ActivationKindCount)";
  // The kind is tested before the constants and constA before constB, and the first failure ends
  // the check: kind 20 with inf and NaN reports the kind alone. The cast of -1 wraps to
  // 4294967295, so it falls above the range. Negative zero and a denormal are finite and pass.
  struct Row {
    DnnOperatorParams params;
    std::string error;
  } rows[] = {
      {activation(20), kindMessage},
      {activation(static_cast<uint32_t>(-1)), kindMessage},
      {activation(20, inf, nan), kindMessage},
      {activation(10, inf, nan), "Illegal parameter: constA should be a finite number"},
      {activation(10, nan), "Illegal parameter: constA should be a finite number"},
      {activation(10, 1.0f, -inf), "Illegal parameter: constB should be a finite number"},
      {activation(19, 0.0f, -0.0f), ""},
      {activation(2, std::numeric_limits<float>::denorm_min(), 6.0f), ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(validate(OperatorKind::Activation, row.params), row.error) << row.params.activation.activationKind;
  }
}

TEST_F(ActivationDefinitionTest, NamesAndCosts) {
  EXPECT_STREQ(GetActivationKindName(7), "LeakyReLU");
  EXPECT_STREQ(GetActivationKindName(19), "ThrReLU");
  EXPECT_STREQ(GetActivationKindName(20), "Invalid");
  EXPECT_STREQ(GetActivationKindName(static_cast<uint32_t>(-1)), "Invalid");

  // The shape holds 1 * 16 * 8 * 8 = 1024 elements. Kind 10 adds that number to one counter, kind
  // 13 to three, and kind 0 to none.
  const TensorShape shape{1, 16, 8, 8};
  DnnOpCounters relu;
  AddActivationCounts(relu, {10, 0, 0}, shape);
  EXPECT_EQ(relu, (DnnOpCounters{0, 1024, 0, 0, 0, 0, 0}));
  DnnOpCounters sigmoid;
  AddActivationCounts(sigmoid, {13, 0, 0}, shape);
  EXPECT_EQ(sigmoid, (DnnOpCounters{0, 0, 1024, 1024, 0, 1024, 0}));
  DnnOpCounters none;
  AddActivationCounts(none, {0, 0, 0}, shape);
  EXPECT_EQ(none, DnnOpCounters{});
}

TEST_F(ActivationDefinitionTest, PairsShapeFromTheirOwnInputsAndKeepQuantization) {
  std::vector<DnnRWOperand> rw{operand({1, 16, 8, 8}), operand({3, 5}, StorageDataKind::S8), operand({}), operand({})};
  rw[1].tensorParams.isQuantized = 1;
  rw[1].tensorParams.quant.bitDepth = 8;
  rw[1].tensorParams.quant.numScaleAndZeroPoints = 1;
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Activation);
  op.params = activation(10);
  op.inputs = {0, 1};
  op.outputs = {2, 3};
  const std::vector<DnnROOperand> ro;
  EXPECT_TRUE(runDataKinds(op, rw, ro).ok);
  EXPECT_EQ(rw[2].tensorParams.dataKind, StorageDataKind::Fp32);
  // Output 3 was created as Fp32, so S8 here proves that the kind came from input 1 and not from
  // input 0.
  EXPECT_EQ(rw[3].tensorParams.dataKind, StorageDataKind::S8);
  DnnOpCounters counters;
  const RuleResult shaped = runShapes(op, rw, ro, counters);
  ASSERT_TRUE(shaped.ok);
  EXPECT_EQ(rw[2].tensorParams.logicShape, (TensorShape{1, 16, 8, 8}));
  EXPECT_EQ(rw[3].tensorParams.logicShape, (TensorShape{3, 5}));
  EXPECT_EQ(rw[3].tensorParams.quant.bitDepth, 8u);
  // Both pairs add to the same counter: 1024 elements from the first and 3 * 5 = 15 from the
  // second.
  EXPECT_EQ(counters.numComp, 1024 + 15);
  EXPECT_EQ(describe(op), std::make_pair(std::string("ReLU"), std::string()));
  op.params = activation(7, 0.1f);
  EXPECT_EQ(describe(op).first, "LeakyReLU");
}

TEST_F(ActivationDefinitionTest, RuleFailures) {
  // A zero and a negative dimension are both reported as empty input. The loop below takes one
  // input at a time, because the pair would already fail the count against one output.
  std::vector<DnnRWOperand> rw{operand({1, 3, 0, 5}), operand({2, -1}), operand({})};
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Activation);
  op.params = activation(10);
  op.inputs = {0, 1};
  op.outputs = {2};
  const std::vector<DnnROOperand> ro;
  EXPECT_EQ(runDataKinds(op, rw, ro).errors, std::vector<std::string>{"Activation op #inputs != #outputs"});
  for (const int32_t input : {0, 1}) {
    op.inputs = {input};
    DnnOpCounters counters;
    const RuleResult shaped = runShapes(op, rw, ro, counters);
    EXPECT_FALSE(shaped.ok);
    EXPECT_EQ(shaped.errors, std::vector<std::string>{"Activation op empty input"});
  }
}

}  // namespace
}  // namespace drav::test
