// The target size of ipc_resampleImage as it crosses the wire: a Windows SIZE
// record, int32 cx (width) then int32 cy (height).
#pragma once

#include <cstdint>

namespace player_media {

struct ImageSize {
  int32_t cx = 0;
  int32_t cy = 0;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(cx, cy);
  }
};

}  // namespace player_media
