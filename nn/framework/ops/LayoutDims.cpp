/*
 * Turns a layout kind into the positions of N, C, H and W, then copies the four dims out of a
 * shape or into it. Both public functions go through positionsOf first, so no dim is read or
 * written until all four positions are known to lie inside the shape.
 */
#include "nn/framework/ops/LayoutDims.h"

#include "nn/framework/runtime/Check.h"

namespace drav {

namespace {

struct Positions {
  int32_t n, c, h, w;
};

bool positionsOf(TensorLayoutKind kind, int32_t rank, Positions& p) {
  const int32_t tensorLayoutKind = static_cast<int32_t>(kind);
  DRAV_CHECK(tensorLayoutKind >= 0 && tensorLayoutKind < TensorLayoutKindCount);
  if (GetLayoutRank(kind) != 4) return false;
  // With axes stored in the order N, H, W, C, the shape [2, 5, 6, 3] reads as n 2, c 3, h 5, w 6.
  p = {GetLayoutAxisPosition(kind, LayoutAxis::N), GetLayoutAxisPosition(kind, LayoutAxis::C),
       GetLayoutAxisPosition(kind, LayoutAxis::H), GetLayoutAxisPosition(kind, LayoutAxis::W)};
  for (const int32_t at : {p.n, p.c, p.h, p.w}) {
    if (at < 0 || at >= rank) return false;
  }
  return true;
}

}  // namespace

bool GetDimsNCHW(TensorLayoutKind kind, const TensorShape& shape, DimsNCHW& dims) {
  Positions p{};
  if (!positionsOf(kind, shape.Dim(), p)) return false;
  dims = {shape[p.n], shape[p.c], shape[p.h], shape[p.w]};
  return true;
}

bool SetDimsNCHW(TensorLayoutKind kind, const DimsNCHW& dims, TensorShape& shape) {
  Positions p{};
  if (!positionsOf(kind, shape.Dim(), p)) return false;
  shape[p.n] = dims.n;
  shape[p.c] = dims.c;
  shape[p.h] = dims.h;
  shape[p.w] = dims.w;
  return true;
}

}  // namespace drav
