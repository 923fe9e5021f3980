/*
 * Checks how the fully connected, matrix multiply and Gemm rules validate a record, deduce shapes,
 * count work and describe an operator. Small builders make a parameter record, an operator and a
 * constant operand; operators refer to operands by index into the read-write and read-only vectors
 * that a test sets up next to them. The fixture's helpers run one rule at a time, and the tests
 * compare its verdict, the exact error lines, the shape written to the output operand and the
 * counters. CalcMatMulShape is also called directly, without an operator around it.
 */
#include "nn/framework/ops/OpMatMul.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::test {
namespace {

using DenseDefinitionTest = DefinitionTest;

// The two floats after the activation kind are the same in each record built here, so rows differ
// by kind, sizes and axis alone.
DnnOperatorParams fullyConnected(int32_t numInputs, int32_t numOutputs, int32_t axis, uint32_t activation = 0) {
  DnnOperatorParams params;
  params.fullyConnected.fusedActivationParams = {activation, 0.1f, 0.0f};
  params.fullyConnected.numInputs = numInputs;
  params.fullyConnected.numOutputs = numOutputs;
  params.fullyConnected.axis = axis;
  return params;
}

// Inputs and the output are indices into the read-write operands, weights into the read-only ones.
// A single layout entry is set however many inputs are passed, so a two-input MatMul carries one
// as well.
DnnOperator denseOperator(OperatorKind kind, const DnnOperatorParams& params, std::vector<int32_t> inputs,
                          std::vector<int32_t> weights, int32_t output) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.params = params;
  op.inputs = std::move(inputs);
  op.weights = std::move(weights);
  op.outputs = {output};
  op.inLayouts = {{TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Fp32}};
  op.outLayouts = op.inLayouts;
  op.physcLayoutsHash = op.inLayouts[0];
  return op;
}

// Carries a shape and a kind but no values, which is enough for rules that judge operands by their
// parameters.
DnnROOperand denseWeight(const TensorShape& shape) {
  DnnROOperand ro;
  ro.tensorParams.dataKind = StorageDataKind::Fp32;
  ro.tensorParams.logicShape = shape;
  return ro;
}

// The first row breaks three rules at once and expects one message, which pins the order
// numInputs, numOutputs, axis. The rows after it repair one field at a time. The axis range is
// half open: -8 and 7 pass, -9 and 8 do not.
TEST_F(DenseDefinitionTest, FullyConnectedRecordChecksInOrder) {
  const struct {
    DnnOperatorParams params;
    std::string error;
  } rows[] = {
      {fullyConnected(0, 0, 9), "Illegal parameter: numInputs  should >= 1"},
      {fullyConnected(1, 0, 9), "Illegal parameter: numOutputs should >= 1"},
      {fullyConnected(1, 1, 8), "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)"},
      {fullyConnected(1, 1, -9), "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)"},
      {fullyConnected(1, 1, -8), ""},
      {fullyConnected(1, 1, 7), ""},
      {fullyConnected(1, 1, 0, 20), "Illegal parameter: activationKind MUST in [0, ActivationKindCount)"},
  };
  // An empty string stands for a record that passed.
  for (const auto& row : rows) EXPECT_EQ(validate(OperatorKind::FullyConnected, row.params), row.error);
  // MatMul and Gemm have no record check of their own.
  DnnOperatorParams matMul;
  // The tests below set this flag to 0 or 1; 7 shows that its range is not enforced.
  matMul.matMul.aFromInput = 7;
  EXPECT_EQ(validate(OperatorKind::MatMul, matMul), "");
}

