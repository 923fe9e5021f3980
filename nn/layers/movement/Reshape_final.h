// The Reshape classes the registry makes, one per CPU level.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/movement/Reshape.h"

namespace vorn {

class Reshape_final final : public LayerComposition<Reshape, Reshape_x86> {};
class Reshape_final_avx final : public LayerComposition<Reshape, Reshape_x86_avx> {};
class Reshape_final_avx2 final : public LayerComposition<Reshape, Reshape_x86_avx2> {};

}  // namespace vorn
