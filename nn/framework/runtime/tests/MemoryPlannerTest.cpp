/*
 * Tests which pool DnnMemoryPlanner gives each operand and how large each pool becomes. A
 * PlanGraph, written by hand or parsed from a script's output, is turned into a model,
 * requirements and one execution order by runPlanner, and the resulting plan is compared as text.
 * The random graphs also go through expectNoSharedLivePools, which works out lifetimes itself, so
 * a mistake shared by the planner and the replay script would still show. Other tests cover
 * refused inputs, pools near 32 bits and HasAnyRequirement.
 */
#include "nn/framework/runtime/MemoryPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

using logging::LogLevel;

struct PlanOp {
  // The lifetime check treats kind 7 as Const, whose outputs stay live to the end. The
  // hand-written graphs use 0, an operator with no such rule.
  int32_t kind = 0;
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
};

// A graph as the planner sees it, in plan_replay.py's text form too.
struct PlanGraph {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> aligns;
  // Entry i is the root of operand i's group, or i itself when it shares with nobody. Lookups
  // follow a single step, so an entry must name the root directly and not another alias.
  std::vector<int32_t> aliases;
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
  std::vector<PlanOp> ops;
  // Indices into ops in running order. A step in the lifetime check is a position in this list,
  // not an operator's index.
  std::vector<int32_t> order;

  // Operands stay default-constructed and only their count is set; sizes and alignments reach the
  // planner through requirements().
  DnnModel model() const {
    DnnModel m;
    m.readWriteOperands.resize(sizes.size());
    for (const PlanOp& spec : ops) {
      DnnOperator op;
      op.kind = spec.kind;
      op.inputs = spec.inputs;
      op.outputs = spec.outputs;
      m.operators.push_back(op);
    }
    m.inputs = inputs;
    m.outputs = outputs;
    return m;
  }
  // Needs an aligns entry for every size. The aliases are copied as they stand, so a graph can
  // carry a list that the planner refuses.
  DnnMemoryRequirements requirements() const {
    DnnMemoryRequirements r;
    for (size_t i = 0; i < sizes.size(); ++i) r.sizes.push_back({sizes[i], aligns[i]});
    r.aliases = aliases;
    return r;
  }
};

// "pools s:a .. ; operandPool p.." as plan_replay.py writes it; "fail" for none.
std::string planOrFailText(bool ok, const DnnMemoryPlan& plan) {
  // On failure the plan is not read, so a failed run compares equal only to a line that says
  // "fail".
  if (!ok) return "fail";
  std::ostringstream text;
  text << "pools";
  for (const MemoryRequirement& pool : plan.pools) text << ' ' << pool.size << ':' << pool.alignment;
  text << " ; operandPool";
  for (const int32_t p : plan.operandPool) text << ' ' << p;
  return text.str();
}

bool runPlanner(const PlanGraph& g, DnnMemoryPlan& plan) {
  const DnnModel model = g.model();
  const DnnMemoryRequirements requirements = g.requirements();
  // Plan takes a list of orders but accepts exactly one; RefusedInputsFailWithoutAMessage checks
  // that none and two are refused.
  const std::vector<std::vector<int32_t>> orders{g.order};
  DnnMemoryPlanner planner;
  return planner.Plan(plan, {&model, &requirements, &orders});
}

std::vector<int32_t> ints(std::istringstream& in) {
  std::vector<int32_t> values;
  // Reads through 64 bits because sizes may exceed the signed 32-bit range: 4294967232 becomes -64
  // here and 4294967232 again when readGraphs assigns it to a uint32_t.
  for (int64_t v; in >> v;) values.push_back(static_cast<int32_t>(v));
  return values;
}

