/*
 * Covers forward and transposed convolutions over one, two or three spatial axes with a single set
 * of rules. The three parameter records differ by rank, so a small view gives the rules the same
 * members whichever record is in use; only the parameter checks are written per rank. The shape
 * rule reads the operator's selected layouts to find each axis, computes the spatial sizes, and
 * places them in the output's layout, which may differ from the input's. Costs are added last,
 * from the sizes just found, and only if counters are wanted.
 */
#include "nn/framework/ops/OpConvolution.h"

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

namespace convolution_rules {

// The record members the rules read, whatever the spatial rank.
struct ConvView {
  // Both pointers lead into the operator's own parameters, so a view must not outlive its operator
  // or be kept while the parameters are replaced.
  const ActivationParams* activation;
  const Filter1DParams* axes;  // S of them: D, H, W as the kind uses them
  int32_t spatial;
  int32_t inC;
  int32_t outC;
  int32_t groups;
};

// The view is filled by position, so the values in each return must follow the order of the
// struct's members.
ConvView viewOf(const DnnOperator& op) {
  const DnnOperatorParams& p = op.params;
  switch (static_cast<OperatorKind>(op.kind)) {
    case OperatorKind::Conv1D:
    case OperatorKind::Conv1DTranspose:
      return {
          &p.conv1D.fusedActivationParams, &p.conv1D.filter1DParams, 1, p.conv1D.inC, p.conv1D.outC, p.conv1D.groups};
    case OperatorKind::Conv2D:
    case OperatorKind::Conv2DTranspose:
      return {&p.conv2D.fusedActivationParams,
              p.conv2D.filter2DParams.axes,
              2,
              p.conv2D.inC,
              p.conv2D.outC,
              p.conv2D.groups};
    // Every other kind is read as a 3D record, so call this only for the convolution kinds
    // registered below.
    default:
      return {&p.conv3D.fusedActivationParams,
              p.conv3D.filter3DParams.axes,
              3,
              p.conv3D.inC,
              p.conv3D.outC,
              p.conv3D.groups};
  }
}

bool isTransposed(int32_t kind) {
  return kind == static_cast<int32_t>(OperatorKind::Conv1DTranspose) ||
         kind == static_cast<int32_t>(OperatorKind::Conv2DTranspose) ||
         kind == static_cast<int32_t>(OperatorKind::Conv3DTranspose);
}

bool checkChannels(int32_t inC, int32_t outC, int32_t groups) {
  if (inC < 1) {
    DRAV_LOG(Error) << "Illegal parameter: Input channels should >= 1";
    return false;
  }
  if (outC < 1) {
    DRAV_LOG(Error) << "Illegal parameter: Output channels should >= 1";
    return false;
  }
  // A groups value of at least 1 also keeps the remainders and divisions by groups in the shape
  // rule from dividing by zero. Whether the channels divide evenly is tested there, not here.
  if (groups < 1) {
    DRAV_LOG(Error) << "Illegal parameter: Groups should >= 1";
    return false;
  }
  return true;
}

// The reader checks the fused activation and the filter block as it reads
// them; checked again here, a record built in memory gets the same answer.
template <class Params>
bool isValidRecord(const Params& record, bool filterValid) {
  return IsActivationRecordValid(record.fusedActivationParams) && filterValid &&
         checkChannels(record.inC, record.outC, record.groups);
}

bool isValid1D(const DnnOperatorParams& p) {
  return isValidRecord(p.conv1D, Filter1DParams::IsValid(p.conv1D.filter1DParams));
}
bool isValid2D(const DnnOperatorParams& p) {
  return isValidRecord(p.conv2D, Filter2DParams::IsValid(p.conv2D.filter2DParams));
}
bool isValid3D(const DnnOperatorParams& p) {
  return isValidRecord(p.conv3D, Filter3DParams::IsValid(p.conv3D.filter3DParams));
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
  // The output follows the first input's kind; the weights are not looked at until the shape rule.
  return calculator.PropagateFirstInputKind(op);
}

// A bit depth of 0 marks a tensor that carries no quantization.
bool hasQuant(const DnnTensorParams& params) { return params.quant.bitDepth != 0; }

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const char* name = GetOperatorKindName(op.kind);
  const ConvView conv = viewOf(op);
  if (op.weights.empty()) {
    DRAV_LOG(Error) << name << " op #weight < 1";
    return false;
  }
  if (conv.inC % conv.groups != 0) {
    DRAV_LOG(Error) << name << " op inputC % groups != 0";
    return false;
  }
  if (conv.outC % conv.groups != 0) {
    DRAV_LOG(Error) << name << " op outputC % groups != 0";
    return false;
  }
  const TensorLayoutKind inLayout = SelectPhyscLayout(op.inLayouts, 0).layoutKind;
  const TensorLayoutKind outLayout = SelectPhyscLayout(op.outLayouts, 0).layoutKind;
  // The axis positions looked up below are used as indexes into the logic shape, so both layouts
  // have to be canonical.
  if (!IsCanonicalLayoutKind(inLayout) || !IsCanonicalLayoutKind(outLayout)) {
    DRAV_LOG(Error) << name << " op illegal input/output layout";
    return false;
  }
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  // For S8, input, output and weight all need quantization. Input and output must have exactly one
  // scale and zero point; the weight is not held to one, but its zero points must be zero.
  if (op.physcLayoutsHash.dataKind == StorageDataKind::S8) {
    const DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
    const DnnTensorParams& weight = calculator.Weight(op.weights[0]).tensorParams;
    if (!hasQuant(input) || !hasQuant(output) || !hasQuant(weight)) {
      DRAV_LOG(Error) << name << " op missing quantize params";
      return false;
    }
    if (input.quant.numScaleAndZeroPoints != 1 || output.quant.numScaleAndZeroPoints != 1) {
      DRAV_LOG(Error) << name << " op requires per-tensor quantization for input/output";
      return false;
    }
    if (!DnnQuantParams::IsSymmetric(weight.quant)) {
      DRAV_LOG(Error) << name << " op requires zeroPoints to be zeros for weight";
      return false;
    }
  }
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << name << " op empty input";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  // A rank one short of the layout would put its last position past the
  // dims; only the layout's own rank is accepted.
  if (rank != conv.spatial + 2) {
    DRAV_LOG(Error) << name << " op unsupported tensor dim: " << rank;
    return false;
  }
  static constexpr LayoutAxis kSpatialAxes[3] = {LayoutAxis::D, LayoutAxis::H, LayoutAxis::W};
  // Takes the last entries of the table, so that spatialAxes[s] matches conv.axes[s]: W for one
  // axis, H and W for two, D, H and W for three.
  const LayoutAxis* spatialAxes = kSpatialAxes + (3 - conv.spatial);
  const int32_t nPos = GetLayoutAxisPosition(inLayout, LayoutAxis::N);
  const int32_t cPos = GetLayoutAxisPosition(inLayout, LayoutAxis::C);
  int32_t inSizes[3] = {};
  // The N and C positions are tested inside the loop too. It runs at least once, so cPos is known
  // to be in range when it is used after it.
  for (int32_t s = 0; s < conv.spatial; ++s) {
    const int32_t pos = GetLayoutAxisPosition(inLayout, spatialAxes[s]);
    if (pos < 0 || pos >= rank || nPos < 0 || cPos < 0 || nPos >= rank || cPos >= rank) {
      DRAV_LOG(Error) << name << " op illegal input layout";
      return false;
    }
    inSizes[s] = input.logicShape[pos];
  }
  if (input.logicShape[cPos] != conv.inC) {
    DRAV_LOG(Error) << name << " op illegal inputC";
    return false;
  }
  // The direction matters twice: it picks the size formula here and, further down, the sizes that
  // the cost is counted over.
  const bool transposed = isTransposed(op.kind);
  int32_t outSizes[3] = {};
  for (int32_t s = 0; s < conv.spatial; ++s) {
    const bool ok = transposed ? CalcConvTransposeOutSize(outSizes[s], conv.axes[s], inSizes[s])
                               : CalcConvOutSize(outSizes[s], conv.axes[s], inSizes[s]);
    // A kernel wider than the padded input leaves no output (and a negative
    // size the costs would count).
    if (!ok || outSizes[s] < 1) {
      DRAV_LOG(Error) << name << " op output size out of range";
      return false;
    }
  }
  if (!FilterPlaneFits(name, conv.spatial, inSizes, outSizes)) return false;
  // The copy supplies the rank; the dims are then written at the output layout's positions. Input
  // [1,3,224,224] with C second, outC 64 and computed sizes of 112 by 112 becomes [1,112,112,64]
  // when the output layout has C last.
  TensorShape outShape = input.logicShape;
  const int32_t outN = GetLayoutAxisPosition(outLayout, LayoutAxis::N);
  const int32_t outCPos = GetLayoutAxisPosition(outLayout, LayoutAxis::C);
  if (outN < 0 || outCPos < 0 || outN >= rank || outCPos >= rank) {
    DRAV_LOG(Error) << name << " op illegal output layout";
    return false;
  }
  outShape[outN] = input.logicShape[nPos];
  outShape[outCPos] = conv.outC;
  for (int32_t s = 0; s < conv.spatial; ++s) {
    const int32_t pos = GetLayoutAxisPosition(outLayout, spatialAxes[s]);
    if (pos < 0 || pos >= rank) {
      DRAV_LOG(Error) << name << " op illegal output layout";
      return false;
    }
    outShape[pos] = outSizes[s];
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = outShape;
  if (calculator.WithCounters()) {
    // Multiply-adds are N * inC / groups * outC, times kernel size and spatial size for each axis.
    // With N 1, inC 8, outC 16, one group, a 3x3 kernel and a 10x10 output: 8 * 16 = 128, then *
    // 30 = 3840, then * 30 = 115200. A transposed convolution applies its kernel once per input
    // position, so it counts input sizes instead. The first product of two 32-bit values fits in
    // 64 bits; the later ones can grow past that and saturate.
    int64_t macc = MulSaturated(static_cast<int64_t>(conv.inC / conv.groups) * input.logicShape[nPos], conv.outC);
    for (int32_t s = 0; s < conv.spatial; ++s) {
      macc =
          MulSaturated(macc, static_cast<int64_t>(conv.axes[s].kernelSize) * (transposed ? inSizes[s] : outSizes[s]));
    }
    DnnOpCounters cost;
    cost.numMacc = 1;
    calculator.Counters().AddScaled(cost, macc);
    AddActivationCounts(calculator.Counters(), *conv.activation, outShape);
    // Stands in when the calculator has no read-only operands, so the byte count still gets a list
    // to refer to.
    static const std::vector<DnnROOperand> kNoWeights;
    const std::vector<DnnROOperand>* weights = calculator.ReadOnlyOperands();
    calculator.Counters().AddOperandBytes(op, calculator.Shapes(), weights != nullptr ? *weights : kNoWeights);
  }
  return true;
}

// Nothing in the parameters depends on dim positions: the shape rule looks every axis up in the
// layouts, so a layout change needs no rewrite here.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

// True for a single axis, since the comparison starts at the second one.
template <class Get>
bool allEqual(const ConvView& conv, Get get) {
  for (int32_t s = 1; s < conv.spatial; ++s) {
    if (get(conv.axes[s]) != get(conv.axes[0])) return false;
  }
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const ConvView conv = viewOf(op);
  const auto stride = [](const Filter1DParams& a) { return a.stride; };
  const auto dilation = [](const Filter1DParams& a) { return a.dilation; };
  const int32_t mode = conv.axes[0].paddingMode;
  bool padsEqual = true;
  for (int32_t s = 0; s < conv.spatial; ++s) {
    // Both sides of every axis are compared with one value, the first axis's paddingBefore, so a
    // single number in the title can stand for all of them.
    padsEqual = padsEqual && conv.axes[s].paddingBefore == conv.axes[0].paddingBefore &&
                conv.axes[s].paddingAfter == conv.axes[0].paddingBefore;
  }
  // One group per input channel counts as depthwise; a single channel does not, as it would also
  // match an ordinary convolution with one group.
  const bool depthwise = conv.inC == conv.groups && conv.inC > 1;

  std::ostringstream title;
  if (depthwise) title << "Dw";
  title << GetOperatorKindName(op.kind);
  // The title packs the common settings behind the kind name. A 2D 3x3 kernel with stride 2,
  // explicit padding 1 on all sides and dilation 1 adds "3x3s2p1". In 1D the kernel is marked with
  // k, and stride and dilation are written even when they are 1, as in "k3s1d1".
  for (int32_t s = 0; s < conv.spatial; ++s)
    title << (s > 0 ? "x" : (conv.spatial == 1 ? "k" : "")) << conv.axes[s].kernelSize;
  if (conv.spatial == 1 || allEqual(conv, stride)) title << "s" << conv.axes[0].stride;
  if (mode == PaddingExplicit && padsEqual) title << "p" << conv.axes[0].paddingBefore;
  if (conv.spatial == 1 || (allEqual(conv, dilation) && conv.axes[0].dilation != 1)) {
    title << "d" << conv.axes[0].dilation;
  }
  if (depthwise) {
    // The channel multiplier: 32 inputs and 64 outputs give "m2", and a multiplier of 1 is left
    // out.
    if (conv.outC / conv.inC > 1) title << "m" << conv.outC / conv.inC;
  } else if (conv.groups > 1) {
    title << "g" << conv.groups;
  }
  if (conv.activation->activationKind != static_cast<uint32_t>(ActivationKind::None)) {
    title << " (+) " << GetActivationKindName(conv.activation->activationKind);
  }

  std::ostringstream desc;
  const auto list = [&](auto get) {
    for (int32_t s = 0; s < conv.spatial; ++s) desc << (s > 0 ? "," : "") << get(conv.axes[s]);
  };
  // The description takes what the title could not show as one number, such as strides 2 and 1,
  // written "s(2,1), ".
  if (conv.spatial > 1 && !allEqual(conv, stride)) {
    desc << "s(";
    list(stride);
    desc << "), ";
  }
  if (mode == PaddingSame) {
    desc << "p('SAME'), ";
  } else if (mode == PaddingExplicit && !padsEqual) {
    static const char* const kLabels1[] = {"L=", "R="};
    static const char* const kLabels2[] = {"T=", "B=", "L=", "R="};
    static const char* const kLabels3[] = {"D0=", "D1=", "T=", "B=", "L=", "R="};
    // Labels come in pairs, before and after, for each axis: entry 2 * s goes with paddingBefore
    // and 2 * s + 1 with paddingAfter. In 2D, padding only after each axis by 1 reads
    // "p(T=0,B=1,L=0,R=1), ".
    const char* const* labels = conv.spatial == 1 ? kLabels1 : (conv.spatial == 2 ? kLabels2 : kLabels3);
    desc << "p(";
    for (int32_t s = 0; s < conv.spatial; ++s) {
      desc << (s > 0 ? "," : "") << labels[2 * s] << conv.axes[s].paddingBefore << "," << labels[2 * s + 1]
           << conv.axes[s].paddingAfter;
    }
    desc << "), ";
  }
  if (conv.spatial > 1 && !allEqual(conv, dilation)) {
    desc << "d(";
    list(dilation);
    desc << "), ";
  }
  // The channels are written in every case, so the separators left by the parts above always have
  // something after them.
  desc << "inC=" << conv.inC << ", outC=" << conv.outC;
  formatter.Title() = title.str();
  formatter.Description() = desc.str();
  return true;
}

}  // namespace convolution_rules

void RegisterConvolutionDefinitions() {
  using namespace convolution_rules;
  // The forward and transposed kinds of a rank share a definition, because the rules tell them
  // apart by op.kind.
  const DnnOperatorDefinition d1{isValid1D, dataKinds, shapes, layouts, info};
  const DnnOperatorDefinition d2{isValid2D, dataKinds, shapes, layouts, info};
  const DnnOperatorDefinition d3{isValid3D, dataKinds, shapes, layouts, info};
  RegisterOperatorDefinition(OperatorKind::Conv1D, d1);
  RegisterOperatorDefinition(OperatorKind::Conv1DTranspose, d1);
  RegisterOperatorDefinition(OperatorKind::Conv2D, d2);
  RegisterOperatorDefinition(OperatorKind::Conv2DTranspose, d2);
  RegisterOperatorDefinition(OperatorKind::Conv3D, d3);
  RegisterOperatorDefinition(OperatorKind::Conv3DTranspose, d3);
}

}  // namespace drav
