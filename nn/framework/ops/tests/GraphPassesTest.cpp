// The graph passes on hand-built graphs: each pass called directly, the
// graph after it compared with the expected one (kinds, wiring, layouts),
// the links checked for consistency, and the bad graphs refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/ops/OperatorDefinitions.h"
#include "nn/framework/ops/passes/BatchNormFolding.h"
#include "nn/framework/ops/passes/GraphCleanUp.h"
#include "nn/framework/ops/passes/PatternFusion.h"
#include "nn/framework/ops/passes/Quantization.h"
#include "nn/framework/ops/passes/ReLayoutInsertion.h"
#include "nn/framework/ops/passes/ReLayoutMerging.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelEditor.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorKind.h"
#include "nn/framework/runtime/testing/LogCapture.h"

namespace drav {
namespace {

// The three layouts differ in their layout kind only, so a conversion between any two of them
// leaves the device and the data kind alone.
constexpr DnnPhyscLayout kNchw{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32};
constexpr DnnPhyscLayout kNhwc{TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::Fp32};
constexpr DnnPhyscLayout kNhwcC4{TensorLayoutKind::NHWCc4, DeviceKind::CPU, StorageDataKind::Fp32};

// A graph by operand names; operators append in order.
struct Graph {
  // Operators refer to operands by position in this model's vectors, so entries are appended and
  // not reordered while a graph is built.
  DnnModel m;
  // Holds positions from the time of building. A pass that drops or adds operands can make them
  // stale, so after a pass the tests look operands up through the model.
  std::map<std::string, int32_t> ids;

