/*
 * Computes an int8 convolution as a matrix product of receptive fields and weights. After checking
 * the operands, it copies each output pixel's field into a row, then interleaves the pixel rows
 * and the weight rows with the same helper, so that both advance in step inside the kernels. The
 * kernels then write the output, first for blocks of 4 output channels and then for the remaining
 * channels one by one. Both interleaving passes must finish before a kernel starts, since each
 * kernel reads all the pixels.
 */
#include "nn/layers/conv/Int8GemmPack1.h"

#include <cstring>

#include "nn/layers/conv/Int8GemmPack1Kernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// The AVX2 form shares the AVX bodies.
const Int8GemmPack1Kernels& int8_pack1_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx || form == CpuLevel::avx2) return level_avx::int8_gemm_pack1_kernels();
  return level_sse2::int8_gemm_pack1_kernels();
}

// Counts any padding between channels too; an empty tensor gives 0, so the size checks reject
// missing weights or scales.
size_t int8_pack1_bytes(const Mat& m) {
  return m.is_empty() ? 0 : static_cast<size_t>(m.c) * m.channel_step * m.elem_bytes;
}

// Four rows of length k in pairs of positions: r0[i], r0[i+1], r1[i],
// r1[i+1], ... and for an odd k the last position of each row.
void int8_pack1_interleave(const signed char* const* rows, int k, signed char* out) {
  // For k = 3 the output is r0[0] r0[1] r1[0] r1[1] and so on to r3[1], then r0[2] r1[2] r2[2]
  // r3[2]: 4 * k bytes in all.
  int i = 0;
  for (; i + 1 < k; i += 2)
    for (int r = 0; r < 4; ++r) {
      *out++ = rows[r][i];
      *out++ = rows[r][i + 1];
    }
  if (i < k)
    for (int r = 0; r < 4; ++r) *out++ = rows[r][i];
}

// `count` rows of length k into `out`: rows 4b .. 4b + 3 interleaved into
// channel b, each remaining row copied unchanged into a channel of its own.
void int8_pack1_interleave_rows(const signed char* rows, int count, int k, const Mat& out, int threads) {
  // Ten rows give blocks = 2: rows 0..7 fill channels 0 and 1, rows 8 and 9 go to channels 2 and
  // 3. The kernels find their data by the same rule.
  const int blocks = count / 4;
  auto block = [&](int b) {
    const signed char* four[4];
    for (int r = 0; r < 4; ++r) four[r] = rows + static_cast<long>(4 * b + r) * k;
    int8_pack1_interleave(four, k, reinterpret_cast<signed char*>(out.channel_data(b)));
  };
  parallel_run(blocks, threads, block);
  auto single = [&](int r) {
    std::memcpy(out.channel_data(blocks + r), rows + static_cast<long>(4 * blocks + r) * k, k);
  };
  parallel_run(count % 4, threads, single);
}

// Filled by position from the entry points' arguments; all four are ints, so a changed field order
// would still compile.
struct Int8Pack1Shape {
  int kernel_w;
  int kernel_h;
  int stride_x;
  int stride_y;
};

