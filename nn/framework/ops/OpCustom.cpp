/*
 * Adapts the framework's rule table to a custom operator object: the kind, shape, layout and info
 * rules each test the bound pointer and then pass the call on. The parameter check is the
 * exception, since it sees only the record and judges the type ID. The object's answer becomes the
 * rule's answer, except in the info rule, which succeeds once an object is bound.
 */
#include "nn/framework/ops/OpCustom.h"

#include <string>

#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

namespace custom_rules {

// Without a bound object every rule fails silently: the reader has already
// reported the type it could not create.

bool isValid(const DnnOperatorParams& params) {
  // Zero is a legal type ID; only negative ones are refused.
  if (params.custom.customOpTypeID < 0) {
    DRAV_LOG(Error) << "Illegal parameter: customOpTypeID should be >= 0";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return op.customOp != nullptr && op.customOp->CalcDataKinds(op, calculator);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  return op.customOp != nullptr && op.customOp->CalcShapes(op, calculator);
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  return op.customOp != nullptr && op.customOp->SetPhyscLayouts(converter.NewLayouts(), converter.NewHash());
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  if (op.customOp == nullptr) return false;
  op.customOp->GetName(formatter.Title());
  // The object may leave the title empty, so this test must follow GetName. The type ID then
  // identifies the operator.
  if (formatter.Title().empty()) {
    formatter.Title() = "Custom operator (TypeID = " + std::to_string(op.customOp->GetTypeID()) + ")";
  }
  op.customOp->GetDesc(formatter.Description());
  return true;
}

}  // namespace custom_rules

void RegisterCustomDefinition() {
  using namespace custom_rules;
  RegisterOperatorDefinition(OperatorKind::Custom, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
