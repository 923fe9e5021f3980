// The normalisation and Softmax definitions: record checks in order, counts,
// shape preconditions, costs, layout moves and description texts.
#include <limits>

#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::test {
namespace {

using NormDefinitionTest = DefinitionTest;
using K = TensorLayoutKind;
using D = StorageDataKind;
using Lines = std::vector<std::string>;

// A NaN compares false with everything, so a check written as a rejection of values <= 0 would let
// it through; the rows that use it expect a refusal.
constexpr float kNormNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kNormInf = std::numeric_limits<float>::infinity();

// Builds an operator whose inputs are operand slots 0 to inputs - 1 and whose output is slot 9,
// the last of the ten operands the tests here set up. Keep inputs at 9 or fewer, or an input would
// share the output's slot.
DnnOperator normOp(OperatorKind kind, const DnnOperatorParams& params, size_t inputs = 1, K layout = K::NCHW) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.params = params;
  for (size_t i = 0; i < inputs; ++i) op.inputs.push_back(static_cast<int32_t>(i));
  op.outputs = {9};
  // One layout entry is written however many inputs there are. The output layouts and the current
  // physical layout are copies of it, so the operator starts out with no layout mismatch.
  op.inLayouts = {{layout, DeviceKind::CPU, D::Fp32}};
  op.outLayouts = op.inLayouts;
  op.physcLayoutsHash = op.inLayouts[0];
  return op;
}