int int8_pack1_run(CpuLevel form, bool requant, const Mat& padded, Mat& top, const Mat& weights,
                   const Int8Pack1Shape& shape, const Mat& bias, const Mat& scales, const RunOptions& opt) {
  const int outw = top.w;
  const int outh = top.h;
  const int inch = padded.c;
  const int outch = top.c;
  const int maxk = shape.kernel_w * shape.kernel_h;
  // The extent tests keep the last window inside the padded input: outw 5, stride 2 and kernel 3
  // need (5 - 1) * 2 + 3 = 11 columns. The copies and kernels below do no bounds checks of their
  // own.
  const bool fits = !padded.is_empty() && padded.elem_bytes == 1 && padded.pack_count == 1 && !top.is_empty() &&
                    top.elem_bytes == (requant ? 1u : 4u) && top.pack_count == 1 && maxk > 0 && shape.stride_x > 0 &&
                    shape.stride_y > 0 && (outw - 1) * shape.stride_x + shape.kernel_w <= padded.w &&
                    (outh - 1) * shape.stride_y + shape.kernel_h <= padded.h && weights.elem_bytes == 1 &&
                    int8_pack1_bytes(weights) >= static_cast<size_t>(outch) * inch * maxk &&
                    (bias.is_empty() || int8_pack1_bytes(bias) >= sizeof(float) * outch) && scales.elem_bytes == 4 &&
                    int8_pack1_bytes(scales) >= sizeof(float) * outch * (requant ? 2 : 1);
  if (!fits) return kFailed;
  const int k = inch * maxk;
  const int size = outw * outh;

  // Every temporary is made before anything is written.
  Mat matrix;
  matrix.create(k, size, 1u, opt.scratch_allocator);
  if (matrix.is_empty()) return kEmptyTensor;
  Mat pixels;
  // Each channel has room for 4 * k bytes, a full block of 4 rows; a leftover row uses only the
  // first k. For 10 pixels, 10 / 4 + 10 % 4 = 4 channels.
  pixels.create(4 * maxk, inch, size / 4 + size % 4, 1u, opt.scratch_allocator);
  if (pixels.is_empty()) return kEmptyTensor;
  Mat interleaved;
  interleaved.create(4 * maxk, inch, outch / 4 + outch % 4, 1u, opt.scratch_allocator);
  if (interleaved.is_empty()) return kEmptyTensor;

  // Row n: the receptive field of output pixel n, input channel, then
  // kernel row, then kernel column.
  signed char* row = static_cast<signed char*>(matrix.data);
  // row is never reset: each pixel advances it by inch * kernel_h * kernel_w = k bytes, so pixel n
  // = i * outw + j lands at n * k. The order within a row matches the loaded weights, which the
  // dot products depend on.
  for (int i = 0; i < outh; ++i)
    for (int j = 0; j < outw; ++j)
      for (int q = 0; q < inch; ++q) {
        const signed char* window = reinterpret_cast<const signed char*>(padded.channel_data(q)) +
                                    static_cast<long>(i) * shape.stride_y * padded.w +
                                    static_cast<long>(j) * shape.stride_x;
        // Kernel rows are adjacent in the input because dilation is 1, so each is a single copy of
        // kernel_w bytes.
        for (int u = 0; u < shape.kernel_h; ++u, row += shape.kernel_w)
          std::memcpy(row, window + static_cast<long>(u) * padded.w, shape.kernel_w);
      }

  int8_pack1_interleave_rows(static_cast<const signed char*>(matrix.data), size, k, pixels, opt.thread_count);
  int8_pack1_interleave_rows(static_cast<const signed char*>(weights.data), outch, k, interleaved, opt.thread_count);
  const int weight_blocks = outch / 4;

  Int8GemmPack1Plan plan;
  plan.pixels = static_cast<const signed char*>(pixels.data);
  // Elements are one byte here, so channel_step is already a byte count.
  plan.pixel_channel_bytes = static_cast<long>(pixels.channel_step);
  plan.weights = static_cast<const signed char*>(interleaved.data);
  plan.weight_channel_bytes = static_cast<long>(interleaved.channel_step);
  plan.size = size;
  plan.outch = outch;
  plan.k = k;
  // A null pointer makes the kernels add 0 as the bias.
  plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
  plan.scales = static_cast<const float*>(scales.data);
  plan.output = top.data;
  // Counted in output elements, float or int8, since the kernels index after casting output to its
  // type.
  plan.output_channel_elems = static_cast<long>(top.channel_step);

  const Int8GemmPack1Kernels& kernels = int8_pack1_kernels_of(form);
  const Int8GemmPack1Step group = requant ? kernels.requant_group : kernels.dequant_group;
  const Int8GemmPack1Step single = requant ? kernels.requant_single : kernels.dequant_single;
  // The group kernel takes a block index, the single kernel an output channel number. With outch
  // 10, blocks 0 and 1 cover channels 0..7 and the singles get 8 and 9, which they map back to
  // weight channels 2 and 3.
  auto run_group = [&](int b) { group(plan, b); };
  parallel_run(weight_blocks, opt.thread_count, run_group);
  auto run_single = [&](int r) { single(plan, 4 * weight_blocks + r); };
  parallel_run(outch % 4, opt.thread_count, run_single);
  return 0;
}

}  // namespace

int conv_im2col_gemm_int8_dequant(CpuLevel form, const Mat& padded, Mat& top, const Mat& weights, int kernel_w,
                                  int kernel_h, int stride_x, int stride_y, const Mat& bias, const Mat& scales,
                                  const RunOptions& opt) {
  return int8_pack1_run(form, false, padded, top, weights, {kernel_w, kernel_h, stride_x, stride_y}, bias, scales, opt);
}

// Scales are read in pairs: output channel 3 takes its factor from scales[6] and its output scale
// from scales[7], so twice as many values are required as when dequantizing.
int conv_im2col_gemm_int8_requant(CpuLevel form, const Mat& padded, Mat& top, const Mat& weights, int kernel_w,
                                  int kernel_h, int stride_x, int stride_y, const Mat& bias, const Mat& scales,
                                  const RunOptions& opt) {
  return int8_pack1_run(form, true, padded, top, weights, {kernel_w, kernel_h, stride_x, stride_y}, bias, scales, opt);
}

}  // namespace vorn
