// The recurrent definitions: record checks in member order, operand counts
// from the flags, output shapes with and without the last states, costs,
// layouts and descriptions.
#include <cstring>
#include <limits>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav::test {
namespace {

using RecurrentDefinitionTest = DefinitionTest;

constexpr ActivationParams kTanh{17, 1.0f, 1.0f};
constexpr ActivationParams kSigmoid{13, 0.0f, 0.0f};

// Each activation is given twice, for the forward and the backward direction, whichever of them
// the operator uses. Direction 0 is forward, 1 backward and 2 bidirectional.
DnnOperatorParams rnnRecord(uint32_t hidden, uint32_t direction) {
  DnnOperatorParams p;
  p.rnn = {kTanh, kTanh, hidden, {0, 0, 0, 0, 0, 0}, 0, direction};
  return p;
}
DnnOperatorParams gruRecord(uint32_t hidden, uint32_t direction) {
  DnnOperatorParams p;
  p.gru = {kSigmoid, kSigmoid, kTanh, kTanh, hidden, {0, 0, 0, 0, 0, 0, 0}, 0, direction};
  return p;
}
DnnOperatorParams lstmRecord(uint32_t hidden, uint32_t direction) {
  DnnOperatorParams p;
  p.lstm = {kTanh, kTanh, kSigmoid, kSigmoid, kTanh, kTanh, hidden, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, direction};
  return p;
}

// Inputs count from 0 and outputs from 7, to fit the ten-entry table of recurrentShapes: an Lstm's
// three outputs are operands 7, 8 and 9. A fourth would be operand 10, past the end, so that test
// relies on the count being refused before the operand is looked up.
DnnOperator recurrentOp(OperatorKind kind, const DnnOperatorParams& params, size_t inputs, size_t outputs) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.params = params;
  for (size_t i = 0; i < inputs; ++i) op.inputs.push_back(static_cast<int32_t>(i));
  for (size_t o = 0; o < outputs; ++o) op.outputs.push_back(static_cast<int32_t>(7 + o));
  return op;
}

// Most steps lay a new fault over an old one and expect the report to switch, which shows that the
// new one is checked earlier. Reordering the checks would fail here even if they found the same
// faults.
TEST_F(RecurrentDefinitionTest, RecordChecksInMemberOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  DnnOperatorParams lstm = lstmRecord(16, 0);
  EXPECT_EQ(validate(OperatorKind::Lstm, lstm), "");
  // A backward member is checked even for a forward-only operator.
  lstm.lstm.activationBwH.activationKind = 25;
  EXPECT_EQ(validate(OperatorKind::Lstm, lstm), "Illegal parameter: activationKind MUST in [0, ActivationKindCount)");
  lstm.lstm.activationFwIOF.constA = inf;  // earlier in the table
  EXPECT_EQ(validate(OperatorKind::Lstm, lstm), "Illegal parameter: constA should be a finite number");
  lstm = lstmRecord(0, 3);  // hidden size before direction
  EXPECT_EQ(validate(OperatorKind::Lstm, lstm), "Illegal parameter: Hidden size should >= 1");
  lstm.lstm.activationFwG.constB = -inf;  // activations before hidden size
  EXPECT_EQ(validate(OperatorKind::Lstm, lstm), "Illegal parameter: constB should be a finite number");
  EXPECT_EQ(validate(OperatorKind::Rnn, rnnRecord(4, 3)),
            "Illegal parameter: direction MUST in [0, RnnDirectionKindCount)");
  // This is a large number as unsigned but a negative one as signed 32-bit, and the check treats
  // it as signed.
  EXPECT_EQ(validate(OperatorKind::Rnn, rnnRecord(0x80000000u, 0)), "Illegal parameter: Hidden size should >= 1");
  DnnOperatorParams gru = gruRecord(8, 2);
  gru.gru.rnnFlags[6] = 1;  // flags and clip are not checked
  gru.gru.rnnOption = 0x7FC00000u;
  EXPECT_EQ(validate(OperatorKind::Gru, gru), "");
  gru.gru.activationBwZR.activationKind = 20;
  EXPECT_EQ(validate(OperatorKind::Gru, gru), "Illegal parameter: activationKind MUST in [0, ActivationKindCount)");
}