// The group count is unsigned in the record, so a negative count has to be passed as its bit
// pattern: 0xFFFFFFFF is -1 when read as signed.
DnnOperatorParams groupNorm(float eps, uint32_t affine, uint32_t groups) {
  DnnOperatorParams p;
  p.groupNorm.eps = eps;
  p.groupNorm.groupOption1 = affine;
  p.groupNorm.groupOption2 = groups;
  return p;
}
DnnOperatorParams instanceNorm(float eps) {
  DnnOperatorParams p;
  p.instanceNorm = {eps, 1};
  return p;
}
// Negative axes go through the unsigned fields unchanged in their bits: -1 is stored as 0xFFFFFFFF
// and is -1 again once cast back to int32_t.
DnnOperatorParams layerNorm(float eps, int32_t start, int32_t end) {
  DnnOperatorParams p;
  p.layerNorm = {eps, static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
  return p;
}
DnnOperatorParams lpNorm(int32_t axis, int32_t pv) {
  DnnOperatorParams p;
  p.lpNorm = {axis, pv};
  return p;
}
DnnOperatorParams lrn(int32_t radius, float bias, float alpha, float beta, uint32_t within = 0) {
  DnnOperatorParams p;
  p.lrn = {radius, bias, alpha, beta, within};
  return p;
}
// Both flags are plain integers, and the record check takes values other than 0 and 1, as its row
// with 7 and 9 shows.
DnnOperatorParams normalize(uint32_t across, uint32_t shared, float eps) {
  DnnOperatorParams p;
  p.normalize = {across, shared, eps};
  return p;
}
DnnOperatorParams softmax(int32_t axis, float beta, uint32_t isLog = 0) {
  DnnOperatorParams p;
  p.softmax = {axis, beta, isLog};
  return p;
}

// Runs the shape rules with the given shape in slot 0 and [4] in the other nine. Costs are added
// to whatever counters already holds, so a caller that wants one operator's cost must pass a fresh
// object. The operands are copied to out after the run whether or not the rules accepted them.
RuleResult normShapeOf(const DnnOperator& op, const TensorShape& input, DnnOpCounters& counters,
                       std::vector<DnnRWOperand>* out = nullptr) {
  std::vector<DnnRWOperand> rw(10, operand({4}));
  rw[0] = operand(input);
  // The flag is set on the input alone, so finding it on slot 9 afterwards shows that the rule
  // carried it over.
  rw[0].tensorParams.isQuantized = 1;
  const RuleResult result = runShapes(op, rw, {}, counters);
  if (out != nullptr) *out = rw;
  return result;
}

// Folds a result into one string so that a table row can hold it. An acceptance that still logged
// a line and a refusal with several lines get texts of their own, so neither can pass for an
// expected message.
std::string normShapeError(const DnnOperator& op, const TensorShape& input) {
  DnnOpCounters counters;
  const RuleResult result = normShapeOf(op, input, counters);
  if (result.ok) return result.errors.empty() ? "" : "ok with a line";
  return result.errors.empty() ? "silent" : result.errors.size() == 1 ? result.errors[0] : "lines";
}

// Rows with more than one bad value pin the order of the checks. LpNorm with axis 8 and p 3
// reports the axis, while axis -8 with the same p gets as far as p. Together with the rows for -9
// and 7 this fixes the accepted axes at -8 to 7.
TEST_F(NormDefinitionTest, RecordChecksInOrder) {
  const struct {
    OperatorKind kind;
    DnnOperatorParams params;
    std::string error;
  } rows[] = {
      {OperatorKind::GroupNorm, groupNorm(1e-5f, 1, 0), ""},  // groups are a shape matter
      {OperatorKind::GroupNorm, groupNorm(-1.0f, 1, 0), "Illegal parameter: eps MUST > 0"},
      {OperatorKind::InstanceNorm, instanceNorm(0.0f), "Illegal parameter: eps MUST > 0"},
      {OperatorKind::InstanceNorm, instanceNorm(kNormNaN), "Illegal parameter: eps MUST > 0"},
      {OperatorKind::LayerNorm, layerNorm(1e-5f, 5, -7), ""},  // axes are not checked
      {OperatorKind::LayerNorm, layerNorm(0.0f, 0, 1), "Illegal parameter: eps MUST > 0"},
      {OperatorKind::Normalize, normalize(1, 1, 0.0f), "Illegal parameter: eps MUST > 0"},
      {OperatorKind::Normalize, normalize(7, 9, 1e-10f), ""},
      {OperatorKind::LpNorm, lpNorm(8, 3), "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)"},
      {OperatorKind::LpNorm, lpNorm(-8, 3), "Illegal parameter: p MUST BE 1 or 2"},
      {OperatorKind::LpNorm, lpNorm(-9, 1), "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)"},
      {OperatorKind::LpNorm, lpNorm(7, 1), ""},
      {OperatorKind::Lrn, lrn(0, 0.0f, 0.0f, 0.0f), "Illegal parameter: radius MUST > 0"},
      {OperatorKind::Lrn, lrn(1, kNormNaN, 0.0f, 0.0f), "Illegal parameter: bias MUST > 0"},
      {OperatorKind::Lrn, lrn(1, 1.0f, -1.0f, 0.0f), "Illegal parameter: alpha MUST > 0"},
      {OperatorKind::Lrn, lrn(1, 1.0f, 1e-4f, kNormNaN), "Illegal parameter: beta MUST > 0"},
      {OperatorKind::Lrn, lrn(2, 1.0f, 1e-4f, 0.75f), ""},
      {OperatorKind::Softmax, softmax(8, kNormNaN), "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)"},
      {OperatorKind::Softmax, softmax(-1, kNormInf), "Illegal parameter: beta should be a finite number"},
      {OperatorKind::Softmax, softmax(-1, kNormNaN), "Illegal parameter: beta should be a finite number"},
      {OperatorKind::Softmax, softmax(3, -1.0f), ""},
  };
  for (const auto& row : rows) {
    // The operator name is printed on failure because the rows carry no label; rows of the same
    // kind must be told apart by the error text.
    EXPECT_EQ(validate(row.kind, row.params), row.error) << GetOperatorKindName(static_cast<int32_t>(row.kind));
  }
}

// LayerNorm takes one input or three, so its row with two is the refused case between two valid
// counts. The params are left at their defaults, since this stage is asked only about operands.
TEST_F(NormDefinitionTest, OperandCountsAtDataKind) {
  const struct {
    OperatorKind kind;
    size_t inputs;
    size_t outputs;
    std::string error;
  } rows[] = {
      {OperatorKind::GroupNorm, 2, 1, "GroupNorm op #inputs != 1"},
      {OperatorKind::InstanceNorm, 1, 2, "InstanceNorm op #outputs != 1"},
      {OperatorKind::LayerNorm, 2, 1, "LayerNorm op #inputs != 1 or 3"},
      {OperatorKind::LayerNorm, 3, 1, ""},
      {OperatorKind::LayerNorm, 1, 0, "LayerNorm op #outputs != 1"},
      {OperatorKind::LpNorm, 0, 1, "LpNorm op #inputs != 1"},
      {OperatorKind::Lrn, 1, 2, "Lrn op #outputs != 1"},
      {OperatorKind::Normalize, 2, 1, "Normalize op #inputs != 1"},
      {OperatorKind::Softmax, 1, 2, "Softmax op #outputs != 1"},
      {OperatorKind::Softmax, 1, 1, ""},
  };
  std::vector<DnnRWOperand> rw(10, operand({2, 3}));
  for (const auto& row : rows) {
    DnnOperator op = normOp(row.kind, {}, row.inputs);
    // Every output points at slot 9, so a count of 2 repeats the same slot and a count of 0 leaves
    // the list empty.
    op.outputs.assign(row.outputs, 9);
    const RuleResult result = runDataKinds(op, rw, {});
    // The whole list is compared, so a second line after the expected one fails the row, as does
    // any line on an accepted operator.
    EXPECT_EQ(result.errors, row.error.empty() ? Lines{} : Lines{row.error});
    EXPECT_EQ(result.ok, row.error.empty());
  }
}

// LayerNorm's axes are resolved against the rank. On rank 3, -1 counts as 2, so -1..3 covers the
// last dim while 2..-1 is the empty range 2..2 and is refused. An end of 8 past the rank is
// accepted, but on rank 0 no range is left. The Lrn row with the within flag also has an empty
// input and still reports the flag, so that check comes first.
TEST_F(NormDefinitionTest, ShapePreconditions) {
  const struct {
    const char* label;
    DnnOperator op;
    // Dims are given in the order of the operator's own layout. A dim of -1 makes the input empty.
    TensorShape input;
    std::string error;  // "" accepted, "silent" false without a line
  } rows[] = {
      {"groups 2 of 8", normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 0, 2)), {1, 8, 2, 2}, ""},
      {"groups 0",
       normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 0, 0)),
       {1, 8, 2, 2},
       "GroupNorm op illegal groups"},
      {"groups 3 of 8",
       normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 0, 3)),
       {1, 8, 2, 2},
       "GroupNorm op illegal groups"},
      {"groups negative",
       normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 0, 0xFFFFFFFFu)),
       {1, 8, 2, 2},
       "GroupNorm op illegal groups"},
      // Channels last: C is the last dim, so 3 groups fit 6 channels there.
      {"groups NHWC", normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 0, 3), 1, K::NHWC), {1, 4, 4, 6}, ""},
      {"groups NHWC bad",
       normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 0, 3), 1, K::NHWC),
       {1, 6, 6, 4},
       "GroupNorm op illegal groups"},
      {"group empty",
       normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 0, 1)),
       {1, -1, 2, 2},
       "GroupNorm op empty input"},
      {"group two inputs", normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 0, 1), 2), {1, 8, 2, 2}, "silent"},
      {"instance rank 3",
       normOp(OperatorKind::InstanceNorm, instanceNorm(1e-5f)),
       {1, 8, 2},
       "InstanceNorm op input dim != 4"},
      {"layer -1..3", normOp(OperatorKind::LayerNorm, layerNorm(1e-5f, -1, 3)), {2, 3, 4}, ""},
      {"layer 2..-1", normOp(OperatorKind::LayerNorm, layerNorm(1e-5f, 2, -1)), {2, 3, 4}, "LayerNorm op illegal axes"},
      {"layer 0..8", normOp(OperatorKind::LayerNorm, layerNorm(1e-5f, 0, 8)), {2, 3, 4}, ""},
      {"layer 3 inputs", normOp(OperatorKind::LayerNorm, layerNorm(1e-5f, 0, 8), 3), {2, 3, 4}, ""},
      {"layer rank 0", normOp(OperatorKind::LayerNorm, layerNorm(1e-5f, 0, 8)), {}, "LayerNorm op illegal axes"},
      {"lp rank 0", normOp(OperatorKind::LpNorm, lpNorm(0, 2)), {}, "LpNorm op illegal axis"},
      {"lp empty", normOp(OperatorKind::LpNorm, lpNorm(0, 2)), {-1}, "LpNorm op empty input"},
      {"softmax rank 0", normOp(OperatorKind::Softmax, softmax(0, 1.0f)), {}, "Softmax op illegal axis"},
      {"lrn within",
       normOp(OperatorKind::Lrn, lrn(1, 1, 1, 1, 1)),
       {-1, 8, 2, 2},
       "Lrn normWithinChannel not support yet"},
      {"lrn blocked",
       normOp(OperatorKind::Lrn, lrn(1, 1, 1, 1), 1, K::NCHWcB),
       {1, 8, 2, 2},
       "Lrn op illegal input/output layout"},
      {"lrn rank 3", normOp(OperatorKind::Lrn, lrn(1, 1, 1, 1)), {1, 8, 2}, "Lrn op input dim != 4"},
      {"lrn no layout",
       normOp(OperatorKind::Lrn, lrn(1, 1, 1, 1), 1, K::NoLayout),
       {1, 8, 2, 2},
       "Lrn op illegal input layout"},
      {"lrn NCS", normOp(OperatorKind::Lrn, lrn(1, 1, 1, 1), 1, K::NCS), {1, 8, 2, 2}, "Lrn op illegal input layout"},
      {"lrn NHWC", normOp(OperatorKind::Lrn, lrn(1, 1, 1, 1), 1, K::NHWC), {1, 2, 2, 8}, ""},
      {"normalize empty",
       normOp(OperatorKind::Normalize, normalize(1, 1, 1e-10f)),
       {1, -1, 2, 2},
       "Normalize op empty input"},
      {"normalize rank 2",
       normOp(OperatorKind::Normalize, normalize(1, 1, 1e-10f)),
       {1, 8},
       "Normalize op input dim != 4"},
      {"normalize no layout",
       normOp(OperatorKind::Normalize, normalize(1, 1, 1e-10f), 1, K::NoLayout),
       {1, 8, 2, 2},
       "Normalize op illegal input layout"},
  };
  for (const auto& row : rows) EXPECT_EQ(normShapeError(row.op, row.input), row.error) << row.label;
}

