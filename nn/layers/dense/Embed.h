// The embedding lookup "Embed": every element of the input is a word index
// (an int32 bit pattern, not a float value), replaced by that row of the
// table, plus an optional bias row. Indexes out of range are clamped.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Embed : public Layer {
 public:
  Embed();

  // Ids 0 to 3. kFailed, with a message, for an output count or dictionary
  // size below 1 or a weight count smaller than the table.
  int load_param(const ParamDict& pd) override;
  // The table (tagged, float32) and the bias row (raw) when present;
  // kEmptyTensor, with a message, for a missing array.
  int load_model(const ModelBin& mb) override;
  // One output row per real element of the input (a channel's padding is not
  // looked up). kFailed, with a message, for an input of other than 4-byte
  // unpacked elements.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int output_count;
  int dictionary_size;
  int bias_present;
  int weight_count;

  Mat weights;
  Mat bias_values;
};

}  // namespace vorn
