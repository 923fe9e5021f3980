/*
 * Types and shapes an operator whose output is a one-dimensional integer tensor with one element
 * for each dim of its input. The parameter dstDataKind picks 32 or 64 bits; isValid and shapes
 * both test it through isIntegerKind.
 */
#include "nn/framework/ops/OpShape.h"

#include <string>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace shape_rules {

bool isIntegerKind(uint32_t kind) {
  return kind == static_cast<uint32_t>(StorageDataKind::S32) || kind == static_cast<uint32_t>(StorageDataKind::S64);
}

bool isValid(const DnnOperatorParams& params) {
  if (!isIntegerKind(params.shape.dstDataKind)) {
    DRAV_LOG(Error) << "Illegal parameter: dstDataKind MUST BE StorageDataKindInt32/64";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (!rules::expectOneOutput(op, "Shape", 1)) return false;
  const uint32_t dst = op.params.shape.dstDataKind;
  // The kind comes from the parameter and not from the input, so the shape of a float tensor is
  // still an integer tensor.
  calculator.ReadWriteOperands()[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind =
      static_cast<StorageDataKind>(dst);
  calculator.SetDeducedDataKind(static_cast<int32_t>(dst));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (!isIntegerKind(op.params.shape.dstDataKind) || op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Shape op empty input";
    return false;
  }
  DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
  // The output holds plain integers, so quantization settings left in the operand have to be
  // cleared.
  output.isQuantized = 0;
  output.quant.Reset();
  // The single dim is the input's rank: a (2,3,4) input gives an output of shape (3).
  output.logicShape = TensorShape({input.logicShape.Dim()});
  return true;
}

// The output lists dims in the input's order, so moving the input to another layout would change
// the values.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "Shape";
  formatter.Description() =
      std::string("(") + GetDataKindName(static_cast<StorageDataKind>(op.params.shape.dstDataKind)) + ")";
  return true;
}

}  // namespace shape_rules

void RegisterShapeDefinition() {
  using namespace shape_rules;
  RegisterOperatorDefinition(OperatorKind::Shape, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
