// A client's report sink of one core player: results of asynchronous calls,
// information, errors and tracking points. Called on the player thread only.
#pragma once

#include <cstdint>

// A tracking time point: the key (0 to 10), a wall-clock time in us and 0.
struct RkPlayerDetailInfo {
  int32_t key = -1;
  int64_t value1 = 0;
  int64_t value2 = 0;
};

class IRkPlayerMessageCallback {
 public:
  virtual ~IRkPlayerMessageCallback() = default;
  virtual void onASyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) = 0;
  virtual void onInfoLong(int32_t infoType, int64_t param1, int64_t param2) = 0;
  // The object is valid only during the call.
  virtual void onInfoObject(int32_t infoType, void* object) = 0;
  virtual void onError(int32_t errorType, int32_t errorCode) = 0;
  virtual void onDetailInfo(RkPlayerDetailInfo* info) = 0;
};
