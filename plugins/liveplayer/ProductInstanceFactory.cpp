#include "plugins/liveplayer/LiveInstanceFactory.h"

namespace liveplayer {

namespace {

// The player and pusher instances are not part of the plug-in yet: every
// creation fails, so the runtime shows nothing for the element.
class ProductInstanceFactory : public LiveInstanceFactory {
 public:
  pp::Instance* createPlayer(PP_Instance) override { return nullptr; }
  pp::Instance* createPusher(PP_Instance) override { return nullptr; }
};

}  // namespace

std::unique_ptr<LiveInstanceFactory> makeLiveInstanceFactory() { return std::make_unique<ProductInstanceFactory>(); }

}  // namespace liveplayer
