/*
 * Defines matrix multiplication with NumPy-like handling of 1-D operands and broadcast batch dims.
 * CalcMatMulShape does the arithmetic on two shapes; the rules around it decide which operands
 * come from inputs and which from weights, and feed it. Operands are taken in the order a, b, each
 * list with its own cursor, and the slopes of a fused PReLU follow as the last weight. Costs are
 * added only after the output shape is set.
 */
#include "nn/framework/ops/OpMatMul.h"

#include <algorithm>
#include <string>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

// Works on a local and assigns result only at the end, so a failed call leaves the caller's value
// untouched.
bool CalcMatMulShape(MatMulShape& result, const TensorShape& a, const TensorShape& b) {
  const int32_t n = a.Dim();
  const int32_t m = b.Dim();
  if (n < 1 || m < 1 || n > MaxTensorDim || m > MaxTensorDim) return false;
  MatMulShape r;
  for (int32_t i = 0; i + 2 < n; ++i) r.batchA *= a[i];
  // A 1-D a is treated as a single row, so m is 1 and its only dim is k.
  r.m = n >= 2 ? a[n - 2] : 1;
  r.k = a[n - 1];
  // A 1-D b is a single column, whose length must equal k.
  if (m == 1) {
    if (b[0] != r.k) return false;
    r.batchB = 1;
    r.n = 1;
  } else {
    for (int32_t i = 0; i + 2 < m; ++i) r.batchB *= b[i];
    if (b[m - 2] != r.k) return false;
    r.n = b[m - 1];
  }
  r.batch = std::max(r.batchA, r.batchB);
  // The dim added for a 1-D operand is dropped again: [2, 3, 4] times [4] gives [2, 3], and [4]
  // times [2, 4, 5] gives [2, 5]. Two vectors give [1], not rank 0.
  if (n == 1 && m == 1) {
    r.output = TensorShape{1};
  } else if (m == 1) {
    r.output.mSize = n - 1;
    for (int32_t i = 0; i < n - 1; ++i) r.output[i] = a[i];
  } else if (n == 1) {
    r.output.mSize = m - 1;
    for (int32_t i = 0; i < m - 2; ++i) r.output[i] = b[i];
    r.output[m - 2] = b[m - 1];
  } else {
    const int32_t rank = std::max(n, m);
    r.output.mSize = rank;
    for (int32_t i = 0; i < rank - 2; ++i) {
      // Batch dims are aligned from the right; a negative index means the shorter operand has no
      // such dim, and it counts as 1.
      const int32_t ai = i - (rank - n);
      const int32_t bi = i - (rank - m);
      const int32_t da = ai >= 0 ? a[ai] : 1;
      const int32_t db = bi >= 0 ? b[bi] : 1;
      if (da != db && da != 1 && db != 1) return false;
      r.output[i] = da == 1 ? db : da;
    }
    r.output[rank - 2] = static_cast<int32_t>(r.m);
    r.output[rank - 1] = static_cast<int32_t>(r.n);
  }
  int64_t count = 1;
  for (int32_t i = 0; i < r.output.Dim(); ++i) count *= r.output[i];
  // batch is the larger of the two batch products, so only shapes where one operand supplies the
  // whole batch pass. [2, 1, 3, 4] times [1, 5, 4, 6] broadcasts to [2, 5, 3, 6] with 180
  // elements, but batch is 5 and 5 * 3 * 6 = 90, so it is refused.
  if (count != r.batch * r.m * r.n) return false;
  result = r;
  return true;
}

namespace matmul_rules {

int32_t inputCount(const MatMulParams& p) { return (p.aFromInput != 0 ? 1 : 0) + (p.bFromInput != 0 ? 1 : 0); }

// The operands' weights, plus the slopes a fused PReLU reads after them
// (without that one a fused PReLU could never be given its slopes).
int32_t weightCount(const MatMulParams& p) {
  const bool prelu = p.fusedActivationParams.activationKind == static_cast<uint32_t>(ActivationKind::PReLU);
  return 2 - inputCount(p) + (prelu ? 1 : 0);
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const int32_t c = inputCount(op.params.matMul);
  // Two weights would leave the kernel nothing to read at run time.
  if (c == 0) {
    DRAV_LOG(Error) << "MatMul op needs an input operand";
    return false;
  }
  if (static_cast<int32_t>(op.inputs.size()) != c) {
    DRAV_LOG(Error) << "MatMul op #inputs != " << c;
    return false;
  }
  // With a from an input, b from a weight and a fused PReLU, this expects 2 - 1 + 1 = 2 weights.
  if (static_cast<int32_t>(op.weights.size()) != weightCount(op.params.matMul)) {
    DRAV_LOG(Error) << "MatMul op #weights != " << weightCount(op.params.matMul);
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "MatMul op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  const MatMulParams& p = op.params.matMul;
  const int32_t c = inputCount(p);
  if (static_cast<int32_t>(op.inputs.size()) != c || static_cast<int32_t>(op.weights.size()) != weightCount(p) ||
      op.outputs.size() != 1) {
    return false;
  }
  size_t nextInput = 0;
  size_t nextWeight = 0;
  // Each call advances a cursor, so a must be taken before b. If only b is an input, a reads
  // weights[0] and b reads inputs[0].
  const auto take = [&](bool fromInput) {
    return fromInput ? calculator.Operand(op.inputs[nextInput++]).tensorParams
                     : calculator.Weight(op.weights[nextWeight++]).tensorParams;
  };
  const DnnTensorParams a = take(p.aFromInput != 0);
  const DnnTensorParams b = take(p.bFromInput != 0);
  if (a.HasUnknownDim() || b.HasUnknownDim()) {
    DRAV_LOG(Error) << "MatMul op empty input";
    return false;
  }
  MatMulShape shape;
  if (!CalcMatMulShape(shape, a.logicShape, b.logicShape)) return false;
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = shape.output;
  if (calculator.WithCounters()) {
    DnnOpCounters cost;
    cost.numMacc = 1;
    // One multiply-add per k for each output element: [2, 3, 4] times [4, 5] costs 4 * 5 * 3 * 2 =
    // 120. The products saturate instead of overflowing.
    calculator.Counters().AddScaled(cost,
                                    MulSaturated(MulSaturated(shape.k, shape.n), MulSaturated(shape.m, shape.batch)));
    AddActivationCounts(calculator.Counters(), p.fusedActivationParams, shape.output);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = "MatMul";
  formatter.Description().clear();
  return true;
}

}  // namespace matmul_rules

void RegisterMatMulDefinition() {
  using namespace matmul_rules;
  // No record check of its own: the reader checks the fused activation.
  RegisterOperatorDefinition(OperatorKind::MatMul, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
