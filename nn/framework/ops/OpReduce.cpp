/*
 * Infers the kind, shape and cost of a reduction over a set of axes. Two tables, one of names and
 * one of costs per element, are indexed by the reduce kind and read through range-checked getters.
 * The shapes rule builds the output shape from the axes that remain and charges the cost entry
 * when counters are on; info takes its title from the name table.
 */
#include "nn/framework/ops/OpReduce.h"

#include <set>
#include <sstream>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"

namespace drav {

namespace {

// The position is the numeric reduce kind, so this order, that of kReduceCosts and that of the
// enum have to change together.
constexpr const char* kReduceNames[ReduceKindCount] = {"L1",   "L2",  "LogSum", "LogSumExp", "Max",
                                                       "Mean", "Min", "Prod",   "Sum",       "SumSquare"};

// numMacc, numComp, numAdd, numDiv, numMul, numTrans, numBytes.
constexpr DnnOpCounters kReduceCosts[ReduceKindCount] = {
    {0, 1, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 0, 0},
    {0, 0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}};

}  // namespace

const char* GetReduceKindName(uint32_t reduceKind) {
  return reduceKind < ReduceKindCount ? kReduceNames[reduceKind] : "Invalid";
}

const DnnOpCounters& GetReduceCost(uint32_t reduceKind) {
  // Static, because the function returns a reference that must outlive the call.
  static const DnnOpCounters kNone{};
  return reduceKind < ReduceKindCount ? kReduceCosts[reduceKind] : kNone;
}

namespace reduce_rules {

bool isValid(const DnnOperatorParams& params) {
  if (params.reduce.reduceKind >= ReduceKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: reduceKind MUST in [0, ReduceKindCount)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "Reduce", 1) && calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  const ReduceParams& p = op.params.reduce;
  if (p.reduceKind >= ReduceKindCount || op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Reduce op empty input";
    return false;
  }
  DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
  // The whole record is copied first, so fields other than the shape follow the input; the shape
  // is replaced further down. The input was taken by value, so this write cannot disturb it.
  output = input;
  const int32_t rank = input.logicShape.Dim();
  std::set<int32_t> axes;
  if (!CollectAxes(axes, p.axes, rank)) {
    DRAV_LOG(Error) << "Reduce op illegal axis";
    return false;
  }
  TensorShape shape;
  // For (2,3,4) and axis 1, keepDims gives (2,1,4) and its absence gives (2,4). An empty axis list
  // skips the loop and leaves rank 0.
  if (p.axes.count > 0) {
    for (int32_t j = 0; j < rank; ++j) {
      if (axes.count(j) == 0) {
        shape.mDims[shape.mSize++] = input.logicShape[j];
      } else if (p.keepDims != 0) {
        shape.mDims[shape.mSize++] = 1;
      }
    }
  }
  // For Sum, a nonzero reduceOption turns an empty axis list into "reduce nothing", and the output
  // keeps the input's shape.
  const bool noopSum = p.reduceKind == static_cast<uint32_t>(ReduceKind::Sum) && p.reduceOption != 0;
  if (shape.Dim() == 0 && noopSum) {
    output = input;
  } else {
    output.logicShape = shape;
  }
  if (calculator.WithCounters()) {
    // The cost follows the input's element count, not the output's: Mean over a (2,3) input adds 6
    // to numAdd.
    calculator.Counters().AddScaled(GetReduceCost(p.reduceKind), ElementCountSaturated(input.logicShape));
    rules::addOperandBytes(calculator, op);
  }
  return true;
}

// Refuses without touching the op: the axes are dim positions, and nothing here renumbers them for
// another layout.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const ReduceParams& p = op.params.reduce;
  formatter.Title() = std::string("Reduce") + GetReduceKindName(p.reduceKind);
  std::ostringstream desc;
  desc << "keepDims=" << p.keepDims << ", axes=(";
  if (p.axes.count == 0) desc << "all";
  // The Capacity bound keeps a count larger than the array from reading past its end, as isValid
  // does not check the count.
  for (uint32_t i = 0; i < p.axes.count && i < DimArray::Capacity; ++i) desc << (i > 0 ? "," : "") << p.axes.values[i];
  desc << ")";
  formatter.Description() = desc.str();
  return true;
}

}  // namespace reduce_rules

void RegisterReduceDefinition() {
  using namespace reduce_rules;
  RegisterOperatorDefinition(OperatorKind::Reduce, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
