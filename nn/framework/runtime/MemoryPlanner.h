// Decides which read-write operands share memory. Walking the one
// execution order, it finds the operands (by alias root) alive at each
// step, sizes a few blocks for the worst step and places every sized
// operand in a block no other live operand holds. Two placements are tried
// (smallest fitting block first, largest first); the smaller total wins.
// Operands nobody sized get an empty pool each, sized at run time.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/MemoryPlan.h"

namespace drav {

struct DnnModel;

struct DnnMemoryPlannerInput {
  const DnnModel* model = nullptr;
  const DnnMemoryRequirements* requirements = nullptr;
  // Must hold exactly one order.
  const std::vector<std::vector<int32_t>>* orders = nullptr;
};

class DnnMemoryPlanner {
 public:
  virtual ~DnnMemoryPlanner() = default;
  // Clears the plan, then plans. False, without a message, for an input of
  // the wrong form (order count, incomplete model, list lengths, an index
  // outside its list); with an ERROR line when no block is free for an
  // operand or a pool would pass 2^32 - 1 bytes.
  virtual bool Plan(DnnMemoryPlan& plan, const DnnMemoryPlannerInput& input);
};

// Whether any operand has a size requirement.
bool HasAnyRequirement(const DnnMemoryRequirements& requirements);

}  // namespace drav
