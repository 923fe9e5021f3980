// Turns a frame into one of a wanted size and pixel format in memory.
#pragma once

#include <cstdint>

struct RkFrame;

struct RkImageConvertTarget {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelFormat = -1;  // RkPixelFormat; -1 none
};

class IRkTemporyImageConverter {
 public:
  virtual ~IRkTemporyImageConverter() = default;
  // 0 with *out holding a new frame of the target (one reference for the
  // caller), or RK_ERROR_GENERAL_FAILED with *out null. The caller keeps its
  // source reference.
  virtual int convert(const RkFrame* source, RkFrame** out, const RkImageConvertTarget& target) = 0;
};
