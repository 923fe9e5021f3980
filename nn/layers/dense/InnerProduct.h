// The fully connected layer "InnerProduct": each output is the dot product of
// the whole input (or of one row of a matrix input) with one row of the
// weights, plus an optional bias, through the fused activation; a float32
// path and an int8 path (per-row weight scales, one input scale, int32 sums).
//
// Two input cases: a two-dimensional input whose w is the input count and
// with more than one row is a matrix, one output row per input row; any
// other input is flattened (w x h x d values of each channel, channel by
// channel) and must hold exactly the input count.
//
// This generic class defines the values every form computes.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class InnerProduct : public Layer {
 public:
  InnerProduct();

  // Ids 0, 1, 2, 8, 9 and the array 10. kFailed, with a message, for an
  // output count below 1 (the input count is weight_count / output_count),
  // a weight count that is not a positive multiple of it, and activation
  // kinds 2, 3 and 6 with too few arguments.
  int load_param(const ParamDict& pd) override;
  // The weights (tagged), the bias (raw) when present, and with the int8
  // scales the per-row weight scales and the input scale. kEmptyTensor, with
  // a message, for a missing or short array.
  int load_model(const ModelBin& mb) override;
  // With int8 inference on and scales present, quantizes float weights row by
  // row, once. kFailed, with a message, for int8 weights that would be read
  // as float or without their scales; kEmptyTensor when the conversion fails.
  int create_pipeline(const RunOptions& opt) override;
  // kFailed, with a message, for an input that is not unpacked float32 (or
  // int8 on the int8 path) or does not hold the input count.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  // The int8 forward: float32 inputs are quantized with the input scale;
  // results are float32.
  int forward_int8(const Mat& bottom, Mat& top, const RunOptions& opt) const;

  int input_count() const { return output_count > 0 ? weight_count / output_count : 0; }
  // A two-dimensional input of rows of the input count (more than one row,
  // counting packed rows).
  bool is_matrix_input(const Mat& bottom) const;
  // 0 when a flattened input holds the input count (w x h x d x c x pack
  // scalars), else kFailed with a message.
  int check_flat_input(const Mat& bottom) const;

  int output_count;
  int bias_present;
  int weight_count;
  int int8_scales_present;
  int activation_kind;
  Mat activation_args;

  Mat weights;
  Mat bias_values;
  Mat weight_scales;
  Mat input_scale;
};

// The input values of a flattened input in order as one contiguous float32
// (or int8, by elem_bytes) array: `bottom`'s own data when its channels lie
// back to back, else a copy in `copy` from `allocator` (empty on failure).
const void* contiguous_values(const Mat& bottom, Mat& copy, Allocator* allocator);

}  // namespace vorn
