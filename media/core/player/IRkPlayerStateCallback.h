// How the worker moves the player's API state: the prepare result, the end of
// a stop and the completion of play. Called on the player thread.
#pragma once

#include <cstdint>

class IRkPlayerStateCallback {
 public:
  virtual ~IRkPlayerStateCallback() = default;
  // 0 makes the API PREPARED; any failure puts it back to PREPARING.
  virtual void onPrepareResult(int32_t result) = 0;
  virtual void onStopped(int32_t reserved) = 0;
  virtual void onCompleted(int32_t reserved) = 0;
};