// The axis splits the input: dimensions before it are kept, those from it on are flattened and
// must multiply to numInputs. For [2, 3, 4, 5] and axis 1 that is 3 * 4 * 5 = 60, so the output is
// [2, 10] and the work 2 * 60 * 10 = 1200. Axis 0 keeps nothing in front and leaves a rank-1
// output.
TEST_F(DenseDefinitionTest, FullyConnectedShapesAndCounts) {
  const struct {
    TensorShape input;
    int32_t axis;
    int32_t numInputs;
    int32_t numOutputs;
    TensorShape output;  // rank 0: refused
    std::string error;
    int64_t macc;
  } rows[] = {
      {{2, 3, 4, 5}, 1, 60, 10, {2, 10}, "", 1200},
      {{2, 3, 4, 5}, -3, 60, 10, {2, 10}, "", 1200},
      {{2, 3, 4, 5}, 5, 60, 10, {2, 10}, "", 1200},  // wraps to 1
      {{2, 3, 4, 5}, 1, 20, 10, {}, "FullyConnected op illegal weight shape", 0},
      {{1, 64}, 1, 64, 8, {1, 8}, "", 512},
      {{4, 2, 5}, -2, 10, 3, {4, 3}, "", 120},
      {{2, 6}, 0, 12, 4, {4}, "", 48},
      {{2, 6}, -3, 12, 4, {}, "FullyConnected op illegal axis", 0},  // below -rank
      {{2, 0}, 1, 1, 4, {}, "FullyConnected op empty input", 0},
  };
  for (const auto& row : rows) {
    std::vector<DnnRWOperand> rw = {operand(row.input), operand({})};
    // The weight is built from the record, so the two agree in each row. The row with 20 inputs is
    // refused because its input flattens to 60.
    const std::vector<DnnROOperand> ro = {denseWeight({row.numInputs, row.numOutputs})};
    DnnOpCounters counters;
    const DnnOperator op = denseOperator(OperatorKind::FullyConnected,
                                         fullyConnected(row.numInputs, row.numOutputs, row.axis), {0}, {0}, 1);
    const RuleResult result = runShapes(op, rw, ro, counters);
    // Even axis 0 gives a rank-1 output, so rank 0 is free to mark a refusal.
    const bool ok = row.output.Dim() > 0;
    EXPECT_EQ(result.ok, ok) << row.axis;
    // Comparing the whole list also catches a second, unexpected line.
    EXPECT_EQ(result.errors, ok ? std::vector<std::string>{} : std::vector<std::string>{row.error}) << row.axis;
    if (ok) {
      EXPECT_EQ(rw[1].tensorParams.logicShape, row.output);
      EXPECT_EQ(counters.numMacc, row.macc);
      EXPECT_GT(counters.numBytes, 0);
    }
  }
  // No weight at all.
  std::vector<DnnRWOperand> rw = {operand({2, 6}), operand({})};
  // The record fits its [2, 6] input, which leaves the empty weight list as the one thing to
  // object to.
  DnnOpCounters counters;
  const RuleResult none =
      runShapes(denseOperator(OperatorKind::FullyConnected, fullyConnected(6, 2, 1), {0}, {}, 1), rw, {}, counters);
  EXPECT_EQ(none.errors, std::vector<std::string>{"FullyConnected op #weight < 1"});
}

