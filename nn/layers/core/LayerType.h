// The layer types by registry row, as the layer list (LayerList.def) gives
// them: a fixed numbering that the loader (Input is found by its row) and
// layers building inner layers rely on.
#pragma once

namespace vorn {
namespace LayerType {

enum : int {
#define VORN_LAYER(row, name, classes) name = row,
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER
  // Set in the type index of a network's own (custom) layers, beside their
  // index in the network's list of them.
  CustomBit = 256,
};

}  // namespace LayerType

// The rows of the list.
constexpr int kLayerTypeCount = 0
#define VORN_LAYER(row, name, classes) +1
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER
    ;

}  // namespace vorn
