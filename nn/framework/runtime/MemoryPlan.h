// Which read-write operands share memory: the pools the memory planner laid
// out and each operand's pool. A compilation owns one; every workspace of
// its executions binds operand storage from a copy.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Memory.h"

namespace drav {

struct DnnMemoryPlan {
  // One {bytes, alignment} per pool; {0, 0} for a pool sized only at run time.
  std::vector<MemoryRequirement> pools;
  // Per read-write operand the index of its pool.
  std::vector<int32_t> operandPool;

  // An empty operand list means no plan: every operand gets storage of its own.
  bool IsEmpty() const { return operandPool.empty(); }
  void Clear() {
    pools.clear();
    operandPool.clear();
  }
};

}  // namespace drav
