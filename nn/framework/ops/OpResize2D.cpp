/*
 * Settles the output height and width of an image resize. They come from a fixed size, from fixed
 * zoom factors, or from a second input holding either sizes or factors. The shapes rule reduces
 * these to one pair h and w, limits how far the plane may grow, then writes the pair at the places
 * H and W have in the output layout; the other dims are copied from the input. The info rule tells
 * the same forms apart from the parameters alone.
 */
#include "nn/framework/ops/OpResize2D.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "nn/framework/ops/LayoutAxes.h"
#include "nn/framework/ops/ResizeKinds.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/FilterArithmetic.h"
#include "nn/framework/runtime/ModelLimits.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace resize2d_rules {

// Sizes and factors are not judged here, since they may depend on a second input; shapes does
// that.
bool isValid(const DnnOperatorParams& params) {
  if (params.resize2D.resizeKind >= ResizeKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: resizeKind MUST in [0, ResizeKindCount)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 && op.inputs.size() != 2) {
    DRAV_LOG(Error) << "Resize2D op #inputs != [1,2]";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Resize2D op #outputs != 1";
    return false;
  }
  // The output follows the image, not the size or factor input, whose own kind is checked in
  // readPair.
  return calculator.PropagateFirstInputKind(op);
}

// Elements 2 and 3 of the size or factor input (an NCHW-ordered list);
// false without data, of another kind or with fewer than 4 elements.
template <class T>
bool readPair(const CpuBufferTensor* tensor, StorageDataKind kind, T& first, T& second) {
  if (tensor == nullptr || tensor->mDataKind != kind || !tensor->IsFullyPacked()) return false;
  int64_t count = 1;
  for (int32_t i = 0; i < tensor->mShape.Dim(); ++i) count *= tensor->mShape[i];
  // At least four elements are needed because index 3 is read below. A longer list is accepted and
  // its other elements are ignored.
  if (count < 4 || tensor->Data() == nullptr) return false;
  std::memcpy(&first, tensor->Data() + 2 * sizeof(T), sizeof(T));
  std::memcpy(&second, tensor->Data() + 3 * sizeof(T), sizeof(T));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if ((op.inputs.size() != 1 && op.inputs.size() != 2) || op.outputs.size() != 1) return false;
  const TensorLayoutKind inLayout = GetCanonicalLayoutKind(SelectPhyscLayout(op.inLayouts, 0).layoutKind);
  const TensorLayoutKind outLayout = GetCanonicalLayoutKind(SelectPhyscLayout(op.outLayouts, 0).layoutKind);
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Resize2D op empty input";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  if (rank > 4) {
    DRAV_LOG(Error) << "Resize2D op unsupported tensor dim: " << rank;
    return false;
  }
  DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
  output = input;
  const Resize2DParams& p = op.params.resize2D;
  // Both pairs start from the parameters. A second input replaces one of them: sizes go to h and
  // w, factors to zh and zw.
  int32_t h = p.outH, w = p.outW;
  float zh = p.zoomH, zw = p.zoomW;
  if (op.inputs.size() == 2) {
    if (op.shapeCalcMode != 1) {
      DRAV_LOG(Error) << "Resize2D op illegal shapeCalcMode";
      return false;
    }
    const CpuBufferTensor* sizes = calculator.CurrentTensor(op.inputs[1]);
    // Two -1 values mark the second input as sizes. Otherwise it holds factors, and both zoom
    // parameters have to be -1.
    if (p.outH == -1 && p.outW == -1) {
      int64_t sh = 0, sw = 0;
      if (!readPair(sizes, StorageDataKind::S64, sh, sw)) return false;
      // Narrowed to 32 bits, a size past the bounds would wrap to a small
      // one (2^32 + 2 to 2) and the run would go on at the wrong size.
      if (sh < -limits::kMaxTensorElements || sh > limits::kMaxTensorElements || sw < -limits::kMaxTensorElements ||
          sw > limits::kMaxTensorElements) {
        DRAV_LOG(Error) << "Resize2D op sizes " << sh << " x " << sw << " are outside the tensor bounds (at most "
                        << limits::kMaxTensorElements << ")";
        return false;
      }
      h = static_cast<int32_t>(sh);
      w = static_cast<int32_t>(sw);
    } else {
      if (p.zoomH != -1.0f || p.zoomW != -1.0f) {
        DRAV_LOG(Error) << "Resize2D op illegal parameters";
        return false;
      }
      if (!readPair(sizes, StorageDataKind::Fp32, zh, zw)) return false;
    }
  }
  // A size that is not positive falls back to the factors, including one read from the second
  // input. There the zoom parameters are normally -1, so a size of 0 ends in a refusal, not in an
  // empty output.
  if (h <= 0 || w <= 0) {
    // Written as a negated test so that a NaN factor, for which both comparisons are false, is
    // refused too.
    if (!(zh > 0.0f && zw > 0.0f)) {
      DRAV_LOG(Error) << "Resize2D op illegal parameters";
      return false;
    }
    int32_t pos[2];
    // Scaling reads H and W where the input layout has them; the results are stored further down
    // where the output layout has them.
    if (!rules::LayoutAxisPositions(inLayout, rank, {LayoutAxis::H, LayoutAxis::W}, pos)) {
      DRAV_LOG(Error) << "Resize2D op illegal input layout";
      return false;
    }
    h = ScaleDim(input.logicShape[pos[0]], zh);
    w = ScaleDim(input.logicShape[pos[1]], zw);
    // A small factor can shrink a dim to nothing, which is refused.
    if (h < 1 || w < 1) {
      DRAV_LOG(Error) << "Resize2D op illegal parameters";
      return false;
    }
  }
  // Sizes from parameters or data may not grow a plane into gigabytes.
  if (!GrownPlaneFits("Resize2D", ElementCountSaturated(input.logicShape), int64_t{h} * w)) return false;
  int32_t pos[2];
  if (!rules::LayoutAxisPositions(outLayout, rank, {LayoutAxis::H, LayoutAxis::W}, pos)) {
    DRAV_LOG(Error) << "Resize2D op illegal output layout";
    return false;
  }
  // In NHWC the positions are 1 and 2, so (1,480,640,3) resized to 240 x 320 becomes
  // (1,240,320,3).
  output.logicShape[pos[0]] = h;
  output.logicShape[pos[1]] = w;
  if (calculator.WithCounters()) {
    // Bilinear is charged four multiply-adds for each output element: 921600 for a (1,240,320,3)
    // output. Other kinds add operand bytes but no arithmetic.
    if (p.resizeKind == static_cast<uint32_t>(ResizeKind::Bilinear)) {
      DnnOpCounters cost;
      cost.numMacc = 4;
      calculator.Counters().AddScaled(cost, ElementCountSaturated(output.logicShape));
    }
    rules::addOperandBytes(calculator, op);
  }
  return true;
}

