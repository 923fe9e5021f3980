// The CPU forms of ConvolutionDepthWise (SSE2, AVX, AVX2): depthwise
// weights packed once by 4 or 8 channels (float16 for the 3x3 kernels of
// the AVX2 form when asked), dedicated depthwise kernels for packed and
// unpacked blobs (DepthwiseKernels.h, DepthwiseInt8Kernels.h), and one
// Convolution layer per group for everything else.
//
// create_pipeline records what it made; a forward picks its path from that
// record and the blob it gets, so options that differ from those the
// pipeline saw run a path whose tables exist or fail with a message, never
// read a table that was not made.
#pragma once

#include <atomic>
#include <vector>

#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/depthwise/ConvolutionDepthWise.h"

namespace vorn {

// The path a forward took (the kernel's name in DepthwisePathName).
enum class DepthwisePath : int {
  none,
  conv3x3_s1_pack8,
  conv3x3_s1_pack8_fp16,
  conv3x3_s2_pack8,
  conv3x3_s2_pack8_fp16,
  conv5x5_s1_pack8,
  conv5x5_s2_pack8,
  any_pack8,
  conv3x3_s1_pack4,
  conv3x3_s2_pack4,
  any_pack4,
  conv3x3_s1,
  conv3x3_s2,
  group_layers,
  int8_3x3_s1_requant,
  int8_3x3_s1_dequant,
  int8_3x3_s2_requant,
  int8_3x3_s2_dequant,
  any_int8,
  any_int8_pack8,
  group_layers_int8,
  reference,  // the generic class's loop (an unpacked blob of two dimensions)
};

// "depthwise_3x3_s1_pack8", ..., "group layers", "reference", "none".
const char* depthwise_path_name(DepthwisePath path);

// What create_pipeline made.
struct DepthwiseTables {
  bool activation_layer = false;
  int float_pack = 0;  // 4 or 8: weights_packed holds float32 (or float16) lanes
  bool float16 = false;
  bool int8_pack8 = false;
  int group_layers = 0;
};

// What the three forms add to the generic class. The layers belong to the
// object from create_pipeline to destroy_pipeline.
class ConvolutionDepthWiseX86Part {
 public:
  ConvolutionDepthWiseX86Part() = default;
  ~ConvolutionDepthWiseX86Part();
  ConvolutionDepthWiseX86Part(const ConvolutionDepthWiseX86Part&) = delete;
  ConvolutionDepthWiseX86Part& operator=(const ConvolutionDepthWiseX86Part&) = delete;

  // Test hooks (nn/layers/testing/DepthwiseRecord.h).
  DepthwisePath last_path_ForTesting() const { return last_path_.load(std::memory_order_relaxed); }
  const DepthwiseTables& tables_ForTesting() const { return tables_; }

  Layer* activation_layer = nullptr;
  std::vector<Layer*> group_layers;
  Mat weights_packed;
  Mat weights_int8_pack8;

 protected:
  void destroy_layers(const RunOptions& opt);
  void record(DepthwisePath path) const { last_path_.store(path, std::memory_order_relaxed); }

  DepthwiseTables tables_;

 private:
  mutable std::atomic<DepthwisePath> last_path_{DepthwisePath::none};
};

template <CpuLevel L>
class LayerForm<ConvolutionDepthWise, L> : virtual public ConvolutionDepthWise, public ConvolutionDepthWiseX86Part {
 public:
  LayerForm() {
    accepts_packed = true;
    if constexpr (L == CpuLevel::avx2) fp16_weights_capable = true;
  }
  // The activation layer, then the packed table or the group layers the
  // weights and options call for. kEmptyTensor when a table comes out
  // empty; kFailed, with a message, when the activation layer cannot be
  // made; a group layer's own code when it refuses its parameters, weights
  // or pipeline.
  int create_pipeline(const RunOptions& opt) override;
  int destroy_pipeline(const RunOptions& opt) override;
  // The generic class's refusals, and kFailed, with a message, for a blob
  // packed other than by 1, 4 or 8 (4 at most in the SSE2 form) and for a
  // path whose tables or layers create_pipeline did not make.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  // Kernels from inputs through a one-off ConvolutionDepthWise of the
  // processor's form; the first failing step's result.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

 private:
  int create_group_layers(const RunOptions& opt);
  int forward_float(const Mat& bottom, Mat& top, const RunOptions& opt) const;
  int forward_x86_int8(const Mat& bottom, Mat& top, const RunOptions& opt) const;
  // The group layers over `padded` into `top` (out_w x out_h, packed by
  // out_pack, scalars of out_scalar_bytes), each group's views packed by
  // group_in_pack and group_out_pack; one group after another, or in
  // parallel (the int8 path).
  int run_group_layers(const Mat& padded, Mat& top, int out_w, int out_h, int out_pack, size_t out_scalar_bytes,
                       int group_in_pack, int group_out_pack, bool parallel, const RunOptions& opt) const;
  int activate_afterwards(Mat& top, const RunOptions& opt) const;
};

}  // namespace vorn
