// A clear that a draw is about to cover: the stand-ins keep a clear of a
// whole target as a fill still to be made, and a draw that writes every
// pixel it covers without reading the target makes the fill only around
// what its triangles cover, instead of writing those pixels twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/raster/TriangleSpans.h"

namespace platform::raster {

// A target of 32-bit texels: `height` rows of `width` texels, `pitch` bytes
// apart.
struct Target32 {
  uint8_t* base = nullptr;
  size_t pitch = 0;
  int width = 0;
  int height = 0;
};

// Fills every texel of the target with `texel` (its four bytes as stored),
// rows in bands.
void fillTarget(const Target32& target, const uint8_t texel[4]);

// Fills the texels no span of `triangles` covers; the triangles' own pixels
// are left for the draw to write.
void fillAround(const Target32& target, const std::vector<const TriangleSpans*>& triangles, const uint8_t texel[4]);

// Whether the triangles' spans cover every pixel of a width x height target.
bool coversTarget(const std::vector<const TriangleSpans*>& triangles, int width, int height);

}  // namespace platform::raster
