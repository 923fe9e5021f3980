#include "addons/scene/module/BindingEngineDataModel.h"

namespace tarvo::engine {

BindingEngineDataModel::~BindingEngineDataModel() { uncount(); }

const char* BindingEngineDataModel::name() const { return "\"EngineDataModel\""; }

void BindingEngineDataModel::installClass() {
  ky::ClassBuilder<BindingEngineDataModel>().inherit<ky::BindingBase>().install("EngineDataModel");
}

}  // namespace tarvo::engine
