/*
 * Reduces int8 convolutions to one matrix product. Each entry kernel arranges the input pixels
 * that its taps read as a column matrix and passes it to im2col_gemm_pack8to4_int8. That routine
 * regroups the columns into pixel pairs, so the product kernel can walk its input and the weights
 * forward in step, and then computes one output group per task. The level kernels see the tensors
 * only as raw pointers in an Int8Gemm8to4Plan, so the tensors must outlive the parallel runs. The
 * accumulators are written only in that last stage, after every check and allocation has
 * succeeded.
 */
#include "nn/layers/conv/Int8GemmPack8to4.h"

#include <cstring>

#include "nn/layers/conv/Int8GemmPack8to4Kernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// The AVX2 form shares the AVX body: both are the same 128-bit operations.
const Int8Gemm8to4Kernels& int8_gemm8to4_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx || form == CpuLevel::avx2) return level_avx::int8_gemm_pack8to4_kernels();
  return level_sse2::int8_gemm_pack8to4_kernels();
}

// channel_step counts elements, so the element size turns it into the byte distance between
// channels that the plan needs.
size_t int8_gemm8to4_channel_bytes(const Mat& m) { return m.channel_step * m.elem_bytes; }

// elem_bytes is the size of a whole packed element: 8 for eight int8 lanes, 16 for four int32
// lanes.
bool int8_gemm8to4_packed_by(const Mat& m, size_t elem_bytes, int pack) {
  return !m.is_empty() && m.elem_bytes == elem_bytes && m.pack_count == pack;
}

// The weights cover every output group's blocks, and the accumulators fit
// the pixels; the kernels trust nothing else they are handed.
bool int8_gemm8to4_operands_fit(const Mat& columns, const Mat& accumulators, const Mat& weights) {
  if (!int8_gemm8to4_packed_by(columns, 8, 8) || !int8_gemm8to4_packed_by(accumulators, 16, 4)) return false;
  if (weights.is_empty() || weights.c < accumulators.c) return false;
  // One block is the 32 bytes of one input group and tap. Two input groups with 9 taps make 18
  // blocks, so a weight channel needs at least 576 bytes. Measuring in bytes lets both weight
  // forms pass, whatever their element size.
  const size_t blocks = static_cast<size_t>(columns.c) * columns.h;
  return int8_gemm8to4_channel_bytes(weights) >= 32 * blocks &&
         static_cast<size_t>(accumulators.w) * accumulators.h == static_cast<size_t>(columns.w);
}

}  // namespace

void transform_weights_gemm_pack8to4_int8(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                          int kernel_w, int kernel_h) {
  const int maxk = kernel_w * kernel_h;
  // The sizes are exact only for num_input a multiple of 8 and num_output a multiple of 4; both
  // the divisions here and the loops below leave out remaining channels.
  transformed.create(32 * maxk, num_input / 8, num_output / 4, 1u, nullptr);
  if (transformed.is_empty()) return;
  const signed char* w = static_cast<const signed char*>(weights.data);
  for (int q = 0; q + 3 < num_output; q += 4) {
    signed char* out = reinterpret_cast<signed char*>(transformed.channel_data(q / 4));
    // The write order is the product kernel's read order, so out only moves forward. With 16
    // inputs and 9 taps, the weight of output 5, input 10, tap 3 is read at (5 * 16 + 10) * 9 + 3
    // = 813 and lands in channel 1 at 32 * (9 + 3) + 8 + 2 = 394.
    for (int p = 0; p + 7 < num_input; p += 8)
      for (int k = 0; k < maxk; ++k)
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 8; ++j) *out++ = w[(static_cast<size_t>(q + i) * num_input + p + j) * maxk + k];
  }
}

int im2col_gemm_pack8to4_int8(CpuLevel form, const Mat& columns, Mat& accumulators, const Mat& weights,
                              const RunOptions& opt) {
  if (!int8_gemm8to4_operands_fit(columns, accumulators, weights)) return kFailed;
  const int size = columns.w;
  const int taps = columns.h;
  const int groups = columns.c;
  // One channel per pixel pair, the odd last pixel in one of its own.
  Mat pairs;
  // Five pixels give three channels: pixels 0 and 1, pixels 2 and 3, then pixel 4. A single pixel
  // has no pair, so its channel needs only half the width.
  if (size >= 2)
    pairs.create(2 * taps, groups, size / 2 + size % 2, 8u, 8, opt.scratch_allocator);
  else
    pairs.create(taps, groups, size, 8u, 8, opt.scratch_allocator);
  if (pairs.is_empty()) return kEmptyTensor;

  Int8Gemm8to4Plan plan;
  plan.columns = static_cast<const signed char*>(columns.data);
  plan.columns_channel_bytes = static_cast<long>(int8_gemm8to4_channel_bytes(columns));
  plan.pairs = static_cast<signed char*>(pairs.data);
  plan.pairs_channel_bytes = static_cast<long>(int8_gemm8to4_channel_bytes(pairs));
  plan.size = size;
  plan.groups = groups;
  plan.taps = taps;
  plan.weights = static_cast<const signed char*>(weights.data);
  plan.weight_channel_bytes = static_cast<long>(int8_gemm8to4_channel_bytes(weights));
  plan.output = static_cast<int*>(accumulators.data);
  // An accumulator element is four int32, hence the factor 4 from elements to ints.
  plan.output_channel_ints = static_cast<long>(accumulators.channel_step) * 4;

  const Int8Gemm8to4Kernels& kernels = int8_gemm8to4_kernels_of(form);
  auto copy_pair = [&](int m) { kernels.copy_pair(plan, m); };
  // Both copies must be complete before the product starts, because every output group reads all
  // the pair channels.
  parallel_run(size / 2, opt.thread_count, copy_pair);
  // The odd last pixel, one 8-byte element per input group and tap.
  auto copy_single = [&](int i) {
    // This loop runs once at most, for an odd size. With size 5, n is 4 and the channel is 4 / 2 +
    // 0 = 2, the same place where the product kernel looks for its last pixel.
    const int n = size / 2 * 2 + i;
    signed char* out = plan.pairs + (n / 2 + n % 2) * plan.pairs_channel_bytes;
    for (int q = 0; q < groups; ++q) {
      const signed char* row = plan.columns + q * plan.columns_channel_bytes + 8L * n;
      for (int k = 0; k < taps; ++k, row += 8L * size, out += 8) std::memcpy(out, row, 8);
    }
  };
  parallel_run(size % 2, opt.thread_count, copy_single);
  auto product = [&](int p) { kernels.product(plan, p); };
  parallel_run(accumulators.c, opt.thread_count, product);
  return 0;
}

