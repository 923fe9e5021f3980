// The Flatten classes the registry makes, one per CPU level.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/movement/Flatten.h"

namespace vorn {

class Flatten_final final : public LayerComposition<Flatten, Flatten_x86> {};
class Flatten_final_avx final : public LayerComposition<Flatten, Flatten_x86_avx> {};
class Flatten_final_avx2 final : public LayerComposition<Flatten, Flatten_x86_avx2> {};

}  // namespace vorn
