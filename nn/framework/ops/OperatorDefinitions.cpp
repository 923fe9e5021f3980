#include "nn/framework/ops/OperatorDefinitions.h"

#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/ops/OpBatchNorm.h"
#include "nn/framework/ops/OpBias.h"
#include "nn/framework/ops/OpConvolution.h"
#include "nn/framework/ops/OpFullyConnected.h"
#include "nn/framework/ops/OpGemm.h"
#include "nn/framework/ops/OpGlobalPooling.h"
#include "nn/framework/ops/OpMatMul.h"
#include "nn/framework/ops/OpPooling.h"
#include "nn/framework/ops/OpScale.h"

namespace drav {

void RegisterBuiltInOperatorDefinitions() {
  RegisterActivationDefinition();
  RegisterConvolutionDefinitions();
  RegisterFullyConnectedDefinition();
  RegisterMatMulDefinition();
  RegisterGemmDefinition();
  RegisterBatchNormDefinition();
  RegisterBiasDefinition();
  RegisterScaleDefinition();
  RegisterPoolingDefinitions();
  RegisterGlobalPoolingDefinition();
}

}  // namespace drav
