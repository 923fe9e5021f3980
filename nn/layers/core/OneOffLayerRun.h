// Runs one layer once, made by registry row: the single implementation
// behind every tensor conversion helper.
#pragma once

namespace vorn {

class Mat;
class ParamDict;
class RunOptions;

// Makes the layer of `row`, loads `pd`, loads the weights (`weights` is null
// or an array holding as many tensors as the layer asks for), prepares its
// pipeline with `opt` and runs forward(in, out). Stops at the first failing
// step (no layer runs on failed parameters, weights or pipeline); `out` is
// then empty. `in` and `out` may be the same tensor.
void run_layer_once(int row, const ParamDict& pd, const Mat* weights, const Mat& in, Mat& out,
                    const RunOptions& opt);

}  // namespace vorn
