// Where a frame mixer reports its failures to the player.
#pragma once

#include <cstdint>

class IRkFrameMixerEventCallback {
 public:
  virtual ~IRkFrameMixerEventCallback() = default;
  virtual void onFrameMixerError(int32_t mediaType, int32_t errorCode) = 0;
};
