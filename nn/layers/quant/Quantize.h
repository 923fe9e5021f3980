// Turns float32 into int8: each value x becomes int8(x * scale), rounded
// half away from zero and saturated to -127..127 (NaN gives -127; -128 never
// appears). One scale for the whole blob (scale_count 1) or one per unpacked
// index of the outer axis: element (ndims 1), row (2) or channel (3).
//
// Two conversions: the scalar one rounds the float exactly; the vector one
// adds 0.5 with the value's sign in float32 and truncates, which gives 1
// (and -1) for ±0.49999997, the largest float below one half.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Quantize : public Layer {
 public:
  Quantize();
  // id 0: scale_count (default 1).
  int load_param(const ParamDict& pd) override;
  // One raw float32 array of scale_count scales; kEmptyTensor when empty.
  int load_model(const ModelBin& mb) override;
  // The blob read as unpacked, the scalar conversion. kFailed, with a
  // message and top untouched, for an empty or 4-D blob, scalars that are
  // not 4 bytes wide, and per-index scales fewer than the unpacked outer
  // extent.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int scale_count;
  Mat scale_values;

 protected:
  int quantize(const Mat& bottom, Mat& top, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms. A blob packed by 8 gives int8 packed by 8 through the
// vector conversion (also on SSE2, whose processors the network never
// hands such a blob). A blob packed by 4 gives int8 packed by 8 when
// packing is on and its outer extent is even: one-dimensional through the
// scalar conversion, rows or channels 2k and 2k+1 joined through the vector
// one; otherwise unpacked int8 through the scalar conversion. Other blobs as
// the generic form.
template <CpuLevel L>
class LayerForm<Quantize, L> : virtual public Quantize {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
