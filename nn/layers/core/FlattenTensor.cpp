/*
 * Flattens through a single layer run with an empty ParamDict; callers learn of failure only from
 * `out`.
 */
#include "nn/layers/core/FlattenTensor.h"

#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

void flatten_tensor(const Mat& in, Mat& out, const RunOptions& opt) {
  const ParamDict pd;
  run_layer_once(LayerType::Flatten, pd, nullptr, in, out, opt);
}

}  // namespace vorn