// A rank-1 left side acts as a row and a rank-1 right side as a column, and the added dimension is
// dropped again: [3, 4] by [4] gives [3]. Two vectors give [1], not rank 0. A batch broadcast is
// accepted when one side already has the full batch; it is refused when both would have to
// stretch, as with [2, 1] against [1, 3].
TEST_F(DenseDefinitionTest, CalcMatMulShapeCases) {
  const struct {
    TensorShape a, b;
    bool ok;
    TensorShape output;
    // batchA and batchB are the products of each side's own batch dimensions and batch that of the
    // result: [2, 3] against [3] gives 6, 3 and 6. The product is m by n, summed over k.
    int64_t batchA, batchB, batch, m, n, k;
  } rows[] = {
      {{2, 3, 4}, {4, 5}, true, {2, 3, 5}, 2, 1, 2, 3, 5, 4},
      {{3, 4}, {4}, true, {3}, 1, 1, 1, 3, 1, 4},
      {{4}, {4}, true, {1}, 1, 1, 1, 1, 1, 4},
      {{4}, {2, 4, 3}, true, {2, 3}, 1, 2, 2, 1, 3, 4},
      {{2, 3, 4, 6}, {3, 6, 5}, true, {2, 3, 4, 5}, 6, 3, 6, 4, 5, 6},
      {{2, 3, 4, 6}, {2, 1, 6, 5}, true, {2, 3, 4, 5}, 6, 2, 6, 4, 5, 6},
      // Broadcasts to [2, 5, 3, 6]: 180 values where only 5 x 3 x 6 are made.
      {{2, 1, 3, 4}, {5, 4, 6}, false, {}, 0, 0, 0, 0, 0, 0},
      {{2, 1, 3, 4}, {1, 3, 4, 2}, false, {}, 0, 0, 0, 0, 0, 0},
      {{2, 3, 4}, {5, 2}, false, {}, 0, 0, 0, 0, 0, 0},
      {{3, 4}, {5}, false, {}, 0, 0, 0, 0, 0, 0},
      {{2, 3, 4}, {3, 4, 5}, false, {}, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    MatMulShape shape;
    ASSERT_EQ(CalcMatMulShape(shape, row.a, row.b), row.ok) << row.a.Dim() << "x" << row.b.Dim();
    // What a refused call leaves in the shape is not part of the contract checked here.
    if (!row.ok) continue;
    EXPECT_EQ(shape.output, row.output);
    EXPECT_EQ((std::vector<int64_t>{shape.batchA, shape.batchB, shape.batch, shape.m, shape.n, shape.k}),
              (std::vector<int64_t>{row.batchA, row.batchB, row.batch, row.m, row.n, row.k}));
  }
}

TEST_F(DenseDefinitionTest, MatMulOperandPlansAndCounts) {
  DnnOperatorParams params;
  // The two flags say where each side comes from: 1 takes the next input, 0 the next weight.
  params.matMul.aFromInput = 1;
  params.matMul.bFromInput = 0;
  {
    std::vector<DnnRWOperand> rw = {operand({2, 3, 4}), operand({})};
    const std::vector<DnnROOperand> ro = {denseWeight({4, 5})};
    DnnOpCounters counters;
    const DnnOperator op = denseOperator(OperatorKind::MatMul, params, {0}, {0}, 1);
    EXPECT_TRUE(runDataKinds(op, rw, ro).ok);
    EXPECT_TRUE(runShapes(op, rw, ro, counters).ok);
    EXPECT_EQ(rw[1].tensorParams.logicShape, (TensorShape{2, 3, 5}));
    // 2 batches of 3 x 5 results, each summing 4 products: 2 * 3 * 5 * 4 = 120.
    EXPECT_EQ(counters.numMacc, 120);
    EXPECT_EQ(counters.numBytes, 0);  // MatMul counts no operand bytes
  }
  {
    // A from a weight, B the first input.
    DnnOperatorParams fromWeight;
    // aFromInput keeps its default, which has to mean a weight: [3, 7] by [2, 7, 5] fits, the
    // reverse order does not.
    fromWeight.matMul.bFromInput = 1;
    std::vector<DnnRWOperand> rw = {operand({2, 7, 5}), operand({})};
    const std::vector<DnnROOperand> ro = {denseWeight({3, 7})};
    DnnOpCounters counters;
    EXPECT_TRUE(runShapes(denseOperator(OperatorKind::MatMul, fromWeight, {0}, {0}, 1), rw, ro, counters).ok);
    EXPECT_EQ(rw[1].tensorParams.logicShape, (TensorShape{2, 3, 5}));
  }
  // The flags fix the operand counts: aIn + bIn inputs and a weight for each side that is not an
  // input. Activation 9 asks for one weight more, so the same operands without it are refused in
  // the fifth row and accepted with it in the last.
  const struct {
    uint32_t aIn, bIn, activation;
    std::vector<int32_t> inputs, weights;
    std::string error;
  } plans[] = {
      {1, 1, 0, {0}, {}, "MatMul op #inputs != 2"},
      {1, 0, 0, {0}, {}, "MatMul op #weights != 1"},
      {1, 1, 0, {0, 1}, {0}, "MatMul op #weights != 0"},
      {0, 0, 0, {}, {0, 1}, "MatMul op needs an input operand"},
      {1, 1, 9, {0, 1}, {}, "MatMul op #weights != 1"},  // PReLU's slopes
      {1, 1, 9, {0, 1}, {0}, ""},
  };
  for (const auto& plan : plans) {
    DnnOperatorParams p;
    p.matMul.aFromInput = plan.aIn;
    p.matMul.bFromInput = plan.bIn;
    p.matMul.fusedActivationParams.activationKind = plan.activation;
    // Index 2 is the output in each plan, so one-input and two-input plans can share these
    // operands.
    std::vector<DnnRWOperand> rw = {operand({3, 4}), operand({4, 2}), operand({})};
    const std::vector<DnnROOperand> ro = {denseWeight({4, 2}), denseWeight({2})};
    const RuleResult result =
        runDataKinds(denseOperator(OperatorKind::MatMul, p, plan.inputs, plan.weights, 2), rw, ro);
    EXPECT_EQ(result.ok, plan.error.empty()) << plan.error;
    EXPECT_EQ(result.errors, plan.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{plan.error});
  }
  // The refused broadcast fails its shape rule without a line.
  std::vector<DnnRWOperand> rw = {operand({2, 1, 3, 4}), operand({5, 4, 6}), operand({})};
  DnnOperatorParams both;
  // These are the operands of the first refused row in the table above, now read through an
  // operator.
  both.matMul.aFromInput = both.matMul.bFromInput = 1;
  DnnOpCounters counters;
  const RuleResult refused = runShapes(denseOperator(OperatorKind::MatMul, both, {0, 1}, {}, 2), rw, {}, counters);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.errors.empty());
}

