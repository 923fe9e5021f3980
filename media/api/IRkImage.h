// A captured still picture: a view of the core's frame record.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkImage : public IRkRoot {
 public:
  // The first plane's bytes (the picture of a packed format); null without a frame.
  virtual const uint8_t* GetData() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  // The SDK pixel format, as IRkVideoFrameBuffer::GetFormat.
  virtual int32_t GetFormat() = 0;
};
