// An instance factory that makes RecordingInstances ("player" or "pusher").
#pragma once

#include "plugins/liveplayer/LiveInstanceFactory.h"
#include "plugins/liveplayer/testing/RecordingInstance.h"

namespace liveplayer::testing {

class RecordingInstanceFactory : public LiveInstanceFactory {
 public:
  pp::Instance* createPlayer(PP_Instance instance) override { return new RecordingInstance(instance, "player"); }
  pp::Instance* createPusher(PP_Instance instance) override { return new RecordingInstance(instance, "pusher"); }
};

}  // namespace liveplayer::testing
