/*
 * Computes 3x3 stride-1 int8 convolutions through 4x4 integer tiles, each yielding 2x2 outputs.
 * The weights are transformed beforehand by transform_weights_winograd_int8, and
 * conv_3x3_s1_winograd_int8 then takes that tensor for each input. It pads odd sizes to even,
 * transforms the input windows, multiplies and sums them over the input channels, transforms back,
 * and cuts off what the padding added. Each stage runs in parallel over channels and needs the one
 * before it finished; the scratch tensors between stages are released once they have been read.
 */
#include "nn/layers/conv/WinogradInt8.h"

#include <cstdint>
#include <cstring>

#include "nn/layers/conv/WinogradInt8Kernels.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Rows of G', the kernel transform: twice the usual G, so every entry is an
// integer and U = G' g G'^T carries a factor 4.
constexpr int16_t kWinogradInt8G[4][3] = {{2, 0, 0}, {1, 1, 1}, {1, -1, 1}, {0, 0, 2}};

// AVX2 has a table of its own here, so the two AVX levels must not be merged as in the pack 8 to 4
// product.
const WinogradInt8Kernels& winograd_int8_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx2) return level_avx2::winograd_int8_kernels();
  if (form == CpuLevel::avx) return level_avx::winograd_int8_kernels();
  return level_sse2::winograd_int8_kernels();
}

// Carries a kernel and its plan through the void pointer of parallel_for. It lives on the caller's
// stack, so it is valid only during that call. first shifts the task index, which lets a run begin
// at a later channel.
struct WinogradInt8ProductRun {
  WinogradInt8ProductKernel kernel;
  const WinogradInt8ProductPlan* plan;
  int first;
};

void winograd_int8_product_index(int index, void* context) {
  const WinogradInt8ProductRun& run = *static_cast<const WinogradInt8ProductRun*>(context);
  run.kernel(*run.plan, run.first + index);
}

void winograd_int8_run_product(WinogradInt8ProductKernel kernel, const WinogradInt8ProductPlan& plan, int first,
                               int count, int threads) {
  // Fewer than four outputs leave no groups, and a multiple of four leaves no single channels;
  // neither case starts a run.
  if (count <= 0) return;
  WinogradInt8ProductRun run{kernel, &plan, first};
  parallel_for(count, threads, winograd_int8_product_index, &run);
}

struct WinogradInt8OutputRun {
  WinogradInt8OutputKernel kernel;
  const WinogradInt8OutputPlan* plan;
};

void winograd_int8_output_index(int index, void* context) {
  const WinogradInt8OutputRun& run = *static_cast<const WinogradInt8OutputRun*>(context);
  run.kernel(*run.plan, index);
}

// V = B^T d B of one 4x4 int8 window whose rows are `stride` bytes apart,
// rows first, in 16 bits (|V| <= 4 x 127). B^T's fourth row is (0, -1, 0,
// 1); the output transform's second row ends in +1 to match.
void winograd_int8_input_tile(const signed char* d, long stride, int16_t* v) {
  // r holds the transform down the columns, and the second loop applies it along the rows, writing
  // position 4 * column + row. In a window filled with 10, the differences cancel and only r[1] =
  // 20 survives, so v[5] = 40 is the sole nonzero value.
  int16_t r[4][4];
  for (int c = 0; c < 4; ++c) {
    const int16_t d0 = d[c], d1 = d[stride + c], d2 = d[2 * stride + c], d3 = d[3 * stride + c];
    r[0][c] = static_cast<int16_t>(d0 - d2);
    r[1][c] = static_cast<int16_t>(d1 + d2);
    r[2][c] = static_cast<int16_t>(d2 - d1);
    r[3][c] = static_cast<int16_t>(d3 - d1);
  }
  for (int i = 0; i < 4; ++i) {
    v[i] = static_cast<int16_t>(r[i][0] - r[i][2]);
    v[4 + i] = static_cast<int16_t>(r[i][1] + r[i][2]);
    v[8 + i] = static_cast<int16_t>(r[i][2] - r[i][1]);
    v[12 + i] = static_cast<int16_t>(r[i][3] - r[i][1]);
  }
}

