// A frame sink that post-processes frames before handing them to the next
// sink: the decoder thread writes into it, it writes into the renderer side.
#pragma once

#include <cstdint>

#include "media/core/queues/IRkFrameWrite.h"
#include "media/core/utils/RkAudioPostProcessParams.h"

class IRkAVPostProcess : public IRkFrameWrite {
 public:
  virtual void setFrameWrite(IRkFrameWrite* next) = 0;
  virtual void applyParams(RkAudioPostProcessParams params) = 0;
  virtual void addPostProcessor(int32_t type, bool append) = 0;
  virtual void removePostProcessor(int32_t type) = 0;
  virtual void flush() = 0;
};
