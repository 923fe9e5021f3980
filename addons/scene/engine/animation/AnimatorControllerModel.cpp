#include "addons/scene/engine/animation/AnimatorControllerModel.h"

#include <cstring>

namespace tarvo::engine {

void AnimatorControllerModel::update() {}

uint32_t AnimatorControllerModel::clipBindingHandler() const {
  uint32_t handler;
  std::memcpy(&handler, data_, sizeof handler);
  return handler;
}

}  // namespace tarvo::engine
