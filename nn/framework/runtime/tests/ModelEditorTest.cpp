/*
 * Checks the editing of a model graph whose operators and operands refer to each other by index.
 * DnnModelEditor works directly on the caller's lists: LinkOperands derives each operand's
 * producer and consumers from the operators, and the other edits keep these links and the stored
 * indices in step. ReplaceRWOperand finds the readers through the consumers, so it needs linked
 * operands, whereas CompactRWOperands leaves the links filled in by itself. Edits can fail midway,
 * so a model is not necessarily unchanged after a false result.
 */
#include "nn/framework/runtime/ModelEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/ModelGraphSupport.h"

namespace drav {
namespace {

using logging::LogLevel;
using test::makeGraph;
using test::setOf;
using V = std::vector<int32_t>;
using S = std::vector<std::string>;

// 0 -> op0 -> 1 -> op1 (+ 0) -> 2 -> op2 -> 3; op1 reads operand 0 twice.
DnnModel chain() { return makeGraph(4, 2, {{{0}, {1}, {0}}, {{1, 0, 0}, {2}, {0, 1}}, {{2}, {3}}}, {0}, {3}); }

// A clean graph links without a log line, and links left from before must not mix with the new
// ones.
TEST(ModelEditorTest, LinkOperandsMirrorsTheOperators) {
  DnnModel model = chain();
  model.readWriteOperands[2].producer = 7;  // stale links are replaced
  model.readWriteOperands[3].consumers = {5};
  testing::ScopedLogCapture capture;
  DnnModelEditor editor(model);
  ASSERT_TRUE(editor.LinkOperands(false));
  EXPECT_TRUE(capture.lines().empty());
  // Indexed by operand: -1 marks the graph input, which nothing writes. Operand 0 lists operator 1
  // once although that operator reads it twice, because consumers form a set.
  const std::vector<int32_t> producers = {-1, 0, 1, 2};
  const std::vector<V> consumers = {{0, 1}, {1}, {2}, {}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(model.readWriteOperands[i].producer, producers[i]) << i;
    EXPECT_EQ(setOf(model.readWriteOperands[i].consumers), consumers[i]) << i;
  }
  EXPECT_EQ(setOf(model.readOnlyOperands[0].consumers), (V{0, 1}));
  EXPECT_EQ(setOf(model.readOnlyOperands[1].consumers), (V{1}));
}

// Errors make the link fail, while warnings describe odd but usable graphs and leave the result
// true. Unless a rebuild is asked for, the graph inputs and outputs must come back as they were
// given.
TEST(ModelEditorTest, LinkOperandsCases) {
  struct Case {
    const char* what;
    DnnModel model;
    bool rebuild;
    bool ok;
    S errors;
    S warnings;
    V inputs;  // after the link
    V outputs;
  };
  std::vector<Case> cases;
  {
    // Operators 2 and 7 both write operand 5.
    std::vector<test::OpSpec> ops(8, test::OpSpec{{0}, {1}});
    // Operator i writes operand i + 6, so the outputs 6 to 13 never collide. Operand 5 stays free
    // for operators 2 and 7, whose clash is then the only one.
    for (int32_t i = 0; i < 8; ++i) ops[static_cast<size_t>(i)] = {{0}, {i + 6}};
    ops[2].outputs = {5};
    ops[7].outputs = {5};
    cases.push_back({"two producers",
                     makeGraph(14, 0, ops, {0}, {1}),
                     false,
                     false,
                     {"Operand: 5 is being produced by two operators: 2 and 7"},
                     {},
                     {0},
                     {1}});
  }
  // Operand 4 is read but never written, so the rebuild adds it to the inputs next to 0. Operand 3
  // is neither read nor written and just causes a warning.
  cases.push_back({"an unused operand, inputs and outputs rebuilt",
                   makeGraph(5, 0, {{{0}, {1}}, {{1, 4}, {2}}}, {}, {}),
                   true,
                   true,
                   {},
                   {"RW operand: 3 has no producing operator nor consuming operator"},
                   {0, 4},
                   {2}});
  // Operand 2 is an input nobody reads, and operand 0 goes straight from input to output. The
  // second warning gives the position in the inputs, not in the outputs.
  cases.push_back({"a graph input listed as an output",
                   makeGraph(3, 0, {{{0}, {1}}}, {0, 2}, {1, 0}),
                   false,
                   true,
                   {},
                   {"inputs[1] (RW operand: 2) has no consuming operator",
                    "inputs[0] (RW operand: 0) is directly used as an output"},
                   {0, 2},
                   {1, 0}});
  // With one read-only operand the valid weight index is 0, so 1 is the first one past the list.
  cases.push_back({"a weight past the list",
                   makeGraph(2, 1, {{{0}, {1}, {0, 1}}}, {0}, {1}),
                   false,
                   false,
                   {"Illegal weight index for operator: 0"},
                   {},
                   {0},
                   {1}});
  cases.push_back({"an input past the list",
                   makeGraph(2, 0, {{{0}, {1}}, {{-1}, {0}}}, {0}, {1}),
                   false,
                   false,
                   {"Illegal input operand index for operator: 1"},
                   {},
                   {0},
                   {1}});
  cases.push_back({"an output past the list",
                   makeGraph(2, 0, {{{0}, {2}}}, {0}, {1}),
                   false,
                   false,
                   {"Illegal output operand index for operator: 0"},
                   {},
                   {0},
                   {1}});
  // A bad index in the graph's own lists is reported by its value, whereas one inside an operator
  // is reported by the operator's index.
  cases.push_back({"a graph input past the list",
                   makeGraph(2, 0, {{{0}, {1}}}, {9}, {1}),
                   false,
                   false,
                   {"Illegal read-write operand index: 9"},
                   {},
                   {9},
                   {1}});
  cases.push_back({"a graph output past the list",
                   makeGraph(2, 0, {{{0}, {1}}}, {0}, {-3}),
                   false,
                   false,
                   {"Illegal read-write operand index: -3"},
                   {},
                   {0},
                   {-3}});
  // A model without read-write operands or without operators fails with no message, so the return
  // value is the only sign.
  cases.push_back({"no read-write operands", makeGraph(0, 0, {{{}, {}}}, {}, {}), false, false, {}, {}, {}, {}});
  cases.push_back({"no operators", makeGraph(2, 0, {}, {0}, {1}), false, false, {}, {}, {0}, {1}});
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    testing::ScopedLogCapture capture;
    DnnModelEditor editor(k.model);
    EXPECT_EQ(editor.LinkOperands(k.rebuild), k.ok);
    EXPECT_EQ(capture.texts(LogLevel::Error), k.errors);
    EXPECT_EQ(capture.texts(LogLevel::Warning), k.warnings);
    // Holds for failed links as well: the bad index 9 is still in the inputs afterwards.
    EXPECT_EQ(k.model.inputs, k.inputs);
    EXPECT_EQ(k.model.outputs, k.outputs);
  }
}

TEST(ModelEditorTest, ReplaceRWOperand) {
  DnnModel model = chain();
  DnnModelEditor editor(model);
  // Needed first: the replacement visits the operators named in the operand's consumers, and these
  // are filled in by the link.
  ASSERT_TRUE(editor.LinkOperands(false));
  // Operand 0 (read twice by op1 and once by op0, and a graph input) becomes 2.
  ASSERT_TRUE(editor.ReplaceRWOperand(0, 2));
  EXPECT_EQ(model.operators[0].inputs, (V{2}));
  // Both reads of operand 0 change, though operator 1 appears just once among its consumers.
  EXPECT_EQ(model.operators[1].inputs, (V{1, 2, 2}));
  // The consumers are merged: operator 2 already read operand 2, and operators 0 and 1 join it.
  EXPECT_EQ(setOf(model.readWriteOperands[2].consumers), (V{0, 1, 2}));
  EXPECT_TRUE(model.readWriteOperands[0].consumers.empty());
  EXPECT_EQ(model.inputs, (V{2}));
  EXPECT_EQ(model.readWriteOperands[2].producer, 1) << "producers are not touched";

  testing::ScopedLogCapture capture;
  EXPECT_FALSE(editor.ReplaceRWOperand(4, 1));
  EXPECT_FALSE(editor.ReplaceRWOperand(1, -1));
  // There are three operators, so 9 is a broken link. The call has to check the index before it
  // touches that operator's inputs.
  model.readWriteOperands[1].consumers.insert(9);
  EXPECT_FALSE(editor.ReplaceRWOperand(1, 3));
  EXPECT_EQ(capture.texts(LogLevel::Error), (S{"Illegal read-write operand index: 4",
                                               "Illegal read-write operand index: -1", "Illegal operator index: 9"}));
  // Replacing an operand by itself keeps its consumers.
  DnnModel again = chain();
  DnnModelEditor same(again);
  ASSERT_TRUE(same.LinkOperands(false));
  // Moving the consumers over and then emptying the old set would lose them when both are the same
  // operand.
  ASSERT_TRUE(same.ReplaceRWOperand(1, 1));
  EXPECT_EQ(setOf(again.readWriteOperands[1].consumers), (V{1}));
}

TEST(ModelEditorTest, CompactRWOperands) {
  // 0 -> op0 -> 2 -> op1 -> 4; operands 1 and 3 unused.
  DnnModel model = makeGraph(5, 0, {{{0}, {2}}, {{2}, {4}}}, {0}, {4});
  model.readWriteOperands[4].name = "y";
  DnnModelEditor editor(model);
  // On entry the flags say what to drop; on success the same list holds the new index of each old
  // operand, or -1 for a dropped one. Operands 0, 2 and 4 become 0, 1 and 2.
  V flags = {0, 1, 2, 1, 0};  // 2 keeps; only 1 drops
  ASSERT_TRUE(editor.CompactRWOperands(flags));
  EXPECT_EQ(flags, (V{0, -1, 1, -1, 2}));
  ASSERT_EQ(model.readWriteOperands.size(), 3u);
  // The operand moves with its contents, so the name given to index 4 is found at index 2.
  EXPECT_EQ(model.readWriteOperands[2].name, "y");
  EXPECT_EQ(model.operators[0].outputs, (V{1}));
  EXPECT_EQ(model.operators[1].inputs, (V{1}));
  EXPECT_EQ(model.outputs, (V{2}));
  // LinkOperands was not called here, so the compaction itself has set the links, already in the
  // new numbering.
  EXPECT_EQ(model.readWriteOperands[1].producer, 0);
  EXPECT_EQ(setOf(model.readWriteOperands[1].consumers), (V{1}));

  testing::ScopedLogCapture capture;
  // The model has three operands left, so two flags do not match. This is refused without an error
  // line, as the list below shows.
  V wrongSize = {0, 0};
  EXPECT_FALSE(editor.CompactRWOperands(wrongSize));
  DnnModel reads = makeGraph(3, 0, {{{0, 1}, {2}}}, {0, 1}, {2});
  DnnModelEditor readsEditor(reads);
  V dropsRead = {0, 1, 0};  // operand 1 is still read
  EXPECT_FALSE(readsEditor.CompactRWOperands(dropsRead));
  DnnModel graphOutput = makeGraph(2, 0, {{{0}, {1}}}, {0}, {1});
  // Operator 0 no longer mentions operand 1, so the graph outputs are the one place left that
  // still needs it.
  graphOutput.operators[0].outputs = {0};
  DnnModelEditor outputs(graphOutput);
  V dropsOutput = {0, 1};
  EXPECT_FALSE(outputs.CompactRWOperands(dropsOutput));
  EXPECT_EQ(capture.texts(LogLevel::Error),
            (S{"Input operand: 1 is not mappable", "Output operand: 1 is not mappable"}));
}

TEST(ModelEditorTest, RemapAndReplaceIndices) {
  testing::ScopedLogCapture capture;
  V list = {0, 2, 5, 1};
  // Each entry is looked up in the map: 0 gives 3 and 2 gives 5. The third entry, 5, lies past a
  // map of three, so the call stops and the last entry stays 1. The caller's list is then partly
  // rewritten.
  EXPECT_FALSE(DnnModelEditor::RemapOperandIndices(list, {3, 4, 5}, "Weight"));
  EXPECT_EQ(list, (V{3, 5, 5, 1})) << "entries before the failure are rewritten";
  V dropped = {1};
  // A -1 in the map marks a dropped operand, and a list that still refers to it cannot be
  // remapped.
  EXPECT_FALSE(DnnModelEditor::RemapOperandIndices(dropped, {0, -1}, "Input"));
  EXPECT_EQ(capture.texts(LogLevel::Error),
            (S{"Weight operand: 5 is not mappable", "Input operand: 1 is not mappable"}));
  V indices = {4, 1, 4};
  DnnModelEditor::ReplaceIndex(indices, 4, 7);
  EXPECT_EQ(indices, (V{7, 1, 7}));
}

// Passes when each weight index of the operator is valid and none of the weights is quantized.
TEST(ModelEditorTest, CheckOperatorWeights) {
  DnnModel model = chain();
  model.readOnlyOperands[1].tensorParams.isQuantized = 1;
  DnnModelEditor editor(model);
  testing::ScopedLogCapture capture;
  EXPECT_TRUE(editor.CheckOperatorWeights(0));
  // A quantized weight is an ordinary "no" and logs nothing, whereas the bad indices below are
  // reported as errors.
  EXPECT_FALSE(editor.CheckOperatorWeights(1)) << "a quantized weight";
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(editor.CheckOperatorWeights(3));
  model.operators[2].weights = {2};
  EXPECT_FALSE(editor.CheckOperatorWeights(2));
  EXPECT_EQ(capture.texts(LogLevel::Error), (S{"Illegal operator index: 3", "Illegal read-only operand index: 2"}));
  model.readOnlyOperands.clear();
  model.operators[2].weights.clear();
  // Fails although the operator lists no weights, so an empty weights list is not enough to pass.
  EXPECT_FALSE(editor.CheckOperatorWeights(2)) << "no read-only operands";
}

TEST(ModelEditorTest, SwapSkipsSharedLists) {
  DnnModel a = chain();
  DnnModel b = makeGraph(1, 0, {}, {7}, {8});
  // Six entries against the four of chain(), so the sizes tell which list ended up where.
  std::vector<DnnRWOperand> replacement(6);
  DnnModelEditor left(a);
  // Built from single lists rather than a model: it shares the operators, inputs and read-only
  // operands with left, and brings outputs and read-write operands of its own.
  DnnModelEditor right(a.operators, a.inputs, b.outputs, a.readOnlyOperands, replacement);
  left.Swap(right);
  // Both editors refer to this same list, so it must come through the swap intact; just the
  // outputs and the read-write operands trade places.
  EXPECT_EQ(a.operators.size(), 3u);
  EXPECT_EQ(a.outputs, (V{8}));
  EXPECT_EQ(b.outputs, (V{3}));
  EXPECT_EQ(a.readWriteOperands.size(), 6u);
  EXPECT_EQ(replacement.size(), 4u);
}

}  // namespace
}  // namespace drav
