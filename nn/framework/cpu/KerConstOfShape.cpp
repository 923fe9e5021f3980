/*
 * Execute passes the operator's constOfShape record and its one output to FillConstOfShape and
 * returns that result; an input, if the operator has one, is not read here.
 */
#include "nn/framework/cpu/KerConstOfShape.h"

#include "nn/framework/ops/ShapeValues.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerConstOfShapeT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() <= 1 && mpOperator->outputs.size() == 1);
  return true;
}

bool KerConstOfShapeT::Execute(DnnWorkspace& workspace) {
  return FillConstOfShape(mpOperator->params.constOfShape, workspace.GetRWTensor(mpOperator->outputs[0]));
}

}  // namespace drav::cpu
