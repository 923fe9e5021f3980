// The results of the library's operations: a layer's load_param, load_model,
// create_pipeline, destroy_pipeline and forward forms, the network's loading
// steps, the extractor and the parameter reader. 0 is success; a caller that
// only needs to know whether a step worked tests for non-zero.
#pragma once

namespace vorn {

// An unsupported call (a forward form a layer does not have), a refused
// parameter set or input, a loading or running step that failed.
constexpr int kFailed = -1;

// A tensor that had to exist is empty: an allocation failed, or a weight
// array was missing or short. Some layers also give it for a shape that
// leaves no tensor to make (each says where).
constexpr int kEmptyTensor = -100;

}  // namespace vorn
