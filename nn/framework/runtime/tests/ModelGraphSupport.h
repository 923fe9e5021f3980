// Small hand-made graphs for the editor and analysis tests.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Model.h"

namespace drav::test {

struct OpSpec {
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
  std::vector<int32_t> weights = {};
};

// Gemm operators (a kind without a record) over `rw` read-write and `ro`
// read-only operands.
inline DnnModel makeGraph(int32_t rw, int32_t ro, const std::vector<OpSpec>& ops, std::vector<int32_t> inputs,
                          std::vector<int32_t> outputs) {
  DnnModel model;
  model.readWriteOperands.resize(static_cast<size_t>(rw));
  model.readOnlyOperands.resize(static_cast<size_t>(ro));
  for (const OpSpec& spec : ops) {
    DnnOperator op;
    op.kind = static_cast<int32_t>(OperatorKind::Gemm);
    op.inputs = spec.inputs;
    op.outputs = spec.outputs;
    op.weights = spec.weights;
    model.operators.push_back(op);
  }
  model.inputs = std::move(inputs);
  model.outputs = std::move(outputs);
  return model;
}

inline std::vector<int32_t> setOf(const std::set<int32_t>& values) { return {values.begin(), values.end()}; }

}  // namespace drav::test
