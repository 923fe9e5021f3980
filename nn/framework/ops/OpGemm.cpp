/*
 * Registers a Gemm operator with a data kind rule and a title, while its shape and layout rules
 * return false for every operator. The record check slot is null, so the operand counts in
 * dataKinds are the only conditions tested here.
 */
#include "nn/framework/ops/OpGemm.h"

#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace gemm_rules {

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  // This is a lower bound, not an exact count, so an operator with a third input passes as well.
  if (op.inputs.size() < 2) {
    DRAV_LOG(Error) << "Gemm op #inputs < 2";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Gemm op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator&, const DnnOperator&) { return false; }

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = "Gemm";
  formatter.Description().clear();
  return true;
}

}  // namespace gemm_rules

void RegisterGemmDefinition() {
  using namespace gemm_rules;
  RegisterOperatorDefinition(OperatorKind::Gemm, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
