// Turns a tensor of one to four dimensions into a one-dimensional tensor
// of all its scalars, channel by channel (channel padding dropped).
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Flatten : public Layer {
 public:
  Flatten();
  // Unpacked inputs of any element width: always a copy.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

// Packed forms: the output is packed by 4 (SSE2) or by 8 or 4 (AVX, AVX2)
// when its scalar count allows (8-bit scalars: by 8); one-dimensional inputs
// and two-dimensional unpacked ones are shared, not copied.
template <CpuLevel L>
class LayerForm<Flatten, L> : virtual public Flatten {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
