/*
 * Supplies the rules for CropAndResize and hands them over as one table at registration. The
 * parameter check looks at the record alone, while the kind and shape rules look at the operands
 * and their counts. The shape rule takes channels from the image, the batch from the boxes, and
 * height and width from the parameters or from a size already stored on the output. The output's
 * logical shape is therefore both read and written, and the read has to come first.
 */
#include "nn/framework/ops/OpCropAndResize.h"

#include <string>

#include "nn/framework/ops/LayoutAxes.h"
#include "nn/framework/ops/ResizeKinds.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/FilterArithmetic.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace crop_and_resize_rules {

// The record's first option: a fourth input carries the crop size.
bool dynamicHW(const DnnOperator& op) { return op.params.cropAndResize.cropResizeOption1 != 0; }

// Judges the record without any operand at hand. The first failing field is logged and ends the
// check.
bool isValid(const DnnOperatorParams& params) {
  const CropAndResizeParams& p = params.cropAndResize;
  if (p.resizeKind >= ResizeKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: resizeKind MUST in [0, ResizeKindCount)";
    return false;
  }
  if (p.cropH <= 0) {
    DRAV_LOG(Error) << "Illegal parameter: cropH MUST > 0";
    return false;
  }
  if (p.cropW <= 0) {
    DRAV_LOG(Error) << "Illegal parameter: cropW MUST > 0";
    return false;
  }
  return true;
}

// The count is checked before the kind is propagated, so a wrong operator stops at the short
// circuit. A crop-size input raises the expected number of inputs from 3 to 4.
bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "CropAndResize", dynamicHW(op) ? 4 : 3) && calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  const bool dynamic = dynamicHW(op);
  if (op.inputs.size() != (dynamic ? 4u : 3u) || op.outputs.size() != 1) return false;
  // These shapes are copies, so the later writes through the output reference cannot change them.
  const TensorShape image = calculator.Operand(op.inputs[0]).tensorParams.logicShape;
  const TensorShape boxes = calculator.Operand(op.inputs[1]).tensorParams.logicShape;
  const TensorShape indices = calculator.Operand(op.inputs[2]).tensorParams.logicShape;
  // Covers the three inputs present in both forms. The crop-size input is checked further down,
  // and only when the option is set.
  for (int32_t i = 0; i < 3; ++i) {
    if (calculator.Operand(op.inputs[static_cast<size_t>(i)]).tensorParams.HasUnknownDim()) {
      DRAV_LOG(Error) << "CropAndResize op one or more empty input";
      return false;
    }
  }
  const TensorLayoutKind inLayout = SelectPhyscLayout(op.inLayouts, 0).layoutKind;
  const TensorLayoutKind outLayout = SelectPhyscLayout(op.outLayouts, 0).layoutKind;
  // The image's rank is judged below, with its own message.
  const int32_t cPos = GetLayoutAxisPosition(GetCanonicalLayoutKind(inLayout), LayoutAxis::C);
  if (cPos < 0) return false;
  // The rank is not yet known to be 4, so an image too short for the channel axis gives 0 here
  // instead of an out-of-range read.
  const int32_t channels = cPos < image.Dim() ? image[cPos] : 0;
  if (dynamic) {
    const DnnTensorParams& cropSize = calculator.Operand(op.inputs[3]).tensorParams;
    if (cropSize.HasUnknownDim()) {
      DRAV_LOG(Error) << "CropAndResize op empty cropSize";
      return false;
    }
    // Only the form of the crop-size input is judged: one axis holding two elements. Its values
    // are not read by this rule.
    if (cropSize.logicShape.Dim() != 1 || cropSize.logicShape[0] != 2) {
      DRAV_LOG(Error) << "CropAndResize op illegal cropSize";
      return false;
    }
  }
  if (image.Dim() != 4) {
    DRAV_LOG(Error) << "CropAndResize op unsupported tensor dim: " << image.Dim();
    return false;
  }
  // Each box has four values and one index naming its image. Boxes of {5, 4} thus need indices of
  // {5}, and the output gets a batch of 5.
  if (boxes.Dim() != 2 || boxes[1] != 4 || indices.Dim() != 1 || indices[0] != boxes[0]) {
    DRAV_LOG(Error) << "CropAndResize op illegal boxes/boxIdxs";
    return false;
  }
  // The positions come back in the order asked for, so pos[2] is the height axis whatever the
  // output layout. For an NHWC output, pos is {0, 3, 1, 2}.
  int32_t pos[4];
  if (!rules::LayoutAxisPositions(outLayout, 4, {LayoutAxis::N, LayoutAxis::C, LayoutAxis::H, LayoutAxis::W}, pos)) {
    DRAV_LOG(Error) << "CropAndResize op illegal output layout";
    return false;
  }
  TensorShape& output = calculator.Operand(op.outputs[0]).tensorParams.logicShape;
  int32_t cropH = op.params.cropAndResize.cropH;
  int32_t cropW = op.params.cropAndResize.cropW;
  // A size the run already set from the crop-size input stays.
  if (dynamic && output.Dim() == 4 && output[pos[2]] != 0 && output[pos[3]] != 0) {
    // Taking the stored size keeps a repeated shape pass from putting the parameter values back
    // over it.
    cropH = output[pos[2]];
    cropW = output[pos[3]];
  }
  // The crop area is multiplied in 64 bits: 65536 by 65536 is 2^32, which 32 bits cannot hold. A
  // refusal here leaves the output untouched.
  if (!GrownPlaneFits("CropAndResize", ElementCountSaturated(image), int64_t{cropH} * cropW)) return false;
  output.mSize = 4;
  output[pos[0]] = boxes[0];
  output[pos[1]] = channels;
  output[pos[2]] = cropH;
  output[pos[3]] = cropW;
  // Bilinear sampling is costed at four multiply-accumulates per output element. Ten boxes on 3
  // channels at 14 by 14 give 5880 elements and 23520 operations. Other resize kinds add nothing
  // here.
  if (calculator.WithCounters() && op.params.cropAndResize.resizeKind == static_cast<uint32_t>(ResizeKind::Bilinear)) {
    DnnOpCounters cost;
    cost.numMacc = 4;
    calculator.Counters().AddScaled(cost, ElementCountSaturated(output));
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const CropAndResizeParams& p = op.params.cropAndResize;
  formatter.Title() = std::string("CropAndResize") + GetResizeKindName(p.resizeKind);
  // A size below 1 in either direction is shown as dynamic instead of being printed as a number.
  if (p.cropH < 1 || p.cropW < 1) {
    formatter.Description() = "dynamicHW";
  } else {
    formatter.Description() = "cropH=" + std::to_string(p.cropH) + ", cropW=" + std::to_string(p.cropW);
  }
  return true;
}

}  // namespace crop_and_resize_rules

void RegisterCropAndResizeDefinition() {
  using namespace crop_and_resize_rules;
  RegisterOperatorDefinition(OperatorKind::CropAndResize, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
