/*
 * Builds a standalone activation layer: the kind picks a layer type and argument count, the
 * arguments become float parameters, and the layer loads them before creating its pipeline, with
 * null returned if a step fails.
 */
#include "nn/layers/core/FusedActivation.h"

#include <memory>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

namespace {

struct FusedKind {
  int row;
  int arg_count;  // floats handed on as parameters 0, 1, ...
};

bool fused_kind(int kind, FusedKind& out) {
  switch (kind) {
    case 1: out = {LayerType::ReLU, 0}; return true;
    // Same layer type as kind 1; the slope handed on as parameter 0 makes it leaky.
    case 2: out = {LayerType::ReLU, 1}; return true;
    case 3: out = {LayerType::Clip, 2}; return true;
    case 4: out = {LayerType::Sigmoid, 0}; return true;
    case 5: out = {LayerType::Mish, 0}; return true;
    case 6: out = {LayerType::HardSwish, 2}; return true;
    default: return false;
  }
}

}  // namespace

Layer* make_fused_activation(int kind, const Mat& args, const RunOptions& opt) {
  FusedKind fused;
  if (!fused_kind(kind, fused)) return nullptr;
  const int given = args.is_empty() ? 0 : args.w;
  // Reading arguments past the array would run an activation of garbage.
  if (given < fused.arg_count) return nullptr;
  std::unique_ptr<Layer> layer(make_layer_by_index(fused.row));
  if (!layer) return nullptr;
  ParamDict pd;
  const float* values = static_cast<const float*>(args.data);
  for (int i = 0; i < fused.arg_count; ++i) pd.set_float(i, values[i]);
  // A failed load_param skips create_pipeline, but destroy_pipeline runs either way, before the
  // unique_ptr deletes the layer on return.
  if (layer->load_param(pd) != 0 || layer->create_pipeline(opt) != 0) {
    layer->destroy_pipeline(opt);
    return nullptr;
  }
  return layer.release();
}

}  // namespace vorn
