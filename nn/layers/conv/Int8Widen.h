// Sign extension of int8 bytes to 16-bit lanes, shared by the int8 kernels'
// level files. It lives in the including build's level namespace
// (VORN_LEVEL), so every level's copy stays within its own instruction set.
#pragma once

#include <cstring>

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {

// The 8 bytes at p widened to eight 16-bit lanes.
VORN_VECTOR_INLINE __m128i widen8(const signed char* p) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
#if defined(__AVX__)
  return _mm_cvtepi8_epi16(bytes);
#else
  return _mm_unpacklo_epi8(bytes, _mm_cmpgt_epi8(_mm_setzero_si128(), bytes));
#endif
}

}  // namespace VORN_LEVEL
}  // namespace vorn