// The table is rebuilt with ten blank operands on each call, so an output that the rule leaves
// alone has rank 0. Only the sequence gets a shape; lengths and initial states stay at rank 0, and
// the rules accept them that way.
RuleResult recurrentShapes(const DnnOperator& op, std::vector<DnnRWOperand>& rw, DnnOpCounters& counters,
                           const TensorShape& x = {5, 2, 8}) {
  rw.assign(10, operand({}));
  rw[0] = operand(x);
  return runShapes(op, rw, {}, counters);
}

// The sequence is the first input, and each length or initial state taken from an input adds one.
// For Gru, flag 2 alone leaves the count at 1 and flag 4 raises it to 2. For Lstm, sequence,
// lengths, h and c make 4, and clearing flags 7 and 8 brings that down to 2.
TEST_F(RecurrentDefinitionTest, OperandCountsAndOutputShapes) {
  std::vector<DnnRWOperand> rw;
  DnnOpCounters counters;
  // Lengths in a weight: one input; from an input: two.
  DnnOperatorParams gru = gruRecord(16, 0);
  gru.gru.rnnFlags[2] = 1;
  EXPECT_TRUE(recurrentShapes(recurrentOp(OperatorKind::Gru, gru, 1, 1), rw, counters).ok);
  gru.gru.rnnFlags[4] = 1;
  EXPECT_EQ(recurrentShapes(recurrentOp(OperatorKind::Gru, gru, 1, 1), rw, counters).errors,
            std::vector<std::string>{"Gru op #inputs != 2"});
  EXPECT_TRUE(recurrentShapes(recurrentOp(OperatorKind::Gru, gru, 2, 2), rw, counters).ok);
  EXPECT_EQ(rw[8].tensorParams.logicShape, (TensorShape{1, 2, 16}));

  // Lstm: lengths, initial h and initial c all from inputs.
  DnnOperatorParams lstm = lstmRecord(16, 2);
  for (int flag : {3, 4, 5, 6, 7, 8}) lstm.lstm.rnnFlags[flag] = 1;
  EXPECT_EQ(recurrentShapes(recurrentOp(OperatorKind::Lstm, lstm, 3, 3), rw, counters).errors,
            std::vector<std::string>{"Lstm op #inputs != 4"});
  ASSERT_TRUE(recurrentShapes(recurrentOp(OperatorKind::Lstm, lstm, 4, 3), rw, counters).ok);
  // The axes are time, direction, batch and hidden size; the last states below drop the time axis.
  // Direction and batch are both 2 here, but the one-direction Gru above tells them apart with {1,
  // 2, 16}.
  EXPECT_EQ(rw[7].tensorParams.logicShape, (TensorShape{5, 2, 2, 16}));
  EXPECT_EQ(rw[8].tensorParams.logicShape, (TensorShape{2, 2, 16}));
  EXPECT_EQ(rw[9].tensorParams.logicShape, (TensorShape{2, 2, 16}));
  // Initial states from weights: not counted among the inputs.
  lstm.lstm.rnnFlags[7] = lstm.lstm.rnnFlags[8] = 0;
  EXPECT_TRUE(recurrentShapes(recurrentOp(OperatorKind::Lstm, lstm, 2, 1), rw, counters).ok);
  EXPECT_EQ(rw[8].tensorParams.logicShape, (TensorShape{}));  // no Y_h: untouched

  EXPECT_EQ(recurrentShapes(recurrentOp(OperatorKind::Rnn, rnnRecord(4, 0), 1, 3), rw, counters).errors,
            std::vector<std::string>{"Rnn op illegal #outputs"});
  EXPECT_EQ(recurrentShapes(recurrentOp(OperatorKind::Lstm, lstmRecord(4, 0), 1, 4), rw, counters).errors,
            std::vector<std::string>{"Lstm op illegal #outputs"});
  // A rank-2 sequence is refused without a message, unlike the negative dimension below, which
  // counts as empty and is logged.
  const RuleResult flat = recurrentShapes(recurrentOp(OperatorKind::Rnn, rnnRecord(4, 0), 1, 1), rw, counters, {5, 8});
  EXPECT_FALSE(flat.ok);
  EXPECT_TRUE(flat.errors.empty());
  EXPECT_EQ(recurrentShapes(recurrentOp(OperatorKind::Gru, gruRecord(4, 0), 1, 1), rw, counters, {-1, 2, 8}).errors,
            std::vector<std::string>{"Gru op empty input"});
}

