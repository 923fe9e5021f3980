// The frame channel's notices as window messages: WM_USER posted to the
// messenger's window (platform/window queues it and returns at once).
#pragma once

#include "apps/player/host/FrameNoticeSink.h"

namespace player_host {

class WindowMessageNotices : public FrameNoticeSink {
 public:
  void post(uint32_t window, uint32_t code, int64_t value) override;
};

}  // namespace player_host