// Builds one graph at a time: "graph" clears it, the keyed lines fill it in whatever order they
// come, and "end" stores a copy. A graph without its "end" is dropped, and blank lines or unknown
// keys are ignored.
std::vector<PlanGraph> readGraphs(const std::string& path) {
  std::ifstream in(path);
  std::vector<PlanGraph> graphs;
  PlanGraph g;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<int32_t> v = ints(words);
    if (key == "graph") {
      g = PlanGraph();
    } else if (key == "size") {
      g.sizes.assign(v.begin(), v.end());
    } else if (key == "align") {
      g.aligns.assign(v.begin(), v.end());
    } else if (key == "alias") {
      g.aliases = v;
    } else if (key == "in") {
      g.inputs = v;
    } else if (key == "out") {
      g.outputs = v;
    } else if (key == "order") {
      g.order = v;
    } else if (key == "op") {
      // The values are kind, input count, inputs, output count, outputs. "op 0 2 1 2 1 3" gives
      // kind 0, ni = 2 and inputs 1 and 2, then no = v[4] = 1 and output 3. The line must hold as
      // many values as its counts say.
      PlanOp op;
      op.kind = v[0];
      const auto ni = static_cast<size_t>(v[1]);
      op.inputs.assign(v.begin() + 2, v.begin() + 2 + static_cast<ptrdiff_t>(ni));
      const auto no = static_cast<size_t>(v[2 + ni]);
      op.outputs.assign(v.begin() + 3 + static_cast<ptrdiff_t>(ni), v.begin() + 3 + static_cast<ptrdiff_t>(ni + no));
      g.ops.push_back(op);
    } else if (key == "end") {
      graphs.push_back(g);
    }
  }
  return graphs;
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// X -> op0 -> A (100), B (60); op1 (A, B) -> D (8); op2 D -> C (120), the output.
TEST(MemoryPlannerTest, WorkedExample) {
  PlanGraph g{{0, 100, 60, 8, 120},
              {0, 64, 64, 64, 64},
              {0, 1, 2, 3, 4},
              {0},
              {4},
              {{0, {0}, {1, 2}}, {0, {1, 2}, {3}}, {0, {3}, {4}}},
              {0, 1, 2}};
  DnnMemoryPlan plan;
  ASSERT_TRUE(runPlanner(g, plan));
  // Each need is size plus alignment: A 164, B 124, D 72, C 184. A and B are still read while D is
  // written, so these three need separate pools. C is written after A's last read and takes pool
  // 0, which must then hold the larger need, 184. The unsized input goes to the 0:0 pool at the
  // end.
  EXPECT_EQ(planOrFailText(true, plan), "pools 184:64 124:64 72:64 0:0 ; operandPool 3 0 1 2 0");
}

TEST(MemoryPlannerTest, ChainReusesAFreedBlock) {
  // B is written while A is still being read, so they cannot share; C is written one step after
  // A's last read, so it can have A's pool.
  PlanGraph g{
      {0, 100, 100, 100}, {0, 64, 64, 64}, {0, 1, 2, 3}, {0}, {3}, {{0, {0}, {1}}, {0, {1}, {2}}, {0, {2}, {3}}},
      {0, 1, 2}};
  DnnMemoryPlan plan;
  ASSERT_TRUE(runPlanner(g, plan));
  // Two blocks of 164: C takes A's block, free again once b has run.
  EXPECT_EQ(planOrFailText(true, plan), "pools 164:64 164:64 0:0 ; operandPool 2 1 0 1");
}

TEST(MemoryPlannerTest, AliasedOutputSharesItsRootsPool) {
  // Operand 2 has root 1, so both get pool 2 and the group lives until op2 reads it. Operand 3 is
  // written in that same step and needs another pool.
  PlanGraph g{
      {0, 100, 100, 100}, {0, 64, 64, 64}, {0, 1, 1, 3}, {0}, {3}, {{0, {0}, {1}}, {0, {1}, {2}}, {0, {2}, {3}}},
      {0, 1, 2}};
  DnnMemoryPlan plan;
  ASSERT_TRUE(runPlanner(g, plan));
  // The duplicate root counts when blocks are sized: three pools, two used.
  EXPECT_EQ(planOrFailText(true, plan), "pools 164:64 164:64 164:64 0:0 ; operandPool 3 2 2 1");
}

