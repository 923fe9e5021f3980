// The data-movement definitions: Concat, Split, Slice (with the 64-bit
// slice arithmetic it shares with its kernel), Tile, Expand, Permute, Pad
// and Crop.
#include <cstring>
#include <limits>
#include <string>

#include "nn/framework/ops/SliceArithmetic.h"
#include "nn/framework/ops/tests/DefinitionTestSupport.h"
#include "nn/framework/runtime/Device.h"

namespace drav::test {
namespace {

using MovementDefinitionTest = DefinitionTest;
using D = StorageDataKind;
// The two ends of int64 serve as open slice ends and as values that would overflow in careless
// sums.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The braces zero the count, and each value is then appended at the count. The caller must not
// pass more values than the array holds, since the loop does not check.
DimArray axisList(std::initializer_list<int32_t> values) {
  DimArray a{};
  for (const int32_t v : values) a.values[a.count++] = v;
  return a;
}

// The 64-bit counterpart of axisList. It relies on a new SliceList having a count of zero.
SliceList list(std::initializer_list<int64_t> values) {
  SliceList l;
  for (const int64_t v : values) l.values[l.count++] = v;
  return l;
}

// What one shape calculation left behind: its result, the first error line or an empty string, and
// the output shapes in order. A rule may refuse without logging, so ok and error are checked
// separately.
struct MoveRun {
  bool ok = false;
  std::string error;
  std::vector<TensorShape> outputs;
};

// Runs the operator's shape rule on operands laid out as movementOp numbers them: inputs first,
// then outputs. `tensors` supplies the data of inputs whose values the rule reads, under the same
// indices; `ro` holds the weights.
MoveRun run(const DnnOperator& op, const std::vector<TensorShape>& inputs,
            std::vector<CpuBufferTensor>* tensors = nullptr, const std::vector<DnnROOperand>& ro = {}) {
  std::vector<DnnRWOperand> rw;
  for (const TensorShape& s : inputs) rw.push_back(operand(s));
  // Outputs start with an empty shape, so a test can tell whether a refused rule wrote one.
  for (size_t i = 0; i < op.outputs.size(); ++i) rw.push_back(operand({}));
  DnnOpCounters counters;
  // The capture has to exist before Accept runs, or the error lines read below would be missed.
  drav::testing::ScopedLogCapture capture;
  DnnShapeCalculator calculator(rw, &ro, counters, false);
  if (tensors != nullptr) {
    // Growing the vector keeps the tensors a test has already filled and adds empty ones for the
    // remaining operands. The lambda keeps the caller's pointer, so the vector must outlive the
    // calculator.
    tensors->resize(rw.size());
    calculator.SetTensorSource(
        [tensors](int32_t idx) -> CpuBufferTensor& { return (*tensors)[static_cast<size_t>(idx)]; });
  }
  MoveRun r;
  r.ok = op.Accept(calculator);
  const auto errors = capture.texts(logging::LogLevel::Error);
  // Later error lines are dropped, so a test that expects a message expects it to be the first one
  // logged.
  r.error = errors.empty() ? "" : errors[0];
  for (size_t i = inputs.size(); i < rw.size(); ++i) r.outputs.push_back(rw[i].tensorParams.logicShape);
  return r;
}

// Builds a one-dim tensor holding the given values. The bytes are copied as they are, so T must
// have the size and format of `kind`, such as int64_t with S64.
template <class T>
CpuBufferTensor vectorOf(D kind, std::initializer_list<T> values) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), TensorShape({static_cast<int32_t>(values.size())}), kind,
                         TensorLayoutParams{0, 0, 0}, 64));
  std::memcpy(t.Data(), values.begin(), values.size() * sizeof(T));
  return t;
}

// Outputs are numbered right after the inputs, which is the operand order that run builds. With
// two inputs and one output the indices are 0, 1 and 2.
DnnOperator movementOp(OperatorKind kind, size_t inputs, size_t outputs, uint32_t mode = 0) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  for (size_t i = 0; i < inputs; ++i) op.inputs.push_back(static_cast<int32_t>(i));
  for (size_t i = 0; i < outputs; ++i) op.outputs.push_back(static_cast<int32_t>(inputs + i));
  op.shapeCalcMode = mode;
  return op;
}