// The data-kind rule accepts two inputs, but the shape rule fails without a message. The operands
// [2, 3] and [3, 2] would multiply to the [2, 2] output, so the refusal is not about their sizes.
TEST_F(DenseDefinitionTest, GemmNeverCompilesAndTheTexts) {
  DnnOperator gemm = denseOperator(OperatorKind::Gemm, DnnOperatorParams{}, {0, 1}, {}, 2);
  std::vector<DnnRWOperand> rw = {operand({2, 3}), operand({3, 2}), operand({2, 2})};
  EXPECT_TRUE(runDataKinds(gemm, rw, {}).ok);
  DnnOpCounters counters;
  const RuleResult shapes = runShapes(gemm, rw, {}, counters);
  EXPECT_FALSE(shapes.ok);
  EXPECT_TRUE(shapes.errors.empty());
  gemm.inputs = {0};
  EXPECT_EQ(runDataKinds(gemm, rw, {}).errors, std::vector<std::string>{"Gemm op #inputs < 2"});
  EXPECT_EQ(describe(gemm), (std::pair<std::string, std::string>{"Gemm", ""}));

  // A fused activation is appended to the name, while its parameters stay out of the text.
  const DnnOperator fc = denseOperator(OperatorKind::FullyConnected, fullyConnected(60, 10, 1, 7), {0}, {0}, 1);
  EXPECT_EQ(describe(fc), (std::pair<std::string, std::string>{"FullyConnected (+) LeakyReLU", "numIn=60, numOut=10"}));
  DnnOperatorParams mm;
  // Kind 10 is set, yet MatMul's name does not mention a fused activation as the fully connected
  // one does.
  mm.matMul.fusedActivationParams.activationKind = 10;
  EXPECT_EQ(describe(denseOperator(OperatorKind::MatMul, mm, {0}, {0}, 1)),
            (std::pair<std::string, std::string>{"MatMul", ""}));
}

}  // namespace
}  // namespace drav::test
