/*
 * Checks the three operators that apply vectors along a span of axes: BatchNorm, Bias and Scale.
 * Small builders make the records, operators and weights, and tables of rows pair each setup with
 * its expected error, where an empty text means accepted. The tests cover the stages in turn: the
 * record alone, the operand counts, then the shapes with the operation counts, and last the
 * printed texts. Operators read from slot 0 upwards and write to slot 9, so the operand lists that
 * the tests build have ten entries.
 */
#include <limits>

#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::test {
namespace {

using AffineDefinitionTest = DefinitionTest;

// Inputs and outputs index the read-write operands, weights the read-only ones, so the same number
// can name two different tensors. Output 9 stays clear of the inputs, which go up to 4. The single
// layout entry serves as input, output and physical layout.
DnnOperator affineOperator(OperatorKind kind, const DnnOperatorParams& params, std::vector<int32_t> inputs,
                           std::vector<int32_t> weights) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.params = params;
  op.inputs = std::move(inputs);
  op.weights = std::move(weights);
  op.outputs = {9};
  op.inLayouts = {{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32}};
  op.outLayouts = op.inLayouts;
  op.physcLayoutsHash = op.inLayouts[0];
  return op;
}

DnnROOperand affineWeight(const TensorShape& shape) {
  DnnROOperand ro;
  ro.tensorParams.dataKind = StorageDataKind::Fp32;
  ro.tensorParams.logicShape = shape;
  return ro;
}

// The last four arguments are flags that default to 0, which leaves input 0 as the operator's one
// input.
DnnOperatorParams batchNorm(int32_t axis, float fraction, float eps, uint8_t s = 0, uint8_t b = 0, uint8_t m = 0,
                            uint8_t v = 0) {
  DnnOperatorParams params;
  params.batchNorm = {axis, 1, fraction, eps, s, b, m, v};
  return params;
}

DnnOperatorParams bias(int32_t axis, int32_t numAxes) {
  DnnOperatorParams params;
  params.bias = {axis, numAxes};
  return params;
}

DnnOperatorParams scale(int32_t axis, int32_t numAxes, uint32_t hasBias) {
  DnnOperatorParams params;
  params.scale = {axis, numAxes, hasBias};
  return params;
}

TEST_F(AffineDefinitionTest, RecordChecksInOrder) {
  // The limits show in the rows: 8 and -9 are the first refused axes, while 7 and -8 pass, and
  // numAxes accepts -1 and 8 but not -2 or 9. The first failure wins, so the first BatchNorm row
  // reports its axis although its fraction and eps are bad too. NaN compares false with
  // everything, so its rows make sure that the range tests are written to refuse it. Whether the
  // axis fits the tensor's rank is left to the shape rule, since no tensor is known here.
  const std::string axisText = "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
  const std::string numAxesText = "Illegal parameter: numAxes MUST in [-1, MaxTensorDim]";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    OperatorKind kind;
    DnnOperatorParams params;
    std::string error;
  } rows[] = {
      {OperatorKind::BatchNorm, batchNorm(8, 2.0f, 0.0f), axisText},
      {OperatorKind::BatchNorm, batchNorm(-9, 2.0f, 0.0f), axisText},
      {OperatorKind::BatchNorm, batchNorm(1, 1.5f, 0.0f), "Illegal parameter: movingAverageFraction MUST in [0, 1]"},
      {OperatorKind::BatchNorm, batchNorm(1, nan, 0.0f), "Illegal parameter: movingAverageFraction MUST in [0, 1]"},
      {OperatorKind::BatchNorm, batchNorm(1, 0.0f, 0.0f), "Illegal parameter: eps MUST > 0"},
      {OperatorKind::BatchNorm, batchNorm(1, 1.0f, nan), "Illegal parameter: eps MUST > 0"},
      {OperatorKind::BatchNorm, batchNorm(-8, 1.0f, 1e-5f), ""},
      {OperatorKind::Bias, bias(8, 9), axisText},
      {OperatorKind::Bias, bias(1, 9), numAxesText},
      {OperatorKind::Bias, bias(1, -2), numAxesText},
      {OperatorKind::Bias, bias(7, 8), ""},
      {OperatorKind::Scale, scale(-9, 1, 0), axisText},
      {OperatorKind::Scale, scale(0, -2, 5), numAxesText},
      {OperatorKind::Scale, scale(0, -1, 5), ""},  // hasBias is not checked
  };
  for (const auto& row : rows) EXPECT_EQ(validate(row.kind, row.params), row.error);
}

