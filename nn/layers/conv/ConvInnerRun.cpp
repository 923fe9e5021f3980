/*
 * Loads, prepares, runs and tears down the caller's layer in a single call, where a step runs only
 * if those before it returned 0.
 */
#include "nn/layers/conv/ConvInnerRun.h"

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

int run_inner_with_weights(Layer& inner, const ParamDict& pd, const Mat& weights, const Mat& bias, const Mat& bottom,
                           Mat& top, const RunOptions& opt) {
  int result = inner.load_param(pd);
  if (result == 0) {
    const Mat arrays[2] = {weights, bias};
    result = inner.load_model(ModelBinFromMatArray(arrays));
  }
  if (result == 0) {
    result = inner.create_pipeline(opt);
    if (result == 0) result = inner.forward(bottom, top, opt);
    // Runs even after a failed create_pipeline or forward, whose code then wins over this one.
    const int destroyed = inner.destroy_pipeline(opt);
    if (result == 0) result = destroyed;
  }
  return result;
}

}  // namespace vorn