// Each cost can be worked out by hand from the shape. InstanceNorm here has 2 x 8 x 4 x 4 = 256
// elements and 2 x 8 = 16 instances, which gives 2 x 16 = 32 multiplies and one division per
// instance.
TEST_F(NormDefinitionTest, OutputCopiesInputAndCosts) {
  // InstanceNorm on [2, 8, 4, 4]: 2 x 256 + 16 multiply-accumulates.
  DnnOpCounters in;
  std::vector<DnnRWOperand> rw;
  ASSERT_TRUE(normShapeOf(normOp(OperatorKind::InstanceNorm, instanceNorm(1e-5f)), {2, 8, 4, 4}, in, &rw).ok);
  EXPECT_EQ(rw[9].tensorParams.logicShape, (TensorShape{2, 8, 4, 4}));
  EXPECT_EQ(rw[9].tensorParams.isQuantized, 1u);
  EXPECT_EQ(in.numMacc, 528);
  EXPECT_EQ(in.numAdd, 528);
  EXPECT_EQ(in.numMul, 32);
  EXPECT_EQ(in.numDiv, 16);
  EXPECT_EQ(in.numTrans, 16);
  EXPECT_EQ(in.numBytes, 0);

  DnnOpCounters group;
  ASSERT_TRUE(normShapeOf(normOp(OperatorKind::GroupNorm, groupNorm(1e-5f, 1, 4)), {2, 8, 4, 4}, group).ok);
  // One multiply-accumulate per element: 2 x 8 x 4 x 4 = 256.
  EXPECT_EQ(group.numMacc, 256);

  DnnOpCounters soft, logSoft;
  ASSERT_TRUE(normShapeOf(normOp(OperatorKind::Softmax, softmax(1, 1.0f)), {2, 3, 5}, soft).ok);
  ASSERT_TRUE(normShapeOf(normOp(OperatorKind::Softmax, softmax(1, 1.0f, 1)), {2, 3, 5}, logSoft).ok);
  // The shape has 2 x 3 x 5 = 30 elements: one comparison, two additions and one division for
  // each. The log form doubles the transcendental count from 30 to 60.
  EXPECT_EQ(soft.numComp, 30);
  EXPECT_EQ(soft.numAdd, 60);
  EXPECT_EQ(soft.numDiv, 30);
  EXPECT_EQ(soft.numTrans, 30);
  EXPECT_EQ(logSoft.numTrans, 60);
  // Only the sign is pinned, so the size of the byte cost may change without breaking this test.
  EXPECT_GT(soft.numBytes, 0);

  // Normalize on NHWC [2, 3, 5, 4]: per sample, or per spatial position.
  DnnOpCounters across, perPosition;
  ASSERT_TRUE(
      normShapeOf(normOp(OperatorKind::Normalize, normalize(1, 0, 1e-10f), 1, K::NHWC), {2, 3, 5, 4}, across).ok);
  ASSERT_TRUE(
      normShapeOf(normOp(OperatorKind::Normalize, normalize(0, 0, 1e-10f), 1, K::NHWC), {2, 3, 5, 4}, perPosition).ok);
  // 2 x 3 x 5 x 4 = 120 elements, with two multiplies each and one addition per sample. Per
  // position, the channels are left out of the count: 2 x 3 x 5 = 30.
  EXPECT_EQ(across.numMacc, 120);
  EXPECT_EQ(across.numMul, 240);
  EXPECT_EQ(across.numAdd, 2);
  EXPECT_EQ(perPosition.numDiv, 30);
  EXPECT_EQ(perPosition.numTrans, 30);

  DnnOpCounters lrnCost;
  ASSERT_TRUE(normShapeOf(normOp(OperatorKind::Lrn, lrn(2, 1, 1, 1)), {1, 2, 2, 2}, lrnCost).ok);
  // Radius 2 costs 2 x 2 + 2 = 6 multiply-accumulates per element, so 8 elements give 48. The
  // window is not clipped to the 2 channels present.
  EXPECT_EQ(lrnCost.numMacc, 48);
  EXPECT_EQ(lrnCost.numMul, 8);

  // Both operators add to the same counters, so a cost from either one would show in the sum.
  DnnOpCounters none;
  ASSERT_TRUE(normShapeOf(normOp(OperatorKind::LayerNorm, layerNorm(1e-5f, 1, 8)), {2, 3}, none).ok);
  ASSERT_TRUE(normShapeOf(normOp(OperatorKind::LpNorm, lpNorm(1, 2)), {2, 3}, none).ok);
  EXPECT_EQ(none.numMacc + none.numAdd + none.numBytes, 0);
}

