/*
 * Describes a blob as a run of equally spaced outer units, so that a loop can address rows,
 * channels or single elements alike. The two checks run before any output is made, and the weight
 * check builds its own view to learn the extent. Output creation and the pack choice then work in
 * those same units.
 */
#include "nn/layers/quant/QuantBlob.h"

#include "nn/layers/core/Diagnostics.h"

namespace vorn {

// A blob of any other dimension count keeps the zero defaults, so loops over outer do nothing.
QuantBlob::QuantBlob(const Mat& m) : first(static_cast<unsigned char*>(m.data)) {
  if (m.ndims == 1) {
    outer = m.w;
    inner = 1;
    unit_bytes = m.elem_bytes;
  } else if (m.ndims == 2) {
    outer = m.h;
    inner = m.w;
    unit_bytes = static_cast<size_t>(m.w) * m.elem_bytes;
  } else if (m.ndims == 3) {
    outer = m.c;
    inner = static_cast<long>(m.w) * m.h;
    // Channels lie channel_step elements apart, which can exceed w*h; inner counts only w*h, so
    // loops skip any gap.
    unit_bytes = m.channel_step * m.elem_bytes;
  }
}

bool check_quant_input(const char* layer, const char* values, const Mat& bottom) {
  if (bottom.ndims == 4) {
    diagnostic("%s takes 1- to 3-dimensional blobs, not 4-dimensional ones", layer);
    return false;
  }
  if (bottom.ndims < 1 || bottom.ndims > 4 || bottom.is_empty()) {
    diagnostic("%s has an empty input blob", layer);
    return false;
  }
  // elem_bytes covers the whole packed element: 16 for pack 4, 32 for pack 8. The pack test comes
  // first and also guards the division below.
  if (bottom.pack_count < 1 || bottom.elem_bytes != 4 * static_cast<size_t>(bottom.pack_count)) {
    const int scalar_bytes = bottom.pack_count >= 1 ? static_cast<int>(bottom.elem_bytes / bottom.pack_count) : 0;
    diagnostic("%s takes %s, not %d-byte scalars", layer, values, scalar_bytes);
    return false;
  }
  return true;
}

bool check_weight_covers(const char* layer, const char* what, int count, const Mat& values, const Mat& bottom) {
  long long held = 0;
  if (!values.is_empty() && values.ndims >= 1)
    held = static_cast<long long>(values.w) * (values.ndims >= 2 ? values.h : 1) * (values.ndims >= 3 ? values.c : 1) *
           (values.ndims == 4 ? values.d : 1);
  if (count == 1 && held >= 1) return true;
  // Outer counts packed units: 6 rows of pack 4 need 24 values.
  const long long needed = static_cast<long long>(QuantBlob(bottom).outer) * bottom.pack_count;
  if (count != 1 && held >= needed) return true;
  diagnostic("%s has %lld %s for an extent of %lld", layer, held, what, count == 1 ? 1 : needed);
  return false;
}

bool create_int8_output(const Mat& bottom, Mat& top, int pack, int outer_units, Allocator* allocator) {
  // An int8 lane is one byte, so the element size equals the pack.
  const size_t bytes = static_cast<size_t>(pack);
  if (bottom.ndims == 1)
    top.create(outer_units, bytes, pack, allocator);
  else if (bottom.ndims == 2)
    top.create(bottom.w, outer_units, bytes, pack, allocator);
  else
    top.create(bottom.w, bottom.h, outer_units, bytes, pack, allocator);
  return !top.is_empty();
}

int int8_pack_from_pack4(const Mat& bottom, bool packing_enabled) {
  // Pack 8 joins two pack-4 units: 6 units (24 indices) become 3, while 5 units (20 indices) do
  // not divide by 8 and go out unpacked.
  return packing_enabled && QuantBlob(bottom).outer % 2 == 0 ? 8 : 1;
}

}  // namespace vorn
