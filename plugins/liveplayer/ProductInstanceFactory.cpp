/*
 * Allocates a new product instance on each call with plain new and keeps no pointer to it, so its
 * lifetime is the caller's matter.
 */
#include "plugins/liveplayer/ProductInstanceFactory.h"

#include "plugins/liveplayer/CorvaneLivePlayerInstance.h"
#include "plugins/liveplayer/CorvaneLivePusherInstance.h"

namespace liveplayer {

pp::Instance* ProductInstanceFactory::createPlayer(PP_Instance instance) {
  return new CorvaneLivePlayerInstance(instance);
}

pp::Instance* ProductInstanceFactory::createPusher(PP_Instance instance) {
  return new CorvaneLivePusherInstance(instance);
}

}  // namespace liveplayer
