// The read side of a frame queue, for the stage that consumes decoded frames.
#pragma once

#include <cstdint>

class RkFrameWrapper;

class IRkFrameRead {
 public:
  virtual ~IRkFrameRead() = default;
  // 0 with the oldest frame copied into `wrapper` (its former frame is
  // released); RK_ERROR_GENERAL_TRY_AGAIN after unblockCurrentRead or when
  // empty without blocking; RK_ERROR_GENERAL_USER_INTERRUPT when stopped.
  virtual int32_t readFrame(RkFrameWrapper* wrapper) = 0;
  // Makes the current or the next blocked read answer RK_ERROR_GENERAL_TRY_AGAIN.
  virtual void unblockCurrentRead() = 0;
};