TEST_F(AffineDefinitionTest, BatchNormOperandPlansAndShape) {
  // Each set flag takes the next input after input 0.
  const struct {
    DnnOperatorParams params;
    std::vector<int32_t> inputs;
    std::string error;
  } plans[] = {
      {batchNorm(1, 0.5f, 1e-3f), {0}, ""},
      {batchNorm(1, 0.5f, 1e-3f), {0, 1}, "BatchNorm op #inputs != 1"},
      {batchNorm(1, 0.5f, 1e-3f, 1, 0, 1, 0), {0, 1, 2}, ""},
      {batchNorm(1, 0.5f, 1e-3f, 1, 0, 1, 0), {0, 1}, "BatchNorm op #inputs != 3"},
      {batchNorm(1, 0.5f, 1e-3f, 1, 1, 1, 1), {0, 1, 2, 3, 4}, ""},
  };
  // Ten equal entries let a plan name up to five inputs and still leave slot 9 for the output.
  // With flags 1, 0, 1, 0 the rule expects 1 + 2 = 3 inputs, so {0, 1} fails with that number in
  // its message.
  std::vector<DnnRWOperand> rw(10, operand({4}));
  rw[0] = operand({2, 4, 3, 3});
  for (const auto& plan : plans) {
    const RuleResult result =
        runDataKinds(affineOperator(OperatorKind::BatchNorm, plan.params, plan.inputs, {}), rw, {});
    EXPECT_EQ(result.errors, plan.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{plan.error});
  }
  // This mark has no bearing on the shape. It is set on the input so that finding it on the output
  // shows that more than the shape was copied.
  rw[0].tensorParams.isQuantized = 1;
  DnnOpCounters counters;
  const std::vector<DnnROOperand> ro = {affineWeight({4}), affineWeight({4}), affineWeight({4}), affineWeight({4})};
  EXPECT_TRUE(
      runShapes(affineOperator(OperatorKind::BatchNorm, batchNorm(1, 0.5f, 1e-3f), {0}, {0, 1, 2, 3}), rw, ro, counters)
          .ok);
  EXPECT_EQ(rw[9].tensorParams.logicShape, (TensorShape{2, 4, 3, 3}));
  EXPECT_EQ(rw[9].tensorParams.isQuantized, 1u);  // a full copy of input 0's parameters
  // The operator adds no arithmetic of its own to the counts, only bytes. A sum is enough as long
  // as no counter goes negative.
  EXPECT_EQ(counters.numMacc + counters.numAdd + counters.numMul, 0);
  EXPECT_GT(counters.numBytes, 0);

  DnnOperatorParams training = batchNorm(1, 0.5f, 1e-3f);
  // With four weights and one input the operator was accepted above, so this flag alone causes the
  // refusal.
  training.batchNorm.useGlobalStats = 0;
  EXPECT_EQ(runShapes(affineOperator(OperatorKind::BatchNorm, training, {0}, {0, 1, 2, 3}), rw, ro, counters).errors,
            std::vector<std::string>{"BatchNorm training not support yet"});
  EXPECT_EQ(describe(affineOperator(OperatorKind::BatchNorm, batchNorm(-1, 0.5f, 1e-3f), {0}, {})),
            (std::pair<std::string, std::string>{"BatchNorm", "axis=-1"}));
}

// One case for Bias or Scale. The vector comes either from a weight or from a second input, and
// the two follow different rules for its shape. When vectorInput is used, weights holds just what
// the operator still needs, such as the bias of a Scale.
struct SpanRow {
  const char* label;
  OperatorKind kind;
  DnnOperatorParams params;
  TensorShape input;
  TensorShape vectorInput;  // rank 0: the vector is a weight
  std::vector<TensorShape> weights;
  std::string error;  // empty: accepted
};

