/*
 * Calls the registration functions of ten operators one after another, with nothing passed between
 * the calls. Each function comes from its operator's own header, so a new operator needs both an
 * include and a call in the body.
 */
#include "nn/framework/ops/IndexDefinitions.h"

#include "nn/framework/ops/OpCropAndResize.h"
#include "nn/framework/ops/OpCustom.h"
#include "nn/framework/ops/OpDepthToSpace.h"
#include "nn/framework/ops/OpGather.h"
#include "nn/framework/ops/OpGatherND.h"
#include "nn/framework/ops/OpReLayout.h"
#include "nn/framework/ops/OpResize2D.h"
#include "nn/framework/ops/OpScatterND.h"
#include "nn/framework/ops/OpShuffleChannel.h"
#include "nn/framework/ops/OpSpaceToDepth.h"

namespace drav {

void RegisterIndexAndResizeDefinitions() {
  RegisterGatherDefinition();
  RegisterGatherNDDefinition();
  RegisterScatterNDDefinition();
  RegisterShuffleChannelDefinition();
  RegisterDepthToSpaceDefinition();
  RegisterSpaceToDepthDefinition();
  RegisterResize2DDefinition();
  RegisterCropAndResizeDefinition();
  RegisterReLayoutDefinition();
  RegisterCustomDefinition();
}

}  // namespace drav
