#include "nn/layers/core/OneOffLayerRun.h"

#include <memory>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Makes, loads and prepares the layer of `row`, hands it to `run` unless a
// step failed, then takes its pipeline down again.
template <class Run>
void run_prepared_layer(int row, const ParamDict& pd, const Mat* weights, const RunOptions& opt, Run run) {
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  if (!layer || layer->load_param(pd) != 0) return;
  if (weights != nullptr && layer->load_model(ModelBinFromMatArray(weights)) != 0) return;
  if (layer->create_pipeline(opt) == 0) run(*layer);
  // Also after a failed create_pipeline: it drops whatever the failed step
  // had made already.
  layer->destroy_pipeline(opt);
}

}  // namespace

void run_layer_once(int row, const ParamDict& pd, const Mat* weights, const Mat& in, Mat& out, const RunOptions& opt) {
  Mat result;
  run_prepared_layer(row, pd, weights, opt, [&](const Layer& layer) {
    if (layer.forward(in, result, opt) != 0) result = Mat();
  });
  // Assigned last so that `in` may be `out`.
  out = result;
}

void run_layer_once_in_place(int row, const ParamDict& pd, const Mat* weights, Mat& blob, const RunOptions& opt) {
  run_prepared_layer(row, pd, weights, opt, [&](const Layer& layer) { layer.forward_in_place(blob, opt); });
}

}  // namespace vorn