TEST_F(RecurrentDefinitionTest, Costs) {
  std::vector<DnnRWOperand> rw;
  // T 5, B 2, I 8, H 16.
  DnnOpCounters rnn;
  // Each step and batch entry costs 16 x 16 + 16 x 8 = 384 products, so two directions over 5 x 2
  // entries cost 7680. The activation cost is taken for one direction and doubled.
  ASSERT_TRUE(recurrentShapes(recurrentOp(OperatorKind::Rnn, rnnRecord(16, 2), 1, 1), rw, rnn).ok);
  DnnOpCounters tanhCost;
  AddActivationCounts(tanhCost, kTanh, TensorShape{5, 1, 2, 16});
  EXPECT_EQ(rnn.numMacc, 2 * 5 * 2 * (16 * 16 + 16 * 8) + 2 * tanhCost.numMacc);
  EXPECT_EQ(rnn.numTrans, 2 * tanhCost.numTrans);

  DnnOpCounters gru;
  ASSERT_TRUE(recurrentShapes(recurrentOp(OperatorKind::Gru, gruRecord(16, 1), 1, 1), rw, gru).ok);
  DnnOpCounters gruActs;
  AddActivationCounts(gruActs, kTanh, TensorShape{5, 1, 2, 16});
  // Two gates use the sigmoid, so it runs over 2 x 16 = 32 values per step and batch entry. The
  // products come to 3 x 16 x 24 + 32 = 1184 for each such entry.
  AddActivationCounts(gruActs, kSigmoid, TensorShape{5, 1, 2, 32});
  EXPECT_EQ(gru.numMacc, 5 * 2 * (3 * 16 * 24 + 32) + gruActs.numMacc);
  EXPECT_EQ(gru.numTrans, gruActs.numTrans);

  DnnOperatorParams peephole = lstmRecord(16, 0);
  peephole.lstm.rnnFlags[1] = 1;
  DnnOpCounters with, without;
  ASSERT_TRUE(recurrentShapes(recurrentOp(OperatorKind::Lstm, peephole, 1, 1), rw, with).ok);
  ASSERT_TRUE(recurrentShapes(recurrentOp(OperatorKind::Lstm, lstmRecord(16, 0), 1, 1), rw, without).ok);
  // Subtracting cancels the matrix and activation costs and leaves the three peephole products: 10
  // x 3 x 16 = 480.
  EXPECT_EQ(with.numMacc - without.numMacc, 5 * 2 * 3 * 16);
  DnnOpCounters lstmActs;
  // Tanh is added twice, for two separate uses over 16 values, and the sigmoid covers three gates,
  // 3 x 16 = 48. The rest is 10 x (1536 + 48) = 15840.
  AddActivationCounts(lstmActs, kTanh, TensorShape{5, 1, 2, 16});
  AddActivationCounts(lstmActs, kSigmoid, TensorShape{5, 1, 2, 48});
  AddActivationCounts(lstmActs, kTanh, TensorShape{5, 1, 2, 16});
  EXPECT_EQ(without.numMacc, 5 * 2 * (4 * 16 * 24 + 32 + 16) + lstmActs.numMacc);
  EXPECT_EQ(without.numBytes, 0);
}

TEST_F(RecurrentDefinitionTest, LayoutsAndDescriptions) {
  DnnOperator gru = recurrentOp(OperatorKind::Gru, gruRecord(32, 2), 1, 1);
  EXPECT_EQ(describe(gru), (std::pair<std::string, std::string>{"Gru", "dir=Bidirectional, hiddenSize=32"}));
  // Direction 7 would fail validation, but describe prints Invalid for it.
  EXPECT_EQ(describe(recurrentOp(OperatorKind::Rnn, rnnRecord(4, 7), 1, 1)),
            (std::pair<std::string, std::string>{"Rnn", "dir=Invalid, hiddenSize=4"}));
  EXPECT_EQ(describe(recurrentOp(OperatorKind::Lstm, lstmRecord(8, 1), 1, 1)),
            (std::pair<std::string, std::string>{"Lstm", "dir=Backward, hiddenSize=8"}));
  // Accept returns false for all three kinds, even though the operator and the converter are given
  // the same NoLayout triple.
  for (OperatorKind kind : {OperatorKind::Rnn, OperatorKind::Gru, OperatorKind::Lstm}) {
    DnnOperator op = recurrentOp(kind, {}, 1, 1);
    op.physcLayoutsHash = {TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Fp32};
    DnnPhyscLayouts layouts;
    DnnPhyscLayoutsConverter converter(layouts, {TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Fp32},
                                       nullptr);
    EXPECT_FALSE(op.Accept(converter));
  }
}

}  // namespace
}  // namespace drav::test
