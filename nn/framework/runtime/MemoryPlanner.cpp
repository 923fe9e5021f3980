/*
 * Lays out memory pools by replaying the execution order over alias roots. Use counts per root
 * come first, then one snapshot of live roots per step, then block sizes taken from the snapshots
 * by rank; place() hands the blocks out twice and the cheaper result becomes the plan. A block's
 * label ties these stages together: it is the block's index in the pool list and stays fixed while
 * sorting moves the block. A false return at any stage leaves the plan empty.
 */
#include "nn/framework/runtime/MemoryPlanner.h"

#include <algorithm>
#include <limits>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"

namespace drav {

namespace {

// Sizes and totals are 64-bit: size + alignment, and the sum of the blocks,
// can pass 32 bits before a pool does.
struct Block {
  // Includes the alignment slack and may grow during a pass.
  uint64_t size = 0;
  uint32_t label = 0;
};

void sortBySizeDecreasing(std::vector<Block>& blocks) {
  // Stable: blocks of equal size keep their order, so a plan is the same
  // on every standard library.
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.size > b.size; });
}

bool contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Cannot clash with a real label, which is an index below the block count.
constexpr uint32_t kNoLabel = std::numeric_limits<uint32_t>::max();

struct Placement {
  std::vector<Block> blocks;
  std::vector<uint32_t> labelOf;  // per operand; kNoLabel for none
  // Sum of the block sizes after growth, the figure by which the two passes are compared.
  uint64_t total = 0;
};

// One placement pass over the snapshots; false (with its ERROR line) when
// no block is free for an operand.
bool place(Placement& result, const std::vector<Block>& blocks, const std::vector<std::vector<int32_t>>& snapshots,
           const std::vector<uint64_t>& need, const std::vector<MemoryRequirement>& sizes, bool smallestFirst) {
  // Each pass works on its own copy, so growth in the first does not reach the second.
  result.blocks = blocks;
  result.labelOf.assign(sizes.size(), kNoLabel);
  std::vector<uint8_t> inUse(blocks.size(), 0);
  for (size_t k = 0; k < snapshots.size(); ++k) {
    const std::vector<int32_t>& live = snapshots[k];
    if (k > 0) {
      // Blocks of operands that died after the previous step are released before this step's
      // newcomers look for one. An operand read by this step is still in its snapshot, so its
      // block cannot go to an output of the same step.
      for (const int32_t x : snapshots[k - 1]) {
        if (contains(live, x)) continue;
        const uint32_t label = result.labelOf[static_cast<size_t>(x)];
        if (label != kNoLabel) inUse[label] = 0;
      }
    }
    for (const int32_t x : live) {
      const auto xi = static_cast<size_t>(x);
      // A repeated root, or one placed in an earlier step, keeps its block; an operand without a
      // size takes none.
      if (result.labelOf[xi] != kNoLabel || sizes[xi].size == 0) continue;
      const size_t n = result.blocks.size();
      size_t lastFree = n;
      size_t taken = n;
      for (size_t step = 0; step < n; ++step) {
        // Blocks are sorted by decreasing size, so counting down from n - 1 finds the tightest
        // free fit, while counting up finds the largest free block.
        const size_t j = smallestFirst ? n - 1 - step : step;
        if (inUse[result.blocks[j].label] != 0) continue;
        lastFree = j;
        if (result.blocks[j].size >= need[xi]) {
          taken = j;
          break;
        }
      }
      if (lastFree == n) {
        DRAV_LOG(Error) << "No free block for planning RW operand memory";
        return false;
      }
      const bool grows = taken == n;
      if (grows) {
        // No free block fits, so the last free one seen grows: the largest free block in the
        // smallest-first pass, the smallest in the other. With a block of 200 in use and 120 and
        // 60 free, a need of 150 grows the 120 in the first case and the 60 in the second.
        taken = lastFree;
        result.blocks[taken].size = need[xi];
      }
      const uint32_t label = result.blocks[taken].label;
      result.labelOf[xi] = label;
      inUse[label] = 1;
      // Growth can break the size order that the next scan depends on.
      if (grows) sortBySizeDecreasing(result.blocks);
    }
  }
  result.total = 0;
  for (const Block& block : result.blocks) result.total += block.size;
  return true;
}

