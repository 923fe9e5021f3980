/*
 * Supplies the DepthToSpace rules and registers them as one table. The shape rule finds N, C, H
 * and W separately in the input and output layouts, so the two may order their axes differently.
 * It divides the channels by the square of the block size and multiplies height and width by the
 * block size, which keeps the element count unchanged. The DCR or CRD kind is checked and shown in
 * the title but does not affect the shape.
 */
#include "nn/framework/ops/OpDepthToSpace.h"

#include <limits>
#include <string>

#include "nn/framework/ops/LayoutAxes.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace depth_to_space_rules {

const char* kindName(uint32_t kind) {
  switch (kind) {
    case static_cast<uint32_t>(DepthToSpaceKind::DCR): return "DCR";
    case static_cast<uint32_t>(DepthToSpaceKind::CRD): return "CRD";
    default: return "Invalid";
  }
}

// Checks the record alone. Whether the block size suits the channel count can be decided only in
// the shape rule, where the input is known.
bool isValid(const DnnOperatorParams& params) {
  if (params.depthToSpace.blockSize <= 0) {
    DRAV_LOG(Error) << "Illegal parameter: blockSize should > 0";
    return false;
  }
  if (params.depthToSpace.depthToSpaceKind >= DepthToSpaceKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: depthToSpaceKind MUST in [0, DepthToSpaceKindCount)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "DepthToSpace", 1) && calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  // The canonical kind is used on both sides, so the axis lookup works on logical axes.
  const TensorLayoutKind inLayout = GetCanonicalLayoutKind(SelectPhyscLayout(op.inLayouts, 0).layoutKind);
  const TensorLayoutKind outLayout = GetCanonicalLayoutKind(SelectPhyscLayout(op.outLayouts, 0).layoutKind);
  const DepthToSpaceParams& p = op.params.depthToSpace;
  if (p.depthToSpaceKind > static_cast<uint32_t>(DepthToSpaceKind::CRD)) {
    DRAV_LOG(Error) << "DepthToSpace op illegal depthToSpaceKind";
    return false;
  }
  // Copied, so writing the output shape below cannot disturb the input dims.
  const TensorShape in = calculator.Operand(op.inputs[0]).tensorParams.logicShape;
  const int32_t rank = in.Dim();
  int32_t inPos[4];
  if (!rules::LayoutAxisPositions(inLayout, rank, {LayoutAxis::N, LayoutAxis::C, LayoutAxis::H, LayoutAxis::W},
                                  inPos)) {
    DRAV_LOG(Error) << "DepthToSpace op illegal input layout";
    return false;
  }
  // Widened to 64 bits so that the square of the block size and the products with height and width
  // cannot overflow before they are compared with the limit.
  const int64_t bs = p.blockSize;
  const int64_t n = in[inPos[0]], c = in[inPos[1]], h = in[inPos[2]], w = in[inPos[3]];
  // The block size is tested first because a zero would make the remainder a division by zero.
  // With a block size of 2, 12 channels pass and 10 are refused, since 10 % 4 is 2.
  if (bs < 1 || c % (bs * bs) != 0) {
    DRAV_LOG(Error) << "DepthToSpace op illegal depth";
    return false;
  }
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Dims are stored as int32_t, so this bound is what makes the narrowing casts below exact.
  if (h * bs > kMax || w * bs > kMax) {
    DRAV_LOG(Error) << "DepthToSpace op illegal output dimension";
    return false;
  }
  int32_t outPos[4];
  if (!rules::LayoutAxisPositions(outLayout, rank, {LayoutAxis::N, LayoutAxis::C, LayoutAxis::H, LayoutAxis::W},
                                  outPos)) {
    DRAV_LOG(Error) << "DepthToSpace op illegal output layout";
    return false;
  }
  DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
  // The rank is set before the dims are filled in. An input with N=1, C=12, H=4, W=5 and block
  // size 2 becomes N=1, C=3, H=8, W=10, which is 240 elements on both sides.
  output.logicShape.mSize = rank;
  output.logicShape[outPos[0]] = static_cast<int32_t>(n);
  output.logicShape[outPos[1]] = static_cast<int32_t>(c / (bs * bs));
  output.logicShape[outPos[2]] = static_cast<int32_t>(h * bs);
  output.logicShape[outPos[3]] = static_cast<int32_t>(w * bs);
  // Data is only moved, so no arithmetic is counted, just the operand bytes. This runs after the
  // output shape is written.
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = std::string("DepthToSpace") + kindName(op.params.depthToSpace.depthToSpaceKind);
  formatter.Description() = "blockSize=" + std::to_string(op.params.depthToSpace.blockSize);
  return true;
}

}  // namespace depth_to_space_rules

void RegisterDepthToSpaceDefinition() {
  using namespace depth_to_space_rules;
  RegisterOperatorDefinition(OperatorKind::DepthToSpace, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
