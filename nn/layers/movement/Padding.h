// Grows a tensor by borders: rows above and below, columns left and right,
// and planes in front and behind along the outermost padded axis (channels
// of a 3-D tensor, depth of a 4-D one). Border types: 0 a constant (per
// channel when channel_fill_count is set), 1 the nearest edge element,
// 2 a mirror of the interior without repeating the edge.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Padding : public Layer {
 public:
  Padding();
  // ids 0 top, 1 bottom, 2 left, 3 right, 4 border_type, 5 fill_value
  // (float), 6 channel_fill_count, 7 front, 8 behind. Negative pads and
  // border types outside 0..2 give kFailed.
  int load_param(const ParamDict& pd) override;
  // Reads channel_fill_count raw float32 values; kEmptyTensor when they are
  // missing.
  int load_model(const ModelBin& mb) override;
  // Unpacked tensors of 1-, 2- and 4-byte elements. kFailed for reflect pads
  // not smaller than the extent they mirror and for too few per-channel
  // values.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int top;
  int bottom;
  int left;
  int right;
  int border_type;
  float fill_value;
  int front;
  int behind;
  int channel_fill_count;
  Mat channel_fill_values;
};

// Packed forms: keep float32 tensors packed by 4 (SSE2) or 8 and 4 (AVX,
// AVX2), and 8-bit tensors packed by 8, where the pads fit whole packs.
template <CpuLevel L>
class LayerForm<Padding, L> : virtual public Padding {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

// One-off Padding runs; `out` is empty on failure.
void pad_border(const Mat& in, Mat& out, int top, int bottom, int left, int right, int border_type,
                float fill_value, const RunOptions& opt);
void pad_border_3d(const Mat& in, Mat& out, int top, int bottom, int left, int right, int front, int behind,
                   int border_type, float fill_value, const RunOptions& opt);

}  // namespace vorn