  // Calling it again with the same name appends a second operand, and the name then refers to the
  // new one.
  int32_t operand(const std::string& name, const TensorShape& shape = {1, 2, 3, 4},
                  const DnnPhyscLayout& layout = kNchw) {
    DnnRWOperand rw;
    rw.name = name;
    rw.tensorParams.dataKind = StorageDataKind::Fp32;
    rw.tensorParams.logicShape = shape;
    rw.physcLayout = layout;
    m.readWriteOperands.push_back(rw);
    return ids[name] = static_cast<int32_t>(m.readWriteOperands.size() - 1);
  }
  // An unknown name creates an operand of shape [1, 2, 3, 4] in NCHW. A test that needs another
  // shape has to declare the operand before an operator first mentions it.
  int32_t id(const std::string& name) {
    if (ids.count(name) == 0) operand(name);
    return ids[name];
  }
  // The returned reference points into the operator vector, and the next append may move its
  // elements. Set the fields right away, before adding another operator.
  DnnOperator& op(OperatorKind kind, const std::string& name, const std::vector<std::string>& ins,
                  const std::vector<std::string>& outs, const DnnPhyscLayout& in = kNchw,
                  const DnnPhyscLayout& out = kNchw) {
    DnnOperator o;
    o.kind = static_cast<int32_t>(kind);
    o.name = name;
    for (const std::string& n : ins) o.inputs.push_back(id(n));
    for (const std::string& n : outs) o.outputs.push_back(id(n));
    // One layout is stored for the inputs and one for the outputs, however many operands there
    // are.
    o.inLayouts = {in};
    o.outLayouts = {out};
    // The operator's own layout is concrete only when both sides agree; a mix, such as NCHW in and
    // NHWC out, is recorded as NoLayout.
    o.physcLayoutsHash = {in.layoutKind == out.layoutKind ? in.layoutKind : TensorLayoutKind::NoLayout, DeviceKind::CPU,
                          StorageDataKind::Fp32};
    m.operators.push_back(o);
    return m.operators.back();
  }
  DnnOperator& relayout(const std::string& name, const std::string& in, const std::string& out,
                        const DnnPhyscLayout& from, const DnnPhyscLayout& to,
                        StorageDataKind src = StorageDataKind::Fp32, StorageDataKind dst = StorageDataKind::Fp32) {
    DnnOperator& o = op(OperatorKind::ReLayout, name, {in}, {out}, from, to);
    // Replaces what op derived. A conversion has no single layout or data kind, even when both
    // sides have the same layout kind, as in the quantize pairs below.
    o.physcLayoutsHash = {TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Any};
    // Set apart from the layouts, so the caller can ask for a data kind that differs from the one
    // in the layout arguments.
    o.params.reLayout.srcDataKind = static_cast<uint32_t>(src);
    o.params.reLayout.dstDataKind = static_cast<uint32_t>(dst);
    return o;
  }
  DnnOperator& permute(const std::string& name, const std::string& in, const std::string& out,
                       const std::vector<int32_t>& orders) {
    DnnOperator& o = op(OperatorKind::Permute, name, {in}, {out});
    o.params.permute.orders.count = static_cast<uint32_t>(orders.size());
    std::copy(orders.begin(), orders.end(), o.params.permute.orders.values);
    return o;
  }
  // In the tests below a dropout with scale 1 counts as an identity and can go, while one with 0
  // has to stay.
  DnnOperator& dropout(const std::string& name, const std::string& in, const std::string& out, uint32_t scale = 1) {
    DnnOperator& o = op(OperatorKind::Dropout, name, {in}, {out});
    o.params.dropout.scale = scale;
    return o;
  }
  // Call this last. It copies the model's layouts from its operands and then links producers and
  // consumers, so operators added afterwards would be missing from the links. Weights are not
  // linked here; tests that need that call LinkWeights.
  void io(const std::vector<std::string>& ins, const std::vector<std::string>& outs) {
    for (const std::string& n : ins) {
      m.inputs.push_back(id(n));
      m.inLayouts.push_back(m.readWriteOperands[static_cast<size_t>(id(n))].physcLayout);
    }
    for (const std::string& n : outs) {
      m.outputs.push_back(id(n));
      m.outLayouts.push_back(m.readWriteOperands[static_cast<size_t>(id(n))].physcLayout);
    }
    EXPECT_TRUE(DnnModelEditor(m).LinkOperands(false));
  }
};

// The graph as text: "name:Kind(in names)->(out names)" per operator.
std::string wiring(const DnnModel& m) {
  std::ostringstream out;
  for (const DnnOperator& op : m.operators) {
    out << op.name << ":" << GetOperatorKindName(op.kind) << "(";
    for (size_t i = 0; i < op.inputs.size(); ++i) {
      // Names instead of indices keep the expected text valid when a pass renumbers the operands.
      // Two operands with the same name look alike, so a text like "(X)->(X)" can still join two
      // different ones.
      out << (i > 0 ? "," : "") << m.readWriteOperands[static_cast<size_t>(op.inputs[i])].name;
    }
    out << ")->(";
    for (size_t i = 0; i < op.outputs.size(); ++i) {
      out << (i > 0 ? "," : "") << m.readWriteOperands[static_cast<size_t>(op.outputs[i])].name;
    }
    out << ") ";
  }
  out << "| in";
  for (const int32_t i : m.inputs) out << " " << m.readWriteOperands[static_cast<size_t>(i)].name;
  out << " | out";
  for (const int32_t i : m.outputs) out << " " << m.readWriteOperands[static_cast<size_t>(i)].name;
  return out.str();
}

// Every operand has at most one producer, which it records; its consumer
// set is the operators that read it; the indices are in range. "" when the
// graph holds together.
std::string consistency(const DnnModel& m) {
  std::ostringstream problems;
  const auto n = static_cast<int32_t>(m.readWriteOperands.size());
  // Rebuilt from the operators alone, then compared with the links stored in the operands. -1
  // means that nothing writes the operand.
  std::vector<int32_t> producer(static_cast<size_t>(n), -1);
  std::vector<std::set<int32_t>> consumers(static_cast<size_t>(n));
  for (size_t o = 0; o < m.operators.size(); ++o) {
    for (const int32_t i : m.operators[o].inputs) {
      // An index out of range is noted and skipped, because the vectors below could not be indexed
      // with it.
      if (i < 0 || i >= n) {
        problems << "op " << o << " reads " << i << "; ";
        continue;
      }
      consumers[static_cast<size_t>(i)].insert(static_cast<int32_t>(o));
    }
    for (const int32_t i : m.operators[o].outputs) {
      if (i < 0 || i >= n) {
        problems << "op " << o << " writes " << i << "; ";
        continue;
      }
      // After the report the later writer replaces the earlier one, so the comparison below uses
      // the last producer.
      if (producer[static_cast<size_t>(i)] != -1) problems << "operand " << i << " has two producers; ";
      producer[static_cast<size_t>(i)] = static_cast<int32_t>(o);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const DnnRWOperand& rw = m.readWriteOperands[static_cast<size_t>(i)];
    if (rw.producer != producer[static_cast<size_t>(i)]) problems << "operand " << i << " producer; ";
    // These are sets, so an operator that reads one operand twice, as in Binary(A,A), appears
    // once.
    if (rw.consumers != consumers[static_cast<size_t>(i)]) problems << "operand " << i << " consumers; ";
    const bool isInput = std::find(m.inputs.begin(), m.inputs.end(), i) != m.inputs.end();
    // An operand that nothing reads or writes is accepted; what may not happen is that an operator
    // reads a value nobody supplies.
    if (producer[static_cast<size_t>(i)] == -1 && !consumers[static_cast<size_t>(i)].empty() && !isInput) {
      problems << "operand " << i << " read but neither produced nor a model input; ";
    }
  }
  for (const int32_t i : m.outputs) {
    if (i < 0 || i >= n) problems << "output " << i << "; ";
  }
  return problems.str();
}

// The operator definitions live in a registry outside the test, so it is filled before each test
// and cleared again, and no test sees what another left behind.
class GraphPassesTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterBuiltInOperatorDefinitions(); }
  void TearDown() override { ResetOperatorDefinitions(); }
  // Given to the passes that ask whether an operator is supported; the tests count on a
  // default-constructed one turning nothing down.
  const IFnIsSupportOperator acceptsEverything;
};

// Removing a dropout makes its readers take its input. With d1 and d2 in a row, relu must end up
// at X and not at the operand between them. kept_output would qualify by its scale, but its
// operand Y is what the caller reads.
TEST_F(GraphPassesTest, TrivialDropoutsGoUnlessTheyAreOutputsOrKeepTheirScale) {
  Graph g;
  g.dropout("d1", "X", "A");
  g.dropout("d2", "A", "B");  // two in a row: both go
  g.op(OperatorKind::Activation, "relu", {"B"}, {"C"});
  g.dropout("kept_scale", "C", "D", 0);
  g.dropout("kept_output", "D", "Y");
  g.io({"X"}, {"Y"});
  ASSERT_TRUE(RemoveTrivialOperators(g.m));
  EXPECT_EQ(wiring(g.m),
            "relu:Activation(X)->(C) kept_scale:Dropout(C)->(D) kept_output:Dropout(D)->(Y) | in X | out Y");
  EXPECT_EQ(consistency(g.m), "");
  // X, C, D and Y remain; A and B lost their writers and were compacted away.
  EXPECT_EQ(g.m.readWriteOperands.size(), 4u);

  // Nothing to remove: the model stays as it is.
  const std::string before = wiring(g.m);
  // A second run finds nothing and must not disturb the graph.
  ASSERT_TRUE(RemoveTrivialOperators(g.m));
  EXPECT_EQ(wiring(g.m), before);

  // Two inputs: not the identity the pass knows.
  Graph two;
  two.op(OperatorKind::Dropout, "d", {"X", "Z"}, {"A"}).params.dropout.scale = 1;
  two.op(OperatorKind::Activation, "relu", {"A"}, {"Y"});
  two.io({"X", "Z"}, {"Y"});
  ASSERT_TRUE(RemoveTrivialOperators(two.m));
  EXPECT_EQ(two.m.operators.size(), 2u);

  DnnModel empty;
  // A model without operators is refused and not reported as an easy success.
  EXPECT_FALSE(RemoveTrivialOperators(empty));
}

// The weights w1 and w3 are used by nobody. Dropping them closes the gaps, so 0, 2 and 4 become 0,
// 1 and 2, and the operators' weight lists must follow.
TEST_F(GraphPassesTest, OrphanWeightsGoAndTheRestRenumber) {
  Graph g;
  g.op(OperatorKind::Activation, "a", {"X"}, {"A"}).weights = {0, 2};
  g.op(OperatorKind::Activation, "b", {"A"}, {"Y"}).weights = {4};
  g.io({"X"}, {"Y"});
  for (int i = 0; i < 5; ++i) {
    DnnROOperand ro;
    ro.name = "w" + std::to_string(i);
    g.m.readOnlyOperands.push_back(ro);
  }
  ASSERT_TRUE(RemoveOrphanROOperands(g.m));
  ASSERT_EQ(g.m.readOnlyOperands.size(), 3u);
  EXPECT_EQ(g.m.readOnlyOperands[1].name, "w2");
  EXPECT_EQ(g.m.operators[0].weights, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(g.m.operators[1].weights, (std::vector<int32_t>{2}));
  // All used: unchanged.
  ASSERT_TRUE(RemoveOrphanROOperands(g.m));
  EXPECT_EQ(g.m.readOnlyOperands.size(), 3u);
  // An index equal to the count fails.
  g.m.operators[1].weights = {3};
  // Three weights are left, so the highest valid index is 2.
  EXPECT_FALSE(RemoveOrphanROOperands(g.m));
}

TEST_F(GraphPassesTest, BadGraphsFailThePass) {
  {
    // An operand index out of range met while matching.
    Graph g;
    g.dropout("d", "X", "A");
    g.op(OperatorKind::Activation, "relu", {"A"}, {"Y"});
    g.io({"X"}, {"Y"});
    // Damaged after io, so that linking still saw a sound graph and the pass is the first to meet
    // the bad index.
    g.m.operators[0].outputs[0] = 99;
    EXPECT_FALSE(RemoveTrivialOperators(g.m));
  }
  {
    // Two producers of the Dropout's output: the dropped operand is still
    // written, and compaction refuses to map it.
    Graph g;
    g.dropout("d", "X", "A");
    g.op(OperatorKind::Activation, "also", {"X"}, {"Z"});
    g.op(OperatorKind::Activation, "relu", {"A"}, {"Y"});
    g.io({"X"}, {"Y"});
    // Operator 1 now writes A in place of Z, while the recorded links still describe the graph as
    // it was.
    g.m.operators[1].outputs[0] = g.id("A");
    drav::testing::ScopedLogCapture capture;
    const std::vector<DnnOperator> operators = g.m.operators;
    EXPECT_FALSE(RemoveTrivialOperators(g.m));
    const auto errors = capture.texts(logging::LogLevel::Error);
    ASSERT_FALSE(errors.empty());
    // Operands are numbered as they are first mentioned: X is 0 and A is 1.
    EXPECT_EQ(errors[0], "Output operand: 1 is not mappable");
    // Nothing half-built was swapped in: the operator list is the one of
    // the rewiring.
    EXPECT_EQ(g.m.operators.size(), operators.size());
  }
  {
    Graph g;
    g.relayout("r", "X", "A", kNchw, kNhwc);
    g.op(OperatorKind::Activation, "relu", {"A"}, {"Y"}, kNhwc, kNhwc);
    g.io({"X"}, {"Y"});
    // The same damaged graph goes through two passes, and each has to find the negative index
    // itself.
    g.m.operators[0].inputs[0] = -1;
    bool changed = false;
    EXPECT_FALSE(RemoveDuplicateReLayouts(g.m, changed));
    EXPECT_FALSE(FoldReLayoutChains(g.m, changed));
  }
}

// Two conversions are duplicates when they read the same operand and do the same work. r2 and p2
// go, and their readers move to the survivor, which leaves add reading A twice. r3 stays for its
// data kind. p1 stays next to r1 although both describe the order NCHW to NHWC, so a Permute is
// not merged with a ReLayout.
TEST_F(GraphPassesTest, DuplicateReLayoutsAndPermutesCollapse) {
  Graph g;
  g.relayout("r1", "X", "A", kNchw, kNhwc);
  g.relayout("r2", "X", "B", kNchw, kNhwc);
  g.relayout("r3", "X", "C", kNchw, kNhwc, StorageDataKind::Fp32, StorageDataKind::Fp16);  // other data kinds
  g.permute("p1", "X", "P", {0, 2, 3, 1});
  g.permute("p2", "X", "Q", {0, 2, 3, 1});
  g.op(OperatorKind::Binary, "add", {"A", "B"}, {"D"}, kNhwc, kNhwc);
  g.op(OperatorKind::Binary, "mix", {"C", "D"}, {"E"}, kNhwc, kNhwc);
  g.op(OperatorKind::Binary, "pq", {"P", "Q"}, {"F"});
  g.io({"X"}, {"E", "F"});
  bool changed = false;
  ASSERT_TRUE(RemoveDuplicateReLayouts(g.m, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(wiring(g.m),
            "r1:ReLayout(X)->(A) r3:ReLayout(X)->(C) p1:Permute(X)->(P) add:Binary(A,A)->(D) mix:Binary(C,D)->(E) "
            "pq:Binary(P,P)->(F) | in X | out E F");
  EXPECT_EQ(consistency(g.m), "");

  // A duplicate whose output the caller reads stays, and the other one
  // goes in its favour.
  Graph out;
  out.relayout("r1", "X", "A", kNchw, kNhwc);
  // Y belongs to the model's outputs, so this conversion has to survive although r1 comes first.
  // relu is moved from A to Y.
  out.relayout("r2", "X", "Y", kNchw, kNhwc);
  out.op(OperatorKind::Activation, "relu", {"A"}, {"Z"}, kNhwc, kNhwc);
  out.io({"X"}, {"Y", "Z"});
  ASSERT_TRUE(RemoveDuplicateReLayouts(out.m, changed));
  EXPECT_EQ(wiring(out.m), "r2:ReLayout(X)->(Y) relu:Activation(Y)->(Z) | in X | out Y Z");
  EXPECT_EQ(consistency(out.m), "");
}

TEST_F(GraphPassesTest, InverseAndChainedConversionsFold) {
  bool changed = false;
  {
    // NCHW -> NHWC -> NCHW: both go, the consumer reads X.
    Graph g;
    g.relayout("r1", "X", "A", kNchw, kNhwc);
    // Undoes r1 exactly, with the same data kind on both sides, so the pair has no effect on the
    // values.
    g.relayout("r2", "A", "B", kNhwc, kNchw);
    g.op(OperatorKind::Activation, "relu", {"B"}, {"Y"});
    g.io({"X"}, {"Y"});
    ASSERT_TRUE(FoldReLayoutChains(g.m, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(wiring(g.m), "relu:Activation(X)->(Y) | in X | out Y");
    EXPECT_EQ(consistency(g.m), "");
  }
  {
    // The first one's output also feeds another operator: it stays.
    Graph g;
    g.relayout("r1", "X", "A", kNchw, kNhwc);
    g.relayout("r2", "A", "B", kNhwc, kNchw);
    g.op(OperatorKind::Activation, "relu", {"B"}, {"Y"});
    // Keeps r1 alive. The reader of B can still go back to X, so r2 alone is removed.
    g.op(OperatorKind::Activation, "side", {"A"}, {"Z"}, kNhwc, kNhwc);
    g.io({"X"}, {"Y", "Z"});
    ASSERT_TRUE(FoldReLayoutChains(g.m, changed));
    EXPECT_EQ(wiring(g.m), "r1:ReLayout(X)->(A) relu:Activation(X)->(Y) side:Activation(A)->(Z) | in X | out Y Z");
    EXPECT_EQ(consistency(g.m), "");
  }
  // A pure ReLayout NCHW -> NHWC is the axis order [0, 2, 3, 1]: a Permute
  // [0, 3, 1, 2] undoes it, [0, 2, 3, 1] does not.
  for (const auto& [orders, remaining] :
       std::vector<std::pair<std::vector<int32_t>, size_t>>{{{0, 3, 1, 2}, 1}, {{0, 2, 3, 1}, 3}}) {
    Graph g;
    g.relayout("r", "X", "A", kNchw, kNhwc);
    // Applied after [0, 2, 3, 1], the order [0, 3, 1, 2] picks entries 0, 3, 1 and 2 of it, which
    // are 0, 1, 2, 3: the identity. The order [0, 2, 3, 1] picks 0, 3, 1, 2, so the data really
    // moves and all three operators stay.
    g.permute("p", "A", "B", orders);
    g.op(OperatorKind::Activation, "relu", {"B"}, {"Y"});
    g.io({"X"}, {"Y"});
    ASSERT_TRUE(FoldReLayoutChains(g.m, changed));
    EXPECT_EQ(g.m.operators.size(), remaining) << orders[1];
    EXPECT_EQ(consistency(g.m), "");
  }
  {
    // A chain NCHW -> NHWC -> NHWCc4 becomes one conversion.
    Graph g;
    g.relayout("r1", "X", "A", kNchw, kNhwc);
    // The merged operator keeps r1's name and input and takes over B and the target layout of this
    // one, so the step through NHWC disappears.
    g.relayout("r2", "A", "B", kNhwc, kNhwcC4);
    g.op(OperatorKind::Activation, "relu", {"B"}, {"Y"}, kNhwcC4, kNhwcC4);
    g.io({"X"}, {"Y"});
    ASSERT_TRUE(FoldReLayoutChains(g.m, changed));
    EXPECT_EQ(wiring(g.m), "r1:ReLayout(X)->(B) relu:Activation(B)->(Y) | in X | out Y");
    const DnnOperator& merged = g.m.operators[0];
    EXPECT_EQ(merged.inLayouts[0], kNchw);
    EXPECT_EQ(merged.outLayouts[0], kNhwcC4);
    // The result is still a conversion between two layouts, so it has no layout of its own.
    EXPECT_EQ(merged.physcLayoutsHash.layoutKind, TensorLayoutKind::NoLayout);
    EXPECT_EQ(consistency(g.m), "");
  }
  {
    // Quantize then dequantize: neither cancelled nor merged.
    Graph g;
    // Same layout kind as kNchw but a different data kind. Judged by layout alone the pair would
    // look like an identity, yet going through s8 rounds the values, so removing it would change
    // the result.
    const DnnPhyscLayout s8{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::S8};
    g.relayout("q", "X", "A", kNchw, s8, StorageDataKind::Fp32, StorageDataKind::S8);
    g.relayout("dq", "A", "B", s8, kNchw, StorageDataKind::S8, StorageDataKind::Fp32);
    g.op(OperatorKind::Activation, "relu", {"B"}, {"Y"});
    g.io({"X"}, {"Y"});
    ASSERT_TRUE(FoldReLayoutChains(g.m, changed));
    // The flag is shared by the blocks of this test, so the pass has to write false itself when it
    // folds nothing.
    EXPECT_FALSE(changed);
    EXPECT_EQ(g.m.operators.size(), 3u);
  }
}

// add runs in NHWC while everything around it is NCHW, which costs three conversions. Moving add
// to NCHW makes ra, rb and rc unnecessary, and add then reads A and B and writes C.
TEST_F(GraphPassesTest, AnElementWiseOperatorMovesToTheOtherLayout) {
  Graph g;
  g.op(OperatorKind::Activation, "a", {"X"}, {"A"});
  g.op(OperatorKind::Activation, "b", {"X"}, {"B"});
  g.relayout("ra", "A", "A2", kNchw, kNhwc);
  g.relayout("rb", "B", "B2", kNchw, kNhwc);
  g.op(OperatorKind::Binary, "add", {"A2", "B2"}, {"C2"}, kNhwc, kNhwc);
  g.relayout("rc", "C2", "C", kNhwc, kNchw);
  g.op(OperatorKind::Activation, "relu", {"C"}, {"Y"});
  g.io({"X"}, {"Y"});
  bool changed = false;
  ASSERT_TRUE(AbsorbReLayouts(g.m, changed, acceptsEverything));
  EXPECT_TRUE(changed);
  EXPECT_EQ(wiring(g.m),
            "a:Activation(X)->(A) b:Activation(X)->(B) add:Binary(A,B)->(C) relu:Activation(C)->(Y) "
            "| in X | out Y");
  // Rewiring is not enough: the operator's own layout and its input layout must follow the move.
  EXPECT_EQ(g.m.operators[2].physcLayoutsHash.layoutKind, TensorLayoutKind::NCHW);
  EXPECT_EQ(g.m.operators[2].inLayouts[0].layoutKind, TensorLayoutKind::NCHW);
  EXPECT_EQ(consistency(g.m), "");

  // One input straight from the model: nothing changes.
  Graph in;
  in.relayout("ra", "X", "A2", kNchw, kNhwc);
  // Z has no conversion in front of it that the move could absorb.
  in.op(OperatorKind::Binary, "add", {"A2", "Z"}, {"C2"}, kNhwc, kNhwc);
  in.relayout("rc", "C2", "C", kNhwc, kNchw);
  in.op(OperatorKind::Activation, "relu", {"C"}, {"Y"});
  in.io({"X", "Z"}, {"Y"});
  ASSERT_TRUE(AbsorbReLayouts(in.m, changed, acceptsEverything));
  // The first graph left this flag true, so the pass has to clear it when it changes nothing.
  EXPECT_FALSE(changed);
  EXPECT_EQ(in.m.operators.size(), 4u);
}

// The output count is fixed at 8 here; tests whose filter has another one overwrite it after the
// call.
Conv2DParams passConv2D(int32_t inC, int32_t groups) {
  Conv2DParams p{};
  p.inC = inC;
  p.outC = 8;
  p.groups = groups;
  p.filter2DParams.axes[0] = {1, 0, 0, 0, 1, 1};
  p.filter2DParams.axes[1] = {1, 0, 0, 0, 1, 1};
  return p;
}

TEST_F(GraphPassesTest, InsertionConvertsTheModelInputAndAppliesTheSmallChannelRule) {
  {
    // ioLayout NHWC, input stored NCHW: a new NHWC input with its shape
    // reordered and a ReLayout to the former input.
    Graph g;
    // Three different sizes after the batch make the reordering visible: [1, 3, 5, 7] in NCHW has
    // to become [1, 5, 7, 3] in NHWC.
    g.operand("X", {1, 3, 5, 7});
    g.op(OperatorKind::Activation, "relu", {"X"}, {"Y"});
    g.io({"X"}, {"Y"});
    const std::vector<DnnPhyscLayout> opLayouts = {kNchw};
    ASSERT_TRUE(InsertLayoutReLayouts(g.m, kNhwc, opLayouts, 0, false, 0, acceptsEverything));
    // The inserted conversions have no name, and the new operands carry the name of the one they
    // stand for, so X and Y each appear twice in this text.
    EXPECT_EQ(wiring(g.m), ":ReLayout(X)->(X) relu:Activation(X)->(Y) :ReLayout(Y)->(Y) | in X | out Y");
    // Found through the model's input list, because the name X still maps to the former input in
    // the test's own table.
    const DnnRWOperand& input = g.m.readWriteOperands[static_cast<size_t>(g.m.inputs[0])];
    EXPECT_EQ(input.tensorParams.logicShape, (TensorShape{1, 5, 7, 3}));
    EXPECT_EQ(input.physcLayout.layoutKind, TensorLayoutKind::NHWC);
    EXPECT_EQ(g.m.inLayouts[0].layoutKind, TensorLayoutKind::NHWC);
    EXPECT_EQ(consistency(g.m), "");
  }
  // Small channels: 3 fp32 channels fill 12 of a 16-byte block, 4 fill it.
  for (const auto& [channels, small] : std::vector<std::pair<int32_t, bool>>{{3, true}, {4, false}}) {
    Graph g;
    g.operand("X", {1, channels, 8, 8});
    g.operand("Y", {1, 8, 8, 8});
    g.op(OperatorKind::Conv2D, "conv", {"X"}, {"Y"}).params.conv2D = passConv2D(channels, 1);
    g.io({"X"}, {"Y"});
    const std::vector<DnnPhyscLayout> opLayouts = {kNhwc};
    // The layout kind and the 16 after it state the rule: an input whose channels do not fill 16
    // bytes uses NHWCc4. Three channels take 3 * 4 = 12 bytes and four take 16, so only the first
    // convolution is changed.
    ASSERT_TRUE(InsertLayoutReLayouts(g.m, DnnPhyscLayout{}, opLayouts, static_cast<int32_t>(TensorLayoutKind::NHWCc4),
                                      false, 16, acceptsEverything));
    // Searched by name, since an inserted conversion shifts the positions.
    const DnnOperator& conv = *std::find_if(g.m.operators.begin(), g.m.operators.end(),
                                            [](const DnnOperator& o) { return o.name == "conv"; });
    EXPECT_EQ(conv.inLayouts[0].layoutKind, small ? TensorLayoutKind::NHWCc4 : TensorLayoutKind::NHWC) << channels;
    // The rule concerns the input side; the output stays in the requested NHWC.
    EXPECT_EQ(conv.outLayouts[0].layoutKind, TensorLayoutKind::NHWC) << channels;
    EXPECT_EQ(g.m.operators.size(), 3u) << channels;  // a ReLayout in front, one behind
    EXPECT_EQ(consistency(g.m), "");
  }
  {
    // A convolution with two inputs: the step fails, the process goes on.
    Graph g;
    g.operand("X", {1, 3, 8, 8});
    g.op(OperatorKind::Conv2D, "conv", {"X", "W"}, {"Y"}).params.conv2D = passConv2D(3, 1);
    g.io({"X", "W"}, {"Y"});
    const std::vector<DnnPhyscLayout> opLayouts = {kNhwc};
    EXPECT_FALSE(InsertLayoutReLayouts(g.m, DnnPhyscLayout{}, opLayouts, static_cast<int32_t>(TensorLayoutKind::NHWCc4),
                                       false, 16, acceptsEverything));
  }
  {
    // Nothing requested: no ReLayout, the model's layouts become NoLayout.
    Graph g;
    g.op(OperatorKind::Activation, "relu", {"X"}, {"Y"});
    g.io({"X"}, {"Y"});
    // A default layout requests nothing, so no operator has a reason to be converted.
    const std::vector<DnnPhyscLayout> opLayouts = {DnnPhyscLayout{}};
    ASSERT_TRUE(InsertLayoutReLayouts(g.m, DnnPhyscLayout{}, opLayouts, 0, false, 0, acceptsEverything));
    EXPECT_EQ(g.m.operators.size(), 1u);
    EXPECT_EQ(g.m.inLayouts[0].layoutKind, TensorLayoutKind::NoLayout);
  }
}

// A fused activation disappears: its producer takes over the activation's output, kind and weights
// and gets a joined name. This needs a producer output with a single reader. E is read by r2 and
// by side, so r2 stays a separate operator.
TEST_F(GraphPassesTest, ActivationsFuseIntoTheirProducer) {
  Graph g;
  g.op(OperatorKind::Conv2D, "conv1", {"X"}, {"A"}).params.conv2D = passConv2D(2, 1);
  g.op(OperatorKind::Activation, "relu1", {"A"}, {"B"}).params.activation = {10, 0, 0};
  g.op(OperatorKind::FullyConnected, "fc", {"B"}, {"C"}).weights = {0, 1};
  // The activation brings a weight of its own, which has to end up behind the two of fc.
  g.op(OperatorKind::Activation, "sig", {"C"}, {"D"}).weights = {2};
  g.m.operators.back().params.activation = {13, 0, 0};
  g.op(OperatorKind::Conv2D, "shared", {"D"}, {"E"}).params.conv2D = passConv2D(2, 1);
  g.op(OperatorKind::Activation, "r2", {"E"}, {"F"}).params.activation = {10, 0, 0};
  g.op(OperatorKind::Binary, "side", {"E", "F"}, {"Y"});
  g.io({"X"}, {"Y"});
  // Empty operands are enough here; they only make the indices 0 to 2 valid.
  g.m.readOnlyOperands.resize(3);
  drav::testing::ScopedLogCapture capture;
  ASSERT_TRUE(FuseActivation(g.m));
  EXPECT_EQ(wiring(g.m),
            "conv1_(+)_relu1:Conv2D(X)->(B) fc_(+)_sig:FullyConnected(B)->(D) shared:Conv2D(D)->(E) "
            "r2:Activation(E)->(F) side:Binary(E,F)->(Y) | in X | out Y");
  EXPECT_EQ(g.m.operators[0].params.conv2D.fusedActivationParams.activationKind, 10u);
  EXPECT_EQ(g.m.operators[1].weights, (std::vector<int32_t>{0, 1, 2}));
  // One line per fusion and none for the pair that was left alone.
  EXPECT_EQ(capture.texts(logging::LogLevel::Info),
            (std::vector<std::string>{"Fuse conv1 with relu1", "Fuse fc with sig"}));
  EXPECT_EQ(consistency(g.m), "");

  // s8 fuses only the activations that keep 0 at 0; a producer whose output
  // the caller reads fuses nothing.
  struct Row {
    uint32_t kind;
    float a, b;
    bool fused;
  };
  // Kind 2 is refused with 0.5 and taken with 0, so the decision depends on the parameters and not
  // on the kind alone.
  for (const Row& row : std::vector<Row>{
           {2, 0.5f, 6.0f, false}, {2, 0.0f, 6.0f, true}, {13, 0, 0, false}, {10, 0, 0, true}, {0, 0, 0, true}}) {
    Graph q;
    q.op(OperatorKind::Conv2D, "c", {"X"}, {"A"}).params.conv2D = passConv2D(2, 1);
    DnnOperator& act = q.op(OperatorKind::Activation, "a", {"A"}, {"Y"});
    act.params.activation = {row.kind, row.a, row.b};
    // Only the activation is marked s8, while the convolution stays fp32, so the activation's data
    // kind is the one that restricts the fusion.
    act.physcLayoutsHash.dataKind = StorageDataKind::S8;
    q.io({"X"}, {"Y"});
    ASSERT_TRUE(FuseActivation(q.m));
    EXPECT_EQ(q.m.operators.size(), row.fused ? 1u : 2u) << row.kind << " " << row.a;
  }
  Graph out;
  out.op(OperatorKind::Conv2D, "c", {"X"}, {"A"}).params.conv2D = passConv2D(2, 1);
  out.op(OperatorKind::Activation, "a", {"A"}, {"Y"});
  // A is a model output as well. Fusing would leave nobody to write it.
  out.io({"X"}, {"A", "Y"});
  ASSERT_TRUE(FuseActivation(out.m));
  EXPECT_EQ(out.m.operators.size(), 2u);

  // A producer that its output does not name: a link error.
  Graph broken;
  broken.op(OperatorKind::Conv2D, "c", {"X"}, {"A"}).params.conv2D = passConv2D(2, 1);
  broken.op(OperatorKind::Activation, "a", {"A"}, {"Y"});
  broken.io({"X"}, {"Y"});
  // A is written by operator 0. Producer 1 is the activation itself, which does not list A among
  // its outputs.
  broken.m.readWriteOperands[static_cast<size_t>(broken.id("A"))].producer = 1;
  drav::testing::ScopedLogCapture errors;
  EXPECT_FALSE(FuseActivation(broken.m));
  EXPECT_EQ(errors.texts(logging::LogLevel::Error), std::vector<std::string>{"Model link error for operator: 0"});
}

// Splitting 32 channels into [4, 8], swapping these two axes and joining them again is a channel
// shuffle with 4 groups. The second row swaps the last two axes, which is something else. In the
// third the split tensor T has another reader, so it cannot disappear.
TEST_F(GraphPassesTest, ReshapePermuteReshapeBecomesAChannelShuffle) {
  // Writes the target shape to the record only. T, V and Y keep the default operand shape, so the
  // split is described by the reshape records and not by the operands.
  const auto reshape = [](Graph& g, const std::string& name, const std::string& in, const std::string& out,
                          const std::vector<int32_t>& dims) {
    DnnOperator& o = g.op(OperatorKind::Reshape, name, {in}, {out});
    o.params.reshape.shapeOrOrders.count = static_cast<uint32_t>(dims.size());
    std::copy(dims.begin(), dims.end(), o.params.reshape.shapeOrOrders.values);
  };
  struct Row {
    std::vector<int32_t> orders;
    bool sideReader;
    bool matched;
  };
  for (const Row& row : std::vector<Row>{
           {{0, 2, 1, 3, 4}, false, true}, {{0, 1, 2, 4, 3}, false, false}, {{0, 2, 1, 3, 4}, true, false}}) {
    Graph g;
    g.operand("X", {1, 32, 16, 16});
    reshape(g, "r1", "X", "T", {1, 4, 8, 16, 16});
    g.permute("p", "T", "V", row.orders);
    reshape(g, "r2", "V", "Y", {1, 32, 16, 16});
    std::vector<std::string> outs = {"Y"};
    // The extra reader's result is made a model output, so both results of the graph are in use.
    if (row.sideReader) {
      g.op(OperatorKind::Activation, "side", {"T"}, {"S"});
      outs.push_back("S");
    }
    g.io({"X"}, outs);
    ASSERT_TRUE(MatchShuffleCh(g.m));
    EXPECT_EQ(consistency(g.m), "");
    if (!row.matched) {
      // Unmatched graphs keep their three operators, plus the side reader where there is one.
      EXPECT_EQ(g.m.operators.size(), row.sideReader ? 4u : 3u);
      continue;
    }
    // The shuffle takes the place of the Permute and keeps its name, reading the first Reshape's
    // input and writing the second one's output.
    EXPECT_EQ(wiring(g.m), "p:ShuffleChannel(X)->(Y) | in X | out Y");
    // The group count is the second entry of r1's target shape [1, 4, 8, 16, 16].
    EXPECT_EQ(g.m.operators[0].params.shuffleChannel.groups, 4u);
    EXPECT_EQ(g.m.operators[0].physcLayoutsHash.layoutKind, TensorLayoutKind::NCHW);
    EXPECT_EQ(g.m.operators[0].inLayouts[0].layoutKind, TensorLayoutKind::NCHW);
  }
}

// A float weight of the given shape and values.
int32_t addFloatWeight(DnnModel& m, const TensorShape& shape, const std::vector<float>& values) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64));
  // Copies as many floats as were passed in, so their number has to match the element count of the
  // shape.
  std::copy(values.begin(), values.end(), reinterpret_cast<float*>(t.Data()));
  DnnROOperand ro;
  // The local tensor ends with this function, but the tests go on reading the weight, so the
  // operand has to keep its data available.
  EXPECT_TRUE(ro.AssignFromTensor(t));
  m.readOnlyOperands.push_back(ro);
  return static_cast<int32_t>(m.readOnlyOperands.size() - 1);
}

std::vector<float> weightValues(const DnnModel& m, int32_t index) {
  CpuBufferTensor view;
  EXPECT_TRUE(m.readOnlyOperands[static_cast<size_t>(index)].GetTensorView(view, false));
  const auto* p = reinterpret_cast<const float*>(view.Data());
  // Returns a copy, so the values can still be compared after the model changes.
  return std::vector<float>(p, p + view.mShape.Count());
}

// The normalization gamma * (x - mean) / sqrt(var + eps) + beta is linear in x, so it can move
// into the filter and the bias. With f = gamma / sqrt(var + eps), channel 0 has f = 2 /
// sqrt(3.001), about 1.1545: its filter values are multiplied by that, and its bias becomes 1 -
// 1.1545 * 0.5, about 0.4227.
TEST_F(GraphPassesTest, BatchNormFoldsIntoTheConvolutionOfItsChannelAxis) {
  const std::vector<float> gamma = {2.0f, 0.5f}, beta = {1.0f, -1.0f}, mean = {0.5f, 2.0f}, var = {3.0f, 0.25f};
  struct Row {
    DnnPhyscLayout layout;
    // The fold is valid only when this axis is the channel axis of the layout: 1 or -3 in NCHW, 3
    // or -1 in NHWC. Axis 1 in NHWC is the height, and without a layout the channel axis is
    // unknown, so both of these rows keep the normalization.
    int32_t axis;
    bool folded;
  };
  const DnnPhyscLayout noLayout{TensorLayoutKind::NoLayout, DeviceKind::CPU, StorageDataKind::Fp32};
  for (const Row& row : std::vector<Row>{{kNchw, 1, true},
                                         {kNchw, -3, true},
                                         {kNhwc, 3, true},
                                         {kNhwc, -1, true},
                                         {kNhwc, 1, false},
                                         {noLayout, 1, false}}) {
    Graph g;
    const std::vector<float> filter = {1, 2, 3, 4, 5, 6};  // [2, 3, 1, 1]
    const int32_t w = addFloatWeight(g.m, {2, 3, 1, 1}, filter);
    DnnOperator& conv = g.op(OperatorKind::Conv2D, "conv", {"X"}, {"A"}, row.layout, row.layout);
    conv.params.conv2D = passConv2D(3, 1);
    conv.params.conv2D.outC = 2;
    conv.weights = {w};  // no bias: a zero one comes first
    DnnOperator& bn = g.op(OperatorKind::BatchNorm, "bn", {"A"}, {"Y"}, row.layout, row.layout);
    bn.params.batchNorm.axis = row.axis;
    bn.params.batchNorm.useGlobalStats = 1;
    bn.params.batchNorm.eps = 1e-3f;
    // The position in the list gives each weight its meaning: gamma, beta, mean, variance.
    for (const auto* v : {&gamma, &beta, &mean, &var}) bn.weights.push_back(addFloatWeight(g.m, {2}, *v));
    // Another reader of the filter: it keeps the unfolded values.
    g.op(OperatorKind::Conv2D, "other", {"X"}, {"Z"}, row.layout, row.layout).weights = {w};
    g.io({"X"}, {"Y", "Z"});
    // io linked the operands only. The filter has two readers here, so the weight links have to
    // exist before the pass may change it.
    ASSERT_TRUE(DnnModelEditor(g.m).LinkWeights());
    ASSERT_TRUE(MergeBN2Conv(g.m));
    EXPECT_EQ(consistency(g.m), "");
    if (!row.folded) {
      EXPECT_EQ(g.m.operators.size(), 3u) << row.axis;
      continue;
    }
    // The convolution keeps its own name and output, so the model's output changes from Y to A.
    // Activation fusion does the reverse and keeps the output of the removed operator.
    EXPECT_EQ(wiring(g.m), "conv:Conv2D(X)->(A) other:Conv2D(X)->(Z) | in X | out A Z");
    const DnnOperator& c = g.m.operators[0];
    EXPECT_EQ(c.params.conv2D.hasBias, 1);
    ASSERT_EQ(c.weights.size(), 2u);
    // The scaled filter must be a new weight. Scaling the shared one in place would change the
    // result of the other convolution.
    EXPECT_NE(c.weights[0], w);
    EXPECT_EQ(weightValues(g.m, w), filter);
    EXPECT_EQ(g.m.operators[1].weights[0], w);
    const std::vector<float> folded = weightValues(g.m, c.weights[0]);
    const std::vector<float> bias = weightValues(g.m, c.weights[1]);
    for (int ch = 0; ch < 2; ++ch) {
      // The comparison below is exact, so this repeats the arithmetic step by step: sum in float,
      // root in double, back to float, reciprocal, then times gamma. Another order could differ in
      // the last bit.
      const float f = (1.0f / static_cast<float>(std::sqrt(static_cast<double>(var[ch] + 1e-3f)))) * gamma[ch];
      // Output channels come first in the filter, so channel ch owns the three values from ch * 3
      // on.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(folded[static_cast<size_t>(ch * 3 + k)], filter[ch * 3 + k] * f);
      // The convolution had no bias, so a zero one is scaled and the shift added to it.
      EXPECT_EQ(bias[static_cast<size_t>(ch)], f * 0.0f + (beta[ch] - f * mean[ch]));
    }
  }
}

// A fully connected weight is stored as [inputs, outputs], so an output's values form a column and
// the factors alternate along the rows: [1, 2, 3, 4, 5, 6] with factors 1 and 3 becomes [1, 6, 3,
// 12, 5, 18].
TEST_F(GraphPassesTest, BatchNormFoldsIntoAFullyConnectedByColumn) {
  for (const size_t extraWeights : {0u, 1u}) {
    Graph g;
    g.operand("X", {2, 3});
    g.operand("A", {2, 2});
    g.operand("Y", {2, 2});
    const std::vector<float> matrix = {1, 2, 3, 4, 5, 6};  // [3 inputs, 2 outputs]
    DnnOperator& fc = g.op(OperatorKind::FullyConnected, "fc", {"X"}, {"A"});
    fc.params.fullyConnected.numInputs = 3;
    fc.params.fullyConnected.numOutputs = 2;
    fc.params.fullyConnected.axis = 1;
    fc.weights = {addFloatWeight(g.m, {3, 2}, matrix)};
    // The record does not announce a bias, so a second weight contradicts it.
    if (extraWeights != 0) fc.weights.push_back(addFloatWeight(g.m, {1}, {0.0f}));
    DnnOperator& bn = g.op(OperatorKind::BatchNorm, "bn", {"A"}, {"Y"});
    bn.params.batchNorm = {-1, 1, 0.9f, 0.0f, 0, 0, 0, 0};
    // Gamma, beta, mean and variance, chosen to give whole factors: 2 / sqrt(4) = 1 and 3 /
    // sqrt(1) = 3. The biases are 1 - 1 * 0 = 1 and 1 - 3 * 1 = -2.
    for (const std::vector<float>& v : {std::vector<float>{2, 3}, {1, 1}, {0, 1}, {4, 1}}) {
      bn.weights.push_back(addFloatWeight(g.m, {2}, v));
    }
    g.io({"X"}, {"Y"});
    ASSERT_TRUE(DnnModelEditor(g.m).LinkWeights());
    if (extraWeights != 0) {
      // Without bias but with a second weight: the pass fails.
      EXPECT_FALSE(MergeBN2FullCon(g.m));
      continue;
    }
    ASSERT_TRUE(MergeBN2FullCon(g.m));
    EXPECT_EQ(wiring(g.m), "fc:FullyConnected(X)->(A) | in X | out A");
    // f = gamma / sqrt(var): 1 and 3 per column; bias = beta - f * mean.
    EXPECT_EQ(weightValues(g.m, g.m.operators[0].weights[0]), (std::vector<float>{1, 6, 3, 12, 5, 18}));
    EXPECT_EQ(weightValues(g.m, g.m.operators[0].weights[1]), (std::vector<float>{1, -2}));
    EXPECT_EQ(consistency(g.m), "");
  }
}

// Scaling after a normalization needs no operator of its own: gamma becomes gamma * s and beta
// becomes beta * s + t. Mean and variance do not take part.
TEST_F(GraphPassesTest, ScaleFoldsIntoTheBatchNorm) {
  for (const int32_t numAxes : {1, 0}) {
    Graph g;
    DnnOperator& bn = g.op(OperatorKind::BatchNorm, "bn", {"X"}, {"A"});
    bn.params.batchNorm.axis = 1;
    bn.params.batchNorm.useGlobalStats = 1;
    for (const std::vector<float>& v : {std::vector<float>{1, 2}, {3, 4}, {0, 0}, {1, 1}}) {
      bn.weights.push_back(addFloatWeight(g.m, {2}, v));
    }
    DnnOperator& scale = g.op(OperatorKind::Scale, "scale", {"A"}, {"Y"});
    // The middle value decides how the weights are read: 1 gives each channel its own factor, 0
    // applies the first factor and the first offset to all channels.
    scale.params.scale = {1, numAxes, 1};
    scale.weights = {addFloatWeight(g.m, {2}, {10, 100}), addFloatWeight(g.m, {2}, {5, 7})};
    g.io({"X"}, {"Y"});
    ASSERT_TRUE(DnnModelEditor(g.m).LinkWeights());
    ASSERT_TRUE(MergeScale2BN(g.m));
    EXPECT_EQ(wiring(g.m), "bn:BatchNorm(X)->(A) | in X | out A");
    const std::vector<float> gammaOut = weightValues(g.m, g.m.operators[0].weights[0]);
    const std::vector<float> betaOut = weightValues(g.m, g.m.operators[0].weights[1]);
    if (numAxes == 1) {
      // Per channel: 1 * 10 and 2 * 100 for gamma, 3 * 10 + 5 = 35 and 4 * 100 + 7 = 407 for beta.
      EXPECT_EQ(gammaOut, (std::vector<float>{10, 200}));
      EXPECT_EQ(betaOut, (std::vector<float>{35, 407}));
    } else {
      // One factor for both channels: 1 * 10 and 2 * 10 for gamma, 3 * 10 + 5 = 35 and 4 * 10 + 5
      // = 45 for beta.
      EXPECT_EQ(gammaOut, (std::vector<float>{10, 20}));
      EXPECT_EQ(betaOut, (std::vector<float>{35, 45}));
    }
  }
}

// A FakeQuantize of scale 0.05 and zero point 0 between two operands.
void fakeQuantize(Graph& g, const std::string& name, const std::string& in, const std::string& out) {
  DnnOperator& fq = g.op(OperatorKind::FakeQuantize, name, {in}, {out});
  fq.params.fakeQuantize = {8, 0, 0, 1};
  fq.weights = {addFloatWeight(g.m, {1}, {0.05f})};
  CpuBufferTensor t;
  // Built by hand because the zero point is s8, while addFloatWeight makes fp32 weights only.
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), TensorShape{1}, StorageDataKind::S8, TensorLayoutParams{0, 0, 0}, 64));
  t.Data()[0] = 0;
  DnnROOperand zero;
  EXPECT_TRUE(zero.AssignFromTensor(t));
  g.m.readOnlyOperands.push_back(zero);
  // The scale has to come first and the zero point second. Each call therefore adds two weights in
  // a row, which the quantization test relies on when it picks them by index.
  fq.weights.push_back(static_cast<int32_t>(g.m.readOnlyOperands.size() - 1));
}

