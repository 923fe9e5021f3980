/*
 * Validates window pooling over one, two or three spatial axes, and works out output sizes and
 * costs for the first two. The 1D and 2D kinds keep their params in different records, so viewOf
 * reduces either to a common view and one shape rule serves both. That rule finds axes by layout
 * position, sizes each spatial axis, writes the output shape and then adds costs if counters are
 * on. The 3D kind shares the data kind and layout rules but leaves its shape and info text alone.
 * The kind name, unit cost and kind check stand outside the rule namespace, so other operators can
 * use them.
 */
#include "nn/framework/ops/OpPooling.h"

#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/FilterArithmetic.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

const char* GetPoolingKindName(uint32_t poolingKind) {
  switch (poolingKind) {
    case 0: return "Avg";
    case 1: return "Max";
    default: return "Invalid";
  }
}

DnnOpCounters GetPoolingCost(uint32_t poolingKind) {
  DnnOpCounters cost;
  // A kind that is neither Avg nor Max matches no line here and returns the default counters.
  if (poolingKind == static_cast<uint32_t>(PoolingKind::Avg)) cost.numAdd = 1;
  if (poolingKind == static_cast<uint32_t>(PoolingKind::Max)) cost.numComp = 1;
  return cost;
}

bool IsPoolingKindValid(uint32_t poolingKind) {
  if (poolingKind >= PoolingKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: poolingKind MUST in [0, PoolingKindCount)";
    return false;
  }
  return true;
}