int conv_1x1_s1_pack8to4_int8(CpuLevel form, const Mat& padded, Mat& accumulators, const Mat& weights,
                              const RunOptions& opt) {
  // The padded input is the column matrix already: one row of w x h pixels.
  Mat columns = padded;
  // Only the extents change. channel_step stays as it was, so the channels are still found at
  // their old spacing while each one reads as a single row.
  columns.w = padded.w * padded.h;
  columns.h = 1;
  return im2col_gemm_pack8to4_int8(form, columns, accumulators, weights, opt);
}

int conv_1x1_s2_pack8to4_int8(CpuLevel form, const Mat& padded, Mat& accumulators, const Mat& weights,
                              const RunOptions& opt) {
  const int outw = accumulators.w;
  const int outh = accumulators.h;
  // The last column read is 2 * (outw - 1), so 3 output columns need an input at least 5 wide;
  // rows follow the same rule.
  if (!int8_gemm8to4_packed_by(padded, 8, 8) || 2 * (outw - 1) >= padded.w || 2 * (outh - 1) >= padded.h)
    return kFailed;
  Mat shrunk;
  shrunk.create(outw, outh, padded.c, padded.elem_bytes, padded.pack_count, opt.scratch_allocator);
  if (shrunk.is_empty()) return kEmptyTensor;
  // Every second pixel of every second row; a last column or row beyond
  // them is never read.
  auto shrink = [&](int q) {
    const unsigned char* in = padded.channel_data(q);
    unsigned char* out = shrunk.channel_data(q);
    // A pixel is 8 bytes, so 16 * padded.w skips two input rows and 16 * j two pixels per output
    // column.
    for (int i = 0; i < outh; ++i, in += 16L * padded.w)
      for (int j = 0; j < outw; ++j, out += 8) std::memcpy(out, in + 16L * j, 8);
  };
  parallel_run(padded.c, opt.thread_count, shrink);
  Mat columns = shrunk;
  columns.w = outw * outh;
  columns.h = 1;
  return im2col_gemm_pack8to4_int8(form, columns, accumulators, weights, opt);
}

int conv_im2col_gemm_pack8to4_int8(CpuLevel form, const Mat& padded, Mat& accumulators, const Mat& weights,
                                   int kernel_w, int kernel_h, int dilation_x, int dilation_y, int stride_x,
                                   int stride_y, const RunOptions& opt) {
  const int w = padded.w;
  const int outw = accumulators.w;
  const int outh = accumulators.h;
  // The farthest pixel that the last tap reads must lie inside the input. With width 7, kernel 3,
  // dilation 1 and stride 2, 3 output columns reach column 6 and fit, while 4 would reach column
  // 8.
  const bool fits = (outw - 1) * stride_x + (kernel_w - 1) * dilation_x < w &&
                    (outh - 1) * stride_y + (kernel_h - 1) * dilation_y < padded.h;
  if (!int8_gemm8to4_packed_by(padded, 8, 8) || !fits) return kFailed;
  const int size = outw * outh;
  const int maxk = kernel_w * kernel_h;
  Mat columns;
  columns.create(size, maxk, padded.c, 8u, 8, opt.scratch_allocator);
  if (columns.is_empty()) return kEmptyTensor;
  // Channel q written in order: per tap, the pixel the tap reads for every
  // output pixel, row by row.
  auto im2col = [&](int q) {
    unsigned char* out = columns.channel_data(q);
    for (int u = 0; u < kernel_h; ++u) {
      for (int v = 0; v < kernel_w; ++v) {
        // Tap (u, v) starts at its dilated offset from the window's corner; the loops below then
        // slide that one tap over all output pixels.
        const unsigned char* in = padded.channel_data(q) + (static_cast<long>(u) * dilation_y * w + v * dilation_x) * 8;
        // A row moves in by outw * stride_x pixels, and the correction after it completes the step
        // to stride_y rows. Width 7, 3 outputs and strides of 2 give 6 + 8 = 14 pixels. The
        // correction can be negative (width 5, 3 outputs, stride_x 2, stride_y 1 gives -1), so it
        // is computed in signed longs.
        for (int i = 0; i < outh; ++i) {
          for (int j = 0; j < outw; ++j, out += 8, in += 8L * stride_x) std::memcpy(out, in, 8);
          in += 8L * (static_cast<long>(w) * stride_y - static_cast<long>(outw) * stride_x);
        }
      }
    }
  };
  parallel_run(padded.c, opt.thread_count, im2col);
  return im2col_gemm_pack8to4_int8(form, columns, accumulators, weights, opt);
}

}  // namespace vorn
