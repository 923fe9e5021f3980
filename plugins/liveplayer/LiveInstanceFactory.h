// Makes the plug-in's two kinds of instance for the module, which decides
// which kind an embed element gets.
#pragma once

#include <memory>

#include "platform/pepper/Instance.h"

namespace liveplayer {

class LiveInstanceFactory {
 public:
  virtual ~LiveInstanceFactory() = default;
  // Null when no instance can be made.
  virtual pp::Instance* createPlayer(PP_Instance instance) = 0;
  virtual pp::Instance* createPusher(PP_Instance instance) = 0;
};

// The factory of this build of the plug-in (defined once per library).
std::unique_ptr<LiveInstanceFactory> makeLiveInstanceFactory();

}  // namespace liveplayer
