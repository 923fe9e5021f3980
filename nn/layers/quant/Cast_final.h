// The Cast classes the registry makes, one per CPU level.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/quant/Cast.h"

namespace vorn {

class Cast_final final : public LayerComposition<Cast, Cast_x86> {};
class Cast_final_avx final : public LayerComposition<Cast, Cast_x86_avx> {};
class Cast_final_avx2 final : public LayerComposition<Cast, Cast_x86_avx2> {};

}  // namespace vorn
