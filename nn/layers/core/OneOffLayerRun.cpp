#include "nn/layers/core/OneOffLayerRun.h"

#include <memory>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

void run_layer_once(int row, const ParamDict& pd, const Mat* weights, const Mat& in, Mat& out,
                    const RunOptions& opt) {
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  Mat result;
  if (layer && layer->load_param(pd) == 0) {
    int status = 0;
    if (weights != nullptr) status = layer->load_model(ModelBinFromMatArray(weights));
    if (status == 0) {
      // destroy_pipeline also after a failed create_pipeline: it drops
      // whatever the failed step had made already.
      if (layer->create_pipeline(opt) == 0 && layer->forward(in, result, opt) != 0) result = Mat();
      layer->destroy_pipeline(opt);
    }
  }
  // Assigned last so that `in` may be `out`.
  out = result;
}

}  // namespace vorn
