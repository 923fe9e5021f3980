/*
 * Defines the rules of combining two operands element by element, where the right one is input 1
 * or, for an operator with a single input, weight 0. The binary kind selects a name and a cost per
 * element from two tables. Comparisons get a u8 output, while the other kinds pass on the first
 * input's data kind. The shape rule broadcasts the operands and scales the cost by the result's
 * element count. The layout rule is stricter with a constant right operand than with a second
 * input, because the constant is not rearranged.
 */
#include "nn/framework/ops/OpBinary.h"

#include "nn/framework/ops/Broadcasting.h"
#include "nn/framework/ops/RuleSupport.h"
#include <vector>

#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace {

// Indexed by the value of the binary kind, so the order here, in the cost table and in the
// BinaryKind enum must agree. An entry added in one place only would shift the names or costs of
// the kinds after it.
constexpr const char* kBinaryNames[BinaryKindCount] = {
    "Add", "Sub",          "Mul",           "Div",   "Pow",      "Max",     "Min",          "Mean", "And",      "Or",
    "Xor", "BitShiftLeft", "BitShiftRight", "Equal", "NotEqual", "Greater", "GreaterEqual", "Less", "LessEqual"};

// numMacc, numComp, numAdd, numDiv, numMul, numTrans, numBytes.
constexpr DnnOpCounters kBinaryCosts[BinaryKindCount] = {{0, 0, 1, 0, 0, 0, 0},
                                                         {0, 0, 1, 0, 0, 0, 0},
                                                         {0, 0, 0, 0, 1, 0, 0},
                                                         {0, 0, 0, 1, 0, 0, 0},
                                                         {0, 0, 0, 0, 0, 1, 0},
                                                         {0, 1, 0, 0, 0, 0, 0},
                                                         {0, 1, 0, 0, 0, 0, 0},
                                                         {0, 0, 1, 0, 1, 0, 0},
                                                         {},
                                                         {},
                                                         {},
                                                         {},
                                                         {},
                                                         {0, 1, 0, 0, 0, 0, 0},
                                                         {0, 1, 0, 0, 0, 0, 0},
                                                         {0, 1, 0, 0, 0, 0, 0},
                                                         {0, 1, 0, 0, 0, 0, 0},
                                                         {0, 1, 0, 0, 0, 0, 0},
                                                         {0, 1, 0, 0, 0, 0, 0}};

}  // namespace

const char* GetBinaryKindName(uint32_t binaryKind) {
  return binaryKind < BinaryKindCount ? kBinaryNames[binaryKind] : "Invalid";
}

const DnnOpCounters& GetBinaryCost(uint32_t binaryKind) {
  // Static because the function returns a reference, which would dangle if it named an ordinary
  // local.
  static const DnnOpCounters kNone{};
  return binaryKind < BinaryKindCount ? kBinaryCosts[binaryKind] : kNone;
}

// A range test, which relies on the comparisons lying next to each other in the enum, from Equal
// to LessEqual. A comparison placed outside that range would get the first input's data kind
// instead of u8.
bool IsCompareBinaryKind(uint32_t binaryKind) {
  return binaryKind >= static_cast<uint32_t>(BinaryKind::Equal) &&
         binaryKind <= static_cast<uint32_t>(BinaryKind::LessEqual);
}

// Relies on the enum order in the same way: And, Or, Xor and the two shifts must stay adjacent.
bool IsBitwiseBinaryKind(uint32_t binaryKind) {
  return binaryKind >= static_cast<uint32_t>(BinaryKind::And) &&
         binaryKind <= static_cast<uint32_t>(BinaryKind::BitShiftRight);
}

