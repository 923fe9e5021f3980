// Which kernel the CPU forms of Convolution run for a case, and which weight
// arrangement each kernel reads: the pack rule, the dispatch tables of the
// three forms and the kernels this build has, as pure functions of the
// layer's shape, the packs and the options, so that preparation, forward
// and tests ask the same questions. A kernel family added later fills its
// rows here (kernel_built) and in ConvKernelRunner.cpp.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Convolution;
class RunOptions;

enum class ConvKernel {
  none,  // no row for the packs (an input packed by 8 in the SSE2 form)
  // Paths without a kernel of their own.
  reference,
  inner_product,
  dilation_path,
  // The generic direct members.
  direct_pack1,
  direct_pack4,
  direct_pack1to4,
  direct_pack4to1,
  direct_pack8,
  direct_pack1to8,
  direct_pack4to8,
  direct_pack8to1,
  direct_pack8to4,
  // Matrix products.
  im2col_gemm,
  conv1x1_s1_pack4,
  conv1x1_s2_pack4,
  conv1x1_s1_pack8,
  conv1x1_s2_pack8,
  conv1x1_s1_pack8_fp16w,
  conv1x1_s2_pack8_fp16w,
  // Dedicated 3x3 and 2x2 kernels and the Winograd ones.
  conv3x3_s1_pack8to1,
  conv3x3_s1_pack8,
  conv3x3_s1_pack1to8,
  conv3x3_s2_pack1to8,
  conv3x3_s1_pack1to4,
  conv3x3_s2_pack1to4,
  conv2x2_s1_pack8,
  conv2x2_s1_pack8_fp16w,
  winograd_pack1,
  winograd_pack8,
  // The int8 Winograd kernel (unpacked int8 input, int32 sums).
  winograd_int8,
  // The int8 matrix products: pack 8 to accumulators packed by 4, and the
  // pack 1 products that dequantize or requantize as they write.
  conv1x1_s1_pack8to4_int8,
  conv1x1_s2_pack8to4_int8,
  im2col_gemm_pack8to4_int8,
  im2col_gemm_int8_dequant,
  im2col_gemm_int8_requant,
  // The int8 path's direct kernels (int32 sums).
  direct_int8,
  direct_pack1to4_int8,
  direct_pack8to1_int8,
  direct_pack8to4_int8,
};

// The kernel's name as the tests see it ("conv_1x1_s1_pack8", "reference").
const char* conv_kernel_name(ConvKernel kernel);

// The pack a form gives a channel count: 1 with packing off; else SSE2 4
// for a multiple of 4; AVX and AVX2 8 for a multiple of 8, 4 for a
// multiple of 4; 1 otherwise.
int conv_pack(CpuLevel form, int channels, const RunOptions& opt);

// The shape facts the tables read.
struct ConvGeometry {
  int kernel_w;
  int kernel_h;
  int dilation_x;
  int dilation_y;
  int stride_x;
  int stride_y;
  int num_input;
  int num_output;

  static ConvGeometry of(const Convolution& layer);
  bool is(int kernel, int stride) const {
    return kernel_w == kernel && kernel_h == kernel && dilation_x == 1 && dilation_y == 1 && stride_x == stride &&
           stride_y == stride;
  }
};

// The row of the form's dispatch table: `in_channels` is the padded input's
// c x pack, outw and outh the output size. none when the form has no row
// for the packs.
ConvKernel choose_conv_kernel(CpuLevel form, const ConvGeometry& g, int in_pack, int out_pack, int in_channels,
                              int outw, int outh, const RunOptions& opt);

// The generic direct member of a pack pair; none for a pair without one.
ConvKernel direct_kernel_for(int in_pack, int out_pack);

// Whether this build has the kernel in the form; a row whose kernel it
// lacks runs kernel_in_place_of (the pack pair's generic direct member,
// im2col for the pack 1 Winograd row). prepared_arrangement asks the same.
bool kernel_built(CpuLevel form, ConvKernel kernel);
ConvKernel kernel_in_place_of(CpuLevel form, ConvKernel kernel, int in_pack, int out_pack);

// True when the kernel applies the fused activation itself; the others
// leave it to the activation layer run after them.
bool kernel_applies_activation(ConvKernel kernel);

// The weight arrangements create_pipeline prepares.
enum class ConvArrangement {
  loaded,          // Convolution::weights as loaded
  packed,          // the packed weight layout of the pack pair
  im2col,          // the im2col matrix product's blocks
  conv1x1,         // the 1x1 layout, float32
  conv1x1_fp16,    // the 1x1 layout, float16 (AVX2)
  winograd_pack1,  // weights_winograd
  winograd_pack8,  // weights_winograd_pack8
  conv2x2_fp16,    // the 2x2 pack 8 blocks, float16 (AVX2)
};

ConvArrangement arrangement_read_by(ConvKernel kernel);

// What create_pipeline builds into weights_transformed for a layer whose
// packs are in_pack and out_pack; `generic_only`: the generic direct
// members only (the packed layout, or none for 1 to 1).
ConvArrangement prepared_arrangement(CpuLevel form, const ConvGeometry& g, int in_pack, int out_pack,
                                     const RunOptions& opt, bool generic_only);

}  // namespace vorn