// Two passes work together. InsertQuantize turns each FakeQuantize into a quantizing and a
// dequantizing ReLayout of the same name. MergeQuantize then lets conv2 swallow the dequantize in
// front of it and the quantize behind it, so it reads and writes s8 directly while conv1 and conv3
// stay in float.
TEST_F(GraphPassesTest, FakeQuantizeSplitsAndTheMiddleConvolutionRunsInS8) {
  Graph g;
  const auto conv = [&](const std::string& name, const std::string& in, const std::string& out, bool flagged) {
    DnnOperator& c = g.op(OperatorKind::Conv2D, name, {in}, {out});
    c.params.conv2D = passConv2D(4, 1);
    c.params.conv2D.outC = 4;
    c.weights = {addFloatWeight(g.m, {4, 4, 1, 1}, std::vector<float>(16, 0.5f))};
    // Marks the filter as quantized and gives it the parameters needed to convert it to s8. Only
    // conv2 is built this way.
    if (flagged) {
      DnnROOperand& w = g.m.readOnlyOperands.back();
      w.tensorParams.isQuantized = 1;
      w.tensorParams.quant.bitDepth = 8;
      w.tensorParams.quant.numScaleAndZeroPoints = 1;
      // Index 0 is the filter of conv1, and 1 and 2 are the scale and zero point of fq1. This
      // holds only while conv1 and fq1 are built before the flagged convolution.
      w.tensorParams.quant.scales = g.m.readOnlyOperands[1].data;  // the first FakeQuantize's 0.05
      w.tensorParams.quant.zeroPoints = g.m.readOnlyOperands[2].data;
    }
  };
  g.operand("X", {1, 4, 2, 2});
  conv("conv1", "X", "A", false);
  fakeQuantize(g, "fq1", "A", "B");
  conv("conv2", "B", "C", true);
  fakeQuantize(g, "fq2", "C", "D");
  conv("conv3", "D", "Y", false);
  g.io({"X"}, {"Y"});
  ASSERT_TRUE(DnnModelEditor(g.m).LinkWeights());
  ASSERT_TRUE(InsertQuantize(g.m));
  EXPECT_EQ(wiring(g.m),
            "conv1:Conv2D(X)->(A) fq1:ReLayout(A)->(B) fq1:ReLayout(B)->(B) conv2:Conv2D(B)->(C) "
            "fq2:ReLayout(C)->(D) fq2:ReLayout(D)->(D) conv3:Conv2D(D)->(Y) | in X | out Y");
  // The new s8 operand is also called B, so it is reached through the quantizing operator's output
  // and not by name.
  const DnnRWOperand& q = g.m.readWriteOperands[static_cast<size_t>(g.m.operators[1].outputs[0])];
  EXPECT_EQ(q.tensorParams.dataKind, StorageDataKind::S8);
  EXPECT_EQ(q.tensorParams.isQuantized, 1u);
  EXPECT_EQ(consistency(g.m), "");

  ASSERT_TRUE(MergeQuantize(g.m, acceptsEverything));
  EXPECT_EQ(wiring(g.m),
            "conv1:Conv2D(X)->(A) fq1:ReLayout(A)->(B) conv2:Conv2D(B)->(D) fq2:ReLayout(D)->(D) "
            "conv3:Conv2D(D)->(Y) | in X | out Y");
  // The convolution itself must be marked s8 too, not just the operands around it.
  EXPECT_EQ(g.m.operators[2].physcLayoutsHash.dataKind, StorageDataKind::S8);
  const DnnROOperand& w2 = g.m.readOnlyOperands[static_cast<size_t>(g.m.operators[2].weights[0])];
  EXPECT_EQ(w2.tensorParams.dataKind, StorageDataKind::S8);
  // The filter was converted as well: 0.5 divided by the scale 0.05, with zero point 0, is 10.
  EXPECT_EQ(reinterpret_cast<const int8_t*>(w2.data.Data())[0], 10);  // 0.5 / 0.05
  for (const DnnOperator& op : g.m.operators) {
    // Conversions keep NoLayout through both passes, including the ones that only change the data
    // kind.
    if (op.kind == static_cast<int32_t>(OperatorKind::ReLayout)) {
      EXPECT_EQ(op.physcLayoutsHash.layoutKind, TensorLayoutKind::NoLayout);
    }
  }
  EXPECT_EQ(consistency(g.m), "");
}

