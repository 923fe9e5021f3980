// The per-kind table of operator definitions: each kind's record check and
// its four rules (data kind, shapes, layouts, description), which the model
// reader and the visitors reach by kind. The operator definitions register
// their kinds here before models are loaded; a kind not registered accepts
// every record and its rules answer false. Custom starts registered: its
// rules forward to the bound custom operator.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OperatorParams.h"

namespace drav {

struct DnnOperator;
class DnnDataKindCalculator;
class DnnShapeCalculator;
class DnnPhyscLayoutsConverter;
class DnnOpInfoFormatter;

struct DnnOperatorDefinition {
  // Checks a record right after the reader read it: one ERROR line and false
  // at the first failing field. Null: every record is valid.
  bool (*isValid)(const DnnOperatorParams& params) = nullptr;
  // The rules; null answers false (the kind is not supported).
  bool (*calcDataKinds)(DnnDataKindCalculator& calculator, const DnnOperator& op) = nullptr;
  bool (*calcShapes)(DnnShapeCalculator& calculator, const DnnOperator& op) = nullptr;
  bool (*convertLayouts)(DnnPhyscLayoutsConverter& converter, DnnOperator& op) = nullptr;
  bool (*formatInfo)(DnnOpInfoFormatter& formatter, const DnnOperator& op) = nullptr;
  // Checks an operator's operand lists (how many inputs, outputs, weights)
  // when the model is validated: one ERROR line and false for lists its
  // kernels cannot take. Null: the rules check them when they run.
  bool (*checkOperands)(const DnnOperator& op) = nullptr;
};

// Replaces a kind's definition; a kind outside 0..61 is a failed check.
// Like the custom-operator registry, it is filled before models are read
// and only read afterwards.
void RegisterOperatorDefinition(OperatorKind kind, const DnnOperatorDefinition& definition);
// The kind's definition (all null outside 0..61).
const DnnOperatorDefinition& GetOperatorDefinition(int32_t kind);
// Puts the built-in definitions back (the stand-ins, Custom's forwarding).
void ResetOperatorDefinitions();

// The kind's record check; true without one (and outside 0..61).
bool IsOperatorParamsValid(int32_t kind, const DnnOperatorParams& params);
// An activation sub-record (a fused activation, a recurrent kind's gate
// activation) checked as the Activation kind checks its record.
bool IsActivationParamsValid(const ActivationParams& activation);

}  // namespace drav