namespace binary_rules {

bool isValid(const DnnOperatorParams& params) {
  if (params.binary.binaryKind >= BinaryKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: binaryKind MUST in [0, BinaryKindCount)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  // With one input the right operand has to come from exactly one weight. With two inputs the
  // weights are not counted.
  if (op.inputs.size() == 1) {
    if (op.weights.size() != 1) {
      DRAV_LOG(Error) << "Binary op #weights != 1";
      return false;
    }
  } else if (op.inputs.size() != 2) {
    DRAV_LOG(Error) << "Binary op #inputs != 2";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Binary op #outputs != 1";
    return false;
  }
  // Returns before PropagateFirstInputKind, which the other kinds use, so the u8 set here stays in
  // place.
  if (IsCompareBinaryKind(op.params.binary.binaryKind)) {
    calculator.ReadWriteOperands()[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind = StorageDataKind::U8;
    calculator.SetDeducedDataKind(static_cast<int32_t>(StorageDataKind::Any));
    return true;
  }
  return calculator.PropagateFirstInputKind(op);
}

// Accepts the same counts as the data-kind rule but logs nothing. The shape rule needs it before
// it indexes the operand lists.
bool hasOperands(const DnnOperator& op) {
  return (op.inputs.size() == 2 || (op.inputs.size() == 1 && op.weights.size() == 1)) && op.outputs.size() == 1;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.params.binary.binaryKind >= BinaryKindCount || !hasOperands(op)) return false;
  const TensorShape lhs = calculator.Operand(op.inputs[0]).tensorParams.logicShape;
  if (calculator.Operand(op.inputs[0]).tensorParams.HasUnknownDim()) {
    DRAV_LOG(Error) << "Binary op empty lhs";
    return false;
  }
  const DnnTensorParams& right = op.inputs.size() == 1 ? calculator.Weight(op.weights[0]).tensorParams
                                                       : calculator.Operand(op.inputs[1]).tensorParams;
  if (right.HasUnknownDim()) {
    DRAV_LOG(Error) << "Binary op empty rhs";
    return false;
  }
  // A local result, because BroadcastShapes may leave its output half written when it fails; the
  // operand's shape is replaced only on success.
  TensorShape out;
  if (!BroadcastShapes(out, lhs, right.logicShape)) {
    DRAV_LOG(Error) << "Binary op incompatible shapes";
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = out;
  if (calculator.WithCounters()) {
    // Scales by the broadcast result, not by either operand: Mean of [2, 3, 1] and [4] has 24
    // output elements and is charged 24 additions and 24 multiplications.
    calculator.Counters().AddScaled(GetBinaryCost(op.params.binary.binaryKind), ElementCountSaturated(out));
    rules::addOperandBytes(calculator, op);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  const DnnPhyscLayout& oldHash = converter.OldHash();
  const DnnPhyscLayout& newHash = converter.NewHash();
  // Comes before the comparison of layouts, so an unchanged layout does not let a switch to s8
  // through.
  if (newHash.dataKind != oldHash.dataKind && newHash.dataKind == StorageDataKind::S8) return false;
  if (newHash.layoutKind == oldHash.layoutKind) return true;
  TensorLayoutKind oldCanonical = TensorLayoutKind::NoLayout;
  TensorLayoutKind newCanonical = TensorLayoutKind::NoLayout;
  if (!converter.GetCanonicalLayouts(oldCanonical, newCanonical)) return false;
  const int32_t rank = GetLayoutRank(newCanonical);
  // Axes can be matched one to one only between layouts of equal rank.
  if (GetLayoutRank(oldCanonical) != rank) return false;
  if (op.inputs.size() == 2) {
    // With two inputs, a move to a layout that is not blocked needs no further test; a blocked one
    // also needs a canonical rank of 3 to 5.
    if (IsBlockedLayoutKind(newHash.layoutKind)) return rank >= 3 && rank <= 5;
    return true;
  }
  // A constant right operand keeps its own axis order, which only a single
  // element survives; without a view of the weights the move is refused.
  const std::vector<DnnROOperand>* weights = converter.ReadOnlyOperands();
  // -1 marks a missing weight and is refused by the same test that catches an index past the end
  // of the list.
  const int32_t w = op.weights.empty() ? -1 : op.weights[0];
  if (weights == nullptr || w < 0 || static_cast<size_t>(w) >= weights->size()) return false;
  const TensorShape& shape = (*weights)[static_cast<size_t>(w)].tensorParams.logicShape;
  // [1, 1, 1] passes, as does a rank-0 shape, for which the loop does not run. [1, 3] is refused,
  // since its three elements could line up with a different dim after the move.
  for (int32_t i = 0; i < shape.Dim(); ++i) {
    if (shape[i] != 1) return false;
  }
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  // Joins a fixed prefix and the table name, for example BinaryAdd; a kind outside the table shows
  // as BinaryInvalid.
  formatter.Title() = std::string("Binary") + GetBinaryKindName(op.params.binary.binaryKind);
  formatter.Description().clear();
  return true;
}

}  // namespace binary_rules

void RegisterBinaryDefinition() {
  using namespace binary_rules;
  RegisterOperatorDefinition(OperatorKind::Binary, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