TEST(MemoryPlannerTest, RefusedInputsFailWithoutAMessage) {
  const PlanGraph good{{0, 16}, {0, 64}, {0, 1}, {0}, {1}, {{0, {0}, {1}}}, {0}};
  DnnMemoryPlan plan;
  ASSERT_TRUE(runPlanner(good, plan));
  EXPECT_EQ(planOrFailText(true, plan), "pools 80:64 0:0 ; operandPool 1 0");

  testing::ScopedLogCapture capture;
  const auto planWith = [&](const DnnModel& model, const DnnMemoryRequirements& r,
                            const std::vector<std::vector<int32_t>>& orders) {
    DnnMemoryPlanner planner;
    DnnMemoryPlan out;
    // A leftover pool put in beforehand, so the emptiness check proves that a refused plan clears
    // what the caller passed in.
    out.pools = {{1, 1}};
    const bool ok = planner.Plan(out, {&model, &r, &orders});
    EXPECT_TRUE(out.pools.empty() && out.operandPool.empty());
    return ok;
  };
  const DnnModel model = good.model();
  const DnnMemoryRequirements r = good.requirements();
  EXPECT_FALSE(planWith(model, r, {}));
  EXPECT_FALSE(planWith(model, r, {{0}, {0}}));
  DnnModel noOutputs = model;
  noOutputs.outputs.clear();
  EXPECT_FALSE(planWith(noOutputs, r, {{0}}));
  DnnMemoryRequirements shortSizes = r;
  shortSizes.sizes.pop_back();
  EXPECT_FALSE(planWith(model, shortSizes, {{0}}));
  DnnMemoryRequirements shortAliases = r;
  shortAliases.aliases.pop_back();
  EXPECT_FALSE(planWith(model, shortAliases, {{0}}));
  EXPECT_FALSE(planWith(model, r, {{1}})) << "operator outside the list";
  DnnModel badInput = model;
  // The graph has operands 0 and 1, so 2 is the first index past the end; the next case tries the
  // other side with -1.
  badInput.operators[0].inputs = {2};
  EXPECT_FALSE(planWith(badInput, r, {{0}}));
  DnnModel badOutput = model;
  badOutput.operators[0].outputs = {-1};
  EXPECT_FALSE(planWith(badOutput, r, {{0}}));
  DnnMemoryRequirements badAlias = r;
  badAlias.aliases[1] = 5;
  EXPECT_FALSE(planWith(model, badAlias, {{0}}));
  EXPECT_TRUE(capture.lines().empty());
  DnnMemoryPlanner planner;
  // Comes after the check of the captured lines, so only the refusal is asserted here.
  EXPECT_FALSE(planner.Plan(plan, {}));
}

// Needs and totals are 64-bit: a size near 2^32 plus the alignment no
// longer wraps into a small pool; a pool past 32 bits fails the plan.
TEST(MemoryPlannerTest, PoolsPastThirtyTwoBitsFail) {
  // 4294967232, the largest multiple of 64 that fits 32 bits. An operand 64 bytes smaller needs
  // exactly this much with its alignment; one of this size needs 4294967296, one more than 32 bits
  // can hold.
  const uint32_t biggest = std::numeric_limits<uint32_t>::max() - 63;
  PlanGraph fits{{0, biggest - 64}, {0, 64}, {0, 1}, {0}, {1}, {{0, {0}, {1}}}, {0}};
  DnnMemoryPlan plan;
  ASSERT_TRUE(runPlanner(fits, plan));
  ASSERT_EQ(plan.pools.size(), 2u);
  EXPECT_EQ(plan.pools[0].size, biggest);

  PlanGraph wraps{{0, biggest}, {0, 64}, {0, 1}, {0}, {1}, {{0, {0}, {1}}}, {0}};
  testing::ScopedLogCapture capture;
  EXPECT_FALSE(runPlanner(wraps, plan));
  // The plan still held two pools from the successful run above, so this also shows that failure
  // clears it.
  EXPECT_TRUE(plan.pools.empty());
  EXPECT_EQ(capture.texts(LogLevel::Error),
            std::vector<std::string>{"Memory pool 0 of 4294967296 bytes exceeds 32 bits"});

  // Two pools near 2 GiB each: their total passes 32 bits, each fits.
  PlanGraph twoBig{{0, 0x7FFFFF00u, 0x7FFFFF00u}, {0, 64, 64}, {0, 1, 2}, {0}, {1, 2}, {{0, {0}, {1, 2}}}, {0}};
  ASSERT_TRUE(runPlanner(twoBig, plan));
  EXPECT_EQ(planOrFailText(true, plan), "pools 2147483456:64 2147483456:64 0:0 ; operandPool 2 1 0");
}

