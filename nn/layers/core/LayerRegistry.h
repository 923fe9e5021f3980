// Turns a layer type, by row or by name, into a new layer of the most-derived
// class for the running CPU's level. Constant tables; nothing is registered
// at run time. The tables are built from the layer list (LayerList.def) in
// nn/layers/LayerRegistry.cpp, above the layer families whose classes they
// make; the layers and the network reach them through this header.
#pragma once

#include "nn/layers/core/LayerType.h"

namespace vorn {

class Layer;

// Built-in creators ignore the pointer; custom creators get their user data.
typedef Layer* (*LayerCreator)(void* userdata);

struct LayerRegistryEntry {
  const char* type_name;
  LayerCreator creator;  // null: the type has no layer
};

// The same names in the same order; only the creators differ.
extern const LayerRegistryEntry layer_registry_generic[kLayerTypeCount];
extern const LayerRegistryEntry layer_registry_avx2[kLayerTypeCount];
extern const LayerRegistryEntry layer_registry_avx[kLayerTypeCount];

// Null for a row outside 0..86 or without a creator. The caller owns the
// layer and deletes it through Layer*.
Layer* make_layer_by_index(int index);
// Exact, case-sensitive match of the type name; null when no row has it.
Layer* make_layer_by_name(const char* type);

namespace detail {
// Test switch: every layer made for `row` (0..86) comes from `creator`,
// whatever the CPU level, until a null creator puts the tables back; a
// test double stands in for a layer type that has none yet. Process-wide;
// set only while no other thread makes layers.
void set_layer_creator_ForTesting(int row, LayerCreator creator);
}  // namespace detail

}  // namespace vorn
