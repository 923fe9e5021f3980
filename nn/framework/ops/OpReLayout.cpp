/*
 * Checks, types, shapes and describes an operator that reorders the axes of one tensor and may
 * change its data kind as well. The two halves are handled apart: dataKinds works from the
 * reLayout parameters and ignores layouts, while shapes works from inLayouts and outLayouts and
 * ignores kinds. Both write to the same output operand, each to its own field. The registration at
 * the end hands all the rules over as one list.
 */
#include "nn/framework/ops/OpReLayout.h"

#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace relayout_rules {

bool isValid(const DnnOperatorParams& params) {
  if (params.reLayout.srcDataKind >= StorageDataKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: srcDataKind MUST in [0, StorageDataKindCount)";
    return false;
  }
  if (params.reLayout.dstDataKind >= StorageDataKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: dstDataKind MUST in [0, StorageDataKindCount)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (!rules::expectOneOutput(op, "ReLayout", 1)) return false;
  const uint32_t dst = op.params.reLayout.dstDataKind;
  // Tested here as well as in isValid, so the cast below gets a value in range even if isValid has
  // not run.
  if (dst >= StorageDataKindCount) return false;
  std::vector<DnnRWOperand>& rw = calculator.ReadWriteOperands();
  const StorageDataKind inKind = rw[static_cast<size_t>(op.inputs[0])].tensorParams.dataKind;
  // A destination of 0 means "keep the input's kind", so a pure layout move needs no kind spelled
  // out.
  rw[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind = dst == 0 ? inKind : static_cast<StorageDataKind>(dst);
  // The operator as a whole gets Any, since its input and output may have different kinds.
  calculator.SetDeducedDataKind(static_cast<int32_t>(StorageDataKind::Any));
  return true;
}

// The physical-shape helper stops at rank 4; the CPU kernel also moves the
// 5-D pair (NCDHW and NDHWC). Two canonical kinds of the tensor's rank that
// an axis order joins give the same reordering the kernel performs.
bool reorderByLayouts(TensorShape& shape, const TensorShape& logical, TensorLayoutKind from, TensorLayoutKind to) {
  std::vector<int32_t> order;
  if (!CalcLayoutPermutation(order, from, to) || order.empty()) return false;
  // The order indexes logical in the loop below, so a pair of layouts of another rank has to be
  // refused first.
  if (static_cast<int32_t>(order.size()) != logical.Dim()) return false;
  shape.mSize = logical.Dim();
  // Output dim j is the input dim that order[j] names: an order of 0,2,3,4,1 turns (2,3,4,5,6)
  // into (2,4,5,6,3).
  for (int32_t j = 0; j < logical.Dim(); ++j) shape[j] = logical[order[static_cast<size_t>(j)]];
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  if (op.inLayouts.size() != 1) {
    DRAV_LOG(Error) << "ReLayout op #inLayouts != 1";
    return false;
  }
  if (op.outLayouts.size() != 1) {
    DRAV_LOG(Error) << "ReLayout op #outLayouts != 1";
    return false;
  }
  const TensorLayoutKind inLayout = GetCanonicalLayoutKind(op.inLayouts[0].layoutKind);
  const TensorLayoutKind outLayout = GetCanonicalLayoutKind(op.outLayouts[0].layoutKind);
  // The layouts of this operator live in inLayouts and outLayouts, so a layout in the hash is
  // refused rather than ignored.
  if (op.physcLayoutsHash.layoutKind != TensorLayoutKind::NoLayout) {
    DRAV_LOG(Error) << "ReLayout op illegal layoutKind in physcLayoutsHash";
    return false;
  }
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "ReLayout op empty input";
    return false;
  }
  TensorShape shape;
  // Mind the argument order: this helper takes the target layout before the source,
  // reorderByLayouts the source first. The fallback sets the rank and each dim itself, so nothing
  // a failed first try left in shape survives.
  if (!CalcPhysicalShape(shape, input.logicShape, outLayout, inLayout, 0) &&
      !reorderByLayouts(shape, input.logicShape, inLayout, outLayout)) {
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = shape;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

// The pass that inserted it set its layouts.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

// Relies on the order of the enum: a kind placed between Fp16 and Fp64 counts as a float.
bool isFloatKind(uint32_t kind) {
  return kind >= static_cast<uint32_t>(StorageDataKind::Fp16) && kind <= static_cast<uint32_t>(StorageDataKind::Fp64);
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const ReLayoutParams& p = op.params.reLayout;
  constexpr auto s8 = static_cast<uint32_t>(StorageDataKind::S8);
  // The title changes just for S8 paired with a float kind. Fp32 to Fp16 also changes the kind,
  // but is still titled ReLayout.
  if (isFloatKind(p.srcDataKind) && p.dstDataKind == s8) {
    formatter.Title() = "Quantize";
  } else if (p.srcDataKind == s8 && isFloatKind(p.dstDataKind)) {
    formatter.Title() = "Dequantize";
  } else {
    formatter.Title() = "ReLayout";
  }
  std::ostringstream desc;
  desc << "[";
  FormatPhyscLayout(desc, SelectPhyscLayout(op.inLayouts, 0));
  desc << ", " << GetDataKindName(static_cast<StorageDataKind>(p.srcDataKind)) << "] to [";
  FormatPhyscLayout(desc, SelectPhyscLayout(op.outLayouts, 0));
  desc << ", " << GetDataKindName(static_cast<StorageDataKind>(p.dstDataKind)) << "]";
  formatter.Description() = desc.str();
  return true;
}

}  // namespace relayout_rules

void RegisterReLayoutDefinition() {
  using namespace relayout_rules;
  RegisterOperatorDefinition(OperatorKind::ReLayout, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
