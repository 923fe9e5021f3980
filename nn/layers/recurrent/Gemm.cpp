/*
 * Multiplies two matrices with optional transposes, a scaled broadcast addend and an overall
 * scale. The forward checks types and shapes, brings both operands into rows of K values, picks
 * the broadcast rule once and then fills the output one dot product at a time. Transposed copies
 * come from the scratch allocator and the result from the tensor allocator.
 */
#include "nn/layers/recurrent/Gemm.h"

#include <cstdint>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

constexpr const char* kGemmLayer = "Gemm";

bool is_matrix(const Mat& m) { return !m.is_empty() && m.ndims == 2 && m.elem_bytes == 4 && m.pack_count == 1; }

// `in` transposed into a copy from `allocator` (32-bit words); empty on
// failure.
Mat transposed(const Mat& in, Allocator* allocator) {
  // Width comes first, so swapping h and w gives the transposed shape. For 2 rows of 3, the value
  // at row 0, column 2 moves from index 2 to index 2 x 2 + 0 = 4.
  Mat out(in.h, in.w, in.elem_bytes, allocator);
  if (out.is_empty()) return out;
  const uint32_t* src = static_cast<const uint32_t*>(in.data);
  uint32_t* dst = static_cast<uint32_t*>(out.data);
  for (int r = 0; r < in.h; ++r)
    for (int c = 0; c < in.w; ++c) dst[static_cast<size_t>(c) * in.h + r] = src[static_cast<size_t>(r) * in.w + c];
  return out;
}

enum class Addend { none, per_row, single, full, per_column };

// The broadcast rule of C for an M x N output; for a two-dimensional C the
// later rows of the table win (N = 1 takes the full matrix, M = 1 the row).
Addend addend_rule(const Mat& c, int m, int n) {
  if (c.ndims == 1) return c.w == m ? Addend::per_row : Addend::single;
  if (c.ndims != 2) return Addend::single;
  // Where two rules match, they read the same elements: with N = 1 the full index r x 1 + 0 is the
  // per_row index r, and with M = 1 it is the column.
  Addend rule = Addend::single;
  if (c.w == 1 && c.h == m) rule = Addend::per_row;
  if (c.w == n && c.h == m) rule = Addend::full;
  if (c.w == n && c.h == 1) rule = Addend::per_column;
  return rule;
}

}  // namespace

Gemm::Gemm() {
  single_io = false;
  // Each output value needs a whole row of A and column of B, so writing over an input would
  // destroy values still to be read.
  can_run_in_place = false;
}

int Gemm::load_param(const ParamDict& pd) {
  output_scale = pd.get_float(0, 1.f);
  addend_scale = pd.get_float(1, 1.f);
  transpose_a = pd.get_int(2, 0);
  transpose_b = pd.get_int(3, 0);
  return 0;
}

int Gemm::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  if (bottoms.size() < 2 || tops.empty()) {
    diagnostic("%s multiplies two inputs (and adds an optional third): it has %zu", kGemmLayer, bottoms.size());
    return kFailed;
  }
  const Mat& a = bottoms[0];
  const Mat& b = bottoms[1];
  if (!is_matrix(a) || !is_matrix(b)) {
    diagnostic("%s takes two-dimensional unpacked float32 matrices (%d-D and %d-D given)", kGemmLayer, a.ndims,
               b.ndims);
    return kFailed;
  }
  const bool with_addend = bottoms.size() >= 3;
  if (with_addend && (bottoms[2].is_empty() || bottoms[2].elem_bytes != 4 || bottoms[2].pack_count != 1)) {
    diagnostic("%s addend is empty or not unpacked float32", kGemmLayer);
    return kFailed;
  }
  // Shapes first: a B of another K would be read past its end.
  const int m = transpose_a ? a.w : a.h;
  // A stored as 2 rows of 3 gives M = 2 and K = 3, or M = 3 and K = 2 when transposed.
  const int k = transpose_a ? a.h : a.w;
  const int n = transpose_b ? b.h : b.w;
  const int b_k = transpose_b ? b.w : b.h;
  if (b_k != k) {
    diagnostic("%s: A holds %d rows of %d values, B is for %d values a row", kGemmLayer, m, k, b_k);
    return kFailed;
  }
  const Mat a_rows = transpose_a ? transposed(a, opt.scratch_allocator) : a;
  // The test is the opposite of A's: the inner loop wants each column of B as K consecutive
  // values, which is how a transposed B already arrives.
  const Mat b_rows = transpose_b ? b : transposed(b, opt.scratch_allocator);
  if (a_rows.is_empty() || b_rows.is_empty()) return kEmptyTensor;

  const Mat* c = with_addend ? &bottoms[2] : nullptr;
  const Addend rule = c ? addend_rule(*c, m, n) : Addend::none;
  Mat& top = tops[0];
  top.create(n, m, a.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  const float* pa = static_cast<const float*>(a_rows.data);
  const float* pb = static_cast<const float*>(b_rows.data);
  const float* pc = c ? static_cast<const float*>(c->data) : nullptr;
  float* out = static_cast<float*>(top.data);
  for (int r = 0; r < m; ++r) {
    for (int col = 0; col < n; ++col) {
      // The sum starts from the scaled addend, so output_scale covers both terms. With scales 2
      // and 0.5, an addend of 4 and a product of 3 the result is 2 x (2 + 3) = 10.
      float s = 0.f;
      switch (rule) {
        case Addend::none: break;
        case Addend::per_row: s = addend_scale * pc[r]; break;
        case Addend::single: s = addend_scale * pc[0]; break;
        case Addend::full: s = addend_scale * pc[static_cast<size_t>(r) * n + col]; break;
        case Addend::per_column: s = addend_scale * pc[col]; break;
      }
      const float* ar = pa + static_cast<size_t>(r) * k;
      const float* bc = pb + static_cast<size_t>(col) * k;
      for (int i = 0; i < k; ++i) s += ar[i] * bc[i];
      out[static_cast<size_t>(r) * n + col] = output_scale * s;
    }
  }
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Gemm, generic);

}  // namespace vorn
