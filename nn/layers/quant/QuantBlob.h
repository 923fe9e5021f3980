// What the quantization layers (Quantize, Dequantize, Requantize) read off a
// blob before they make their output: its outer units, the checks that
// refuse a blob their weights or loops cannot serve (one diagnostic line
// each, before anything is made) and the int8 output's shape. The scalar
// paths convert to int8 with float_to_int8 (core/FloatToInt8.h).
#pragma once

#include <cstddef>

#include "nn/layers/core/FloatToInt8.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

// The blob's outer extent (w, h or c by ndims, counted in packed units) and
// where each outer unit and each value of it lies.
struct QuantBlob {
  explicit QuantBlob(const Mat& m);
  // Outer units: elements (ndims 1), rows (2) or channels (3).
  int outer = 0;
  // Packed elements in one outer unit: 1, w or w*h.
  long inner = 0;
  // Bytes from one outer unit to the next.
  size_t unit_bytes = 0;
  unsigned char* first = nullptr;

  unsigned char* unit(long k) const { return first + static_cast<size_t>(k) * unit_bytes; }
};

// The blob has 1 to 3 dimensions and scalars `scalar_bytes` wide (4 for the
// int32 or float32 the layers read); otherwise reports it for `layer`, which
// takes `values` ("int32 values", "float32 values").
bool check_quant_input(const char* layer, const char* values, const Mat& bottom);

// A weight array of `count` (1: one value for every index) whose loaded
// tensor `values` holds enough values for the blob's unpacked outer extent;
// otherwise reports `what` of `layer` as short.
bool check_weight_covers(const char* layer, const char* what, int count, const Mat& values, const Mat& bottom);

// Creates top as int8 for the blob's shape with `pack` lanes over
// `outer_units` outer units (the extents inside them as bottom's). Returns
// false when top came out empty.
bool create_int8_output(const Mat& bottom, Mat& top, int pack, int outer_units, Allocator* allocator);

// The output pack of an int8 result from a pack-4 blob: 8 when packing is on
// and the outer extent is even, else 1.
int int8_pack_from_pack4(const Mat& bottom, bool packing_enabled);

}  // namespace vorn
