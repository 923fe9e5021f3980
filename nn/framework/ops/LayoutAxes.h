// Where N, C, H and W sit in a tensor stored in an operator's layout: the
// image operators (DepthToSpace, Resize2D, CropAndResize) read and write
// their dims through the canonical kind of that layout.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "nn/framework/runtime/TensorLayout.h"

namespace drav::rules {

// The positions of `axes` in `kind`'s canonical layout, each inside a
// tensor of `rank`; false when the layout lacks one or it lies past the
// rank. A kind outside 0..19 is a failed check.
inline bool LayoutAxisPositions(TensorLayoutKind kind, int32_t rank, std::initializer_list<LayoutAxis> axes,
                                int32_t* positions) {
  const TensorLayoutKind canonical = GetCanonicalLayoutKind(kind);
  int32_t i = 0;
  for (const LayoutAxis axis : axes) {
    const int32_t p = GetLayoutAxisPosition(canonical, axis);
    if (p < 0 || p >= rank) return false;
    positions[i++] = p;
  }
  return true;
}

}  // namespace drav::rules