namespace pooling_rules {

// The record members the rules read, whatever the spatial rank.
struct PoolView {
  // Points into the operator's params, as does `axes`, so a view must not outlive the operator it
  // was made from.
  const ActivationParams* activation;
  const Filter1DParams* axes;  // H, W (or D, H, W) as the kind uses them
  // The number of spatial axes, which is also the number of entries that may be read through
  // `axes`.
  int32_t spatial;
  uint32_t poolingKind;
  bool ceilMode;
};

PoolView viewOf(const DnnOperator& op) {
  const DnnOperatorParams& p = op.params;
  // Any kind other than Pooling1D and Pooling2D falls to the default and is read as the 3D record.
  // The shape rule that calls this is registered for the 1D and 2D kinds, so it does not take that
  // branch.
  switch (static_cast<OperatorKind>(op.kind)) {
    case OperatorKind::Pooling1D:
      return {&p.pooling1D.fusedActivationParams, &p.pooling1D.filter1DParams, 1, p.pooling1D.poolingKind,
              p.pooling1D.ceilMode != 0};
    case OperatorKind::Pooling2D:
      return {&p.pooling2D.fusedActivationParams, p.pooling2D.filter2DParams.axes, 2, p.pooling2D.poolingKind,
              p.pooling2D.ceilMode != 0};
    default:
      return {&p.pooling3D.fusedActivationParams, p.pooling3D.filter3DParams.axes, 3, p.pooling3D.poolingKind,
              p.pooling3D.ceilMode != 0};
  }
}

// The checks run from left to right and stop at the first failure: activation, then filter, then
// pooling kind. The 2D and 3D versions keep the same order.
bool isValid1D(const DnnOperatorParams& p) {
  return IsActivationRecordValid(p.pooling1D.fusedActivationParams) &&
         Filter1DParams::IsValid(p.pooling1D.filter1DParams) && IsPoolingKindValid(p.pooling1D.poolingKind);
}
bool isValid2D(const DnnOperatorParams& p) {
  return IsActivationRecordValid(p.pooling2D.fusedActivationParams) &&
         Filter2DParams::IsValid(p.pooling2D.filter2DParams) && IsPoolingKindValid(p.pooling2D.poolingKind);
}
bool isValid3D(const DnnOperatorParams& p) {
  return IsActivationRecordValid(p.pooling3D.fusedActivationParams) &&
         Filter3DParams::IsValid(p.pooling3D.filter3DParams) && IsPoolingKindValid(p.pooling3D.poolingKind);
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const char* name = GetOperatorKindName(op.kind);
  if (op.inputs.size() != 1) {
    DRAV_LOG(Error) << name << " op #inputs != 1";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << name << " op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

// A bit depth of 0 marks a tensor without quantisation params.
bool hasQuant(const DnnTensorParams& params) { return params.quant.bitDepth != 0; }

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const char* name = GetOperatorKindName(op.kind);
  const PoolView pool = viewOf(op);
  const TensorLayoutKind inLayout = SelectPhyscLayout(op.inLayouts, 0).layoutKind;
  const TensorLayoutKind outLayout = SelectPhyscLayout(op.outLayouts, 0).layoutKind;
  // The axis lookups below give positions in the logic shape, so both layouts have to be canonical
  // ones.
  if (!IsCanonicalLayoutKind(inLayout) || !IsCanonicalLayoutKind(outLayout)) {
    DRAV_LOG(Error) << name << " op illegal input/output layout";
    return false;
  }
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  // For int8, input and output must each have one scale and zero point, and the same ones. The
  // maximum or average of the values is then already in the output's scale and needs no rescaling.
  if (op.physcLayoutsHash.dataKind == StorageDataKind::S8) {
    // The output's quantisation params must be set before this rule runs, because it compares them
    // with the input's and does not fill them in.
    const DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
    if (!hasQuant(input) || !hasQuant(output)) {
      DRAV_LOG(Error) << name << " op missing quantize params";
      return false;
    }
    if (input.quant.numScaleAndZeroPoints != 1 || output.quant.numScaleAndZeroPoints != 1) {
      DRAV_LOG(Error) << name << " op requires per-tensor quantization for input/output";
      return false;
    }
    if (!DnnQuantParams::IsSame(input.quant, output.quant)) {
      DRAV_LOG(Error) << name << " op requires same scales/zeroPoints for input/output";
      return false;
    }
  }
  if (pool.poolingKind >= PoolingKindCount) {
    DRAV_LOG(Error) << name << " op illegal pooling";
    return false;
  }
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << name << " op empty input";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  // Only the layout's own rank: a shorter input would put the last spatial
  // position past its dims.
  if (rank != pool.spatial + 2) {
    DRAV_LOG(Error) << name << " op unsupported tensor dim: " << rank;
    return false;
  }
  // The pointer skips the axes that are not pooled: with one spatial axis it starts at W, with two
  // at H followed by W. The table and the size arrays below hold two entries, so this rule must
  // not be used with three spatial axes.
  static constexpr LayoutAxis kSpatialAxes[2] = {LayoutAxis::H, LayoutAxis::W};
  const LayoutAxis* spatialAxes = kSpatialAxes + (2 - pool.spatial);
  // Each axis position is tested with this before it indexes a shape, as a layout may lack the
  // axis or place it past the rank.
  const auto inside = [rank](int32_t pos) { return pos >= 0 && pos < rank; };
  const int32_t nPos = GetLayoutAxisPosition(inLayout, LayoutAxis::N);
  const int32_t cPos = GetLayoutAxisPosition(inLayout, LayoutAxis::C);
  int32_t inSizes[2] = {};
  for (int32_t s = 0; s < pool.spatial; ++s) {
    const int32_t pos = GetLayoutAxisPosition(inLayout, spatialAxes[s]);
    // The N and C positions are tested here as well; the loop runs at least once, so they are
    // known to be good when they are used after it.
    if (!inside(pos) || !inside(nPos) || !inside(cPos)) {
      DRAV_LOG(Error) << name << " op illegal input layout";
      return false;
    }
    inSizes[s] = input.logicShape[pos];
  }
  int32_t outSizes[2] = {};
  for (int32_t s = 0; s < pool.spatial; ++s) {
    // A copy, so that setting the shared padding mode does not alter the operator's own record.
    Filter1DParams axis = pool.axes[s];
    axis.paddingMode = pool.axes[0].paddingMode;  // one mode for every axis
    // A window wider than the padded input leaves no output (and a negative
    // size the costs would count).
    if (!CalcPoolingOutSize(outSizes[s], axis, pool.ceilMode, inSizes[s]) || outSizes[s] < 1) {
      // No output size puts its last window start inside the input and its
      // leading padding (a trailing padding wider than the window).
      DRAV_LOG(Error) << name << " op illegal output size";
      return false;
    }
  }
  // Runs after the loop because it needs the sizes of all the spatial axes together.
  if (!FilterPlaneFits(name, pool.spatial, inSizes, outSizes)) return false;
  const int32_t outN = GetLayoutAxisPosition(outLayout, LayoutAxis::N);
  const int32_t outC = GetLayoutAxisPosition(outLayout, LayoutAxis::C);
  if (!inside(outN) || !inside(outC)) {
    DRAV_LOG(Error) << name << " op illegal output layout";
    return false;
  }
  // Starting from the input shape gives the right rank; N, C and the spatial dims are then written
  // at the output layout's positions. The two layouts may differ: an NCHW input [1, 8, 32, 32]
  // pooled to 16 by 16 gives [1, 16, 16, 8] for an NHWC output.
  TensorShape outShape = input.logicShape;
  outShape[outN] = input.logicShape[nPos];
  outShape[outC] = input.logicShape[cPos];
  for (int32_t s = 0; s < pool.spatial; ++s) {
    const int32_t pos = GetLayoutAxisPosition(outLayout, spatialAxes[s]);
    if (!inside(pos)) {
      DRAV_LOG(Error) << name << " op illegal output layout";
      return false;
    }
    outShape[pos] = outSizes[s];
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = outShape;
  if (calculator.WithCounters()) {
    // Counts the elements visited by all windows: N * C, times output size * kernel size for each
    // spatial axis. An input with N = 1 and C = 8, pooled to 16 by 16 with a 2 by 2 kernel, gives
    // 8 * 32 * 32 = 8192. The factors are widened to 64 bits before multiplying, and the running
    // product saturates.
    int64_t windows = static_cast<int64_t>(input.logicShape[nPos]) * input.logicShape[cPos];
    for (int32_t s = 0; s < pool.spatial; ++s) {
      windows = MulSaturated(windows, static_cast<int64_t>(outSizes[s]) * pool.axes[s].kernelSize);
    }
    calculator.Counters().AddScaled(GetPoolingCost(pool.poolingKind), windows);
    // The fused activation works on the pooled result, so its cost is based on the output shape
    // and not on the windows.
    AddActivationCounts(calculator.Counters(), *pool.activation, outShape);
    // Stands in when the calculator has no read-only operands, so that the byte count still gets a
    // list, here an empty one.
    static const std::vector<DnnROOperand> kNoWeights;
    const std::vector<DnnROOperand>* weights = calculator.ReadOnlyOperands();
    calculator.Counters().AddOperandBytes(op, calculator.Shapes(), weights != nullptr ? *weights : kNoWeights);
  }
  return true;
}

// Pooling3D is declared without an output-size rule: its output keeps the
// shape it has.
bool shapes3D(DnnShapeCalculator&, const DnnOperator& op) { return op.inputs.size() == 1 && op.outputs.size() == 1; }

// The filter params are tied to named axes and not to positions, so a layout change needs no
// rewrite of the operator.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

// Adds nothing when there is no activation, so a plain pooling title ends with its window numbers.
void appendActivation(std::ostringstream& title, const ActivationParams& activation) {
  if (activation.activationKind != static_cast<uint32_t>(ActivationKind::None)) {
    title << " (+) " << GetActivationKindName(activation.activationKind);
  }
}

// Kernel 3, stride 2, pads 1 and 1, dilation 1 with Max gives the title "Pooling1DMax_3s2p1d1".
// With pads 0 and 1 the title drops its "p" part and the description becomes ", p(L=0,R=1)".
bool info1D(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const Pooling1DParams& p = op.params.pooling1D;
  const Filter1DParams& f = p.filter1DParams;
  std::ostringstream title;
  title << "Pooling1D" << GetPoolingKindName(p.poolingKind) << "_" << f.kernelSize << "s" << f.stride;
  const bool padsEqual = f.paddingBefore == f.paddingAfter;
  if (f.paddingMode == PaddingExplicit && padsEqual) title << "p" << f.paddingBefore;
  title << "d" << f.dilation;
  appendActivation(title, p.fusedActivationParams);
  std::ostringstream desc;
  if (f.paddingMode == PaddingSame) {
    desc << ", p('SAME')";
  } else if (f.paddingMode == PaddingExplicit && !padsEqual) {
    desc << ", p(L=" << f.paddingBefore << ",R=" << f.paddingAfter << ")";
  }
  formatter.Title() = title.str();
  formatter.Description() = desc.str();
  return true;
}

// Values that agree on both axes go into the title, as in "Pooling2DMax_3x3s2p1d1". Those that
// differ go into the description: strides 2 and 1 leave out the "s" part and give "s(2,1)".
bool info2D(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const Pooling2DParams& p = op.params.pooling2D;
  const Filter1DParams& h = p.filter2DParams.axes[0];
  const Filter1DParams& w = p.filter2DParams.axes[1];
  // The mode is taken from the H axis alone, matching the shape rule, which applies that mode to
  // both axes.
  const int32_t mode = h.paddingMode;
  const bool stridesEqual = h.stride == w.stride;
  const bool dilationsEqual = h.dilation == w.dilation;
  // True when all four pads are the same, which is what lets a single number in the title stand
  // for them.
  const bool padsEqual =
      h.paddingBefore == h.paddingAfter && h.paddingBefore == w.paddingBefore && h.paddingBefore == w.paddingAfter;
  const bool padsInTitle = mode == PaddingExplicit && padsEqual;
  std::ostringstream title;
  title << "Pooling2D" << GetPoolingKindName(p.poolingKind) << "_" << h.kernelSize << "x" << w.kernelSize;
  if (stridesEqual) title << "s" << h.stride;
  if (padsInTitle) title << "p" << h.paddingBefore;
  if (dilationsEqual) title << "d" << h.dilation;
  appendActivation(title, p.fusedActivationParams);
  std::ostringstream desc;
  if (!stridesEqual) desc << "s(" << h.stride << "," << w.stride << ")";
  // SAME padding is shown by name because its stored pad values are not printed. A mode that is
  // neither SAME nor explicit adds no padding text.
  if (mode == PaddingSame) {
    desc << ", p('SAME')";
  } else if (mode == PaddingExplicit && !padsInTitle) {
    desc << ", p(T=" << h.paddingBefore << ",B=" << h.paddingAfter << ",L=" << w.paddingBefore
         << ",R=" << w.paddingAfter << ")";
  }
  if (!dilationsEqual) desc << ", d(" << h.dilation << "," << w.dilation << ")";
  formatter.Title() = title.str();
  formatter.Description() = desc.str();
  return true;
}

// Succeeds without writing, so the title and description keep what the formatter already held.
bool info3D(DnnOpInfoFormatter&, const DnnOperator&) { return true; }

}  // namespace pooling_rules

void RegisterPoolingDefinitions() {
  using namespace pooling_rules;
  // The 1D and 2D kinds differ in their param check and info text and share the other three rules.
  RegisterOperatorDefinition(OperatorKind::Pooling1D, {isValid1D, dataKinds, shapes, layouts, info1D});
  RegisterOperatorDefinition(OperatorKind::Pooling2D, {isValid2D, dataKinds, shapes, layouts, info2D});
  RegisterOperatorDefinition(OperatorKind::Pooling3D, {isValid3D, dataKinds, shapes3D, layouts, info3D});
}

}  // namespace drav
