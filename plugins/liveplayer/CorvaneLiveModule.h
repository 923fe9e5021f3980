// The plug-in's module. An embed element whose first "embed-type" attribute
// is "liveplayer" gets a player instance, "livepusher" a pusher instance;
// anything else (no such attribute, a null or another value, another letter
// case) falls back to the plain creation, which makes a player.
#pragma once

#include <memory>

#include "platform/pepper/Module.h"
#include "plugins/liveplayer/LiveInstanceFactory.h"

namespace liveplayer {

class CorvaneLiveModule : public pp::Module {
 public:
  explicit CorvaneLiveModule(std::unique_ptr<LiveInstanceFactory> factory);

  pp::Instance* CreateInstance(PP_Instance instance) override;
  pp::Instance* CreateInstance(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]) override;

 private:
  std::unique_ptr<LiveInstanceFactory> factory_;
};

}  // namespace liveplayer
