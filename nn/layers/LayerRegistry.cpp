#include "nn/layers/core/LayerRegistry.h"

#include <cstring>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

namespace {

// The rows are the layer types' numbers only while the list runs 0, 1, 2, ...
constexpr int kListedRows[kLayerTypeCount] = {
#define VORN_LAYER(row, name, classes) row,
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER
};

constexpr bool rows_run_in_order() {
  for (int i = 0; i < kLayerTypeCount; ++i)
    if (kListedRows[i] != i) return false;
  return true;
}
static_assert(rows_run_in_order(), "LayerList.def: the rows must run 0, 1, 2, ... without gaps");

}  // namespace

// One row per line of the list; `suffix` picks the class of the table's CPU
// level where the type has forms. A row without a layer keeps its name, so
// that lookups by name still find it.
#define VORN_ROW_none(name, suffix) {#name, nullptr},
#define VORN_ROW_generic(name, suffix) {#name, create_##name##_final},
#define VORN_ROW_cpu_forms(name, suffix) {#name, create_##name##_final##suffix},

const LayerRegistryEntry layer_registry_generic[kLayerTypeCount] = {
#define VORN_LAYER(row, name, classes) VORN_ROW_##classes(name, )
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER
};

const LayerRegistryEntry layer_registry_avx2[kLayerTypeCount] = {
#define VORN_LAYER(row, name, classes) VORN_ROW_##classes(name, _avx2)
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER
};

const LayerRegistryEntry layer_registry_avx[kLayerTypeCount] = {
#define VORN_LAYER(row, name, classes) VORN_ROW_##classes(name, _avx)
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER
};

#undef VORN_ROW_none
#undef VORN_ROW_generic
#undef VORN_ROW_cpu_forms

namespace {

// The forced `base` level (tests only): each type's generic class alone, the
// reference every form must match. For a type without forms this is its one
// final class.
#define VORN_BASE_none(name) nullptr,
#define VORN_BASE_generic(name) create_##name##_final,
#define VORN_BASE_cpu_forms(name) create_##name##_base,
const LayerCreator kBaseLevelCreators[kLayerTypeCount] = {
#define VORN_LAYER(row, name, classes) VORN_BASE_##classes(name)
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER
};
#undef VORN_BASE_none
#undef VORN_BASE_generic
#undef VORN_BASE_cpu_forms

// The test switch's creators; null where the tables serve.
LayerCreator layer_test_creators[kLayerTypeCount] = {};

Layer* make_layer_of_row(int index) {
  LayerCreator creator;
  if (layer_test_creators[index] != nullptr)
    creator = layer_test_creators[index];
  else if (detail::forced_cpu_level() == static_cast<int>(CpuLevel::base))
    creator = kBaseLevelCreators[index];
  else if (cpu_has_avx2())
    creator = layer_registry_avx2[index].creator;
  else if (cpu_has_avx())
    creator = layer_registry_avx[index].creator;
  else
    creator = layer_registry_generic[index].creator;
  if (creator == nullptr) return nullptr;
  Layer* layer = creator(nullptr);
  layer->type_index = index;
  return layer;
}

}  // namespace

Layer* make_layer_by_index(int index) {
  if (static_cast<unsigned int>(index) >= static_cast<unsigned int>(kLayerTypeCount)) return nullptr;
  return make_layer_of_row(index);
}

void detail::set_layer_creator_ForTesting(int row, LayerCreator creator) {
  if (static_cast<unsigned int>(row) < static_cast<unsigned int>(kLayerTypeCount)) layer_test_creators[row] = creator;
}

Layer* make_layer_by_name(const char* type) {
  if (type == nullptr) return nullptr;
  for (int i = 0; i < kLayerTypeCount; ++i)
    if (std::strcmp(type, layer_registry_generic[i].type_name) == 0) return make_layer_of_row(i);
  return nullptr;
}

}  // namespace vorn
