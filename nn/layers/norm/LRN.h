// Local response normalisation in place: every value x becomes
// x * (offset + alpha' * S)^-beta, S the sum of the squared inputs in a
// window around x (across neighbouring channels, or a square within the
// channel) and alpha' alpha divided by the window's full size, also where
// the window is clipped at an edge.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class LRN : public Layer {
 public:
  LRN();
  // id 0: norm_region (default 0: across channels; 1: within a channel;
  // another value leaves blobs as they are), id 1: window_size (default 5),
  // id 2: alpha (1.0), id 3: beta (0.75), id 4: offset (1.0). kFailed with
  // a message for a window_size below 1: no window, a zero divisor.
  int load_param(const ParamDict& pd) override;
  // Every power in double with the C library's pow; the within-channel
  // window sums in eight partial sums. kEmptyTensor, the blob unchanged,
  // when a scratch tensor cannot be made; kFailed with a message for four
  // dimensions or scalars that are not unpacked float32.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int norm_region;
  int window_size;
  float alpha;
  float beta;
  float offset;

 protected:
  int normalise(Mat& blob, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms take unpacked blobs like the generic class. The SSE2 form
// computes as the generic one; the AVX and AVX2 forms raise the across-
// channel bases of each channel's whole eights through the vector
// logarithm and exponential (the rest by pow) and sum the within-channel
// windows in order.
template <CpuLevel L>
class LayerForm<LRN, L> : virtual public LRN {
 public:
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
