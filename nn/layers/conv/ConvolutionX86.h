// The CPU forms of Convolution (SSE2, AVX, AVX2): weights rearranged once
// for the kernel family the layer's shape and packs pick, and a forward
// that runs that family's kernel on packed blobs (ConvDispatch.h holds the
// tables); int8 weights take the int8 path (Int8ConvPath.h). The reference
// forward of the generic class still serves float inputs that are not
// three-dimensional and the dilated cases without a faster path.
#pragma once

#include <atomic>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/Convolution.h"
#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

// What the three forms add to the generic class, one record for all of
// them. activation_layer and undilated_conv belong to the layer from
// create_pipeline to destroy_pipeline, which destroys them; the destructor
// leaves them alone, as the network always calls destroy_pipeline first.
class ConvolutionX86Part {
 public:
  ConvolutionX86Part() = default;
  ConvolutionX86Part(const ConvolutionX86Part&) = delete;
  ConvolutionX86Part& operator=(const ConvolutionX86Part&) = delete;

  // Test hooks (ConvolutionTestApi.h). The kernel the last forward ran.
  ConvKernel last_kernel_ForTesting() const { return last_kernel_.load(std::memory_order_relaxed); }
  // Set before create_pipeline: prepare and run the generic direct member
  // of the pack pair only.
  void set_generic_kernels_only_ForTesting(bool on) { generic_kernels_only_ = on; }
  // Set before create_pipeline: the allocator the float16 2x2 blocks come
  // from (null: the default heap), so that a test can refuse them.
  void set_fp16_2x2_allocator_ForTesting(Allocator* allocator) { fp16_2x2_allocator_ = allocator; }

  Layer* activation_layer = nullptr;
  Mat weights_transformed;
  Mat weights_winograd;
  Mat weights_winograd_pack8;
  Layer* undilated_conv = nullptr;
  Mat weights_int8_packed;
  Mat weights_int8_winograd;

 protected:
  // Runs destroy_pipeline on both inner layers and deletes them.
  void destroy_inner_layers(const RunOptions& opt);
  void record(ConvKernel kernel) const { last_kernel_.store(kernel, std::memory_order_relaxed); }

  bool generic_kernels_only_ = false;
  Allocator* fp16_2x2_allocator_ = nullptr;

 private:
  mutable std::atomic<ConvKernel> last_kernel_{ConvKernel::none};
};

template <CpuLevel L>
class LayerForm<Convolution, L> : virtual public Convolution, public ConvolutionX86Part {
 public:
  LayerForm() {
    accepts_packed = true;
    if constexpr (L == CpuLevel::avx2) fp16_weights_capable = true;
  }
  // The fused activation layer, then the weight arrangement of the kernel
  // family (nothing for weights from inputs); kEmptyTensor when a tensor
  // cannot be made, and the inner layer's result when the layer that
  // serves the dilation path fails to load or prepare.
  int create_pipeline(const RunOptions& opt) override;
  int destroy_pipeline(const RunOptions& opt) override;
  // kFailed, with a message and before any kernel, for an input whose
  // channels differ from the weights', an input pack the form has no row
  // for, and weights prepared for other options than the forward's;
  // kEmptyTensor when the padded input, the output or a kernel's scratch
  // tensor cannot be made.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  // Weights (and bias) as input blobs: a fresh inner Convolution layer per
  // call; its first failing step's result. The AVX form runs the AVX2
  // form's (one implementation for every form).
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

 private:
  int forward_dilated(const Mat& padded, Mat& top, const RunOptions& opt) const;
  int build_undilated_conv(const RunOptions& opt);
  int forward_with_reference(const Mat& bottom, Mat& top, const RunOptions& opt, ConvKernel path) const;
};

}  // namespace vorn
