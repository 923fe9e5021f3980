// The objects a core player hands to onInfoObject for the media-codec and
// media-DRM infos; each is valid only during the call.
#pragma once

#include <cstdint>
#include <string>

struct RkPlayerMediaCodecInfo {
  int32_t mediaType = -1;
  int32_t kind = 0;  // 0 ready, 1 exception
  std::string text;
};

struct RkPlayerMediaDrmInfo {
  bool flag1 = false;
  bool flag2 = false;
  std::string text;
  int32_t value = -1;
};
