/*
 * Describes the elementwise operators with a single operand, using the unary kind as an index into
 * two parallel tables, one for names and one for cost per element. The shape rule copies the input
 * record to the output and, when counting is on, scales the table cost by the element count. The
 * same lookups are available to other code through the two getters, which tolerate an out-of-range
 * kind.
 */
#include "nn/framework/ops/OpUnary.h"

#include <string>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace {

// The position is the kind's number, so the order must match the cost table below. A kind added
// without a name here would leave a null pointer at the end.
constexpr const char* kUnaryNames[UnaryKindCount] = {
    "Abs", "Neg",  "Ceil", "Floor", "Reciprocal", "Sqrt", "Exp",  "Log",   "Erf", "Acos", "Acosh",
    "Cos", "Cosh", "Asin", "Asinh", "Sin",        "Sinh", "Atan", "Atanh", "Tan", "Tanh", "Not"};

// These initialisers are positional, so reordering the fields of DnnOpCounters would charge the
// costs to other counters.
constexpr DnnOpCounters kUnaryComp{0, 1, 0, 0, 0, 0, 0};
constexpr DnnOpCounters kUnaryAdd{0, 0, 1, 0, 0, 0, 0};
constexpr DnnOpCounters kUnaryDiv{0, 0, 0, 1, 0, 0, 0};
constexpr DnnOpCounters kUnaryTrans{0, 0, 0, 0, 0, 1, 0};
constexpr DnnOpCounters kUnaryFree{};
// Read by the same index as the names: entry 0 (Abs) counts as a comparison, entries 2 and 3
// (Ceil, Floor) cost nothing, entry 4 (Reciprocal) is a division, and entry 21 (Not) is an
// addition.
constexpr DnnOpCounters kUnaryCosts[UnaryKindCount] = {
    kUnaryComp,  kUnaryAdd,   kUnaryFree,  kUnaryFree,  kUnaryDiv,   kUnaryTrans, kUnaryTrans, kUnaryTrans,
    kUnaryTrans, kUnaryTrans, kUnaryTrans, kUnaryTrans, kUnaryTrans, kUnaryTrans, kUnaryTrans, kUnaryTrans,
    kUnaryTrans, kUnaryTrans, kUnaryTrans, kUnaryTrans, kUnaryTrans, kUnaryAdd};

}  // namespace

const char* GetUnaryKindName(uint32_t unaryKind) {
  return unaryKind < UnaryKindCount ? kUnaryNames[unaryKind] : "Invalid";
}

// Both outcomes refer to constants with static storage, so the reference stays valid after the
// call.
const DnnOpCounters& GetUnaryCost(uint32_t unaryKind) {
  return unaryKind < UnaryKindCount ? kUnaryCosts[unaryKind] : kUnaryFree;
}

namespace unary_rules {

bool isValid(const DnnOperatorParams& params) {
  if (params.unary.unaryKind >= UnaryKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: unaryKind MUST in [0, UnaryKindCount)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "Unary", 1) && calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.params.unary.unaryKind >= UnaryKindCount || op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Unary op empty input";
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams = input;
  if (calculator.WithCounters()) {
    calculator.Counters().AddScaled(GetUnaryCost(op.params.unary.unaryKind), ElementCountSaturated(input.logicShape));
    rules::addOperandBytes(calculator, op);
  }
  return true;
}

// Each element is handled independently of its position, so a new layout needs no parameter
// change.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = std::string("Unary") + GetUnaryKindName(op.params.unary.unaryKind);
  formatter.Description().clear();
  return true;
}

}  // namespace unary_rules

void RegisterUnaryDefinition() {
  using namespace unary_rules;
  RegisterOperatorDefinition(OperatorKind::Unary, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