// The layout is NCHW, so [1, 1, 1, 2^31 - 1] has one sample, one channel and 2^31 - 1 positions.
TEST_F(NormDefinitionTest, CostsAtTheElementBoundSaturateLikeTheOthers) {
  // An input of exactly the most elements a tensor may hold: Lrn's window
  // of 2^32 channels comes within 2^32 of the 64-bit limit, and added to
  // counters that stand at the limit already every cost stays there instead
  // of wrapping. One element more is refused before any cost is counted.
  const int32_t most32 = std::numeric_limits<int32_t>::max();
  const int64_t most = std::numeric_limits<int64_t>::max();
  const struct {
    const char* label;
    DnnOperator op;
  } rows[] = {
      {"Lrn", normOp(OperatorKind::Lrn, lrn(most32, 1, 1, 1))},
      {"InstanceNorm", normOp(OperatorKind::InstanceNorm, instanceNorm(1e-5f))},
      {"Normalize per position", normOp(OperatorKind::Normalize, normalize(0, 0, 1e-10f))},
      {"Normalize across", normOp(OperatorKind::Normalize, normalize(1, 0, 1e-10f))},
  };
  for (const auto& row : rows) {
    DnnOpCounters alone;
    ASSERT_TRUE(normShapeOf(row.op, {1, 1, 1, most32}, alone).ok) << row.label;
    EXPECT_EQ(alone.numMacc, (row.label[0] == 'L'   ? (int64_t{1} << 32)
                              : row.label[0] == 'I' ? 2
                                                    : 1) *
                                     int64_t{most32} +
                                 (row.label[0] == 'I' ? 1 : 0))
        << row.label;
    DnnOpCounters full;
    // Starting one below the limit means that even a cost of 1, such as InstanceNorm's
    // transcendental count for its single instance, has to land on the limit exactly.
    full.numMacc = full.numMul = full.numAdd = full.numTrans = most - 1;
    ASSERT_TRUE(normShapeOf(row.op, {1, 1, 1, most32}, full).ok) << row.label;
    EXPECT_EQ(full.numMacc, most) << row.label;
    EXPECT_EQ(full.numMul, most) << row.label;
    EXPECT_EQ(full.numTrans, most) << row.label;
    // 2 x 2^30 is 2^31, one more than the bound. The message is searched for as a part of the
    // line, so text around it does not matter.
    EXPECT_NE(normShapeError(row.op, {1, 1, 2, 1 << 30}).find("an input shape holds more than 2147483647 elements"),
              std::string::npos)
        << row.label;
  }
}

