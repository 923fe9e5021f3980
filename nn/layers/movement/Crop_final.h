// The Crop classes the registry makes, one per CPU level.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/movement/Crop.h"

namespace vorn {

class Crop_final final : public LayerComposition<Crop, Crop_x86> {};
class Crop_final_avx final : public LayerComposition<Crop, Crop_x86_avx> {};
class Crop_final_avx2 final : public LayerComposition<Crop, Crop_x86_avx2> {};

}  // namespace vorn