// Accepts a layout change with nothing to rewrite: no parameter is a dim position, and shapes
// looks H and W up by layout.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

std::string oneDecimal(float value) {
  char text[64];
  // The largest float has 39 digits before the point, so 64 characters hold any value with its
  // sign and one decimal.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const Resize2DParams& p = op.params.resize2D;
  formatter.Title() = std::string("Resize2D") + GetResizeKindName(p.resizeKind) + (p.alignCorners != 0 ? "A" : "NA");
  std::string& desc = formatter.Description();
  // A fixed size is tried before the zoom factors, as in shapes. Parameters that fit none of the
  // forms leave the description empty.
  if (p.outH >= 1 && p.outW >= 1) {
    desc = "outH=" + std::to_string(p.outH) + ", outW=" + std::to_string(p.outW);
  } else if (p.zoomH > 0.0f && p.zoomW > 0.0f) {
    desc = "zoomH=" + oneDecimal(p.zoomH) + ", zoomW=" + oneDecimal(p.zoomW);
  } else if (p.outH == -1 && p.outW == -1) {
    desc = "dynamic outH/W";
  } else if (p.zoomH == -1.0f && p.zoomW == -1.0f) {
    desc = "dynamic zoomH/W";
  } else {
    desc.clear();
  }
  return true;
}

}  // namespace resize2d_rules

void RegisterResize2DDefinition() {
  using namespace resize2d_rules;
  RegisterOperatorDefinition(OperatorKind::Resize2D, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
