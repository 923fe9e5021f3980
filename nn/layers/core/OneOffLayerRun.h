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
// then empty and the failing step's result is returned (kFailed when the
// registry has no layer for the row); 0 otherwise. `in` and `out` may be
// the same tensor.
int run_layer_once(int row, const ParamDict& pd, const Mat* weights, const Mat& in, Mat& out, const RunOptions& opt);

// The same steps, then forward_in_place on `blob` itself, so that every
// tensor sharing its storage sees the change. When a step fails the blob
// keeps what the layer left it: a layer that refuses its input changes
// nothing.
void run_layer_once_in_place(int row, const ParamDict& pd, const Mat* weights, Mat& blob, const RunOptions& opt);

}  // namespace vorn
