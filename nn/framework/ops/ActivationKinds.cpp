/*
 * Keeps one table with the name and per-element cost of each activation kind, and answers lookups
 * from it. The kind number is the row index, so names and costs cannot drift apart. An unknown
 * kind is tolerated when asking for a name but fails a check when asking for a cost.
 */
#include "nn/framework/ops/ActivationKinds.h"

#include <array>

#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/Check.h"

namespace drav {

namespace {

struct KindRow {
  const char* name;
  DnnOpCounters cost;  // macc, comp, add, div, mul, trans, bytes
};

// Built on the first call and kept for the whole run, so references into it stay valid. Row order
// is the numbering: Tanh must stay at 17, and a kind added without its row would have a null name.
const std::array<KindRow, ActivationKindCount>& kindTable() {
  static const std::array<KindRow, ActivationKindCount> table{{
      {"None", {0, 0, 0, 0, 0, 0, 0}},        {"Abs", {0, 1, 0, 0, 0, 0, 0}},       {"Clip", {0, 2, 0, 0, 0, 0, 0}},
      {"HardSigmoid", {1, 2, 0, 0, 0, 0, 0}}, {"HardSwish", {1, 2, 0, 0, 1, 0, 0}}, {"HSigmoid", {0, 2, 1, 1, 0, 0, 0}},
      {"HSwish", {0, 2, 1, 1, 1, 0, 0}},      {"LeakyReLU", {0, 1, 0, 0, 1, 0, 0}}, {"Linear", {1, 0, 0, 0, 0, 0, 0}},
      {"PReLU", {0, 1, 0, 0, 1, 0, 0}},       {"ReLU", {0, 1, 0, 0, 0, 0, 0}},      {"ReLUN", {1, 2, 0, 0, 0, 0, 0}},
      {"SELU", {0, 1, 1, 0, 2, 1, 0}},        {"Sigmoid", {0, 0, 1, 1, 0, 1, 0}},   {"SoftPlus", {0, 0, 1, 0, 2, 2, 0}},
      {"SoftSign", {0, 1, 1, 1, 0, 0, 0}},    {"Swish", {0, 0, 1, 1, 1, 1, 0}},     {"Tanh", {0, 0, 0, 0, 2, 1, 0}},
      {"Threshold", {0, 1, 0, 0, 0, 0, 0}},   {"ThrReLU", {0, 1, 0, 0, 0, 0, 0}},
  }};
  return table;
}

}  // namespace

const char* GetActivationKindName(uint32_t activationKind) {
  return activationKind < ActivationKindCount ? kindTable()[activationKind].name : "Invalid";
}

const DnnOpCounters& GetActivationCost(uint32_t activationKind) {
  DRAV_CHECK(activationKind < ActivationKindCount);
  return kindTable()[activationKind].cost;
}

void AddActivationCounts(DnnOpCounters& counters, const ActivationParams& activation, const TensorShape& shape) {
  DRAV_CHECK(activation.activationKind < ActivationKindCount);
  if (activation.activationKind == static_cast<uint32_t>(ActivationKind::None)) return;
  // Tanh over a {2, 3} shape adds 6 * 2 = 12 multiplications and 6 transcendental operations.
  counters.AddScaled(kindTable()[activation.activationKind].cost, ElementCountSaturated(shape));
}

}  // namespace drav
