// The instances of the product: CorvaneLivePlayerInstance and
// CorvaneLivePusherInstance.
#pragma once

#include "plugins/liveplayer/LiveInstanceFactory.h"

namespace liveplayer {

class ProductInstanceFactory : public LiveInstanceFactory {
 public:
  pp::Instance* createPlayer(PP_Instance instance) override;
  pp::Instance* createPusher(PP_Instance instance) override;
};

}  // namespace liveplayer
