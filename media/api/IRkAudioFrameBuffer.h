// A decoded audio frame as the SDK shows it: a view of the core's frame
// record, never a copy. Without a frame every getter answers its empty value
// (null, -1 for the sample format, 0 otherwise) except the callback argument.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkAudioFrameBuffer : public IRkRoot {
 public:
  virtual uint8_t* const* GetData() = 0;
  virtual const int32_t* GetLineSize() = 0;
  // The core's sample format for -1 and 0 to 11 (U8, S16, S32, FLT, DBL, their
  // planar forms, S64, S64P); -1 for any other.
  virtual int32_t GetSampleFormat() = 0;
  virtual int32_t GetSampleRate() = 0;
  // A known layout's channel mask; 0 for any other.
  virtual uint64_t GetChannelLayout() = 0;
  virtual int64_t GetPtsMs() = 0;
  // Samples per channel in this frame.
  virtual int32_t GetSampleCount() = 0;
  virtual int32_t GetChannels() = 0;
  virtual int32_t GetFrameCallbackArg1() = 0;
};
