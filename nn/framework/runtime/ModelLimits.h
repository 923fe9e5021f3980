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

// The bounds a model file is held to where its format leaves a size open.
// Each is far past what any real model needs, and small enough that what is
// made from it stays within memory and 32-bit element counts.

// The largest kernel size, padding, stride or dilation of a convolution or
// pooling window, and the largest dilated kernel extent: padded sizes and
// output sizes made from them are computed without overflow, and a window
// of pads alone cannot make an output of gigabytes from a tiny input.
inline constexpr int32_t kMaxFilterGeometry = 1 << 16;

// The most elements a tensor may hold: every shape rule, kernel and cost
// counts them in 32 bits.
inline constexpr int64_t kMaxTensorElements = std::numeric_limits<int32_t>::max();

// The most elements an operator may grow a tensor to beyond the size of its
// largest input from sizes it reads from data (a Range count, a shape, pads
// or sizes read while the model runs), and the most elements a filter's
// pads and strides may grow a spatial plane to beyond the input's plane:
// 2^24, 64 MiB of float32.
inline constexpr int64_t kMaxGrownElements = int64_t{1} << 24;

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
