// Test API of the convolution layer's CPU forms: which kernel a layer's
// last forward ran, and a switch that keeps a layer to the generic direct
// member of its pack pair (conv_direct_pack1 for unpacked blobs), so that
// every fast kernel can be compared with it on the same layer.
#pragma once

#include <string>

namespace vorn {

class Allocator;
class Layer;

namespace conv_test {

// The kernel's name ("conv_1x1_s1_pack8", "conv_im2col_gemm",
// "conv_direct_int8", ...) or the path's ("reference", "inner product",
// "dilation path"); "" for a layer that is not a CPU form of Convolution,
// "none" before its first forward.
std::string last_kernel(const Layer& layer);

// Call before create_pipeline. False for a layer that is not a CPU form.
bool use_generic_kernels_only(Layer& layer, bool on);

// Call before create_pipeline: the allocator the float16 2x2 weight blocks
// are created from (null: the default heap). False for a layer that is not
// a CPU form.
bool use_fp16_2x2_weight_allocator(Layer& layer, Allocator* allocator);

}  // namespace conv_test
}  // namespace vorn
