// A rectangle as it travels in an archive: four signed 32-bit values in this
// order.
#pragma once

#include <cstdint>

struct RkArchiveRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  friend bool operator==(const RkArchiveRect&, const RkArchiveRect&) = default;
};
