// The CPU forms of a layer type. A type with forms has, beside its generic
// class T (written for any processor), one form per CPU level that runs some
// of T's operations again with that level's vector width and instructions:
// LayerForm<T, CpuLevel::sse2>, <T, CpuLevel::avx> and <T, CpuLevel::avx2>,
// known as T_x86, T_x86_avx and T_x86_avx2. The type writes them as one
// partial specialisation:
//
//   template <CpuLevel L>
//   class LayerForm<Reshape, L> : virtual public Reshape {
//    public:
//     LayerForm() { accepts_packed = true; }
//     int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
//   };
//
// and its .cpp defines the members for every L (widest_pack(L), or
// `if constexpr` where a level does something of its own; a level whose set
// of operations differs gets an explicit specialisation). The registry
// makes T and one form joined in a single object (LayerComposition.h,
// LayerClasses.h), so:
// - a form derives from T as a shared (virtual) base: the object holds one T
//   part and one Layer part;
// - a form declares only the operations it implements; the others run T's,
//   or the Layer default;
// - its constructor runs after T's and sets the flags the form changes;
// - it never reads parameters or weights: T's load_param and load_model fill
//   T's fields, where the form finds them;
// - instructions beyond SSE2 stay in the level files (*.avx.cpp, *.avx2.cpp),
//   which the form calls.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

template <class T, CpuLevel L>
class LayerForm;

// The widest pack a level's vectors hold: 4 floats in SSE2, 8 in AVX and
// AVX2.
constexpr int widest_pack(CpuLevel level) { return level == CpuLevel::sse2 ? 4 : 8; }

}  // namespace vorn
