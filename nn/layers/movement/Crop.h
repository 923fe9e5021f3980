// Copies an axis-aligned box of its input. The box comes from offsets and
// sizes or far-end trims, from begin/end ranges over chosen axes, from the
// shape of a second input, or from the values of a second input (offset_w
// -233). Windows count scalars, also on packed inputs. A box that leaves the
// input gives kFailed before anything is copied.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

// Offsets (w, h, d, c) and sizes (w, h, d, c) of a box.
struct CropBox {
  int offset_w = 0, offset_h = 0, offset_d = 0, offset_c = 0;
  int size_w = 1, size_h = 1, size_d = 1, size_c = 1;
};

class Crop : public Layer {
 public:
  Crop();
  // ids 0, 1, 13, 2 offsets; 3, 4, 14, 5 sizes; 6, 7, 15, 8 trims; 9, 10,
  // 11 range begins, ends and axes. Without sizes, trims and ranges the
  // layer takes two inputs.
  int load_param(const ParamDict& pd) override;
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;

  // Each gives 0, or kFailed with a message when the box leaves the input.
  int resolve_window(const Mat& shape, CropBox& box) const;
  int resolve_window_from_reference(const Mat& shape, const Mat& reference_shape, CropBox& box) const;
  int resolve_window_from_values(const Mat& shape, const Mat& values, CropBox& box) const;

  int offset_w, offset_h, offset_d, offset_c;
  int size_w, size_h, size_d, size_c;
  int trim_w, trim_h, trim_d, trim_c;
  Mat range_begins;
  Mat range_ends;
  Mat range_axes;
};

// Packed forms: float32 packed by 4 (SSE2) or by 8 and 4 (AVX, AVX2) are
// cropped in whole packs when the box allows; otherwise unpacked first.
template <CpuLevel L>
class LayerForm<Crop, L> : virtual public Crop {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;
};

// A tensor's shape in scalars: shape only, elem_bytes 4, pack_count 1.
Mat unpacked_shape(const Mat& m);

// Cuts fixed borders off a tensor through a one-off Crop. Borders wider than
// the input are reported and leave `out` as it was.
void copy_cut_border(const Mat& in, Mat& out, int top, int bottom, int left, int right, const RunOptions& opt);

}  // namespace vorn
