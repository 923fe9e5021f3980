// The element-wise and reduction definitions: the broadcasting rule, the
// record checks, and the data-kind, shape, layout and description rules
// with the lines they write.
#include <cmath>
#include <limits>

#include "nn/framework/ops/Broadcasting.h"
#include "nn/framework/ops/OpBinary.h"
#include "nn/framework/ops/OpReduce.h"
#include "nn/framework/ops/OpUnary.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"

namespace drav::test {
namespace {

using ElementDefinitionTest = DefinitionTest;
using D = StorageDataKind;

// Weights, layouts and parameters stay at their defaults; a test that needs them sets them on the
// returned operator.
DnnOperator elementOp(OperatorKind kind, std::vector<int32_t> inputs, std::vector<int32_t> outputs) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.inputs = std::move(inputs);
  op.outputs = std::move(outputs);
  return op;
}

// Shape and kind only, with no values behind them.
DnnROOperand constOperand(const TensorShape& shape, StorageDataKind kind = D::Fp32) {
  DnnROOperand ro;
  ro.tensorParams.dataKind = kind;
  ro.tensorParams.logicShape = shape;
  return ro;
}

// Shapes are aligned at their last dimension, and a 1 or a missing dimension takes the other
// side's size. [1, 3, 1, 5] with [3, 4, 1] gives [1, 3, 4, 5]; 2 against 4 fails. A 1 also gives
// way to 0, so an empty dimension stays empty, and two rank-0 shapes are compatible.
TEST(BroadcastingTest, ShapesAndPadding) {
  struct Row {
    TensorShape a, b;
    bool ok;
    TensorShape out;
  } rows[] = {
      {{2, 3, 4}, {3, 1}, true, {2, 3, 4}},
      {{2, 3}, {4, 3}, false, {}},
      {{}, {}, true, {}},
      {{1, 3, 1, 5}, {3, 4, 1}, true, {1, 3, 4, 5}},
      {{2, 1, 4, 5, 6}, {5, 1}, true, {2, 1, 4, 5, 6}},
      {{1}, {7}, true, {7}},
      {{0, 3}, {1, 3}, true, {0, 3}},
  };
  for (const Row& row : rows) {
    TensorShape out;
    EXPECT_EQ(BroadcastShapes(out, row.a, row.b), row.ok) << row.a.Dim() << " " << row.b.Dim();
    if (row.ok) {
      EXPECT_EQ(out, row.out);
      // Broadcasting must not depend on the order of its operands, so each accepted row is run
      // again with the sides swapped.
      EXPECT_TRUE(BroadcastShapes(out, row.b, row.a) && out == row.out);
    }
  }
  TensorShape s{3, 4};
  // The second argument is the rank to reach, the third the value put in front.
  EXPECT_TRUE(PadFront(s, 4, 1));
  EXPECT_EQ(s, (TensorShape{1, 1, 3, 4}));
  // Padding cannot shorten: the shape already has rank 4.
  EXPECT_FALSE(PadFront(s, 3, 1));
  // Rank 9 is beyond the limit of 8 that the axis range [-8, 8) of the record checks implies. The
  // shape must come through both refusals unchanged.
  EXPECT_FALSE(PadFront(s, 9, 1));
  EXPECT_EQ(s, (TensorShape{1, 1, 3, 4}));
  // The rank is already 4, so nothing is added and the 7 must not appear.
  EXPECT_TRUE(PadFront(s, 4, 7));
  EXPECT_EQ(s, (TensorShape{1, 1, 3, 4}));
}

// Rows change as few fields as they can, so these records also show that the defaults of the other
// fields pass. Upper bounds are exclusive for the kinds: 19 is the first refused binary kind, 10
// the first refused reduction. Cast also refuses 0. The dropout ratio excludes both ends, and NaN
// must fail too, although no comparison with it is true.
TEST_F(ElementDefinitionTest, RecordChecks) {
  // Applies a setter to a fresh record, so no row inherits a field from another.
  const auto with = [](auto set) {
    DnnOperatorParams params;
    set(params);
    return params;
  };
  struct Row {
    OperatorKind kind;
    DnnOperatorParams params;
    std::string error;
  } rows[] = {
      {OperatorKind::ArgMaxMin, with([](auto& q) { q.argMaxMin.axis = 8; }),
       "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)"},
      {OperatorKind::ArgMaxMin, with([](auto& q) { q.argMaxMin.axis = -8; }), ""},
      {OperatorKind::Binary, with([](auto& q) { q.binary.binaryKind = 19; }),
       "Illegal parameter: binaryKind MUST in [0, BinaryKindCount)"},
      {OperatorKind::Cast, with([](auto& q) { q.cast.toDataKind = 0; }),
       "Illegal parameter: toDataKind MUST in (0, StorageDataKindCount)"},
      {OperatorKind::Cast, with([](auto& q) { q.cast.toDataKind = 13; }),
       "Illegal parameter: toDataKind MUST in (0, StorageDataKindCount)"},
      {OperatorKind::Reduce, with([](auto& q) { q.reduce.reduceKind = 10; }),
       "Illegal parameter: reduceKind MUST in [0, ReduceKindCount)"},
      {OperatorKind::Unary, with([](auto& q) { q.unary.unaryKind = 22; }),
       "Illegal parameter: unaryKind MUST in [0, UnaryKindCount)"},
      {OperatorKind::Dropout, with([](auto& q) { q.dropout.dropoutRatio = 0.0f; }),
       "Illegal parameter: dropoutRatio MUST in (0, 1)"},
      {OperatorKind::Dropout, with([](auto& q) { q.dropout.dropoutRatio = 1.0f; }),
       "Illegal parameter: dropoutRatio MUST in (0, 1)"},
      {OperatorKind::Dropout, with([](auto& q) { q.dropout.dropoutRatio = std::nanf(""); }),
       "Illegal parameter: dropoutRatio MUST in (0, 1)"},
      {OperatorKind::Dropout, with([](auto& q) { q.dropout.dropoutRatio = 0.5f; }), ""},
      {OperatorKind::ElementWise, with([](auto& q) { q.elementWise.elementWiseKind = 3; }),
       "Illegal parameter: elementWiseKind MUST in [0, ElementWiseKindCount)"},
      {OperatorKind::ElementWise, with([](auto& q) { q.elementWise.fusedActivationParams.activationKind = 20; }),
       "Illegal parameter: activationKind MUST in [0, ActivationKindCount)"},
      {OperatorKind::FakeQuantize, with([](auto& q) {
         // One above the largest depth. The count is set as well, because its default is itself
         // refused, as the next row shows.
         q.fakeQuantize.bitDepth = 9;
         q.fakeQuantize.numScaleAndZeroPoints = 1;
       }),
       "Illegal parameter: Quantize bitDepth MUST in [0, 8]"},
      {OperatorKind::FakeQuantize, with([](auto& q) { q.fakeQuantize.bitDepth = 8; }),
       "Illegal parameter: numScaleAndZeroPoints MUST > 0"},
      {OperatorKind::FakeQuantize, with([](auto& q) {
         // One below the lowest axis, again with a valid count so that the axis is the only fault.
         q.fakeQuantize.axis = -9;
         q.fakeQuantize.numScaleAndZeroPoints = 1;
       }),
       "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)"},
  };
  for (const Row& row : rows) EXPECT_EQ(validate(row.kind, row.params), row.error) << static_cast<int>(row.kind);
}

// The chosen dimension is dropped, or kept as 1 when keep is set. Axes wrap by the rank: in [2, 3,
// 4], -1 means 2, -3 means 0, and 4 comes round to 1, giving [2, 4] again.
TEST_F(ElementDefinitionTest, ArgMaxMinShapes) {
  struct Row {
    int32_t axis;
    uint8_t keep;
    TensorShape out;
  } rows[] = {{1, 0, {2, 4}}, {1, 1, {2, 1, 4}}, {-1, 0, {2, 3}}, {4, 0, {2, 4}}, {-3, 1, {1, 3, 4}}};
  for (const Row& row : rows) {
    std::vector<DnnRWOperand> rw{operand({2, 3, 4}, D::S8), operand({})};
    DnnOperator op = elementOp(OperatorKind::ArgMaxMin, {0}, {1});
    // Positional: 1 selects the maximum, then comes keepDims, and the axis is last.
    op.params.argMaxMin = {1, row.keep, 0, row.axis};
    const std::vector<DnnROOperand> ro;
    // Visiting the operator with the calculator itself gives access to DeducedDataKind.
    DnnDataKindCalculator kinds(rw, ro);
    ASSERT_TRUE(op.Accept(kinds));
    EXPECT_EQ(kinds.DeducedDataKind(), 0);
    DnnOpCounters counters;
    ASSERT_TRUE(runShapes(op, rw, ro, counters).ok);
    EXPECT_EQ(rw[1].tensorParams.logicShape, row.out) << row.axis;
    // The result holds positions, so it is s64 although the input is s8.
    EXPECT_EQ(rw[1].tensorParams.dataKind, D::S64);
    // One comparison for each input element, 2 * 3 * 4 = 24, whichever axis the row picks.
    EXPECT_EQ(counters.numComp, 24);
  }
  // No axis in a rank-0 input, none below -rank.
  for (const auto& [shape, axis] : {std::pair{TensorShape{}, 0}, std::pair{TensorShape{2, 3, 4}, -4}}) {
    std::vector<DnnRWOperand> rw{operand(shape), operand({})};
    DnnOperator op = elementOp(OperatorKind::ArgMaxMin, {0}, {1});
    // -4 + 3 is still negative, so it names no dimension; in the rank-0 shape not even 0 does.
    op.params.argMaxMin.axis = axis;
    DnnOpCounters counters;
    EXPECT_EQ(runShapes(op, rw, {}, counters).errors, std::vector<std::string>{"ArgMaxMin op illegal axis"});
  }
  DnnOperator op = elementOp(OperatorKind::ArgMaxMin, {0}, {1});
  op.params.argMaxMin = {1, 1, 0, -1};
  EXPECT_EQ(describe(op), std::make_pair(std::string("ArgMax"), std::string("keepDims=1, axes=-1")));
  // The same record names the operator by this flag alone.
  op.params.argMaxMin.isArgMax = 0;
  EXPECT_EQ(describe(op).first, "ArgMin");
}

// With one input the right-hand side comes from the weight, with two inputs both sides are inputs
// and no weight is expected. The test walks through both forms and the messages for wrong counts.
TEST_F(ElementDefinitionTest, BinaryOperandsKindsAndShapes) {
  std::vector<DnnRWOperand> rw{operand({1, 3, 1, 5}), operand({}), operand({4})};
  std::vector<DnnROOperand> ro{constOperand({3, 4, 1}), constOperand({2})};
  DnnOperator op = elementOp(OperatorKind::Binary, {0}, {1});
  op.weights = {0};
  op.params.binary.binaryKind = 0;
  ASSERT_TRUE(runDataKinds(op, rw, ro).ok);
  DnnOpCounters counters;
  ASSERT_TRUE(runShapes(op, rw, ro, counters).ok);
  EXPECT_EQ(rw[1].tensorParams.logicShape, (TensorShape{1, 3, 4, 5}));
  // The broadcast result [1, 3, 4, 5] has 60 elements, with one addition each.
  EXPECT_EQ(counters.numAdd, 60);

  // The output kind depends on the binary kind: with 15, two fp32 operands write u8.
  op.params.binary.binaryKind = 15;
  DnnDataKindCalculator kinds(rw, ro);
  ASSERT_TRUE(op.Accept(kinds));
  EXPECT_EQ(kinds.DeducedDataKind(), 0);
  EXPECT_EQ(rw[1].tensorParams.dataKind, D::U8);

  op.weights = {0, 1};
  EXPECT_EQ(runDataKinds(op, rw, ro).errors, std::vector<std::string>{"Binary op #weights != 1"});
  // Both counts are now wrong, and the inputs are reported before the weights.
  op.inputs = {0, 0, 0};
  EXPECT_EQ(runDataKinds(op, rw, ro).errors, std::vector<std::string>{"Binary op #inputs != 2"});
  // Operand 2 has shape [4], and 4 does not broadcast against the last dimension 5.
  op.inputs = {0, 2};
  op.weights.clear();
  EXPECT_EQ(runShapes(op, rw, ro, counters).errors, std::vector<std::string>{"Binary op incompatible shapes"});
  // A negative dimension makes the operand count as empty, and that is the line reported here in
  // place of the incompatible shapes.
  rw[2].tensorParams.logicShape = {-1, 5};
  EXPECT_EQ(runShapes(op, rw, ro, counters).errors, std::vector<std::string>{"Binary op empty rhs"});

  // describe runs on a record that the check would refuse, so it needs a name for kinds out of
  // range.
  op.params.binary.binaryKind = 19;
  EXPECT_EQ(describe(op).first, "BinaryInvalid");
  op.params.binary.binaryKind = 0;
  EXPECT_EQ(describe(op), std::make_pair(std::string("BinaryAdd"), std::string()));
}

// Asks whether a binary operator may move from one physical layout to another. NCHW may become
// NCHWcB or NHWC, but not NCW, and NCS may not become NCScB. An s8 target is refused for the NHWC
// move, while an fp16 target with the layout unchanged is accepted.
TEST_F(ElementDefinitionTest, BinaryLayoutMoves) {
  using K = TensorLayoutKind;
  struct Row {
    // Not a plain count: 2 means two inputs, while 1, 3 and -1 are codes for one input combined
    // with different weights.
    int inputs;
    K from, to;
    StorageDataKind toKind;
    bool accepted;
  } rows[] = {
      {2, K::NCHW, K::NCHWcB, D::Fp32, true},
      {2, K::NCS, K::NCScB, D::Fp32, false},
      {2, K::NCHW, K::NHWC, D::Fp32, true},
      {2, K::NCHW, K::NCW, D::Fp32, false},
      {2, K::NCHW, K::NHWC, D::S8, false},
      {2, K::NCHW, K::NCHW, D::Fp16, true},
      // One input: weight 0 is [1, 1, 1], weight 1 is [3]; -1 gives the rule no weights.
      {1, K::NCHW, K::NHWC, D::Fp32, true},
      {3, K::NCHW, K::NHWC, D::Fp32, false},
      {-1, K::NCHW, K::NHWC, D::Fp32, false},
  };
  // A single element broadcasts the same way in any axis order. [3] lines up with the last axis,
  // which is W in NCHW but C in NHWC, so the move would change what it is applied to.
  const std::vector<DnnROOperand> weights{constOperand({1, 1, 1}), constOperand({3})};
  for (const Row& row : rows) {
    DnnOperator op =
        elementOp(OperatorKind::Binary, row.inputs == 2 ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{0}, {2});
    // Code 3 picks the [3] weight; 1 and -1 pick the single-element one.
    if (row.inputs != 2) op.weights = {row.inputs == 3 ? 1 : 0};
    op.physcLayoutsHash = {row.from, DeviceKind::CPU, D::Fp32};
    const DnnPhyscLayout target{row.to, DeviceKind::CPU, row.toKind};
    DnnPhyscLayouts layouts;
    // The target is offered for each input and for the output, so no operand would keep the old
    // layout.
    layouts.inLayouts.assign(op.inputs.size(), target);
    layouts.outLayouts = {target};
    // Without the weights the rule cannot tell that the constant has one element, so the -1 row is
    // refused although its weight is the same as in the accepted row.
    EXPECT_EQ(DnnOperator::ApplyPhyscLayouts(op, layouts, target, nullptr, row.inputs < 0 ? nullptr : &weights),
              row.accepted)
        << static_cast<int>(row.from) << "->" << static_cast<int>(row.to);
  }
}

// Axes may be negative, and a repeated one counts once: [1, 1] reduces axis 1 and gives [2, 4, 5].
// An empty list reduces everything to rank 0, unless noop is set, which keeps the input shape for
// kind 8 but not for kind 4. Naming all four axes with noop also keeps the shape when keep is 0,
// and gives ones when keep is 1.
TEST_F(ElementDefinitionTest, ReduceShapes) {
  struct Row {
    std::vector<int32_t> axes;
    uint16_t keep, noop;
    uint32_t kind;
    TensorShape out;
  } rows[] = {
      {{1, -1}, 0, 0, 8, {2, 4}},
      {{1, -1}, 1, 0, 8, {2, 1, 4, 1}},
      {{1, 1}, 0, 0, 8, {2, 4, 5}},
      {{}, 0, 0, 8, {}},
      {{}, 0, 1, 8, {2, 3, 4, 5}},
      {{}, 0, 1, 4, {}},
      {{0, 1, 2, 3}, 0, 1, 8, {2, 3, 4, 5}},
      {{0, 1, 2, 3}, 1, 1, 8, {1, 1, 1, 1}},
  };
  for (const Row& row : rows) {
    std::vector<DnnRWOperand> rw{operand({2, 3, 4, 5}), operand({})};
    DnnOperator op = elementOp(OperatorKind::Reduce, {0}, {1});
    op.params.reduce.reduceKind = row.kind;
    op.params.reduce.keepDims = row.keep;
    op.params.reduce.reduceOption = row.noop;
    op.params.reduce.axes.count = static_cast<uint32_t>(row.axes.size());
    // The record stores axes in a fixed array with a separate count, so both have to be filled.
    for (size_t i = 0; i < row.axes.size(); ++i) op.params.reduce.axes.values[i] = row.axes[i];
    DnnOpCounters counters;
    ASSERT_TRUE(runShapes(op, rw, {}, counters).ok);
    EXPECT_EQ(rw[1].tensorParams.logicShape, row.out) << row.axes.size() << " " << row.keep << row.noop;
  }
  std::vector<DnnRWOperand> rw{operand({2, 3, 4, 5}), operand({})};
  DnnOperator op = elementOp(OperatorKind::Reduce, {0}, {1});
  op.params.reduce.reduceKind = 5;
  // One past the last axis of a rank-4 input. Unlike ArgMaxMin, which wraps 4 in rank 3, Reduce
  // refuses it.
  op.params.reduce.axes = {1, {4}};
  DnnOpCounters counters;
  EXPECT_EQ(runShapes(op, rw, {}, counters).errors, std::vector<std::string>{"Reduce op illegal axis"});
  op.params.reduce.axes = {2, {2, 3}};
  EXPECT_EQ(describe(op), std::make_pair(std::string("ReduceMean"), std::string("keepDims=0, axes=(2,3)")));
  // An empty list is printed as all axes, in line with what it means without noop.
  op.params.reduce.axes = {0, {}};
  EXPECT_EQ(describe(op).second, "keepDims=0, axes=(all)");
  // 10 is the first reduce kind that the record check refuses.
  EXPECT_STREQ(GetReduceKindName(10), "Invalid");
  EXPECT_STREQ(GetUnaryKindName(5), "Sqrt");
}

// The three inputs of Where are the condition and the two values. All three take part in the
// broadcast: [4, 1], [1, 5] and [5] give [4, 5]. The result takes the kind of the values, not the
// u8 of the condition.
TEST_F(ElementDefinitionTest, WhereCastAndUnary) {
  std::vector<DnnRWOperand> rw{operand({4, 1}, D::U8), operand({1, 5}), operand({5}), operand({})};
  DnnOperator where = elementOp(OperatorKind::Where, {0, 1, 2}, {3});
  ASSERT_TRUE(runDataKinds(where, rw, {}).ok);
  DnnOpCounters counters;
  ASSERT_TRUE(runShapes(where, rw, {}, counters).ok);
  EXPECT_EQ(rw[3].tensorParams.logicShape, (TensorShape{4, 5}));
  EXPECT_EQ(rw[3].tensorParams.dataKind, D::Fp32);
  rw[2].tensorParams.dataKind = D::S32;
  EXPECT_EQ(runDataKinds(where, rw, {}).errors, std::vector<std::string>{"Where op incompatible input data types!"});
  // The values still differ in kind, yet the condition is the one reported, so it is checked
  // first.
  rw[0].tensorParams.dataKind = D::Fp32;
  EXPECT_EQ(runDataKinds(where, rw, {}).errors, std::vector<std::string>{"Where op condition MUST BE bool!"});
  // 3 does not broadcast against the 5 of operand 1.
  rw[2].tensorParams.logicShape = {3};
  EXPECT_EQ(runShapes(where, rw, {}, counters).errors, std::vector<std::string>{"Where op incompatible shapes"});

  DnnOperator cast = elementOp(OperatorKind::Cast, {1}, {3});
  // Kind 11 prints as fp32, and 9 below makes the output s64.
  cast.params.cast.toDataKind = 11;
  EXPECT_EQ(describe(cast), std::make_pair(std::string("Cast"), std::string("to fp32")));
  cast.params.cast.toDataKind = 9;
  ASSERT_TRUE(runDataKinds(cast, rw, {}).ok);
  EXPECT_EQ(rw[3].tensorParams.dataKind, D::S64);

  DnnOperator unary = elementOp(OperatorKind::Unary, {1}, {3});
  unary.params.unary.unaryKind = 5;
  ASSERT_TRUE(runShapes(unary, rw, {}, counters).ok);
  EXPECT_EQ(describe(unary).first, "UnarySqrt");
}

TEST_F(ElementDefinitionTest, ElementWiseDropoutAndFakeQuantize) {
  // Operands 0 to 2 match, 3 is the output, 4 would broadcast to the others, and 5 has the right
  // shape but is s8.
  std::vector<DnnRWOperand> rw{operand({1, 8, 4, 4}), operand({1, 8, 4, 4}), operand({1, 8, 4, 4}),
                               operand({}),           operand({1, 8, 1, 1}), operand({1, 8, 4, 4}, D::S8)};
  DnnOperator sum = elementOp(OperatorKind::ElementWise, {0, 1, 2}, {3});
  sum.params.elementWise.elementWiseKind = 2;
  sum.params.elementWise.coeffs = {3, {1.0f, 1.0f, -1.0f}};
  DnnOpCounters counters;
  ASSERT_TRUE(runShapes(sum, rw, {}, counters).ok);
  EXPECT_EQ(rw[3].tensorParams.logicShape, (TensorShape{1, 8, 4, 4}));
  // Adding three inputs takes two additions per element: 2 * 128 = 256.
  EXPECT_EQ(counters.numAdd, 256);
  EXPECT_EQ(describe(sum), std::make_pair(std::string("ElementWiseSum"), std::string(", coeffs=(1,1,-1)")));
  sum.params.elementWise.fusedActivationParams = {10, 0.0f, 0.0f};
  EXPECT_EQ(describe(sum).first, "ElementWiseSum (+) ReLU");
  // With a count of 32 the coefficients are left out of the text altogether.
  sum.params.elementWise.coeffs.count = 32;
  EXPECT_EQ(describe(sum).second, "");

  DnnOperator max = elementOp(OperatorKind::ElementWise, {0, 1}, {3});
  // Coefficients have a meaning for the sum alone. When their number fits the inputs the rule
  // warns and goes on; a count of 3 for two inputs is an error.
  max.params.elementWise.coeffs = {2, {1.0f, 2.0f}};
  const RuleResult warned = runShapes(max, rw, {}, counters);
  EXPECT_TRUE(warned.ok);
  EXPECT_EQ(warned.warnings, std::vector<std::string>{"Eltwise op #coeffs > 0 for non-sum operation"});
  max.params.elementWise.coeffs.count = 3;
  EXPECT_EQ(runShapes(max, rw, {}, counters).errors, std::vector<std::string>{"Eltwise op illegal #coeffs"});
  // Clears the coefficients so that the shape error below stands alone.
  max.params.elementWise.coeffs.count = 0;
  // Operand 4 shows that this operator does not broadcast as Binary does. Operand 5 differs in
  // data kind only and gets the same message.
  for (const int32_t other : {4, 5}) {
    max.inputs = {0, other};
    EXPECT_EQ(runShapes(max, rw, {}, counters).errors,
              std::vector<std::string>{"Eltwise op incompatible input shapes"});
  }
  max.inputs = {0};
  EXPECT_EQ(runDataKinds(max, rw, {}).errors, std::vector<std::string>{"Eltwise op #inputs < 2"});

  DnnOperator dropout = elementOp(OperatorKind::Dropout, {0}, {3});
  // The stored 0 is printed as scale=true below, so the field reads the opposite way to the text.
  dropout.params.dropout = {0.25f, 0};
  // A fresh set, because the earlier one has been through several shape runs. One multiplication
  // for each of the 1 * 8 * 4 * 4 elements gives 128.
  DnnOpCounters dropoutCounters;
  ASSERT_TRUE(runShapes(dropout, rw, {}, dropoutCounters).ok);
  EXPECT_EQ(dropoutCounters.numMul, 128);
  EXPECT_EQ(describe(dropout), std::make_pair(std::string("Dropout"), std::string("ratio=0.25, scale=true")));

  // The per-axis axis follows a move to channels last; blocked kinds refuse.
  using K = TensorLayoutKind;
  DnnOperator fq = elementOp(OperatorKind::FakeQuantize, {0}, {3});
  // Per-axis parameters: axis 1 is C in NCHW, and the last value matches its 8 channels.
  fq.params.fakeQuantize = {8, 0, 1, 8};
  // The axis can only be translated from a known layout, so the current one is set first. C moves
  // from position 1 in NCHW to position 3 in NHWC.
  fq.physcLayoutsHash = {K::NCHW, DeviceKind::CPU, D::Fp32};
  DnnPhyscLayout nhwc{K::NHWC, DeviceKind::CPU, D::Fp32};
  DnnPhyscLayouts layouts{{nhwc}, {nhwc}};
  ASSERT_TRUE(DnnOperator::ApplyPhyscLayouts(fq, layouts, nhwc, nullptr));
  EXPECT_EQ(fq.params.fakeQuantize.axis, 3);
  DnnPhyscLayout blocked{K::NHWCc4, DeviceKind::CPU, D::Fp32};
  DnnPhyscLayouts blockedLayouts{{blocked}, {blocked}};
  EXPECT_FALSE(DnnOperator::ApplyPhyscLayouts(fq, blockedLayouts, blocked, nullptr));
  // A refused move must leave the operator as it was, with the axis from the accepted move.
  EXPECT_EQ(fq.params.fakeQuantize.axis, 3);
}

}  // namespace
}  // namespace drav::test
