/*
 * Runs one registration function per operator family, so a single call from the caller covers the
 * whole list. The functions take no arguments and return nothing, so no result of a registration
 * is passed back through here. The work is a flat sequence with no branches: a family is
 * registered by this route when its header is included and its function is called below.
 */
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
#include "nn/framework/ops/OpArgMaxMin.h"
#include "nn/framework/ops/OpBinary.h"
#include "nn/framework/ops/OpCast.h"
#include "nn/framework/ops/OpDropout.h"
#include "nn/framework/ops/OpElementWise.h"
#include "nn/framework/ops/OpFakeQuantize.h"
#include "nn/framework/ops/OpReduce.h"
#include "nn/framework/ops/OpUnary.h"
#include "nn/framework/ops/OpWhere.h"
#include "nn/framework/ops/IndexDefinitions.h"
#include "nn/framework/ops/OpGroupNorm.h"
#include "nn/framework/ops/OpInstanceNorm.h"
#include "nn/framework/ops/OpLayerNorm.h"
#include "nn/framework/ops/OpLpNorm.h"
#include "nn/framework/ops/OpLrn.h"
#include "nn/framework/ops/OpNormalize.h"
#include "nn/framework/ops/OpSoftmax.h"
#include "nn/framework/ops/OpRnn.h"
#include "nn/framework/ops/OpGru.h"
#include "nn/framework/ops/OpLstm.h"
#include "nn/framework/ops/OpConst.h"
#include "nn/framework/ops/OpConstOfShape.h"
#include "nn/framework/ops/OpFlatten.h"
#include "nn/framework/ops/OpRange.h"
#include "nn/framework/ops/OpReshape.h"
#include "nn/framework/ops/OpShape.h"
#include "nn/framework/ops/OpSqueeze.h"
#include "nn/framework/ops/OpConcat.h"
#include "nn/framework/ops/OpSlice.h"
#include "nn/framework/ops/OpSplit.h"
#include "nn/framework/ops/OpExpand.h"
#include "nn/framework/ops/OpPermute.h"
#include "nn/framework/ops/OpTile.h"
#include "nn/framework/ops/OpCrop.h"
#include "nn/framework/ops/OpPad.h"

namespace drav {

// Keeps no state of its own, so a second call would run every registration in the list again.
void RegisterBuiltInOperatorDefinitions() {
  // The order of the calls is not the order of the includes: convolution comes second here but
  // fourth there. When adding a family, check both lists by name and not by position.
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
  RegisterArgMaxMinDefinition();
  RegisterBinaryDefinition();
  RegisterCastDefinition();
  RegisterDropoutDefinition();
  RegisterElementWiseDefinition();
  RegisterFakeQuantizeDefinition();
  RegisterReduceDefinition();
  RegisterUnaryDefinition();
  // OpWhere.h shows how little this list needs from a family: the header declares just this
  // function, so the definition behind it can change without touching the list.
  RegisterWhereDefinition();
  RegisterIndexAndResizeDefinitions();
  RegisterGroupNormDefinition();
  RegisterInstanceNormDefinition();
  RegisterLayerNormDefinition();
  RegisterLpNormDefinition();
  RegisterLrnDefinition();
  RegisterNormalizeDefinition();
  RegisterSoftmaxDefinition();
  RegisterRnnDefinition();
  RegisterGruDefinition();
  RegisterLstmDefinition();
  RegisterConstDefinition();
  RegisterConstOfShapeDefinition();
  RegisterFlattenDefinition();
  RegisterRangeDefinition();
  RegisterReshapeDefinition();
  RegisterShapeDefinition();
  RegisterSqueezeDefinitions();
  RegisterConcatDefinition();
  RegisterSliceDefinition();
  RegisterSplitDefinition();
  RegisterExpandDefinition();
  RegisterPermuteDefinition();
  RegisterTileDefinition();
  RegisterCropDefinition();
  // A new family's call can go at the end, provided that its header joins the includes; without
  // the declaration this function does not compile.
  RegisterPadDefinition();
}

}  // namespace drav
