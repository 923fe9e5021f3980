/*
 * Ties the state model's lifetime to its JavaScript object and installs a class that adds no
 * methods; a refused creation leaves nothing to destroy.
 */
#include "addons/scene/module/BindingEngineAnimatorControllerStateModel.h"

namespace tarvo::engine {

BindingEngineAnimatorControllerStateModel::~BindingEngineAnimatorControllerStateModel() {
  if (handler() != kNoHandler) context().destroyAnimatorControllerStateModel(handler());
}

void BindingEngineAnimatorControllerStateModel::installClass() {
  ky::ClassBuilder<BindingEngineAnimatorControllerStateModel>().inherit<BindingEngineBase>().install(
      "EngineAnimatorControllerStateModel");
}

}  // namespace tarvo::engine
