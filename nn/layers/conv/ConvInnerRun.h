// The run a convolution layer hands its weights-as-inputs forward to: an
// inner layer of the registry, loaded with the flattened weight and bias
// blobs, runs the data blob once.
#pragma once

namespace vorn {

class Layer;
class Mat;
class ParamDict;
class RunOptions;

// Loads `pd` and the `weights` and `bias` record into `inner`, makes its
// pipeline and runs forward(bottom, top). Stops at the first failing step
// and returns its code; a pipeline that fails to come down is reported too.
int run_inner_with_weights(Layer& inner, const ParamDict& pd, const Mat& weights, const Mat& bias, const Mat& bottom,
                           Mat& top, const RunOptions& opt);

}  // namespace vorn
