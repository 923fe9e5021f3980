// A browser's rectangle as the messenger sends it: left, top, right, bottom,
// each a 32-bit signed number.
#pragma once

#include <cstdint>

namespace browserhost {

struct BrowserRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(left, top, right, bottom);
  }
};

}  // namespace browserhost
