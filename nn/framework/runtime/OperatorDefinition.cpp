/*
 * Holds one table of rule pointers, indexed by operator kind, that the record checks and the
 * visitors look up. The table starts with Custom's forwarding rules and null pointers for the
 * other kinds; RegisterOperatorDefinition overwrites whole entries. There is no lock around the
 * entries, so registration and reset have to finish before other threads look kinds up.
 */
#include "nn/framework/runtime/OperatorDefinition.h"

#include <array>
#include <string>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

namespace {

// Custom until its operator definition replaces it: the record's type id
// must not be negative, and each rule asks the bound custom operator.
bool customIsValid(const DnnOperatorParams& params) {
  if (params.custom.customOpTypeID < 0) {
    DRAV_LOG(Error) << "Illegal parameter: customOpTypeID should be >= 0";
    return false;
  }
  return true;
}

bool customDataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return op.customOp != nullptr && op.customOp->CalcDataKinds(op, calculator);
}

bool customShapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  return op.customOp != nullptr && op.customOp->CalcShapes(op, calculator);
}

// The custom operator gets the target layouts and hash from the converter; the operator's own
// lists are updated later by ApplyPhyscLayouts, once this answers true.
bool customLayouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  return op.customOp != nullptr && op.customOp->SetPhyscLayouts(converter.NewLayouts(), converter.NewHash());
}

bool customInfo(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  if (op.customOp == nullptr) return false;
  op.customOp->GetName(formatter.Title());
  // An unnamed custom operator with type id 7 is titled "Custom operator (TypeID = 7)".
  if (formatter.Title().empty()) {
    formatter.Title() = "Custom operator (TypeID = " + std::to_string(op.customOp->GetTypeID()) + ")";
  }
  op.customOp->GetDesc(formatter.Description());
  return true;
}

using Table = std::array<DnnOperatorDefinition, OperatorKindCount>;

void fillBuiltIns(Table& table) {
  table.fill(DnnOperatorDefinition{});
  table[static_cast<size_t>(OperatorKind::Custom)] = {customIsValid, customDataKinds, customShapes, customLayouts,
                                                      customInfo};
}

// Built on the first call, so a registration made from another file's static initializer finds a
// ready table.
Table& definitions() {
  static Table table = [] {
    Table built;
    fillBuiltIns(built);
    return built;
  }();
  return table;
}

}  // namespace

void RegisterOperatorDefinition(OperatorKind kind, const DnnOperatorDefinition& definition) {
  const auto i = static_cast<int32_t>(kind);
  DRAV_CHECK(IsOperatorKindValid(i));
  definitions()[static_cast<size_t>(i)] = definition;
}

const DnnOperatorDefinition& GetOperatorDefinition(int32_t kind) {
  // Static because a reference to it is returned; its null members make callers treat the kind as
  // unregistered.
  static const DnnOperatorDefinition kNone;
  return IsOperatorKindValid(kind) ? definitions()[static_cast<size_t>(kind)] : kNone;
}

void ResetOperatorDefinitions() { fillBuiltIns(definitions()); }

bool IsOperatorParamsValid(int32_t kind, const DnnOperatorParams& params) {
  const DnnOperatorDefinition& definition = GetOperatorDefinition(kind);
  return definition.isValid == nullptr || definition.isValid(params);
}

bool IsActivationParamsValid(const ActivationParams& activation) {
  // A fresh record is all zeros apart from the activation; with no Activation check registered,
  // every activation passes.
  DnnOperatorParams record;
  record.activation = activation;
  return IsOperatorParamsValid(static_cast<int32_t>(OperatorKind::Activation), record);
}

}  // namespace drav
