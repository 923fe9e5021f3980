/*
 * Defines the rules shared by softmax and its log form, which differ here in the counted cost. The
 * count, kind and known-dim checks are delegated to the helpers in norm_rules, and the output
 * repeats the input's shape. The axis is a parameter, so a layout change has to renumber it.
 */
#include "nn/framework/ops/OpSoftmax.h"

#include <cmath>
#include <sstream>

#include "nn/framework/ops/NormSupport.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace softmax_rules {

constexpr const char* kSoftmaxName = "Softmax";

bool isValid(const DnnOperatorParams& params) {
  const SoftmaxParams& p = params.softmax;
  // The rank is not known at this stage, so the axis is held to the widest range a tensor could
  // allow, negative values included.
  if (p.axis < -MaxTensorDim || p.axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  if (!std::isfinite(p.beta)) {
    DRAV_LOG(Error) << "Illegal parameter: beta should be a finite number";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return norm_rules::CheckCountsAndPropagate(calculator, op, kSoftmaxName);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (!norm_rules::HasCounts(op)) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (!norm_rules::CheckKnownInput(input, kSoftmaxName)) return false;
  // The kernel splits the input at axis modulo the rank: a rank-0 input has
  // no axis.
  if (input.logicShape.Dim() < 1) {
    DRAV_LOG(Error) << "Softmax op illegal axis";
    return false;
  }
  norm_rules::CopyToOutput(calculator, op, input);
  if (calculator.WithCounters()) {
    // For 6 elements this adds 6 comparisons, 12 additions and 6 divisions, plus 6 transcendental
    // operations, or 12 when softmaxOption is set.
    const int64_t e = norm_rules::ElementCount(input.logicShape);
    DnnOpCounters& c = calculator.Counters();
    c.numComp += e;
    c.numAdd += 2 * e;
    c.numDiv += e;
    c.numTrans += op.params.softmax.softmaxOption != 0 ? 2 * e : e;
    rules::addOperandBytes(calculator, op);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  const DnnPhyscLayout& oldHash = converter.OldHash();
  const DnnPhyscLayout& newHash = converter.NewHash();
  // A conversion that would turn another data kind into S8 is refused; an operator already in S8
  // goes on to the layout test.
  if (newHash.dataKind != oldHash.dataKind && newHash.dataKind == StorageDataKind::S8) return false;
  if (newHash.layoutKind == oldHash.layoutKind) return true;
  int32_t axis = 0;
  // The result goes into a local first, so a failed conversion leaves the stored axis unchanged.
  if (!converter.ConvertAxis(op.params.softmax.axis, axis)) return false;
  op.params.softmax.axis = axis;
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = kSoftmaxName;
  std::ostringstream desc;
  desc << "axis=" << op.params.softmax.axis << ", beta=" << op.params.softmax.beta;
  formatter.Description() = desc.str();
  return true;
}

}  // namespace softmax_rules

void RegisterSoftmaxDefinition() {
  using namespace softmax_rules;
  RegisterOperatorDefinition(OperatorKind::Softmax, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