bool winograd_int8_operands_fit(const Mat& padded, const Mat& sums, const Mat& transformed) {
  // The input must be exactly 2 larger than the sums both ways, as a 3x3 kernel at stride 1
  // consumes. The 2-byte elements and width 16 tell transformed weights from raw ones. Only fields
  // are read, so empty tensors can be tested and reported too.
  const bool fit = padded.elem_bytes == 1 && padded.pack_count == 1 && padded.ndims == 3 && sums.elem_bytes == 4 &&
                   sums.pack_count == 1 && sums.ndims == 3 && padded.w == sums.w + 2 && padded.h == sums.h + 2 &&
                   transformed.elem_bytes == 2 && transformed.pack_count == 1 && transformed.w == 16 &&
                   transformed.h == padded.c && transformed.c == sums.c && !padded.is_empty() && !sums.is_empty() &&
                   !transformed.is_empty();
  if (!fit)
    diagnostic(
        "int8 Winograd convolution: input %d x %d x %d (%zu-byte elements packed by %d), sums %d x %d x %d (%zu-byte, "
        "pack %d), transformed weights %d x %d x %d (%zu-byte) do not fit together",
        padded.w, padded.h, padded.c, padded.elem_bytes, padded.pack_count, sums.w, sums.h, sums.c, sums.elem_bytes,
        sums.pack_count, transformed.w, transformed.h, transformed.c, transformed.elem_bytes);
  return fit;
}

}  // namespace

void transform_weights_winograd_int8(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                     const RunOptions& opt) {
  // Releasing first means that every early return leaves the caller an empty tensor, not the
  // result of an earlier call.
  transformed.release();
  // The cast comes first so that the product is formed in size_t and not in int.
  const size_t needed = static_cast<size_t>(num_input) * num_output * 9;
  if (weights.is_empty() || weights.elem_bytes != 1 || static_cast<size_t>(weights.c) * weights.channel_step < needed) {
    diagnostic("int8 Winograd weight transform: %zu int8 weights needed for %d inputs and %d outputs", needed,
               num_input, num_output);
    return;
  }
  transformed.create(16, num_input, num_output, 2u, nullptr);
  if (transformed.is_empty()) return;
  const signed char* source = static_cast<const signed char*>(weights.data);
  auto transform = [&](int p) {
    // Each task writes only its own output channel, so the threads share nothing but the source
    // weights.
    int16_t* out = reinterpret_cast<int16_t*>(transformed.channel_data(p));
    for (int q = 0; q < num_input; ++q, out += 16) {
      const signed char* g = source + (static_cast<long>(p) * num_input + q) * 9;
      // T(i, r): row r of the kernel through G' row i; then position
      // 4i + j takes G' row j over T(i, .), which is U(j, i).
      int16_t t[4][3];
      for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 3; ++r)
          t[i][r] = static_cast<int16_t>(kWinogradInt8G[i][0] * g[3 * r] + kWinogradInt8G[i][1] * g[3 * r + 1] +
                                         kWinogradInt8G[i][2] * g[3 * r + 2]);
      // For a kernel of all ones, every t[1][r] is 3 and out[5] is 9. Against the window filled
      // with 10 the product at position 5 is 9 * 40 = 360, and the final shift by 2 gives 90, the
      // plain sum of nine tens.
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          out[4 * i + j] = static_cast<int16_t>(kWinogradInt8G[j][0] * t[i][0] + kWinogradInt8G[j][1] * t[i][1] +
                                                kWinogradInt8G[j][2] * t[i][2]);
    }
  };
  parallel_run(num_output, opt.thread_count, transform);
}

