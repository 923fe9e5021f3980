/*
 * Validates a padding operator, derives its output shape and keeps its pads in step with layout
 * changes. Pads come either from the params or from the second input; the shape rule brings both
 * forms into one pair of before/after vectors, so the same checks and sums serve both. The layout
 * rule rewrites the pads held in the params, and refuses when they come from an input. Failures
 * return false, in many cases after logging a reason.
 */
#include "nn/framework/ops/OpPad.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/ops/ShapeValues.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/ModelLimits.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorKind.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

const char* GetPadBoundaryModeName(uint32_t mode) {
  switch (static_cast<PadBoundaryMode>(mode)) {
    case PadBoundaryMode::Constant: return "Constant";
    case PadBoundaryMode::Edge: return "Edge";
    case PadBoundaryMode::Reflect: return "Reflect";
  }
  return "Invalid";
}

bool ArePadsReadable(uint32_t mode, const int64_t* padsB, const int64_t* padsE, int32_t count,
                     const TensorShape& input) {
  // The count must match the rank before the loop, which indexes the shape with the same i.
  if (count != input.Dim()) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (padsB[i] < 0 || padsE[i] < 0) return false;
    // With a dim of 4, Reflect accepts a pad of 3 and refuses 4; the other modes accept any pad
    // that is not negative.
    if (mode == static_cast<uint32_t>(PadBoundaryMode::Reflect) && (padsB[i] >= input[i] || padsE[i] >= input[i])) {
      return false;
    }
  }
  return true;
}

