// The most-derived class of a layer type with CPU variants: the generic
// class T and one variant V (which derives virtually from T) joined in one
// object, so it holds one T part and one Layer part. Every slot runs V's
// operation where V defines one, else T's, else the Layer default; only
// create_pipeline combines the two: T's first, then V's unless T's failed.
#pragma once

#include <type_traits>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

template <class T, class V>
class LayerComposition : public virtual T, public V {
 public:
  int create_pipeline(const RunOptions& opt) override {
    const int generic = T::create_pipeline(opt);
    if constexpr (kVariantPreparesPipeline) {
      if (generic != 0) return generic;
      return V::create_pipeline(opt);
    } else {
      return generic;
    }
  }

 private:
  // True when V declares create_pipeline itself rather than inheriting it.
  static constexpr bool kVariantPreparesPipeline =
      std::is_same_v<decltype(&V::create_pipeline), int (V::*)(const RunOptions&)>;
};

}  // namespace vorn
