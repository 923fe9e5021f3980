#include "nn/framework/ops/OperatorDefinitions.h"

#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/ops/OpConvolution.h"

namespace drav {

void RegisterBuiltInOperatorDefinitions() {
  RegisterActivationDefinition();
  RegisterConvolutionDefinitions();
}

}  // namespace drav
