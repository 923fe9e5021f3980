// Events a renderer reports to its owner.
#pragma once

#include <cstdint>

class IRkRenderEventCallback {
 public:
  virtual ~IRkRenderEventCallback() = default;
  virtual void onAudioSessionIdChanged(int32_t sessionId) = 0;
};
