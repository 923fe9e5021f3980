// The document window's remembered place on the screen, kept as "pagrin.cfg"
// in the cache's font folder: read when the window is made, written when it
// goes.
#pragma once

#include <cstdint>
#include <string>

namespace docviewer {

struct WindowGeometry {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool valid = false;
};

inline constexpr char kWindowGeometryFileName[] = "pagrin.cfg";

// `folder` ends with "/". Not valid (all zero) when the file is missing, is
// not a JSON object with the integers "l", "t", "w", "h", has a width or
// height below 1, or a value above 100000 (left and top may be negative).
WindowGeometry ReadWindowGeometry(const std::u16string& folder);

// Writes {"l", "t", "w", "h"} over the file; nothing happens for an empty
// folder, and a failed write is ignored.
void WriteWindowGeometry(int32_t x, int32_t y, int32_t width, int32_t height, const std::u16string& folder);

}  // namespace docviewer