TEST(SliceArithmeticTest, StartsStepsClampingAndExtremes) {
  // Negative starts and ends count from the end, and out-of-range ones are clamped. Start 2 with
  // step 3 over 10 elements takes 2, 5 and 8, so the dim is 3. Start 100, end -100 and step -2
  // begins at 9 and takes 9, 7, 5, 3 and 1, so the dim is 5.
  struct Row {
    SliceList starts, ends, axes, steps;
    std::vector<int64_t> input;
    bool ok;
    std::vector<int64_t> out;
    // These belong to dim 0, not to the sliced axis. The row that slices axis -1 of {4, 9}
    // therefore expects the untouched 0 and 1, while dim 1 takes 1, 3, 5 and 7.
    int64_t start0, step0;
  } rows[] = {
      {list({2}), list({kMax}), list({}), list({3}), {10}, true, {3}, 2, 3},
      {list({-1}), list({kMin}), list({}), list({-1}), {10}, true, {10}, 9, -1},
      {list({0}), list({kMin}), list({}), list({1}), {10}, false, {}, 0, 0},
      {list({5}), list({2}), list({}), list({1}), {10}, true, {0}, 5, 1},
      {list({-100}), list({100}), list({}), list({}), {10}, true, {10}, 0, 1},
      {list({100}), list({-100}), list({}), list({-2}), {10}, true, {5}, 9, -2},
      {list({1}), list({-1}), list({-1}), list({2}), {4, 9}, true, {4, 4}, 0, 1},
      {list({0, 0}), list({1, 1}), list({0, -1}), list({}), {10}, false, {}, 0, 0},
      {list({0}), list({5}), list({}), list({0}), {10}, false, {}, 0, 0},
      {list({0}), list({kMax}), list({}), list({kMax}), {10}, true, {1}, 0, kMax},
      {list({kMax}), list({kMin}), list({}), list({kMin}), {10}, true, {1}, 9, kMin},
      {list({0, 0}), list({1}), list({}), list({}), {10, 2}, false, {}, 0, 0},
  };
  // A range that runs against its step, such as 5 to 2 by 1, is accepted with zero elements. An
  // end of kMin with a positive step is refused instead. Steps of kMax and kMin still give one
  // element, so advancing past the first must not wrap around.
  for (const Row& row : rows) {
    SliceParams64 out;
    const bool ok = ComputeSliceParams(row.starts, row.ends, row.axes, row.steps, row.input.data(),
                                       static_cast<int32_t>(row.input.size()), out);
    EXPECT_EQ(ok, row.ok) << row.starts.values[0] << ":" << row.ends.values[0];
    // The results are read only when both sides say the slice is valid; a disagreement has already
    // been reported above.
    if (!ok || !row.ok) continue;
    for (size_t i = 0; i < row.out.size(); ++i) EXPECT_EQ(out.outDims[i], row.out[i]) << i;
    EXPECT_EQ(out.starts[0], row.start0);
    EXPECT_EQ(out.steps[0], row.step0);
  }
}

TEST_F(MovementDefinitionTest, SliceShapesAndMessages) {
  DnnOperator op = movementOp(OperatorKind::Slice, 1, 1);
  op.params.slice.starts = axisList({2});
  // The largest int32 is an open end: from 2 by 3 over 10 elements gives 2, 5 and 8, so the dim is
  // 3.
  op.params.slice.ends = axisList({std::numeric_limits<int32_t>::max()});
  op.params.slice.steps = axisList({3});
  MoveRun r = run(op, {{10}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputs[0], (TensorShape{3}));
  op.params.slice.steps = axisList({0});
  EXPECT_EQ(run(op, {{10}}).error, "Slice op zero step");
  op.params.slice.starts = axisList({0});
  // The smallest int32 is the open end for walking backwards, so a step of 1 does not fit it.
  op.params.slice.ends = axisList({std::numeric_limits<int32_t>::min()});
  op.params.slice.steps = axisList({1});
  EXPECT_EQ(run(op, {{10}}).error, "Slice op step is not negative");
  op.params.slice.starts = axisList({0, 0});
  op.params.slice.ends = axisList({1, 1});
  // Axes 0 and -1 name the same dim of a one-dim input, so duplicates have to be looked for after
  // negative axes are resolved.
  op.params.slice.axes = axisList({0, -1});
  EXPECT_EQ(run(op, {{10}}).error, "Slice op duplicated axes");

  // Starts from an input, s64 and s32; an fp32 input is refused.
  DnnOperator dynamic = movementOp(OperatorKind::Slice, 2, 1, 1);
  dynamic.params.slice.startsFromInput = 1;
  dynamic.params.slice.ends = axisList({std::numeric_limits<int32_t>::max()});
  // One slot for each operand: the sliced input, the starts and the output. Only slot 1 needs
  // data, as the rule uses just the shapes of the others.
  std::vector<CpuBufferTensor> tensors(3);
  ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({1}), D::S64, TensorLayoutParams{0, 0, 0}, 64));
  const int64_t start = -4;
  std::memcpy(tensors[1].Data(), &start, sizeof(start));
  r = run(dynamic, {{10}, {1}}, &tensors);
  ASSERT_TRUE(r.ok) << r.error;
  // Start -4 over 10 elements is 6, and running to the end leaves 4.
  EXPECT_EQ(r.outputs[0], (TensorShape{4}));
  tensors[1] = CpuBufferTensor();
  ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({1}), D::Fp32, TensorLayoutParams{0, 0, 0}, 64));
  EXPECT_EQ(run(dynamic, {{10}, {1}}, &tensors).error, "Slice op illegal starts");

  // Zeroed params have empty lists, so the starts are reported first. Once the starts come from an
  // input their list may be empty, and the empty ends are reported next.
  DnnOperatorParams params{};
  EXPECT_EQ(validate(OperatorKind::Slice, params), "Illegal parameter: starts dimension MUST in (0, MaxTensorDim]");
  params.slice.startsFromInput = 1;
  EXPECT_EQ(validate(OperatorKind::Slice, params), "Illegal parameter: ends dimension MUST in (0, MaxTensorDim]");
  op.params.slice.starts = axisList({0, 1});
  op.params.slice.ends = axisList({5, -1});
  // Empty lists are left out of the description, so only the starts and ends are printed.
  op.params.slice.axes = axisList({});
  op.params.slice.steps = axisList({});
  EXPECT_EQ(describe(op).second, "starts=(0,1), ends=(5,-1)");
}

