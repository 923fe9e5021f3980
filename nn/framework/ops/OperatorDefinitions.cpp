#include "nn/framework/ops/OperatorDefinitions.h"

#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/ops/OpConvolution.h"
#include "nn/framework/ops/OpArgMaxMin.h"
#include "nn/framework/ops/OpBinary.h"
#include "nn/framework/ops/OpCast.h"
#include "nn/framework/ops/OpDropout.h"
#include "nn/framework/ops/OpElementWise.h"
#include "nn/framework/ops/OpFakeQuantize.h"
#include "nn/framework/ops/OpReduce.h"
#include "nn/framework/ops/OpUnary.h"
#include "nn/framework/ops/OpWhere.h"

namespace drav {

void RegisterBuiltInOperatorDefinitions() {
  RegisterActivationDefinition();
  RegisterConvolutionDefinitions();
  RegisterArgMaxMinDefinition();
  RegisterBinaryDefinition();
  RegisterCastDefinition();
  RegisterDropoutDefinition();
  RegisterElementWiseDefinition();
  RegisterFakeQuantizeDefinition();
  RegisterReduceDefinition();
  RegisterUnaryDefinition();
  RegisterWhereDefinition();
}

}  // namespace drav
