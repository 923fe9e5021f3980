// The Concat classes the registry makes, one per CPU level.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/movement/Concat.h"

namespace vorn {

class Concat_final final : public LayerComposition<Concat, Concat_x86> {};
class Concat_final_avx final : public LayerComposition<Concat, Concat_x86_avx> {};
class Concat_final_avx2 final : public LayerComposition<Concat, Concat_x86_avx2> {};

}  // namespace vorn
