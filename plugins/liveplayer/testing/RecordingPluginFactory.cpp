// The instance factory of the plug-in's test build (tests/libcorvane_liveplayer.so).
#include "plugins/liveplayer/testing/RecordingInstanceFactory.h"

namespace liveplayer {

std::unique_ptr<LiveInstanceFactory> makeLiveInstanceFactory() {
  return std::make_unique<testing::RecordingInstanceFactory>();
}

}  // namespace liveplayer
