// What a decoder reports of a track's DRM: two flags, a text and a value.
// The player hands the record on whole (to the host and to its event center).
#pragma once

#include <cstdint>
#include <string>

struct RkMediaDrmRecord {
  bool flag1 = false;
  bool flag2 = false;
  std::string text;
  int32_t value = -1;
};