// A vector held as a weight must be flat and as long as the product of the spanned dimensions. A
// vector given as an input keeps its own shape, which is matched dimension by dimension from the
// axis on, and numAxes is then ignored: bias(1, 7) on {2, 3, 4} takes {3, 4}, because 3 and 4 are
// dimensions 1 and 2. A one-element input such as {1, 1} is accepted even where its rank would run
// past the end.
TEST_F(AffineDefinitionTest, BiasAndScaleSpansAndPlans) {
  // Spans of weights, worked out: on {1, 16, 8, 8}, axis 1 with numAxes -1 runs to the end and
  // needs 16 * 8 * 8 = 1024 values, and numAxes 0 needs one. On {2, 3, 4, 5}, axis -3 becomes -3 +
  // 4 = 1, and two axes give 3 * 4 = 12. Axis 2 with two axes on rank 3 would end at 4, past the
  // end. The bias of a Scale must match the size of its scale, also when that is an input: {3, 4}
  // needs 12 values, so {3} fails.
  const SpanRow rows[] = {
      {"bias 1 axis", OperatorKind::Bias, bias(1, 1), {1, 16, 8, 8}, {}, {{16}}, ""},
      {"bias to end", OperatorKind::Bias, bias(1, -1), {1, 16, 8, 8}, {}, {{1024}}, ""},
      {"bias to end short", OperatorKind::Bias, bias(1, -1), {1, 16, 8, 8}, {}, {{16}}, "Bias op illegal bias size"},
      {"bias 0 axes", OperatorKind::Bias, bias(1, 0), {1, 16, 8, 8}, {}, {{1}}, ""},
      {"bias 2 axes", OperatorKind::Bias, bias(-3, 2), {2, 3, 4, 5}, {}, {{12}}, ""},
      {"bias rank 2 weight", OperatorKind::Bias, bias(1, 2), {2, 3, 4}, {}, {{3, 4}}, "Bias op illegal bias dim"},
      {"bias past end", OperatorKind::Bias, bias(2, 2), {2, 3, 4}, {}, {{16}}, "Bias op numAxes out of range"},
      {"bias axis below rank", OperatorKind::Bias, bias(-4, 1), {2, 3, 4}, {}, {{2}}, "Bias op illegal axis"},
      {"bias no weight", OperatorKind::Bias, bias(1, 1), {2, 3, 4}, {}, {}, "Bias op missing bias"},
      {"bias input", OperatorKind::Bias, bias(1, 7), {2, 3, 4}, {3, 4}, {}, ""},
      {"bias input size", OperatorKind::Bias, bias(1, 1), {2, 3, 4}, {4}, {}, "Bias op illegal inputs[1] size"},
      {"bias input scalar", OperatorKind::Bias, bias(-1, 1), {2, 3, 4}, {1, 1}, {}, ""},
      {"bias input long", OperatorKind::Bias, bias(2, 1), {2, 3, 4}, {4, 2}, {}, "Bias op inputs[1] dim out of range"},
      {"bias input axis", OperatorKind::Bias, bias(-5, 1), {2, 3, 4}, {3}, {}, "Bias op illegal axis"},
      {"bias input empty", OperatorKind::Bias, bias(1, 1), {2, 3, 4}, {0}, {}, "Bias op empty inputs[1]"},
      {"bias empty", OperatorKind::Bias, bias(1, 1), {2, 0, 4}, {}, {{3}}, "Bias op empty inputs[0]"},
      {"scale", OperatorKind::Scale, scale(1, 1, 0), {2, 3, 4}, {}, {{3}}, ""},
      {"scale bias", OperatorKind::Scale, scale(1, 1, 1), {2, 3, 4}, {}, {{3}, {3}}, ""},
      {"scale bias size", OperatorKind::Scale, scale(1, 1, 1), {2, 3, 4}, {}, {{3}, {4}}, "Scale op illegal bias size"},
      {"scale bias count", OperatorKind::Scale, scale(1, 1, 1), {2, 3, 4}, {}, {{3}}, "Scale op #weights != 2"},
      {"scale count", OperatorKind::Scale, scale(1, 1, 0), {2, 3, 4}, {}, {{3}, {3}}, "Scale op #weights != 1"},
      {"scale size", OperatorKind::Scale, scale(0, 2, 0), {2, 3, 4}, {}, {{5}}, "Scale op illegal scale size"},
      {"scale dim", OperatorKind::Scale, scale(0, 2, 0), {2, 3, 4}, {}, {{2, 3}}, "Scale op illegal scale dim"},
      {"scale axis", OperatorKind::Scale, scale(-4, 1, 0), {2, 3, 4}, {}, {{2}}, "Scale op illegal axis"},
      {"scale input", OperatorKind::Scale, scale(1, 1, 0), {2, 3, 4}, {3, 4}, {}, ""},
      {"scale input weights", OperatorKind::Scale, scale(1, 1, 0), {2, 3, 4}, {3, 4}, {{12}}, "Scale op #weights != 0"},
      {"scale input bias", OperatorKind::Scale, scale(1, 1, 1), {2, 3, 4}, {3, 4}, {{12}}, ""},
      {"scale input bias size",
       OperatorKind::Scale,
       scale(1, 1, 1),
       {2, 3, 4},
       {3, 4},
       {{3}},
       "Scale op illegal bias size"},
  };
  for (const SpanRow& row : rows) {
    // Rank 0 marks the absence of a vector input. The row {0} has rank 1, so it still counts as
    // one and reaches the test for an empty input.
    const bool vectorInput = row.vectorInput.Dim() > 0;
    std::vector<DnnRWOperand> rw(10, operand({}));
    rw[0] = operand(row.input);
    if (vectorInput) rw[1] = operand(row.vectorInput);
    std::vector<DnnROOperand> ro;
    std::vector<int32_t> weights;
    for (const TensorShape& shape : row.weights) {
      // The index is taken before the push, so it is the position that the new weight will get.
      weights.push_back(static_cast<int32_t>(ro.size()));
      ro.push_back(affineWeight(shape));
    }
    // The second input is listed only when the row has one, because the number of inputs decides
    // which set of rules applies and how many weights are expected.
    const DnnOperator op = affineOperator(row.kind, row.params,
                                          vectorInput ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{0}, weights);
    DnnOpCounters counters;
    const RuleResult result = runShapes(op, rw, ro, counters);
    EXPECT_EQ(result.ok, row.error.empty()) << row.label;
    EXPECT_EQ(result.errors, row.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.error})
        << row.label;
    if (row.error.empty()) {
      EXPECT_EQ(rw[9].tensorParams.logicShape, row.input) << row.label;
      // Every element of the input costs one operation: an addition for Bias, a multiplication for
      // Scale, and one multiply-accumulate in place of both when Scale has a bias. The {1, 16, 8,
      // 8} rows thus expect 1024 additions. The other counters must stay at 0, which catches an
      // operation counted twice.
      int64_t count = 1;
      for (int32_t i = 0; i < row.input.Dim(); ++i) count *= row.input[i];
      const bool macc = row.kind == OperatorKind::Scale && row.params.scale.hasBias != 0;
      const bool mul = row.kind == OperatorKind::Scale && !macc;
      EXPECT_EQ(counters.numAdd, row.kind == OperatorKind::Bias ? count : 0) << row.label;
      EXPECT_EQ(counters.numMacc, macc ? count : 0) << row.label;
      EXPECT_EQ(counters.numMul, mul ? count : 0) << row.label;
      EXPECT_EQ(counters.numBytes, 0) << row.label;
    }
  }
}

