// The activation that a layer with an activation kind and its arguments
// (the convolution forms, depthwise convolution, inner product) runs in
// place on its output after a fast kernel: a separate activation layer,
// made through the registry and prepared with the caller's options.
//   1 ReLU, 2 leaky ReLU (slope = args[0]), 3 Clip (args[0], args[1]),
//   4 Sigmoid, 5 Mish, 6 HardSwish (alpha = args[0], beta = args[1]).
#pragma once

namespace vorn {

class Layer;
class Mat;
class RunOptions;

// A new, prepared layer for kinds 1 to 6; null for any other kind, and when
// the kind's arguments are missing or the layer refuses them. The caller
// owns it: forward_in_place on its output, and at the end destroy_pipeline
// and delete.
Layer* make_fused_activation(int kind, const Mat& args, const RunOptions& opt);

}  // namespace vorn
