// A sink for decoded frames: the player's frame queue, the audio
// post-processing chain or a render manager. One result convention for every
// stage, so that a decoder thread can hand its frames to any of them.
#pragma once

#include <cstdint>

class RkFrameWrapper;

class IRkFrameWrite {
 public:
  virtual ~IRkFrameWrite() = default;
  // 0 taken; RK_ERROR_GENERAL_TRY_AGAIN not taken now (write the same wrapper
  // again later); RK_ERROR_GENERAL_USER_INTERRUPT the sink is stopped;
  // RK_ERROR_GENERAL_SKIP_FRAME dropped; RK_ERROR_GENERAL_SKIP_GOP dropped and
  // the decoder skips to the next key frame; anything else is an error.
  virtual int32_t writeFrame(RkFrameWrapper* wrapper) = 0;
  // Makes the current or the next blocked write answer RK_ERROR_GENERAL_TRY_AGAIN.
  virtual void unblockCurrentWrite() = 0;
};