// The numbers where operands are live at one step: each operand's group
// (its alias root) lives from the first step that defines a member (graph
// inputs before the first step) to the last step that reads one, or to the
// end for graph outputs and Const outputs.
void expectNoSharedLivePools(const PlanGraph& g, const DnnMemoryPlan& plan, size_t graphIndex) {
  const size_t m = g.sizes.size();
  const auto steps = static_cast<int32_t>(g.order.size());
  // With these starting values a group that is never defined or read overlaps nothing, since its
  // first step lies after every last step.
  std::vector<int32_t> first(m, std::numeric_limits<int32_t>::max()), last(m, -2);
  const auto root = [&](int32_t x) { return static_cast<size_t>(g.aliases[static_cast<size_t>(x)]); };
  // Also raises the last step, so an output nobody reads is still live in the step that writes it
  // and cannot share with that step's other operands.
  const auto define = [&](int32_t x, int32_t step) {
    first[root(x)] = std::min(first[root(x)], step);
    last[root(x)] = std::max(last[root(x)], step);
  };
  for (const int32_t i : g.inputs) define(i, -1);
  for (int32_t s = 0; s < steps; ++s) {
    const PlanOp& op = g.ops[static_cast<size_t>(g.order[static_cast<size_t>(s)])];
    for (const int32_t i : op.inputs) last[root(i)] = std::max(last[root(i)], s);
    for (const int32_t o : op.outputs) {
      define(o, s);
      if (op.kind == 7) last[root(o)] = steps;
    }
  }
  for (const int32_t o : g.outputs) last[root(o)] = steps;
  // Pools of size 0 hold no bytes and may be shared freely. Using the count as a limit on the
  // index relies on the plan listing them after the sized ones.
  const size_t sizedPools =
      plan.pools.size() - static_cast<size_t>(std::count_if(plan.pools.begin(), plan.pools.end(),
                                                            [](const MemoryRequirement& p) { return p.size == 0; }));
  for (size_t a = 0; a < m; ++a) {
    for (size_t b = a + 1; b < m; ++b) {
      if (root(static_cast<int32_t>(a)) == root(static_cast<int32_t>(b))) continue;
      const int32_t pa = plan.operandPool[a];
      if (pa != plan.operandPool[b] || static_cast<size_t>(pa) >= sizedPools) continue;
      const size_t ra = root(static_cast<int32_t>(a)), rb = root(static_cast<int32_t>(b));
      // Both ends are inclusive, because an operator reads its inputs while writing its outputs.
      // In the chain test A lives over steps 0 to 1, B over 1 to 2 and C over 2 to 3: A and B
      // clash at step 1, while A and C may share.
      const bool overlap = first[ra] <= last[rb] && first[rb] <= last[ra];
      EXPECT_FALSE(overlap) << "graph " << graphIndex << ": operands " << a << " and " << b << " share pool " << pa
                            << " while both live";
    }
  }
  // Each planned pool holds what its roots need (an alias larger than its
  // root finds its pool grown by the workspace when it is bound).
  for (size_t x = 0; x < m; ++x) {
    const MemoryRequirement& pool = plan.pools[static_cast<size_t>(plan.operandPool[x])];
    if (pool.size != 0 && root(static_cast<int32_t>(x)) == x) {
      EXPECT_GE(pool.size, g.sizes[x]) << "graph " << graphIndex << " operand " << x;
    }
  }
}

// 300 random graphs (fan-out, in-place aliases, Const outputs, unsized
// operands, outputs nobody reads): the planner gives plan_replay.py's
// pools and operand pools, and no two live operands share a pool.
TEST(MemoryPlannerTest, RandomGraphsMatchTheReplay) {
  vantel::testing::TempDir dir("drav-plan-");
  const auto result = test::runReferenceScript("plan_replay.py", {"random", "120", "300", dir.path()});
  ASSERT_EQ(result.status, 0) << result.describe();
  const std::vector<PlanGraph> graphs = readGraphs(dir.file("graphs.txt"));
  const std::vector<std::string> plans = readLines(dir.file("plans.txt"));
  ASSERT_EQ(graphs.size(), 300u);
  ASSERT_EQ(plans.size(), 300u);
  size_t aliased = 0, shared = 0;
  for (size_t i = 0; i < graphs.size(); ++i) {
    DnnMemoryPlan plan;
    const bool ok = runPlanner(graphs[i], plan);
    // Line i of plans.txt belongs to graph i. The text is compared before ok, so a mismatch shows
    // both plans; the next check then rules out a failure on which both sides agree.
    ASSERT_EQ(planOrFailText(ok, plan), plans[i]) << "graph " << i;
    ASSERT_TRUE(ok) << "graph " << i;
    expectNoSharedLivePools(graphs[i], plan, i);
    for (size_t x = 0; x < graphs[i].aliases.size(); ++x) aliased += graphs[i].aliases[x] != static_cast<int32_t>(x);
    std::vector<int32_t> pools = plan.operandPool;
    std::sort(pools.begin(), pools.end());
    // Adds at most one per graph: after sorting, equal neighbours mean that at least two operands
    // have the same pool index.
    shared += std::adjacent_find(pools.begin(), pools.end()) != pools.end();
  }
  // The corpus exercises what it is meant to.
  EXPECT_GT(aliased, 50u);
  EXPECT_GT(shared, 150u);
}

// Size alone decides: an alignment of 64 with size 0 asks for nothing, while a single byte in one
// operand is enough.
TEST(MemoryPlannerTest, HasAnyRequirement) {
  EXPECT_FALSE(HasAnyRequirement({}));
  EXPECT_FALSE(HasAnyRequirement({{{0, 64}, {0, 0}}, {0, 1}}));
  EXPECT_TRUE(HasAnyRequirement({{{0, 0}, {1, 64}}, {0, 1}}));
}

}  // namespace
}  // namespace drav
