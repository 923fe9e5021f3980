/*
 * Destroys the model that matches the stored type before the base class releases the context. The
 * uncount runs for any type, also when there is no handler.
 */
#include "addons/scene/module/BindingEngineDataModel.h"

namespace tarvo::engine {

BindingEngineDataModel::~BindingEngineDataModel() {
  if (handler() != kNoHandler) {
    if (type_ == kAnimationClip) context().destroyAnimationClipModel(handler());
    if (type_ == kBonesInverse) context().destroySkeletonBonesInverseModel(handler());
  }
  uncount();
}

const char* BindingEngineDataModel::name() const { return "\"EngineDataModel\""; }

void BindingEngineDataModel::installClass() {
  ky::ClassBuilder<BindingEngineDataModel>().inherit<ky::BindingBase>().install("EngineDataModel");
}

}  // namespace tarvo::engine
