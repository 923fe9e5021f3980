// The Padding classes the registry makes, one per CPU level.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/movement/Padding.h"

namespace vorn {

class Padding_final final : public LayerComposition<Padding, Padding_x86> {};
class Padding_final_avx final : public LayerComposition<Padding, Padding_x86_avx> {};
class Padding_final_avx2 final : public LayerComposition<Padding, Padding_x86_avx2> {};

}  // namespace vorn
