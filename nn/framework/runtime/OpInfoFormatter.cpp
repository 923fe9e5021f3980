/*
 * Passes any operator to the formatInfo rule registered for its kind; without a rule the answer is
 * false.
 */
#include "nn/framework/runtime/OpInfoFormatter.h"

#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

bool DnnOpInfoFormatter::Dispatch(const DnnOperator& op) {
  const DnnOperatorDefinition& definition = GetOperatorDefinition(op.kind);
  return definition.formatInfo != nullptr && definition.formatInfo(*this, op);
}

}  // namespace drav