// Neither convolution here has a quantized filter, so nothing absorbs the two halves.
// MergeQuantize then has to rebuild the single operator, including the weights that the split had
// taken apart.
TEST_F(GraphPassesTest, AQuantizePairTouchingTheModelGoesBackToAFakeQuantize) {
  Graph g;
  g.op(OperatorKind::Conv2D, "conv1", {"X"}, {"A"}).params.conv2D = passConv2D(4, 1);
  fakeQuantize(g, "fq", "A", "B");
  g.op(OperatorKind::Conv2D, "conv2", {"B"}, {"Y"}).params.conv2D = passConv2D(4, 1);
  g.io({"X"}, {"Y"});
  ASSERT_TRUE(InsertQuantize(g.m));
  ASSERT_TRUE(MergeQuantize(g.m, acceptsEverything));
  EXPECT_EQ(wiring(g.m), "conv1:Conv2D(X)->(A) fq:FakeQuantize(A)->(B) conv2:Conv2D(B)->(Y) | in X | out Y");
  const DnnOperator& fq = g.m.operators[1];
  ASSERT_EQ(fq.weights.size(), 2u);
  const DnnROOperand& scales = g.m.readOnlyOperands[static_cast<size_t>(fq.weights[0])];
  const DnnROOperand& zeros = g.m.readOnlyOperands[static_cast<size_t>(fq.weights[1])];
  // The order matters as much as the values: the fp32 scale first, the s8 zero point second, as
  // when the operator was built.
  EXPECT_EQ(scales.tensorParams.dataKind, StorageDataKind::Fp32);
  EXPECT_EQ(zeros.tensorParams.dataKind, StorageDataKind::S8);
  EXPECT_EQ(scales.tensorParams.logicShape, TensorShape{1});
  // Compared exactly, since the scale is meant to pass through the split and back without any
  // arithmetic.
  EXPECT_EQ(*reinterpret_cast<const float*>(scales.data.Data()), 0.05f);
  EXPECT_EQ(fq.params.fakeQuantize.numScaleAndZeroPoints, 1);
  EXPECT_EQ(consistency(g.m), "");

  // A FakeQuantize with one weight fails the split.
  Graph bad;
  fakeQuantize(bad, "fq", "X", "Y");
  // Removes the zero point and leaves the scale, so the split lacks half of its parameters.
  bad.m.operators[0].weights.pop_back();
  bad.io({"X"}, {"Y"});
  EXPECT_FALSE(InsertQuantize(bad.m));
}

}  // namespace
}  // namespace drav
