/*
 * Cuts the first input down to the size of the second, starting at given offsets. The second
 * input's dims set the target size, and its kind is not used for the output. There are two modes:
 * one crops height and width, found through each tensor's layout, and the other crops every dim
 * from an axis onward by position. The shape rule makes the checks common to both before it picks
 * a mode, and the two helpers rely on them. A fused activation is described and costed along with
 * the crop.
 */
#include "nn/framework/ops/OpCrop.h"

#include <sstream>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/LayoutDims.h"
#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace crop_rules {

bool isValid(const DnnOperatorParams& params) {
  const CropParams& p = params.crop;
  if (p.axis < -MaxTensorDim || p.axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  // The count bounds reads of the fixed-size values array, so it may not exceed the capacity.
  if (p.offsets.count > DimArray::Capacity) {
    DRAV_LOG(Error) << "Illegal parameter: offsets dimension MUST in [0, MaxTensorDim]";
    return false;
  }
  return IsActivationRecordValid(p.fusedActivationParams);
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (!rules::expectOneOutput(op, "Crop", 2)) return false;
  return calculator.PropagateFirstInputKind(op);
}

bool spatialShape(const DnnOperator& op, const TensorShape& in0, const TensorShape& in1, TensorShape& output) {
  if (in0.Dim() != 4) {
    DRAV_LOG(Error) << "Crop op dim != 4 is not supported";
    return false;
  }
  // Each input is read through its own layout, so the two may order their dims differently and
  // still be compared as N, C, H and W.
  const TensorLayoutKind kind0 = GetCanonicalLayoutKind(SelectPhyscLayout(op.inLayouts, 0).layoutKind);
  const TensorLayoutKind kind1 = GetCanonicalLayoutKind(SelectPhyscLayout(op.inLayouts, 1).layoutKind);
  DimsNCHW d0;
  DimsNCHW d1;
  if (!GetDimsNCHW(kind0, in0, d0) || !GetDimsNCHW(kind1, in1, d1)) {
    DRAV_LOG(Error) << "Crop op illegal input layout";
    return false;
  }
  if (d0.n != d1.n || d0.c != d1.c) return false;
  const DimArray& offsets = op.params.crop.offsets;
  const int64_t offH = offsets.count > 0 ? offsets.values[0] : 0;
  // No offsets means 0 for both, one offset serves height and width alike, and with two the second
  // is for width.
  const int64_t offW = offsets.count > 1 ? offsets.values[1] : offH;
  // What remains after the offset must hold the target: height 10 with offset 3 leaves 7, so a
  // target of 7 passes and 8 is refused. The subtraction is done in 64 bits so it cannot wrap.
  if (int64_t{d0.h} - offH < d1.h || int64_t{d0.w} - offW < d1.w) {
    DRAV_LOG(Error) << "Crop op offset out-of-bounds";
    return false;
  }
  // Copied for its rank of 4; the dims are then set at the positions of the output's layout, with
  // N and C kept and H and W from the second input.
  output = in0;
  const TensorLayoutKind outKind = GetCanonicalLayoutKind(SelectPhyscLayout(op.outLayouts, 0).layoutKind);
  return SetDimsNCHW(outKind, {d0.n, d0.c, d1.h, d1.w}, output);
}

bool axisShape(const DnnOperator& op, const TensorShape& in0, const TensorShape& in1, TensorShape& output) {
  const int32_t r = in0.Dim();
  if (op.params.crop.axis < -r || op.params.crop.axis >= r) {
    DRAV_LOG(Error) << "Crop op illegal axis";
    return false;
  }
  // The test above keeps the sum non-negative, so axis -2 at rank 4 gives k = 2. The rank is at
  // least 1 here because the caller has checked it.
  const int32_t k = (r + op.params.crop.axis) % r;
  const DimArray& offsets = op.params.crop.offsets;
  // Two or more offsets must match the cropped dims one for one: at rank 4 with k = 2 that means
  // exactly two. A single offset is shared by all of them.
  if (offsets.count >= 2 && offsets.count != static_cast<uint32_t>(r - k)) {
    DRAV_LOG(Error) << "Crop op wrong #offsets";
    return false;
  }
  output = in0;
  for (int32_t i = k; i < r; ++i) {
    // Offsets are numbered from the axis, not from dim 0, hence i - k. Dims before k keep the
    // first input's size.
    const int64_t offset = offsets.count == 0 ? 0 : offsets.count == 1 ? offsets.values[0] : offsets.values[i - k];
    if (int64_t{in0[i]} - offset < in1[i]) {
      DRAV_LOG(Error) << "Crop op dim: " << i << " is out-of-bounds";
      return false;
    }
    output[i] = in1[i];
  }
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 2 || op.outputs.size() != 1) return false;
  const int32_t layoutKind = static_cast<int32_t>(SelectPhyscLayout(op.outLayouts, 0).layoutKind);
  DRAV_CHECK(layoutKind >= 0 && layoutKind < TensorLayoutKindCount);
  const DnnTensorParams in0 = calculator.Operand(op.inputs[0]).tensorParams;
  const DnnTensorParams in1 = calculator.Operand(op.inputs[1]).tensorParams;
  if (in0.HasUnknownDim() || in1.HasUnknownDim()) {
    DRAV_LOG(Error) << "Crop op empty input";
    return false;
  }
  const int32_t r = in0.logicShape.Dim();
  if (r < 1) return false;
  // Equal ranks let the helpers index both shapes with the same i.
  if (r != in1.logicShape.Dim()) {
    DRAV_LOG(Error) << "Crop op dim of inputs[0] and inputs[1] differs";
    return false;
  }
  // A negative offset would start the copy before the input's first element.
  const DimArray& offsets = op.params.crop.offsets;
  for (uint32_t i = 0; i < offsets.count && i < DimArray::Capacity; ++i) {
    if (offsets.values[i] < 0) {
      DRAV_LOG(Error) << "Crop op offset MUST BE >= 0";
      return false;
    }
  }
  TensorShape output;
  // A nonzero cropOption picks the height and width mode, in which the axis parameter plays no
  // part.
  const bool ok = op.params.crop.cropOption != 0 ? spatialShape(op, in0.logicShape, in1.logicShape, output)
                                                 : axisShape(op, in0.logicShape, in1.logicShape, output);
  if (!ok) return false;
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  if (calculator.WithCounters()) {
    AddActivationCounts(calculator.Counters(), op.params.crop.fusedActivationParams, output);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  if (converter.NewHash().layoutKind == converter.OldHash().layoutKind) return true;
  // The spatial mode finds its dims through the layouts, so it survives a layout change as it is.
  // The axis mode refers to dims by position, and its axis and offsets are not converted here, so
  // it is refused.
  return op.params.crop.cropOption != 0;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const CropParams& p = op.params.crop;
  std::string title = "Crop";
  if (p.fusedActivationParams.activationKind != static_cast<uint32_t>(ActivationKind::None)) {
    title += std::string(" (+) ") + GetActivationKindName(p.fusedActivationParams.activationKind);
  }
  formatter.Title() = title;
  std::ostringstream desc;
  desc << "axis=" << p.axis;
  // The count is tested again before values is read, so an oversized one prints no offsets. With
  // axis 2 and offsets 4 and 6 the text is "axis=2, offsets=(4,6)".
  if (p.offsets.count >= 1 && p.offsets.count <= DimArray::Capacity) {
    desc << ", offsets=(";
    for (uint32_t i = 0; i < p.offsets.count; ++i) desc << (i != 0 ? "," : "") << p.offsets.values[i];
    desc << ")";
  }
  formatter.Description() = desc.str();
  return true;
}

}  // namespace crop_rules

void RegisterCropDefinition() {
  using namespace crop_rules;
  RegisterOperatorDefinition(OperatorKind::Crop, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
