// The product and inverse of 4-by-4 matrices of 32-bit floats, stored
// column-major: element (row r, column c) at index 4c + r, so elements 12, 13
// and 14 hold a transform's translation. Neither allocates.
#pragma once

namespace tarvo::engine::matrix4 {

// out = a · b, one row at a time, terms summed left to right. `out` may be
// `a` (each row of a is read before that row of out is written) but must
// never be `b`.
void product(const float* a, const float* b, float* out);

// out = the inverse of src; `out` may be `src`. Column 0 is pivoted on its
// element of largest magnitude (the later one when two are equal), then the
// remaining 3-by-3 block is inverted by cofactors: two divisions in all, one
// by the pivot and one by that block's determinant. There is no singularity
// test: a singular matrix (a zero pivot or a zero 3-by-3 determinant) gives
// infinite or NaN elements, which the caller receives as they are.
void inverse(const float* src, float* out);

}  // namespace tarvo::engine::matrix4
