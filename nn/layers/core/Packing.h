// Regroups a tensor's outermost extent (w, h or c by ndims) from one
// pack_count to another without changing its values.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Packing : public Layer {
 public:
  Packing();

  // id 0: target pack_count (default 1, below 1 fails with kFailed);
  // id 1: use_padding (default 0); ids 2 to 5 are read and kept.
  int load_param(const ParamDict& pd) override;

  // Any scalar width and pack counts. An outer extent that does not fill
  // the last group gives the input unchanged, unless use_padding is set; the
  // lanes padding adds are zero.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int out_pack;
  int use_padding;
  int reserved_param_2;
  int reserved_param_3;
  int reserved_param_4;
  int reserved_param_5;
};

// The CPU forms: straight-line lane moves for the pairs 1<->4, 1<->8 and
// 4<->8 of 32-bit scalars and 1<->8 of 8-bit scalars, the generic forward for
// everything else. The AVX and AVX2 forms (one and the same) move 1<->8 of
// 32-bit scalars with 8-lane register transposes.
template <CpuLevel L>
class LayerForm<Packing, L> : virtual public Packing {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

// Runs a one-off Packing layer to `out_pack`; `out` is empty on failure.
void repack_tensor(const Mat& in, Mat& out, int out_pack, const RunOptions& opt);

}  // namespace vorn