// Asks the converter to move op from one layout to another and returns whether the operator
// accepted. The source layout is overwritten on each call and is always Fp32, while an accepted
// move may rewrite op's axis, so successive calls on one operator build on each other.
bool normMove(DnnOperator& op, K from, K to, D toKind = D::Fp32) {
  op.physcLayoutsHash = {from, DeviceKind::CPU, D::Fp32};
  DnnPhyscLayouts layouts;
  DnnPhyscLayoutsConverter converter(layouts, {to, DeviceKind::CPU, toKind}, nullptr);
  return op.Accept(converter);
}

TEST_F(NormDefinitionTest, LayoutMoves) {
  for (OperatorKind kind :
       {OperatorKind::GroupNorm, OperatorKind::InstanceNorm, OperatorKind::Lrn, OperatorKind::Normalize}) {
    DnnOperator op = normOp(kind, {});
    EXPECT_TRUE(normMove(op, K::NCHW, K::NHWC));
    EXPECT_TRUE(normMove(op, K::NHWC, K::NCHWcB, D::S8));
  }
  DnnOperator layer = normOp(OperatorKind::LayerNorm, layerNorm(1e-5f, 1, 8));
  // LayerNorm refuses even a move to the layout it already has.
  EXPECT_FALSE(normMove(layer, K::NCHW, K::NCHW));

  DnnOperator lp = normOp(OperatorKind::LpNorm, lpNorm(1, 2));
  // LpNorm accepts a change of data kind to S8. With the layout unchanged, the axis stays where it
  // was.
  EXPECT_TRUE(normMove(lp, K::NCHW, K::NCHW, D::S8));
  EXPECT_EQ(lp.params.lpNorm.axis, 1);
  EXPECT_TRUE(normMove(lp, K::NCHW, K::NHWC));
  // The axis follows its dim: channels are dim 1 in NCHW and dim 3 in NHWC.
  EXPECT_EQ(lp.params.lpNorm.axis, 3);
  // This move starts from the axis 3 left by the one before. A refused move to a blocked layout
  // must leave the axis untouched.
  EXPECT_FALSE(normMove(lp, K::NHWC, K::NHWCc4));
  EXPECT_EQ(lp.params.lpNorm.axis, 3);

  DnnOperator soft = normOp(OperatorKind::Softmax, softmax(1, 1.0f));
  // Unlike LpNorm, Softmax refuses S8 even when the layout stays the same; the next call differs
  // only in the data kind and is accepted.
  EXPECT_FALSE(normMove(soft, K::NCHW, K::NCHW, D::S8));
  EXPECT_TRUE(normMove(soft, K::NCHW, K::NCHW));
  EXPECT_TRUE(normMove(soft, K::NCHW, K::NHWC));
  EXPECT_EQ(soft.params.softmax.axis, 3);
}