TEST_F(MovementDefinitionTest, ConcatShapes) {
  DnnOperator op = movementOp(OperatorKind::Concat, 2, 1);
  // Axis -1 of two dims is dim 1, so the joined size is 3 + 5 = 8 and dim 0 stays 2.
  op.params.concat.axis = -1;
  MoveRun r = run(op, {{2, 3}, {2, 5}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputs[0], (TensorShape{2, 8}));
  // The same join along dim 1 now meets 2 against 4 in dim 0, which lies off the axis and has to
  // match.
  op.params.concat.axis = 1;
  EXPECT_EQ(run(op, {{2, 3}, {4, 3}}).error, "Concat op inputs[1] has different shape");
  op.params.concat.axis = 0;
  r = run(op, {{2, 3, 4}, {5, 3, 4}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputs[0], (TensorShape{7, 3, 4}));
  EXPECT_EQ(run(op, {{2, 3, 4}, {5, 3}}).error, "");
  // The first input is the reference: it has no dim 2 for the other to match.
  EXPECT_EQ(run(op, {{2, 3}, {5, 3, 4}}).error, "Concat op inputs[1] has different shape");
  // A single input is enough for the data-kind rule.
  DnnOperator single = movementOp(OperatorKind::Concat, 1, 1);
  std::vector<DnnRWOperand> rw = {operand({2, 3}), operand({})};
  drav::testing::ScopedLogCapture capture;
  EXPECT_TRUE(runDataKinds(single, rw, {}).ok);
}

TEST_F(MovementDefinitionTest, SplitShapesAndRefusals) {
  // The axis is not set here, and the results show that it starts as dim 0. Without split points
  // the dim is shared equally: 6 over three outputs gives 2 each, while 6 over four outputs leaves
  // a remainder and is refused.
  DnnOperator op = movementOp(OperatorKind::Split, 1, 3);
  MoveRun r = run(op, {{6, 4}});
  ASSERT_TRUE(r.ok);
  for (const TensorShape& s : r.outputs) EXPECT_EQ(s, (TensorShape{2, 4}));
  EXPECT_EQ(run(movementOp(OperatorKind::Split, 1, 4), {{6, 4}}).error, "Split op illegal #outputs");
  // Split points are cut positions, not sizes. Points 1 and 4 cut a dim of 6 into 0 to 1, 1 to 4
  // and 4 to 6, which gives sizes 1, 3 and 2.
  op.params.split.splitPoints = axisList({1, 4});
  r = run(op, {{6, 4}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.outputs[0], (TensorShape{1, 4}));
  EXPECT_EQ(r.outputs[1], (TensorShape{3, 4}));
  EXPECT_EQ(r.outputs[2], (TensorShape{2, 4}));

  // Each row breaks one rule for an input of {6, 4}: a point may not pass 6, points may not
  // decrease, there is one point fewer than outputs, and the axis lies in [-2, 2).
  struct Bad {
    int32_t axis;
    DimArray points;
    size_t outputs;
    const char* error;
  } bads[] = {
      {0, axisList({7}), 2, "Split op illegal splitPoint"},
      {0, axisList({4, 1}), 3, "Split op decreasing splitPoints"},
      {0, axisList({1, 2}), 2, "Split op illegal #splitPoints"},
      {-3, axisList({}), 2, "Split op illegal axis"},
      {2, axisList({}), 2, "Split op illegal axis"},
  };
  for (const Bad& bad : bads) {
    DnnOperator b = movementOp(OperatorKind::Split, 1, bad.outputs);
    b.params.split.axis = bad.axis;
    b.params.split.splitPoints = bad.points;
    r = run(b, {{6, 4}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, bad.error);
    for (const TensorShape& s : r.outputs) EXPECT_EQ(s.Dim(), 0) << "no output written before the refusal";
  }

  // In mode 1 the sizes come from the data of input 1 and are lengths, not cut positions.
  DnnOperator lengths = movementOp(OperatorKind::Split, 2, 2, 1);
  lengths.params.split.axis = 1;
  std::vector<CpuBufferTensor> tensors(4);
  // Replaces slot 1 with a new s64 tensor, so each case can have its own number of lengths. A
  // failed ASSERT_TRUE in here leaves the lambda but not the test body.
  auto setLengths = [&tensors](std::initializer_list<int64_t> values) {
    tensors[1] = CpuBufferTensor();
    ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({static_cast<int32_t>(values.size())}), D::S64,
                                    TensorLayoutParams{0, 0, 0}, 64));
    std::memcpy(tensors[1].Data(), values.begin(), values.size() * sizeof(int64_t));
  };
  setLengths({1, 3});
  r = run(lengths, {{6, 4}, {2}}, &tensors);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.outputs[0], (TensorShape{6, 1}));
  EXPECT_EQ(r.outputs[1], (TensorShape{6, 3}));
  // The lengths must add up to the whole dim: 1 + 2 is 3, and dim 1 is 4.
  setLengths({1, 2});
  EXPECT_EQ(run(lengths, {{6, 4}, {2}}, &tensors).error, "Split op illegal sum of splitLength");
  // These add up to 4 as they should, so it is their number, three for two outputs, that is
  // refused.
  setLengths({1, 1, 2});
  EXPECT_EQ(run(lengths, {{6, 4}, {3}}, &tensors).error, "Split op #splitLengths != #outputs");
  // The sum and the number are both right here, which leaves the zero length as the reason for the
  // refusal.
  setLengths({0, 4});
  EXPECT_EQ(run(lengths, {{6, 4}, {2}}, &tensors).error, "Split op illegal splitLength");
}

// Tile and Expand read their values from the only weight, or from input 1 in
// the dynamic mode; the shared reader's refusals are checked once per kind.
TEST_F(MovementDefinitionTest, TileAndExpandShapes) {
  // Tile multiplies dim by dim, and a repeat of 0 gives an empty dim. 65536 times 65536 is 2^32,
  // too large for an int32 dim. Expand lines the shapes up from the last dim: {3, 1} with {2, 1,
  // 4} gives {2, 3, 4}. A dim of 3 against 4 cannot be stretched and fails without a line.
  struct Row {
    OperatorKind kind;
    TensorShape input;
    CpuBufferTensor values;
    bool ok;
    TensorShape out;
    const char* error;
  } rows[] = {
      {OperatorKind::Tile, {2, 3}, vectorOf<int32_t>(D::S32, {2, 2}), true, {4, 6}, ""},
      {OperatorKind::Tile, {2, 3}, vectorOf<int64_t>(D::S64, {1, 0}), true, {2, 0}, ""},
      {OperatorKind::Tile, {2, 3}, vectorOf<int32_t>(D::S32, {2}), false, {}, "Tile op dimension mismatch"},
      {OperatorKind::Tile, {2, 3}, vectorOf<int32_t>(D::S32, {1, -2}), false, {}, "Tile op illegal repeats"},
      {OperatorKind::Tile, {65536, 2}, vectorOf<int32_t>(D::S32, {65536, 1}), false, {}, "Tile op illegal repeats"},
      {OperatorKind::Tile, {2, 3}, vectorOf<float>(D::Fp32, {2, 2}), false, {}, "Tile op illegal repeats"},
      {OperatorKind::Expand, {3, 1}, vectorOf<int64_t>(D::S64, {2, 1, 4}), true, {2, 3, 4}, ""},
      {OperatorKind::Expand, {2, 3, 4}, vectorOf<int32_t>(D::S32, {3, 1}), true, {2, 3, 4}, ""},
      {OperatorKind::Expand, {3, 1}, vectorOf<int32_t>(D::S32, {2, 4, 4}), false, {}, ""},
      {OperatorKind::Expand, {3, 1}, vectorOf<float>(D::Fp32, {2}), false, {}, "Expand op illegal shape"},
  };
  // The rows are not const because the values are moved out of them further down.
  for (Row& row : rows) {
    // The number of values is read now, since it is needed as the shape of input 1 after the
    // tensor has been moved away.
    const int rank = static_cast<int>(row.values.mShape[0]);
    SCOPED_TRACE(std::string(GetOperatorKindName(static_cast<int32_t>(row.kind))) + " rank " + std::to_string(rank));
    DnnOperator fromWeight = movementOp(row.kind, 1, 1);
    // The weight run has to come first, while row.values still holds the data.
    fromWeight.weights = {0};
    std::vector<DnnROOperand> ro(1);
    ASSERT_TRUE(ro[0].AssignFromTensor(row.values));
    MoveRun r = run(fromWeight, {row.input}, nullptr, ro);
    EXPECT_EQ(r.ok, row.ok);
    EXPECT_EQ(r.error, row.error);
    if (row.ok) {
      EXPECT_EQ(r.outputs[0], row.out);
    }

    // The same values now arrive as input 1 in mode 1, and the result and the message must match
    // those of the weight run.
    DnnOperator fromInput = movementOp(row.kind, 2, 1, 1);
    std::vector<CpuBufferTensor> tensors(3);
    tensors[1] = std::move(row.values);
    r = run(fromInput, {row.input, {rank}}, &tensors);
    EXPECT_EQ(r.ok, row.ok);
    EXPECT_EQ(r.error, row.error);
    if (row.ok) {
      EXPECT_EQ(r.outputs[0], row.out);
    }
    // Two inputs do not go with mode 0. The same message is expected for rows with bad values too,
    // so the mode is checked before the values.
    fromInput.shapeCalcMode = 0;
    const std::string mode =
        std::string(GetOperatorKindName(static_cast<int32_t>(row.kind))) + " op illegal shapeCalcMode";
    EXPECT_EQ(run(fromInput, {row.input, {rank}}, &tensors).error, mode);
  }
  // Without the weight, or with two, the rule fails without a line.
  DnnOperator bare = movementOp(OperatorKind::Tile, 1, 1);
  // run is given no weights here, so there are no repeats to read.
  MoveRun r = run(bare, {{2, 3}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "");
  // This operator has no weight either, yet the empty input is what gets reported, so that check
  // comes first.
  EXPECT_EQ(run(movementOp(OperatorKind::Expand, 1, 1), {{2, 0}}).error, "Expand op empty input");
}

TEST_F(MovementDefinitionTest, PermuteShapes) {
  // Output dim i is input dim orders[i]: orders {5, 0, 4, 1, 3, 2} on {1, 2, 3, 4, 5, 6} give {6,
  // 1, 5, 2, 4, 3}. Empty orders reverse the dims. Otherwise there must be one order for each dim,
  // and unlike axes elsewhere a negative order is refused.
  struct Row {
    TensorShape input;
    DimArray orders;
    bool ok;
    TensorShape out;
    const char* error;
  } rows[] = {
      {{2, 3, 4}, axisList({}), true, {4, 3, 2}, ""},
      {{2, 3, 4}, axisList({0, 2, 1}), true, {2, 4, 3}, ""},
      {{1, 2, 3, 4, 5, 6}, axisList({5, 0, 4, 1, 3, 2}), true, {6, 1, 5, 2, 4, 3}, ""},
      {{2, 3, 4}, axisList({0, 3, 1}), false, {}, "Permute op order MUST in [0, input dim)"},
      {{2, 3, 4}, axisList({0, -1, 1}), false, {}, "Permute op order MUST in [0, input dim)"},
      {{2, 3, 4}, axisList({0, 1}), false, {}, "Permute op illegal dim of orders"},
      {{2, 0, 4}, axisList({}), false, {}, "Permute op empty input"},
  };
  for (const Row& row : rows) {
    DnnOperator op = movementOp(OperatorKind::Permute, 1, 1);
    op.params.permute.orders = row.orders;
    const MoveRun r = run(op, {row.input});
    EXPECT_EQ(r.ok, row.ok) << row.error;
    EXPECT_EQ(r.error, row.error);
    if (row.ok) {
      EXPECT_EQ(r.outputs[0], row.out);
    }
  }
  DnnOperator op = movementOp(OperatorKind::Permute, 1, 1);
  op.params.permute.orders = axisList({0, 2, 1});
  EXPECT_EQ(describe(op), (std::pair<std::string, std::string>{"Permute", "orders=(0,2,1)"}));
  DnnOperatorParams params{};
  // The length of the list is checked from the params alone, before any input shape is known.
  params.permute.orders.count = 9;
  EXPECT_EQ(validate(OperatorKind::Permute, params), "Illegal parameter: orders dimension MUST in [0, MaxTensorDim]");
}

// Like axisList, but with 64-bit values, which the overflow cases of the Pad tests need.
PadArray pads(std::initializer_list<int64_t> values) {
  PadArray a{};
  for (const int64_t v : values) a.values[a.count++] = v;
  return a;
}

TEST_F(MovementDefinitionTest, PadShapesAndRefusals) {
  // The raw boundaryMode values the rows use. They are not consecutive: 2 is refused by the
  // validation further down.
  const uint32_t constant = 0, edge = 1, reflect = 4;
  // An output dim is before + input + after, so 1 + 4 + 2 = 7. Reflect allows pads up to the input
  // dim minus one: 2 on a dim of 3 passes and 3 does not. Edge has no such limit and pads a dim of
  // 1 by 5. Pads held in the params need mode 0 and one entry for each dim.
  struct Row {
    uint32_t mode;
    TensorShape input;
    PadArray before, after;
    uint32_t shapeCalcMode;
    TensorShape out;
    const char* error;
  } rows[] = {
      {constant, {1, 3, 4, 4}, pads({0, 0, 1, 1}), pads({0, 0, 2, 2}), 0, {1, 3, 7, 7}, ""},
      {reflect, {3}, pads({2}), pads({2}), 0, {7}, ""},
      {edge, {2, 1}, pads({0, 5}), pads({3, 0}), 0, {5, 6}, ""},
      {constant, {1, 3, 4, 4}, pads({0, 0, 1}), pads({0, 0, 2}), 0, {}, "Pad op wrong pads"},
      {constant, {1, 3, 4, 4}, pads({0, 0, 1, 1}), pads({0, 0, 2, 2}), 1, {}, "Static Pad op illegal shapeCalcMode"},
      {constant,
       {4},
       pads({-1}),
       pads({0}),
       0,
       {},
       "Pad op pads MUST BE >= 0, and below the input dim in Reflect mode"},
      {edge, {4}, pads({0}), pads({-2}), 0, {}, "Pad op pads MUST BE >= 0, and below the input dim in Reflect mode"},
      {reflect, {3}, pads({3}), pads({0}), 0, {}, "Pad op pads MUST BE >= 0, and below the input dim in Reflect mode"},
      {reflect, {3}, pads({0}), pads({3}), 0, {}, "Pad op pads MUST BE >= 0, and below the input dim in Reflect mode"},
      {reflect, {1}, pads({0}), pads({0}), 0, {1}, ""},
  };
  for (const Row& row : rows) {
    DnnOperator op = movementOp(OperatorKind::Pad, 1, 1, row.shapeCalcMode);
    op.params.pad.boundaryMode = row.mode;
    op.params.pad.padsB = row.before;
    op.params.pad.padsE = row.after;
    const MoveRun r = run(op, {row.input});
    EXPECT_EQ(r.error, row.error);
    // An empty message in the row stands for an expected success.
    EXPECT_EQ(r.ok, row.error[0] == 0) << row.error;
    if (r.ok) {
      EXPECT_EQ(r.outputs[0], row.out);
    }
  }

  // Pads from an s64 input: the first half before, the second after.
  DnnOperator dynamic = movementOp(OperatorKind::Pad, 2, 1, 1);
  dynamic.params.pad.padFlag1 = 1;
  dynamic.params.pad.boundaryMode = reflect;
  std::vector<CpuBufferTensor> tensors(3);
  // For two dims the before pads are {1, 0} and the after pads {2, 3}. That gives 1 + 3 + 2 = 6
  // and 0 + 4 + 3 = 7, with both after pads at the reflect limit of dim minus one.
  tensors[1] = vectorOf<int64_t>(D::S64, {1, 0, 2, 3});
  MoveRun r = run(dynamic, {{3, 4}, {4}}, &tensors);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.outputs[0], (TensorShape{6, 7}));
  // An after pad of 3 on dim 0, whose size is 3, is one past the reflect limit.
  tensors[1] = vectorOf<int64_t>(D::S64, {1, 0, 3, 3});
  EXPECT_EQ(run(dynamic, {{3, 4}, {4}}, &tensors).error,
            "Pad op pads MUST BE >= 0, and below the input dim in Reflect mode");
  // Pads must be s64, whereas Tile and Expand read s32 values as well.
  tensors[1] = vectorOf<int32_t>(D::S32, {1, 0, 2, 3});
  EXPECT_EQ(run(dynamic, {{3, 4}, {4}}, &tensors).error, "Pad op shape input MUST BE of type int64");
  // Slot 1 still holds the s32 pads, yet the mode is what gets reported, so it is checked before
  // the data is read.
  dynamic.shapeCalcMode = 0;
  EXPECT_EQ(run(dynamic, {{3, 4}, {4}}, &tensors).error, "Dynamic Pad op illegal shapeCalcMode");
  // Without padFlag1 the second input is not taken as pads. The shape rule logs nothing about it;
  // the line comes from the data-kind rule below.
  EXPECT_EQ(run(movementOp(OperatorKind::Pad, 2, 1), {{3}, {2}}).error, "");
  std::vector<DnnRWOperand> rw = {operand({3}), operand({2}), operand({})};
  EXPECT_EQ(runDataKinds(movementOp(OperatorKind::Pad, 2, 1), rw, {}).errors,
            (std::vector<std::string>{"Pad op #inputs != 1"}));

  DnnOperatorParams params{};
  params.pad.boundaryMode = 2;
  EXPECT_EQ(validate(OperatorKind::Pad, params), "Illegal parameter: Illegal boundary mode");
  params.pad.boundaryMode = reflect;
  params.pad.constValueKind = static_cast<uint32_t>(D::Fp32);
  params.pad.constValue = std::numeric_limits<float>::infinity();
  EXPECT_EQ(validate(OperatorKind::Pad, params), "Illegal parameter: Pad constant value MUST BE finite");
  // The constant is still infinity. It passes now because the finite check applies to the fp32
  // kind and not to s32.
  params.pad.constValueKind = static_cast<uint32_t>(D::S32);
  EXPECT_EQ(validate(OperatorKind::Pad, params), "");
  DnnOperator described = movementOp(OperatorKind::Pad, 1, 1);
  // The boundary mode is shown as part of the name, and empty pads leave the parameter text empty.
  described.params.pad.boundaryMode = reflect;
  EXPECT_EQ(describe(described), (std::pair<std::string, std::string>{"Pad(Reflect)", ""}));
}

// Each output dim is held to the 2^31 - 1 elements a tensor may hold before
// a pad is added to it, so pads as large as int64 goes, from the model or
// read from an input's data, are refused without an overflow.
TEST_F(MovementDefinitionTest, PadSumsStopAtTheElementBound) {
  // Sizes are 32-bit but pads are 64-bit. In the second row 2 + 1 + 2147483645 is 2147483648, one
  // past the bound. In the last row dim 0 passes with 3 + 1 + 0 = 4, and dim 1 is refused although
  // its two pads alone would overflow int64.
  struct Row {
    TensorShape input;
    std::vector<int64_t> before, after;
    const char* error;
  } rows[] = {
      {{2}, {0}, {2147483647}, "dim 0 of 2 padded by 0 and 2147483647 passes 2147483647"},
      {{2}, {1}, {2147483645}, "dim 0 of 2 padded by 1 and 2147483645 passes 2147483647"},
      {{2}, {0}, {kMax}, "dim 0 of 2 padded by 0 and 9223372036854775807 passes 2147483647"},
      {{2}, {kMax}, {0}, "dim 0 of 2 padded by 9223372036854775807 and 0 passes 2147483647"},
      {{2}, {kMax}, {kMax}, "dim 0 of 2 padded by 9223372036854775807 and 9223372036854775807 passes 2147483647"},
      {{3, 4}, {1, kMax - 3}, {0, 4}, "dim 1 of 4 padded by 9223372036854775804 and 4 passes 2147483647"},
  };
  // Constant and edge mode. Reflect is left out because its own limit, pads below the input dim,
  // would refuse these rows with another message.
  for (const uint32_t mode : {0u, 1u}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + ": " + row.error);
      const std::string error = std::string("Pad op output dim too large: ") + row.error;
      DnnOperator fixed = movementOp(OperatorKind::Pad, 1, 1, 0);
      fixed.params.pad.boundaryMode = mode;
      for (size_t i = 0; i < row.before.size(); ++i) {
        fixed.params.pad.padsB.values[fixed.params.pad.padsB.count++] = row.before[i];
        fixed.params.pad.padsE.values[fixed.params.pad.padsE.count++] = row.after[i];
      }
      MoveRun r = run(fixed, {row.input});
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, error);

      DnnOperator dynamic = movementOp(OperatorKind::Pad, 2, 1, 1);
      dynamic.params.pad.padFlag1 = 1;
      dynamic.params.pad.boundaryMode = mode;
      // The input form lists the before pads of all dims first and then the after pads, so {1,
      // kMax - 3} and {0, 4} become four values in a row.
      std::vector<int64_t> values = row.before;
      values.insert(values.end(), row.after.begin(), row.after.end());
      std::vector<CpuBufferTensor> tensors(3);
      ASSERT_TRUE(tensors[1].Allocate(GetCpuDevice(), TensorShape({static_cast<int32_t>(values.size())}), D::S64,
                                      TensorLayoutParams{0, 0, 0}, 64));
      std::memcpy(tensors[1].Data(), values.data(), values.size() * sizeof(int64_t));
      r = run(dynamic, {row.input, {static_cast<int32_t>(values.size())}}, &tensors);
      EXPECT_FALSE(r.ok);
      // The fixed and the dynamic pads must end in the same message, down to the dim and the two
      // pad values.
      EXPECT_EQ(r.error, error);
    }
  }
  // At the bound the sum passes.
  DnnOperator atBound = movementOp(OperatorKind::Pad, 1, 1, 0);
  atBound.params.pad.padsB = pads({0});
  // 2 + 0 + 2147483645 is exactly 2147483647, the largest size that is accepted.
  atBound.params.pad.padsE = pads({2147483645});
  const MoveRun r = run(atBound, {{2}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.outputs[0], (TensorShape{2147483647}));
}

