// The visitor that describes an operator for logs: a one-line title (the
// kind and its parameters) and a description (may be empty).
#pragma once

#include <string>

#include "nn/framework/runtime/OperatorVisitor.h"

namespace drav {

class DnnOpInfoFormatter : public DnnOperatorVisitor<1> {
 public:
#define DRAV_INFO_OPERATION(number, name) \
  bool Visit##name(const DnnOperator& op) override { return Dispatch(op); }
  DRAV_OPERATOR_KINDS(DRAV_INFO_OPERATION)
#undef DRAV_INFO_OPERATION

  std::string& Title() { return mTitle; }
  std::string& Description() { return mDescription; }

 private:
  bool Dispatch(const DnnOperator& op);

  std::string mTitle;
  std::string mDescription;
};

}  // namespace drav