// The axis is printed as stored, so -1 is not resolved against a rank. Softmax's log flag is not
// part of the text, and a beta of 1.0 prints as 1.
TEST_F(NormDefinitionTest, Descriptions) {
  using Texts = std::pair<std::string, std::string>;
  EXPECT_EQ(describe(normOp(OperatorKind::LpNorm, lpNorm(-1, 2))), (Texts{"LpNorm", "axis=-1, p=2"}));
  EXPECT_EQ(describe(normOp(OperatorKind::Softmax, softmax(1, 1.0f, 1))), (Texts{"Softmax", "axis=1, beta=1"}));
  EXPECT_EQ(describe(normOp(OperatorKind::Softmax, softmax(-1, 0.5f))), (Texts{"Softmax", "axis=-1, beta=0.5"}));
  for (OperatorKind kind : {OperatorKind::GroupNorm, OperatorKind::InstanceNorm, OperatorKind::LayerNorm,
                            OperatorKind::Lrn, OperatorKind::Normalize}) {
    const char* name = GetOperatorKindName(static_cast<int32_t>(kind));
    // These five kinds give their name and an empty parameter text.
    EXPECT_EQ(describe(normOp(kind, {})), (Texts{name, ""}));
  }
}

}  // namespace
}  // namespace drav::test
