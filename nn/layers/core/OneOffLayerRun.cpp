#include "nn/layers/core/OneOffLayerRun.h"

#include <memory>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Makes, loads and prepares the layer of `row`, hands it to `run` unless a
// step failed, then takes its pipeline down again.
// Returns the first failing step's result, or run's.
template <class Run>
int run_prepared_layer(int row, const ParamDict& pd, const Mat* weights, const RunOptions& opt, Run run) {
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  if (!layer) return kFailed;
  int result = layer->load_param(pd);
  if (result != 0) return result;
  if (weights != nullptr) result = layer->load_model(ModelBinFromMatArray(weights));
  if (result != 0) return result;
  result = layer->create_pipeline(opt);
  if (result == 0) result = run(*layer);
  // Also after a failed create_pipeline: it drops whatever the failed step
  // had made already.
  layer->destroy_pipeline(opt);
  return result;
}

}  // namespace

int run_layer_once(int row, const ParamDict& pd, const Mat* weights, const Mat& in, Mat& out, const RunOptions& opt) {
  Mat made;
  const int result = run_prepared_layer(row, pd, weights, opt, [&](const Layer& layer) {
    const int forward_result = layer.forward(in, made, opt);
    if (forward_result != 0) made = Mat();
    return forward_result;
  });
  // Assigned last so that `in` may be `out`.
  out = made;
  return result;
}

void run_layer_once_in_place(int row, const ParamDict& pd, const Mat* weights, Mat& blob, const RunOptions& opt) {
  run_prepared_layer(row, pd, weights, opt, [&](const Layer& layer) { return layer.forward_in_place(blob, opt); });
}

}  // namespace vorn