TEST_F(AffineDefinitionTest, DataKindCountsAndTexts) {
  std::vector<DnnRWOperand> rw(10, operand({2, 3}));
  const struct {
    OperatorKind kind;
    std::vector<int32_t> inputs;
    std::string error;
  } rows[] = {
      {OperatorKind::Bias, {0, 1, 2}, "Bias op #inputs != 1 or 2"},
      {OperatorKind::Scale, {}, "Scale op #inputs != 1 or 2"},
      {OperatorKind::Bias, {0, 1}, ""},
  };
  for (const auto& row : rows) {
    // No weights are given and the record is left at its defaults, yet Bias with two inputs
    // passes: this stage settles the number of inputs, and weights are judged by the shape rule.
    const RuleResult result = runDataKinds(affineOperator(row.kind, DnnOperatorParams{}, row.inputs, {}), rw, {});
    EXPECT_EQ(result.errors, row.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.error});
  }
  using Texts = std::pair<std::string, std::string>;
  EXPECT_EQ(describe(affineOperator(OperatorKind::Scale, scale(1, 1, 0), {0}, {0})),
            (Texts{"Scale", "axis=1, numAxes=1, hasBias=false"}));
  // A second input makes numAxes meaningless, so the text leaves it out, while hasBias remains
  // because the bias is still a weight. Bias follows the same pattern below.
  EXPECT_EQ(describe(affineOperator(OperatorKind::Scale, scale(1, 1, 1), {0, 1}, {0})),
            (Texts{"Scale", "axis=1, hasBias=true"}));
  EXPECT_EQ(describe(affineOperator(OperatorKind::Bias, bias(-1, 2), {0}, {0})), (Texts{"Bias", "axis=-1, numAxes=2"}));
  EXPECT_EQ(describe(affineOperator(OperatorKind::Bias, bias(2, 2), {0, 1}, {})), (Texts{"Bias", "axis=2"}));
}

}  // namespace
}  // namespace drav::test