bool planRWOperandMemory(DnnMemoryPlan& plan, const DnnMemoryPlannerInput& input) {
  if (input.model == nullptr || input.requirements == nullptr || input.orders == nullptr) return false;
  const DnnModel& model = *input.model;
  const std::vector<MemoryRequirement>& sizes = input.requirements->sizes;
  const std::vector<int32_t>& aliases = input.requirements->aliases;
  if (input.orders->size() != 1 || !model.IsComplete()) return false;
  const size_t m = model.readWriteOperands.size();
  if (sizes.size() != m || aliases.size() != m) return false;
  const std::vector<int32_t>& order = input.orders->front();
  const auto isOperand = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < m; };
  // One lookup, not a chain walk: the kernels store roots.
  const auto root = [&](int32_t x) { return aliases[static_cast<size_t>(x)]; };
  // The results of root() index the lists below without another check, so each alias has to be an
  // operand first.
  for (const int32_t a : aliases) {
    if (!isOperand(a)) return false;
  }

  uint32_t maxAlign = 0;
  for (const MemoryRequirement& size : sizes) maxAlign = std::max(maxAlign, size.alignment);

  // Uses per root; graph outputs and Const outputs are never released.
  std::vector<int32_t> refCount(m, 0);
  for (const int32_t i : model.inputs) {
    if (!isOperand(i)) return false;
    // No operator gives this count back, so a graph input stays live through the whole order.
    ++refCount[static_cast<size_t>(root(i))];
  }
  for (const int32_t o : order) {
    if (!model.IsOperatorIndexValid(o)) return false;
    const DnnOperator& op = model.operators[static_cast<size_t>(o)];
    for (const int32_t i : op.inputs) {
      if (!isOperand(i)) return false;
      ++refCount[static_cast<size_t>(root(i))];
    }
    if (op.kind == static_cast<int32_t>(OperatorKind::Const)) {
      for (const int32_t out : op.outputs) {
        if (!isOperand(out)) return false;
        ++refCount[static_cast<size_t>(root(out))];
      }
    }
  }
  for (const int32_t out : model.outputs) {
    if (!isOperand(out)) return false;
    ++refCount[static_cast<size_t>(root(out))];
  }

  // Liveness: one snapshot of the live roots per step (duplicates kept).
  std::vector<int32_t> live;
  for (const int32_t i : model.inputs) live.push_back(root(i));
  std::vector<std::vector<int32_t>> snapshots;
  size_t maxLive = 0;
  for (const int32_t o : order) {
    const DnnOperator& op = model.operators[static_cast<size_t>(o)];
    for (const int32_t out : op.outputs) {
      if (!isOperand(out)) return false;
      live.push_back(root(out));
    }
    // Taken after the outputs join and before the inputs are given up, so an operator's inputs and
    // outputs count as live together. An output with no uses is in this snapshot and gone from the
    // next.
    snapshots.push_back(live);
    maxLive = std::max(maxLive, live.size());
    for (const int32_t i : op.inputs) --refCount[static_cast<size_t>(root(i))];
    std::vector<int32_t> next;
    for (const int32_t x : live) {
      if (refCount[static_cast<size_t>(x)] != 0) next.push_back(x);
    }
    live = std::move(next);
  }

  // Block sizes: the j-th largest need of any step.
  std::vector<uint64_t> need(m, 0);
  // A block may host operands of different alignments, so each need carries the largest one: sizes
  // 100 and 40 with alignments 16 and 64 need 164 and 104.
  for (size_t x = 0; x < m; ++x) need[x] = uint64_t{sizes[x].size} + maxAlign;
  std::vector<uint64_t> blockSizes(maxLive, 0);
  for (const std::vector<int32_t>& snapshot : snapshots) {
    std::vector<uint64_t> needs;
    for (const int32_t x : snapshot) {
      if (sizes[static_cast<size_t>(x)].size != 0) needs.push_back(need[static_cast<size_t>(x)]);
    }
    std::sort(needs.begin(), needs.end(), std::greater<>());
    // Needs of {164, 104} in one step and {120, 120, 80} in another give blocks of 164, 120 and
    // 80. A snapshot has at most maxLive entries, so j stays in range.
    for (size_t j = 0; j < needs.size(); ++j) blockSizes[j] = std::max(blockSizes[j], needs[j]);
  }
  while (!blockSizes.empty() && blockSizes.back() == 0) blockSizes.pop_back();
  const size_t numBlocks = blockSizes.size();
  std::vector<Block> blocks(numBlocks);
  // The sizes come out in decreasing order, which the first scan in place() expects.
  for (size_t j = 0; j < numBlocks; ++j) blocks[j] = {blockSizes[j], static_cast<uint32_t>(j)};

  Placement passes[2];
  for (int p = 0; p < 2; ++p) {
    if (!place(passes[p], blocks, snapshots, need, sizes, p == 0)) return false;
  }
  // A tie goes to the smallest-first pass.
  const Placement& winner = passes[1].total < passes[0].total ? passes[1] : passes[0];

  plan.pools.assign(numBlocks, MemoryRequirement());
  for (const Block& block : winner.blocks) {
    DRAV_CHECK(block.label < numBlocks);
    if (block.size > std::numeric_limits<uint32_t>::max()) {
      DRAV_LOG(Error) << "Memory pool " << block.label << " of " << block.size << " bytes exceeds 32 bits";
      plan.Clear();
      return false;
    }
    plan.pools[block.label] = {static_cast<uint32_t>(block.size), maxAlign};
  }
  size_t unsized = 0;
  plan.operandPool.assign(m, -1);
  for (size_t k = 0; k < m; ++k) {
    // The label comes from the root, so sized aliases of one root share its pool. The size tested
    // is the operand's own. A sized operand whose root is never live in the order has no label and
    // gets an empty pool as well. With 3 blocks, the first two operands of this branch get pools 3
    // and 4.
    const uint32_t label = winner.labelOf[static_cast<size_t>(root(static_cast<int32_t>(k)))];
    if (sizes[k].size == 0 || label == kNoLabel) {
      plan.pools.push_back({0, 0});
      plan.operandPool[k] = static_cast<int32_t>(plan.pools.size() - 1);
      ++unsized;
    } else {
      plan.operandPool[k] = static_cast<int32_t>(label);
    }
  }
  DRAV_CHECK(plan.pools.size() == numBlocks + unsized);
  return true;
}

}  // namespace

bool DnnMemoryPlanner::Plan(DnnMemoryPlan& plan, const DnnMemoryPlannerInput& input) {
  plan.Clear();
  return planRWOperandMemory(plan, input);
}

bool HasAnyRequirement(const DnnMemoryRequirements& requirements) {
  for (const MemoryRequirement& size : requirements.sizes) {
    if (size.size != 0) return true;
  }
  return false;
}

}  // namespace drav
