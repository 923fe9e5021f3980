// Operator visitors: one virtual operation per operator kind, reached
// through the operator's kind. BeginVisit runs first and EndVisit last;
// a kind the visitor does not support answers false.
#pragma once

#include <type_traits>

#include "nn/framework/runtime/OperatorKind.h"

namespace drav {

struct DnnOperator;

// kReadOnly 1: the visitor reads the operator; 0: it may rewrite it (its
// parameters, on a change of layouts).
template <int kReadOnly>
class DnnOperatorVisitor {
 public:
  using Operator = std::conditional_t<kReadOnly != 0, const DnnOperator, DnnOperator>;

  virtual ~DnnOperatorVisitor() = default;
  virtual bool BeginVisit(Operator&) { return true; }
#define DRAV_VISITOR_OPERATION(number, name) \
  virtual bool Visit##name(Operator&) { return false; }
  DRAV_OPERATOR_KINDS(DRAV_VISITOR_OPERATION)
#undef DRAV_VISITOR_OPERATION
  virtual bool EndVisit(Operator&) { return true; }
};

// BeginVisit; false for a kind outside 0..61; the kind's operation; EndVisit.
template <int kReadOnly>
bool DispatchVisit(DnnOperatorVisitor<kReadOnly>& visitor, typename DnnOperatorVisitor<kReadOnly>::Operator& op,
                   int32_t kind) {
  if (!visitor.BeginVisit(op)) return false;
  bool visited = false;
  switch (kind) {
#define DRAV_VISITOR_CASE(number, name) \
  case number: visited = visitor.Visit##name(op); break;
    DRAV_OPERATOR_KINDS(DRAV_VISITOR_CASE)
#undef DRAV_VISITOR_CASE
    default: return false;
  }
  if (!visited) return false;
  return visitor.EndVisit(op);
}

}  // namespace drav
