/*
 * Picks the Mat::create overload for a run-time dimension count and answers the questions a packed
 * layer asks before sizing an output: how long its outer axis is, how wide one scalar is and which
 * pack count fits.
 */
#include "nn/layers/movement/ShapeHelpers.h"

#include "nn/layers/core/RunOptions.h"

namespace vorn {

void create_with_dims(Mat& m, int ndims, int w, int h, int d, int c, size_t elem_bytes, int pack_count,
                      Allocator* allocator) {
  switch (ndims) {
    case 1:
      m.create(w, elem_bytes, pack_count, allocator);
      break;
    case 2:
      m.create(w, h, elem_bytes, pack_count, allocator);
      break;
    case 3:
      m.create(w, h, c, elem_bytes, pack_count, allocator);
      break;
    case 4:
      m.create(w, h, d, c, elem_bytes, pack_count, allocator);
      break;
    default:
      m.release();
      break;
  }
}

int outer_extent(const Mat& m) {
  switch (m.ndims) {
    case 1:
      return m.w;
    case 2:
      return m.h;
    case 3:
    case 4:
      return m.c;
    default:
      return 0;
  }
}

size_t scalar_bytes(const Mat& m) {
  return m.pack_count > 0 ? m.elem_bytes / static_cast<size_t>(m.pack_count) : 0;
}

int choose_out_pack(long long scalars, int max_pack, const RunOptions& opt) {
  if (!opt.enable_packed_layout) return 1;
  // The widest pack is tried first: with max_pack 8, 24 scalars give 8, 12 give 4 and 10 give 1.
  if (max_pack >= 8 && scalars % 8 == 0) return 8;
  if (max_pack >= 4 && scalars % 4 == 0) return 4;
  return 1;
}

}  // namespace vorn
