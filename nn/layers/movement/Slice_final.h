// The Slice classes the registry makes, one per CPU level.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/movement/Slice.h"

namespace vorn {

class Slice_final final : public LayerComposition<Slice, Slice_x86> {};
class Slice_final_avx final : public LayerComposition<Slice, Slice_x86_avx> {};
class Slice_final_avx2 final : public LayerComposition<Slice, Slice_x86_avx2> {};

}  // namespace vorn
