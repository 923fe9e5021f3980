// A decoded (or host-made) video picture as the SDK shows it: a view of the
// core's frame record, never a copy. Without a frame every getter answers its
// empty value (null, -1 for the format, 0 otherwise) except the two callback
// arguments, which the buffer keeps either way.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkVideoFrameBuffer : public IRkRoot {
 public:
  // The frame's eight plane pointers (those past the format's planes null);
  // the host may write pixels through them.
  virtual uint8_t* const* GetData() = 0;
  // The frame's eight line sizes, bytes per row of each plane.
  virtual const int32_t* GetLineSize() = 0;
  // The SDK pixel format: 0 YUV420P, 2 RGB24, 3 BGR24, 26 RGBA, 28 BGRA,
  // 37 RGB565LE; -1 for any other.
  virtual int32_t GetFormat() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  // Degrees, as the core recorded them.
  virtual int32_t GetRotation() = 0;
  // The time stamp in milliseconds, truncated toward zero.
  virtual int64_t GetPtsMs() = 0;
  // The width scaled by the sample aspect ratio; the width when none is set.
  virtual int32_t GetDisplayWidth() = 0;
  virtual int32_t GetDisplayHeight() = 0;
  // The two integers the core passed with the frame.
  virtual int32_t GetFrameCallbackArg1() = 0;
  virtual int32_t GetFrameCallbackArg2() = 0;
};
