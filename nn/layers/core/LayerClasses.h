// The classes and creators that each row of the layer list (LayerList.def)
// gets, so that a layer type is one line of the list plus its own files.
//
// A layer's .cpp holds, after the layer's (and its forms') members,
// VORN_DEFINE_LAYER_CLASSES(TypeName, classes), `classes` as on its line of
// the list:
// - generic:   class TypeName_final (TypeName alone) and its creator;
// - cpu_forms: the forms' names TypeName_x86, TypeName_x86_avx and
//   TypeName_x86_avx2 (LayerForm.h), the classes TypeName_final,
//   TypeName_final_avx and TypeName_final_avx2 (TypeName joined with one form,
//   LayerComposition.h), a creator for each, and one that makes TypeName
//   alone for the forced `base` level (tests only).
// The registry (nn/layers/LayerRegistry.cpp) fills its tables with these
// creators from the same list; nothing else calls them.
#pragma once

#include "nn/layers/core/LayerComposition.h"
#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/LayerType.h"

namespace vorn {

class Layer;

// The third column of the layer list.
enum class LayerClasses { none, generic, cpu_forms };

inline constexpr LayerClasses kLayerClassesByRow[kLayerTypeCount] = {
#define VORN_LAYER(row, name, classes) LayerClasses::classes,
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER
};

// The creators, declared from the list. Each takes the registry's opaque
// argument (LayerCreator), ignores it and returns a new layer.
#define VORN_DECLARE_CREATORS_none(name)
#define VORN_DECLARE_CREATORS_generic(name) Layer* create_##name##_final(void*);
#define VORN_DECLARE_CREATORS_cpu_forms(name) \
  Layer* create_##name##_final(void*);        \
  Layer* create_##name##_final_avx(void*);    \
  Layer* create_##name##_final_avx2(void*);   \
  Layer* create_##name##_base(void*);
#define VORN_LAYER(row, name, classes) VORN_DECLARE_CREATORS_##classes(name)
#include "nn/layers/core/LayerList.def"
#undef VORN_LAYER

#define VORN_DEFINE_CLASSES_generic(name)   \
  class name##_final final : public name {}; \
  Layer* create_##name##_final(void*) { return new name##_final; }

#define VORN_DEFINE_CLASSES_cpu_forms(name)                                                \
  using name##_x86 = LayerForm<name, CpuLevel::sse2>;                                      \
  using name##_x86_avx = LayerForm<name, CpuLevel::avx>;                                   \
  using name##_x86_avx2 = LayerForm<name, CpuLevel::avx2>;                                 \
  class name##_final final : public LayerComposition<name, name##_x86> {};                 \
  class name##_final_avx final : public LayerComposition<name, name##_x86_avx> {};         \
  class name##_final_avx2 final : public LayerComposition<name, name##_x86_avx2> {};       \
  Layer* create_##name##_final(void*) { return new name##_final; }                         \
  Layer* create_##name##_final_avx(void*) { return new name##_final_avx; }                 \
  Layer* create_##name##_final_avx2(void*) { return new name##_final_avx2; }               \
  Layer* create_##name##_base(void*) { return new name; }

// In namespace vorn, after the layer's (and its forms') members.
#define VORN_DEFINE_LAYER_CLASSES(name, classes)                                     \
  VORN_DEFINE_CLASSES_##classes(name)                                                \
  static_assert(kLayerClassesByRow[LayerType::name] == LayerClasses::classes,       \
                #name ": the classes defined differ from its line in LayerList.def")

}  // namespace vorn