namespace pad_rules {

// One data input plus one for each flag that is set, so both flags set means 3 inputs. Both the
// data kind rule and the shape rule compare against this count.
size_t expectedInputs(const PadParams& p) { return 1 + (p.padFlag1 != 0 ? 1 : 0) + (p.padFlag2 != 0 ? 1 : 0); }

bool isValid(const DnnOperatorParams& params) {
  const PadParams& p = params.pad;
  if (p.boundaryMode != static_cast<uint32_t>(PadBoundaryMode::Constant) &&
      p.boundaryMode != static_cast<uint32_t>(PadBoundaryMode::Edge) &&
      p.boundaryMode != static_cast<uint32_t>(PadBoundaryMode::Reflect)) {
    DRAV_LOG(Error) << "Illegal parameter: Illegal boundary mode";
    return false;
  }
  // The finite check applies just to float fill kinds; for the other kinds constValue is not
  // looked at here.
  if (IsFloatFillKind(p.constValueKind) && !std::isfinite(p.constValue)) {
    DRAV_LOG(Error) << "Illegal parameter: Pad constant value MUST BE finite";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const size_t expected = expectedInputs(op.params.pad);
  if (op.inputs.size() != expected) {
    DRAV_LOG(Error) << "Pad op #inputs != " << expected;
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Pad op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  const PadParams& p = op.params.pad;
  if (op.inputs.size() != expectedInputs(p) || op.outputs.size() != 1) return false;
  std::vector<int64_t> before;
  std::vector<int64_t> after;
  // padFlag1 chooses the source of the pads, and shapeCalcMode has to agree with it: 0 for pads in
  // the params, 1 for pads read from an input.
  if (p.padFlag1 == 0) {
    if (op.shapeCalcMode != 0) {
      DRAV_LOG(Error) << "Static Pad op illegal shapeCalcMode";
      return false;
    }
    // Both counts are bounded before they are used as lengths, since the copies below would
    // otherwise read past the fixed arrays.
    if (p.padsB.count > PadArray::Capacity || p.padsE.count > PadArray::Capacity) return false;
    before.assign(p.padsB.values, p.padsB.values + p.padsB.count);
    // Copies padsB.count values from padsE, which stays inside the array because that count was
    // just bounded. If the two counts differ, the next statement empties `after`, and a non-empty
    // `before` then fails the size test further down.
    after.assign(p.padsE.values, p.padsE.values + p.padsB.count);
    if (p.padsE.count != p.padsB.count) after.resize(0);
  } else {
    if (op.shapeCalcMode != 1) {
      DRAV_LOG(Error) << "Dynamic Pad op illegal shapeCalcMode";
      return false;
    }
    // The output shape depends on the values in this input, so the tensor must already hold its
    // data when shapes are calculated. It must also be fully packed, because the values are copied
    // out as one contiguous block.
    const CpuBufferTensor* tensor = calculator.CurrentTensor(op.inputs[1]);
    if (tensor == nullptr || !tensor->IsAllocated() || !tensor->IsFullyPacked()) {
      DRAV_LOG(Error) << "Pad op illegal shape input";
      return false;
    }
    // The element count is bounded before it sizes the vector: at most one before and one after
    // pad for each of MaxTensorDim axes.
    const int32_t c = tensor->mShape.Count(0);
    if (c > 2 * MaxTensorDim) {
      DRAV_LOG(Error) << "Pad op dim too large";
      return false;
    }
    if (tensor->mDataKind != StorageDataKind::S64) {
      DRAV_LOG(Error) << "Pad op shape input MUST BE of type int64";
      return false;
    }
    if (tensor->Data() == nullptr) return false;
    std::vector<int64_t> values(static_cast<size_t>(c));
    // A byte copy puts no alignment demand on the tensor's data pointer. The S64 check above is
    // what makes sizeof(int64_t) the right element size.
    std::memcpy(values.data(), tensor->Data(), values.size() * sizeof(int64_t));
    // All the before pads come first, then all the after pads: [0, 1, 2, 3] gives before {0, 1}
    // and after {2, 3}, so axis 1 gets 1 before and 3 after.
    before.assign(values.begin(), values.begin() + c / 2);
    after.assign(values.begin() + c / 2, values.begin() + 2 * (c / 2));
  }
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Pad op empty input";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  // One before and one after pad is needed for each axis. This has to hold before the raw pointers
  // go to ArePadsReadable and before the loop indexes the vectors by axis.
  if (static_cast<size_t>(rank) != before.size() || after.size() != before.size()) {
    DRAV_LOG(Error) << "Pad op wrong pads";
    return false;
  }
  // The loops read the input at (output index - pad before): a negative
  // pad, or a reflection at or past the far edge, would read outside it.
  if (!ArePadsReadable(p.boundaryMode, before.data(), after.data(), rank, input.logicShape)) {
    DRAV_LOG(Error) << "Pad op pads MUST BE >= 0, and below the input dim in Reflect mode";
    return false;
  }
  // The pads are not negative here, but either may be as large as int64
  // goes (a model's value or an input's data): each is held to what is left
  // below the bound before it is added, so no sum overflows.
  TensorShape output = input.logicShape;
  for (int32_t i = 0; i < rank; ++i) {
    const int64_t dim = input.logicShape[i];
    const int64_t padBefore = before[static_cast<size_t>(i)];
    const int64_t padAfter = after[static_cast<size_t>(i)];
    if (padBefore > limits::kMaxTensorElements - dim || padAfter > limits::kMaxTensorElements - dim - padBefore) {
      DRAV_LOG(Error) << "Pad op output dim too large: dim " << i << " of " << dim << " padded by " << padBefore
                      << " and " << padAfter << " passes " << limits::kMaxTensorElements;
      return false;
    }
    // For example, a dim of 5 with pads 1 and 2 becomes 8.
    output[i] = static_cast<int32_t>(dim + padBefore + padAfter);
  }
  // The output operand is written once every check has passed, so a refused Pad leaves its shape
  // untouched.
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

// The pads follow their axes: a pad of the old canonical order moves to
// where that axis sits in the new one. Pads that come from an input, or
// fewer pads than the new rank, cannot be moved, so the change is refused.
bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  if (converter.NewHash().layoutKind == converter.OldHash().layoutKind) return true;
  TensorLayoutKind oldCanonical = TensorLayoutKind::NoLayout;
  TensorLayoutKind newCanonical = TensorLayoutKind::NoLayout;
  if (!converter.GetCanonicalLayouts(oldCanonical, newCanonical)) return false;
  // Two different layout kinds can share one canonical order; the pads then already sit on the
  // right axes.
  if (oldCanonical == newCanonical) return true;
  std::vector<int32_t> order;
  if (!CalcLayoutPermutation(order, oldCanonical, newCanonical)) return false;
  PadParams& p = op.params.pad;
  if (p.padFlag1 != 0 || order.empty() || p.padsB.count != order.size() || p.padsE.count != order.size()) {
    return false;
  }
  // The loop overwrites the pads in place, so it must read from copies. order[j] is the old
  // position of the axis now at j: with order {0, 2, 3, 1}, the pads {0, 5, 1, 2} become {0, 1, 2,
  // 5}.
  const PadArray oldB = p.padsB;
  const PadArray oldE = p.padsE;
  for (size_t j = 0; j < order.size(); ++j) {
    p.padsB.values[j] = oldB.values[order[j]];
    p.padsE.values[j] = oldE.values[order[j]];
  }
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() =
      std::string(GetOperatorKindName(op.kind)) + "(" + GetPadBoundaryModeName(op.params.pad.boundaryMode) + ")";
  formatter.Description().clear();
  return true;
}

}  // namespace pad_rules

void RegisterPadDefinition() {
  using namespace pad_rules;
  // The functions are listed in the order of the definition's members, so they cannot be swapped
  // freely.
  RegisterOperatorDefinition(OperatorKind::Pad, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
