/*
 * Works out the output of a strided window and keeps its parameters in step with layout changes.
 * The four lists (starts, ends, axes, steps) come from the parameters or from extra inputs, one
 * flag per list deciding which. That choice fixes the input count, which both the kind rule and
 * the shape rule require. The shape rule gathers the lists and hands them to the shared slice
 * arithmetic, while the layout rule renumbers the axes held in the parameters.
 */
#include "nn/framework/ops/OpSlice.h"

#include <sstream>

#include "nn/framework/ops/SliceArithmetic.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

namespace slice_rules {

// Input 0 is the data, and each list flagged as coming from an input adds one more. With starts
// and ends from inputs and the other two from parameters, the result is 1 + 1 + 1 = 3.
size_t expectedInputs(const SliceParams& p) {
  return 1 + (p.startsFromInput != 0) + (p.endsFromInput != 0) + (p.axesFromInput != 0) + (p.stepsFromInput != 0);
}

bool isValid(const DnnOperatorParams& params) {
  const SliceParams& p = params.slice;
  // A list is checked here when the parameters supply it. Starts and ends need at least one entry,
  // whereas axes and steps may be empty. The upper bound keeps later loops inside the DimArray
  // storage.
  if (p.startsFromInput == 0 && (p.starts.count < 1 || p.starts.count > DimArray::Capacity)) {
    DRAV_LOG(Error) << "Illegal parameter: starts dimension MUST in (0, MaxTensorDim]";
    return false;
  }
  if (p.endsFromInput == 0 && (p.ends.count < 1 || p.ends.count > DimArray::Capacity)) {
    DRAV_LOG(Error) << "Illegal parameter: ends dimension MUST in (0, MaxTensorDim]";
    return false;
  }
  if (p.axesFromInput == 0 && p.axes.count > DimArray::Capacity) {
    DRAV_LOG(Error) << "Illegal parameter: axes dimension MUST in [0, MaxTensorDim]";
    return false;
  }
  if (p.stepsFromInput == 0 && p.steps.count > DimArray::Capacity) {
    DRAV_LOG(Error) << "Illegal parameter: steps dimension MUST in [0, MaxTensorDim]";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const size_t expected = expectedInputs(op.params.slice);
  if (op.inputs.size() != expected) {
    DRAV_LOG(Error) << "Slice op #inputs != " << expected;
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Slice op #outputs != 1";
    return false;
  }
  auto& rw = calculator.ReadWriteOperands();
  rw[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind =
      rw[static_cast<size_t>(op.inputs[0])].tensorParams.dataKind;
  // The output operand has already received input 0's kind above; the kind reported for the
  // operator itself is Any, not that kind.
  calculator.SetDeducedDataKind(static_cast<int32_t>(StorageDataKind::Any));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != expectedInputs(op.params.slice) || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Slice op empty input";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  // The rank bounds the writes into the fixed dims array that follows.
  if (rank > MaxTensorDim) return false;
  int64_t dims[MaxTensorDim] = {};
  for (int32_t i = 0; i < rank; ++i) dims[i] = input.logicShape[i];
  SliceList lists[4];
  // The callback gives access to the current tensor contents, so lists supplied as inputs can take
  // part in the shape calculation.
  if (!ReadSliceLists(
          op, [&calculator](int32_t idx) { return calculator.CurrentTensor(idx); }, lists))
    return false;
  SliceParams64 params;
  if (!ComputeSliceParams(lists[0], lists[1], lists[2], lists[3], dims, rank, params)) return false;
  TensorShape output;
  // Slicing keeps the rank, even where a dim shrinks to 1. Only logicShape is replaced further
  // down, so the output keeps the data kind set earlier.
  output.mSize = rank;
  for (int32_t i = 0; i < rank; ++i) output[i] = static_cast<int32_t>(params.outDims[i]);
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  return true;
}

// Axes are numbered by the canonical layout, so they need converting when that changes. Two layout
// kinds sharing a canonical layout leave the parameters untouched.
bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  if (converter.NewHash().layoutKind == converter.OldHash().layoutKind) return true;
  TensorLayoutKind oldCanonical = TensorLayoutKind::NoLayout;
  TensorLayoutKind newCanonical = TensorLayoutKind::NoLayout;
  if (!converter.GetCanonicalLayouts(oldCanonical, newCanonical)) return false;
  if (oldCanonical == newCanonical) return true;
  SliceParams& p = op.params.slice;
  // Axes that arrive through an input cannot be renumbered in the parameters, so the conversion is
  // refused.
  if (p.axesFromInput != 0 || p.axes.count > DimArray::Capacity) return false;
  // The conversion works on a copy, so an axis that fails halfway leaves the operator's own list
  // as it was.
  DimArray converted = p.axes;
  for (uint32_t i = 0; i < p.axes.count; ++i) {
    if (!converter.ConvertAxis(p.axes.values[i], converted.values[i])) return false;
  }
  p.axes = converted;
  return true;
}

// The caller's first flag is shared across calls, so a separator appears only between lists that
// were really printed, as in "starts=(0,1), ends=(2,3)". The capacity test stops the loop at the
// end of the array even if count is larger.
void appendList(std::ostringstream& desc, const char* name, const DimArray& array, bool& first) {
  if (!first) desc << ", ";
  first = false;
  desc << name << "=(";
  for (uint32_t i = 0; i < array.count && i < DimArray::Capacity; ++i) desc << (i > 0 ? "," : "") << array.values[i];
  desc << ")";
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const SliceParams& p = op.params.slice;
  formatter.Title() = "Slice";
  std::ostringstream desc;
  bool first = true;
  if (p.startsFromInput == 0) appendList(desc, "starts", p.starts, first);
  if (p.endsFromInput == 0) appendList(desc, "ends", p.ends, first);
  if (p.axesFromInput == 0 && p.axes.count > 0) appendList(desc, "axes", p.axes, first);
  if (p.stepsFromInput == 0 && p.steps.count > 0) appendList(desc, "steps", p.steps, first);
  formatter.Description() = desc.str();
  return true;
}

}  // namespace slice_rules

void RegisterSliceDefinition() {
  using namespace slice_rules;
  RegisterOperatorDefinition(OperatorKind::Slice, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