int conv_3x3_s1_winograd_int8(CpuLevel form, const Mat& padded, Mat& sums, const Mat& transformed,
                              const RunOptions& opt) {
  if (!winograd_int8_operands_fit(padded, sums, transformed)) return kFailed;
  const int outw = sums.w;
  const int outh = sums.h;
  const int outch = sums.c;
  const int inch = padded.c;
  // Rounds up to whole 2x2 output tiles: 5 output columns become 6, which makes 3 tiles.
  const int outw_even = (outw + 1) / 2 * 2;
  const int outh_even = (outh + 1) / 2 * 2;
  const int tiles_w = outw_even / 2;
  const int tiles_h = outh_even / 2;
  const int tiles = tiles_w * tiles_h;

  // An odd output size needs one zero row or column more than the padded
  // input has; the extra outputs are computed and cut away.
  Mat bordered = padded;
  // Output width 5 comes with an input 7 wide, while three tiles need 8, so one zero column is
  // added. When both output sizes are even, the input is used as it stands.
  if (padded.w != outw_even + 2 || padded.h != outh_even + 2) {
    bordered.create(outw_even + 2, outh_even + 2, inch, 1u, opt.scratch_allocator);
    if (bordered.is_empty()) return kEmptyTensor;
    auto border = [&](int q) {
      const unsigned char* in = padded.channel_data(q);
      unsigned char* out = bordered.channel_data(q);
      for (int y = 0; y < bordered.h; ++y, out += bordered.w) {
        if (y < padded.h) {
          std::memcpy(out, in + static_cast<long>(y) * padded.w, static_cast<size_t>(padded.w));
          // The length is 0 when only the height is odd.
          std::memset(out + padded.w, 0, static_cast<size_t>(bordered.w - padded.w));
        } else {
          std::memset(out, 0, static_cast<size_t>(bordered.w));
        }
      }
    };
    parallel_run(inch, opt.thread_count, border);
  }

  Mat input_tiles(16, tiles, inch, 2u, opt.scratch_allocator);
  if (input_tiles.is_empty()) return kEmptyTensor;
  auto transform_input = [&](int q) {
    const signed char* in = reinterpret_cast<const signed char*>(bordered.channel_data(q));
    int16_t* v = reinterpret_cast<int16_t*>(input_tiles.channel_data(q));
    // Windows are 4 wide but step by 2, so neighbours overlap by two pixels. The last one starts
    // at outw_even - 2 and ends on the last bordered column. Tiles are numbered row by row, and
    // the output stage gets the same tiles_w and tiles_h to place them.
    for (int ti = 0; ti < tiles_h; ++ti)
      for (int tj = 0; tj < tiles_w; ++tj, v += 16)
        winograd_int8_input_tile(in + static_cast<long>(2 * ti) * bordered.w + 2 * tj, bordered.w, v);
  };
  parallel_run(inch, opt.thread_count, transform_input);
  bordered.release();

  // The products need 32 bits: 508 * 1143 = 580644 is already far beyond int16.
  Mat output_tiles(16, tiles, outch, 4u, opt.scratch_allocator);
  if (output_tiles.is_empty()) return kEmptyTensor;
  WinogradInt8ProductPlan product;
  product.input = static_cast<const int16_t*>(input_tiles.data);
  // At pack 1 an element is one value, so channel_step serves directly as the distance in int16 or
  // int32 values.
  product.input_channel_values = static_cast<long>(input_tiles.channel_step);
  product.inch = inch;
  product.tiles = tiles;
  product.weights = static_cast<const int16_t*>(transformed.data);
  product.weight_channel_values = static_cast<long>(transformed.channel_step);
  product.output = static_cast<int32_t*>(output_tiles.data);
  product.output_channel_values = static_cast<long>(output_tiles.channel_step);
  const WinogradInt8Kernels& kernels = winograd_int8_kernels_of(form);
  // Ten output channels give group4 the indices 0 and 1 and single the indices 8 and 9. The group
  // index counts fours, the single index counts channels.
  winograd_int8_run_product(kernels.group4, product, 0, outch / 4, opt.thread_count);
  winograd_int8_run_product(kernels.single, product, outch / 4 * 4, outch % 4, opt.thread_count);
  // The products are done, so this memory can go before the next tensor is created.
  input_tiles.release();

  const bool cut = outw_even != outw || outh_even != outh;
  // With even sizes the output kernel writes straight into the caller's sums. Otherwise create
  // replaces this handle with a scratch tensor. It is the last allocation, so a failure still
  // leaves the sums unwritten.
  Mat bordered_sums = sums;
  if (cut) {
    bordered_sums.create(outw_even, outh_even, outch, 4u, opt.scratch_allocator);
    if (bordered_sums.is_empty()) return kEmptyTensor;
  }
  WinogradInt8OutputPlan output;
  output.tiles = static_cast<const int32_t*>(output_tiles.data);
  output.tiles_channel_values = static_cast<long>(output_tiles.channel_step);
  output.tiles_w = tiles_w;
  output.tiles_h = tiles_h;
  output.out = static_cast<int32_t*>(bordered_sums.data);
  output.out_channel_values = static_cast<long>(bordered_sums.channel_step);
  // The row width is the even one, also when the caller's sums are narrower.
  output.out_w = outw_even;
  WinogradInt8OutputRun output_run{kernels.output, &output};
  parallel_for(outch, opt.thread_count, winograd_int8_output_index, &output_run);
  output_tiles.release();
  if (cut) {
    // Rows shrink from outw_even to outw values: for width 5, 20 of every 24 bytes are kept. With
    // an odd height the loop stops before the extra last row.
    const size_t row_bytes = static_cast<size_t>(outw) * 4;
    auto cut_border = [&](int p) {
      const unsigned char* in = bordered_sums.channel_data(p);
      unsigned char* out = sums.channel_data(p);
      for (int y = 0; y < outh; ++y)
        std::memcpy(out + y * row_bytes, in + static_cast<size_t>(y) * outw_even * 4, row_bytes);
    };
    parallel_run(outch, opt.thread_count, cut_border);
  }
  return 0;
}

}  // namespace vorn
