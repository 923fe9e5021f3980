// The Packing classes the registry makes, one per CPU level.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/Packing_x86.h"
#include "nn/layers/core/Packing_x86_avx.h"
#include "nn/layers/core/Packing_x86_avx2.h"

namespace vorn {

class Packing_final final : public LayerComposition<Packing, Packing_x86> {};
class Packing_final_avx final : public LayerComposition<Packing, Packing_x86_avx> {};
class Packing_final_avx2 final : public LayerComposition<Packing, Packing_x86_avx2> {};

}  // namespace vorn