TEST_F(MovementDefinitionTest, CropShapesAndRefusals) {
  // Dims from `axis` on take the size of the reference; those before it keep the input's, so {5,
  // 9} cropped like {1, 4} at axis -1 is {5, 4}. One offset serves each cropped dim, and no
  // offsets mean zero. Offset 2 fits as 2 + 6 is within 10, while 5 + 6 is 11 and does not.
  // Spatial rows crop H and W and need four dims.
  struct Row {
    int32_t spatial;
    int32_t axis;
    DimArray offsets;
    TensorShape input, reference;
    TensorShape out;
    const char* error;
  } rows[] = {
      {0, 2, axisList({2}), {1, 3, 10, 10}, {1, 3, 6, 6}, {1, 3, 6, 6}, ""},
      {0, 2, axisList({5}), {1, 3, 10, 10}, {1, 3, 6, 6}, {}, "Crop op dim: 2 is out-of-bounds"},
      {0, 2, axisList({1, 2, 3}), {1, 3, 10, 10}, {1, 3, 6, 6}, {}, "Crop op wrong #offsets"},
      {0, 1, axisList({0, 4, 1}), {1, 3, 10, 10}, {1, 2, 6, 8}, {1, 2, 6, 8}, ""},
      {0, -1, axisList({}), {5, 9}, {1, 4}, {5, 4}, ""},
      {0, -3, axisList({}), {5, 9}, {1, 4}, {}, "Crop op illegal axis"},
      {0, 1, axisList({-1}), {5, 9}, {5, 4}, {}, "Crop op offset MUST BE >= 0"},
      {0, 0, axisList({}), {5, 9}, {5}, {}, "Crop op dim of inputs[0] and inputs[1] differs"},
      {0, 0, axisList({}), {5, 0}, {5, 1}, {}, "Crop op empty input"},
      {1, 0, axisList({2, 3}), {1, 3, 8, 8}, {1, 3, 4, 4}, {1, 3, 4, 4}, ""},
      {1, 0, axisList({5}), {1, 3, 8, 8}, {1, 3, 4, 4}, {}, "Crop op offset out-of-bounds"},
      {1, 0, axisList({}), {3, 8, 8}, {3, 4, 4}, {}, "Crop op dim != 4 is not supported"},
  };
  for (const Row& row : rows) {
    DnnOperator op = movementOp(OperatorKind::Crop, 2, 1);
    op.params.crop.cropOption = row.spatial;
    op.params.crop.axis = row.axis;
    op.params.crop.offsets = row.offsets;
    // Spatial mode finds H and W through the layouts, so the operator needs them set. Axis mode
    // works on dim numbers and runs without them.
    if (row.spatial != 0) {
      op.inLayouts = {{TensorLayoutKind::NCHW}, {TensorLayoutKind::NCHW}};
      op.outLayouts = {{TensorLayoutKind::NCHW}};
    }
    const MoveRun r = run(op, {row.input, row.reference});
    EXPECT_EQ(r.error, row.error);
    EXPECT_EQ(r.ok, row.error[0] == 0) << row.error;
    if (r.ok) {
      EXPECT_EQ(r.outputs[0], row.out);
    }
  }
  // Spatial mode without a 4-D layout cannot find H and W.
  DnnOperator plain = movementOp(OperatorKind::Crop, 2, 1);
  // The shapes are the valid ones from the table, so the absent layouts are the reason for the
  // refusal.
  plain.params.crop.cropOption = 1;
  EXPECT_EQ(run(plain, {{1, 3, 8, 8}, {1, 3, 4, 4}}).error, "Crop op illegal input layout");

  DnnOperatorParams params{};
  // The upper end of the axis range is exclusive. This check has no input shape to go by; the rank
  // of the input is checked later by the shape rule, as in the row with axis -3.
  params.crop.axis = 8;
  EXPECT_EQ(validate(OperatorKind::Crop, params), "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)");
  params.crop.axis = 0;
  params.crop.offsets.count = 9;
  EXPECT_EQ(validate(OperatorKind::Crop, params), "Illegal parameter: offsets dimension MUST in [0, MaxTensorDim]");
  DnnOperator described = movementOp(OperatorKind::Crop, 2, 1);
  described.params.crop.axis = 2;
  described.params.crop.offsets = axisList({2, 3});
  EXPECT_EQ(describe(described), (std::pair<std::string, std::string>{"Crop", "axis=2, offsets=(2,3)"}));
}

}  // namespace
}  // namespace drav::test
