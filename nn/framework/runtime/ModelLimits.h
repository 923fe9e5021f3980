// The limit checks of a model and of an operator, written over anything
// that has the model's or the operator's lists, so that they can be run on
// sizes no real list reaches (2^31 entries and more).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OperatorKind.h"

namespace drav::limits {

// Whether a size is a valid count: it fits a non-negative IndexType.
inline bool FitsIndexType(size_t size) { return size <= static_cast<size_t>(std::numeric_limits<int32_t>::max()); }

inline bool Fail(const char* message) {
  DRAV_LOG(Error) << message;
  return false;
}

// At least one and not too many.
inline bool CheckCount(size_t size, const char* emptyMessage, const char* tooManyMessage) {
  if (size == 0) return Fail(emptyMessage);
  if (!FitsIndexType(size)) return Fail(tooManyMessage);
  return true;
}

template <class List>
bool AllBelow(const List& indices, size_t count) {
  for (const int32_t i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= count) return false;
  }
  return true;
}

template <class Op>
bool CheckCommonOf(const Op& op) {
  if (!IsOperatorKindValid(op.kind)) return Fail("Illegal parameter: kind MUST in [0, OperatorKindCount)");
  if (!FitsIndexType(op.weights.size())) return Fail("Illegal parameter: Operator has too many weights");
  if (!FitsIndexType(op.inputs.size())) return Fail("Illegal parameter: Operator has too many inputs");
  if (!FitsIndexType(op.outputs.size())) return Fail("Illegal parameter: Operator has too many outputs");
  if (op.outputs.size() == 0) return Fail("Illegal parameter: Number of operator outputs should >= 1");
  if (op.shapeCalcMode > 2) return Fail("Illegal parameter: shapeCalcMode MUST in [0, ShapeCalculationModeCount)");
  return true;
}

template <class Model>
bool CheckLimitsOf(const Model& m) {
  if (!CheckCount(m.operators.size(), "Illegal parameter: Number of operators should >= 1",
                  "Illegal parameter: Model has too many operators")) {
    return false;
  }
  if (!CheckCount(m.inputs.size(), "Illegal parameter: Number of model inputs should >= 1",
                  "Illegal parameter: Model has too many inputs")) {
    return false;
  }
  if (!CheckCount(m.outputs.size(), "Illegal parameter: Number of model outputs should >= 1",
                  "Illegal parameter: Model has too many outputs")) {
    return false;
  }
  // The graph's own inputs and outputs name read-write operands too; the
  // link reads their consumer sets. Without any operand the count check
  // below says so.
  const size_t rwCount = m.readWriteOperands.size();
  if (rwCount != 0 && !AllBelow(m.inputs, rwCount)) return Fail("Illegal parameter: Model input index out of range");
  if (rwCount != 0 && !AllBelow(m.outputs, rwCount)) {
    return Fail("Illegal parameter: Model output index out of range");
  }
  const size_t inLayouts = m.inLayouts.size();
  if (inLayouts != 0 && inLayouts != 1 && inLayouts != m.inputs.size()) {
    return Fail("Illegal parameter: Number of model input PhyscLayouts MUST BE 0 or 1 or #inputs");
  }
  const size_t outLayouts = m.outLayouts.size();
  if (outLayouts != 0 && outLayouts != 1 && outLayouts != m.outputs.size()) {
    return Fail("Illegal parameter: Number of model output PhyscLayouts MUST BE 0 or 1 or #outputs");
  }
  if (!FitsIndexType(m.readOnlyOperands.size())) {
    return Fail("Illegal parameter: Model has too many read-only operands");
  }
  if (!CheckCount(rwCount, "Illegal parameter: Number of model read-write operands should >= 1",
                  "Illegal parameter: Model has too many read-write operands")) {
    return false;
  }
  const size_t roCount = m.readOnlyOperands.size();
  for (const auto& op : m.operators) {
    if (!AllBelow(op.weights, roCount)) return Fail("Illegal parameter: Weight index out of range");
    if (!AllBelow(op.inputs, rwCount)) return Fail("Illegal parameter: Input index out of range");
    if (!AllBelow(op.outputs, rwCount)) return Fail("Illegal parameter: Output index out of range");
  }
  return true;
}

}  // namespace drav::limits
