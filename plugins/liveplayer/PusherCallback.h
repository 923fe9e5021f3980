// The pusher's callback: the player's (PlayerCallback.h) plus the four
// pusher events, each posted to the page while the instance is attached. No
// adapter raises those four today.
#pragma once

#include "plugins/liveplayer/PlayerCallback.h"

namespace liveplayer {

class PusherCallback : public PlayerCallback {
 public:
  using PlayerCallback::PlayerCallback;

  void onLivePusherBGMStart(int32_t id) override;
  // The middle value is not forwarded.
  void onLivePusherBGMProgress(int32_t id, int32_t unused, int32_t duration) override;
  void onLivePusherBGMComplete(int32_t id, int32_t errCode) override;
  // A null text is sent and logged as the empty text.
  void onLivePusherError(int32_t id, int32_t errCode, const char* errMsg, const char* data) override;
};

}  // namespace liveplayer
