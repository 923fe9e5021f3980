// Small shape rules shared by the data-movement layers.
#pragma once

#include <cstddef>

#include "nn/layers/core/Mat.h"

namespace vorn {

class RunOptions;

// Creates `m` with `ndims` dimensions (extents not used by ndims ignored).
void create_with_dims(Mat& m, int ndims, int w, int h, int d, int c, size_t elem_bytes, int pack_count,
                      Allocator* allocator);

// The outer extent (w, h or c by ndims), counted in elements.
int outer_extent(const Mat& m);

// Bytes of one scalar: elem_bytes / pack_count (0 for a cleared tensor).
size_t scalar_bytes(const Mat& m);

// The pack count a packed variant gives an outer extent of `scalars`:
// with max_pack 4 (SSE2 forms) 4 or 1, with 8 (AVX forms) 8, 4 or 1; always
// 1 when the options turn packing off.
int choose_out_pack(long long scalars, int max_pack, const RunOptions& opt);

}  // namespace vorn
