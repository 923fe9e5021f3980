// The int8 matrix-product kernels on raw tensors, every form this processor
// runs: the pack 8 to 4 products (1x1 stride 1 and 2, im2col) and the pack 1
// products that dequantize or requantize as they write, against a plain
// direct convolution written here (sums in 64 bits, reduced modulo 2^32),
// with 1 and 3 threads; the weight transform against the 8 to 4 layout
// written from its definition; scratch tensors that cannot be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/Int8GemmPack1.h"
#include "nn/layers/conv/Int8GemmPack8to4.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn::test {
namespace {

// A level other than sse2 or avx is reported as avx2, so a new level would need its own branch
// here before its failures name the right form.
const char* int8gemm_form_name(CpuLevel form) {
  return form == CpuLevel::sse2 ? "sse2" : form == CpuLevel::avx ? "avx" : "avx2";
}

// A layer's geometry over an already padded input.
struct Int8GemmCase {
  std::string name;
  int inch;
  int outch;
  int w;  // padded width and height
  int h;
  int kernel_w;
  int kernel_h;
  // The case lists fill this struct by position, dilation before stride: {..., 1, 1, 1, 1, 2, 2}
  // is a 1x1 kernel with dilation 1,1 and stride 2,2. A field inserted in the middle shifts the
  // meaning of each row.
  int dilation_x = 1;
  int dilation_y = 1;
  int stride_x = 1;
  int stride_y = 1;
  bool extremes = false;  // every input and weight +-127
  bool bias = true;

  int maxk() const { return kernel_w * kernel_h; }
  // The dilated kernel spans (kernel_w - 1) * dilation_x + 1 columns, and the division drops a
  // partial last step. Width 9 with a 3-tap kernel at dilation 2 spans 5 and gives 5 outputs;
  // width 6 with a 1x1 kernel at stride 2 gives 5 / 2 + 1 = 3, reading columns 0, 2 and 4 and
  // leaving column 5 unread.
  int outw() const { return (w - ((kernel_w - 1) * dilation_x + 1)) / stride_x + 1; }
  int outh() const { return (h - ((kernel_h - 1) * dilation_y + 1)) / stride_y + 1; }
};

// The case's int8 data and the direct convolution's sums: sum n of output
// channel p at sums[p * size + n].
struct Int8GemmData {
  std::vector<signed char> input;    // channel, row, column
  std::vector<signed char> weights;  // (output x inch + input) x maxk + tap
  // Held as int32 after reduction modulo 2^32, so they compare directly with the kernels'
  // accumulators.
  std::vector<int32_t> sums;
};

// Draws the input and then the weights from one generator, so the seed and the case fix both and a
// failing case repeats on the next run. The sums come from a plain loop over output, input channel
// and tap that shares no code with the kernels.
Int8GemmData int8gemm_data(const Int8GemmCase& c, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-127, 127);
  auto draw = [&]() {
    const int v = value(random);
    // The range leaves out -128. With extremes the sign of the draw picks -127 or 127, and a drawn
    // 0 counts as 127.
    return static_cast<signed char>(c.extremes ? (v < 0 ? -127 : 127) : v);
  };
  Int8GemmData d;
  d.input.resize(static_cast<size_t>(c.inch) * c.h * c.w);
  for (signed char& v : d.input) v = draw();
  d.weights.resize(static_cast<size_t>(c.outch) * c.inch * c.maxk());
  for (signed char& v : d.weights) v = draw();
  const int outw = c.outw(), outh = c.outh();
  d.sums.resize(static_cast<size_t>(c.outch) * outw * outh);
  for (int p = 0; p < c.outch; ++p)
    for (int i = 0; i < outh; ++i)
      for (int j = 0; j < outw; ++j) {
        // 64 bits hold the true sum for the sizes used here, so the reference does no signed
        // overflow of its own; the reduction comes once, at the store.
        int64_t sum = 0;
        for (int q = 0; q < c.inch; ++q)
          for (int u = 0; u < c.kernel_h; ++u)
            for (int v = 0; v < c.kernel_w; ++v) {
              // Maps output pixel (i, j) and tap (u, v) to an input position. With stride_x 2 and
              // dilation_x 1, output column 3 and tap column 2 read input column 8, the last one
              // of a 9 wide input.
              const int y = i * c.stride_y + u * c.dilation_y, x = j * c.stride_x + v * c.dilation_x;
              sum += int64_t{d.input[(static_cast<size_t>(q) * c.h + y) * c.w + x]} *
                     d.weights[(static_cast<size_t>(p) * c.inch + q) * c.maxk() + u * c.kernel_w + v];
            }
        // The cast to uint32_t keeps the low 32 bits, which is the value int32 accumulation wraps
        // to: 2147608608 becomes -2147358688.
        d.sums[(static_cast<size_t>(p) * outh + i) * outw + j] = static_cast<int32_t>(static_cast<uint32_t>(sum));
      }
  return d;
}

// The weights as a flat one-byte tensor in the order output, input, tap. The pack 1 kernels take
// them in this form, and the weight transform of the pack 8 to 4 kernels starts from it.
Mat int8gemm_loaded_weights(const Int8GemmData& d) {
  Mat m(static_cast<int>(d.weights.size()), 1u, nullptr);
  std::memcpy(m.data, d.weights.data(), d.weights.size());
  return m;
}

// The input packed by 8 (channels 8q .. 8q + 7 in element bytes 0 .. 7) or
// unpacked.
Mat int8gemm_input(const Int8GemmCase& c, const Int8GemmData& d, int pack) {
  // One element holds pack bytes, so c.inch must be a multiple of pack or the last channels would
  // fall outside the tensor.
  Mat m;
  m.create(c.w, c.h, c.inch / pack, static_cast<size_t>(pack), pack, nullptr);
  // With pack 8, input channel 10 lands in packed channel 1, byte 2 of each element. With pack 1
  // both q / pack and q % pack reduce to a plain copy. Going through channel_data per channel
  // allows for a channel step larger than w * h.
  for (int q = 0; q < c.inch; ++q)
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        reinterpret_cast<signed char*>(m.channel_data(q / pack))[(static_cast<size_t>(y) * c.w + x) * pack + q % pack] =
            d.input[(static_cast<size_t>(q) * c.h + y) * c.w + x];
  return m;
}

// The 8 to 4 int8 packed layout from its definition: channel p, row q,
// tap k, byte 8i + j the weight of output 4p + i, input 8q + j, tap k.
Mat int8gemm_packed_layout(const Int8GemmCase& c, const Int8GemmData& d) {
  // An element is the 32 weights of one tap for 4 outputs by 8 inputs, so c.inch must divide by 8
  // and c.outch by 4.
  Mat m;
  m.create(c.maxk(), c.inch / 8, c.outch / 4, 32u, 32, nullptr);
  for (int p = 0; p < c.outch / 4; ++p) {
    // The loops below run in storage order, so one pointer walks the whole group. In group 1, row
    // 0, tap 0, byte 19 is i = 2, j = 3: the weight of output 6, input 3.
    signed char* out = reinterpret_cast<signed char*>(m.channel_data(p));
    for (int q = 0; q < c.inch / 8; ++q)
      for (int k = 0; k < c.maxk(); ++k)
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 8; ++j)
            *out++ = d.weights[(static_cast<size_t>(4 * p + i) * c.inch + 8 * q + j) * c.maxk() + k];
  }
  return m;
}

// The tensors built by the helpers here use a null allocator, so a rationed scratch allocator
// passed in is spent on what the kernel makes and not on operands or outputs.
RunOptions int8gemm_options(int threads, Allocator* scratch = nullptr) {
  RunOptions opt;
  opt.thread_count = threads;
  opt.scratch_allocator = scratch;
  return opt;
}

// Four int32 lanes per 16-byte element, one lane per output channel. The fill covers the gaps
// between channels too: a pixel the kernel skips shows up as 0x5a5a5a5a instead of a plausible
// zero, and the refusal tests can tell that nothing was written.
Mat int8gemm_accumulators(const Int8GemmCase& c) {
  Mat m;
  m.create(c.outw(), c.outh(), c.outch / 4, 16u, 4, nullptr);
  std::memset(m.data, 0x5a, m.c * m.channel_step * m.elem_bytes);
  return m;
}

// Differences between the accumulators and the direct sums, the first few
// spelled out.
std::string int8gemm_accumulator_faults(const Int8GemmCase& c, const Int8GemmData& d, const Mat& acc) {
  // An empty string means a match, so callers compare with "" and a mismatch prints the details in
  // the test log.
  const int size = c.outw() * c.outh();
  int wrong = 0;
  std::string first;
  for (int p = 0; p < c.outch; ++p)
    for (int n = 0; n < size; ++n) {
      // Undoes the pack of 4: output 6 at pixel 2 is channel 1, int32 index 4 * 2 + 2 = 10.
      const int32_t got = reinterpret_cast<const int32_t*>(acc.channel_data(p / 4))[4 * n + p % 4];
      const int32_t want = d.sums[static_cast<size_t>(p) * size + n];
      if (got == want) continue;
      // The count runs over all mismatches while the text stops after three, which keeps the
      // message short when a whole output is wrong.
      if (++wrong <= 3)
        first += " (output " + std::to_string(p) + ", pixel " + std::to_string(n) + ": " + std::to_string(got) +
                 " for " + std::to_string(want) + ")";
    }
  return wrong == 0 ? "" : std::to_string(wrong) + " wrong" + first;
}

// Inputs are multiples of 8 and outputs multiples of 4, as the packing needs. Odd pixel counts
// such as 3x3 and 7x5 leave a pixel over when pixels are taken in pairs, and the 3x2 case has
// different strides and dilations per axis, so swapped x and y arguments change the sums: its 9x7
// input gives a 4x5 output.
std::vector<Int8GemmCase> int8gemm_pack8to4_cases() {
  std::vector<Int8GemmCase> cases = {
      {"1x1 one pixel", 8, 4, 1, 1, 1, 1},
      {"1x1 odd 3x3 output", 16, 8, 3, 3, 1, 1},
      {"1x1 7x5", 24, 12, 7, 5, 1, 1},
      {"1x1 s2 even padded width 6", 16, 8, 6, 6, 1, 1, 1, 1, 2, 2},
      {"1x1 s2 odd 7x5", 8, 12, 7, 5, 1, 1, 1, 1, 2, 2},
      {"1x1 s2 one pixel", 8, 4, 2, 2, 1, 1, 1, 1, 2, 2},
      {"1x1 dilation 2", 16, 4, 5, 4, 1, 1, 2, 2},
      {"3x3 odd 3x3 output", 8, 4, 5, 5, 3, 3},
      {"3x3 one pixel", 16, 8, 3, 3, 3, 3},
      {"3x3 s2", 16, 12, 9, 7, 3, 3, 1, 1, 2, 2},
      {"3x3 dilation 2", 8, 8, 9, 8, 3, 3, 2, 2},
      {"5x5", 16, 8, 7, 6, 5, 5},
      {"3x2 strides 2,1 dilations 1,2", 8, 4, 9, 7, 3, 2, 1, 2, 2, 1},
      {"3x3 all +-127", 24, 12, 6, 5, 3, 3, 1, 1, 1, 1, true},
      {"1x1 all +-127", 24, 8, 4, 3, 1, 1, 1, 1, 1, 1, true},
  };
  return cases;
}

// The kernels a case can run: the 1x1 ones where they apply, im2col always.
struct Int8GemmRun {
  const char* kernel;
  int result;
};

// Appends one accumulator tensor per kernel run, so outputs[r] belongs to runs[r]. A 1x1 kernel
// that applies comes first and im2col last; the scratch tests rely on that order when they take
// front(). outputs must come in empty for the indices to match.
std::vector<Int8GemmRun> int8gemm_run_pack8to4(const Int8GemmCase& c, CpuLevel form, const Mat& padded,
                                               const Mat& weights, const RunOptions& opt, std::vector<Mat>& outputs) {
  std::vector<Int8GemmRun> runs;
  // Dilation has no effect on a single tap, yet the dilated 1x1 case is kept from the 1x1 kernels,
  // which take no dilation argument. It runs through im2col alone.
  const bool unit = c.kernel_w == 1 && c.kernel_h == 1 && c.dilation_x == 1 && c.dilation_y == 1;
  if (unit && c.stride_x == 1 && c.stride_y == 1) {
    // The output is pushed before the call so that back() names the tensor the kernel writes. Each
    // kernel gets its own prefilled tensor and cannot pass on the results of the one before.
    outputs.push_back(int8gemm_accumulators(c));
    runs.push_back({"conv_1x1_s1", conv_1x1_s1_pack8to4_int8(form, padded, outputs.back(), weights, opt)});
  }
  if (unit && c.stride_x == 2 && c.stride_y == 2) {
    outputs.push_back(int8gemm_accumulators(c));
    runs.push_back({"conv_1x1_s2", conv_1x1_s2_pack8to4_int8(form, padded, outputs.back(), weights, opt)});
  }
  outputs.push_back(int8gemm_accumulators(c));
  runs.push_back(
      {"conv_im2col_gemm", conv_im2col_gemm_pack8to4_int8(form, padded, outputs.back(), weights, c.kernel_w, c.kernel_h,
                                                          c.dilation_x, c.dilation_y, c.stride_x, c.stride_y, opt)});
  return runs;
}

// The two tensors describe the same bytes in different shapes: the transform gives one-byte
// elements with w = 32 * maxk, the layout 32-byte elements with w = maxk. The byte size of the
// channel step must agree as well, since the kernels are handed either one.
TEST(Int8GemmPack8to4, TransformWritesTheBytesOfThePackedLayout) {
  for (const Int8GemmCase& c : int8gemm_pack8to4_cases()) {
    const Int8GemmData d = int8gemm_data(c, 11);
    const Mat layout = int8gemm_packed_layout(c, d);
    Mat transformed;
    transform_weights_gemm_pack8to4_int8(int8gemm_loaded_weights(d), transformed, c.inch, c.outch, c.kernel_w,
                                         c.kernel_h);
    ASSERT_FALSE(transformed.is_empty()) << c.name;
    EXPECT_EQ(transformed.w, 32 * c.maxk());
    EXPECT_EQ(transformed.h, c.inch / 8);
    EXPECT_EQ(transformed.c, c.outch / 4);
    EXPECT_EQ(transformed.elem_bytes, 1u);
    EXPECT_EQ(transformed.channel_step * transformed.elem_bytes, layout.channel_step * layout.elem_bytes) << c.name;
    // Compares the bytes that hold weights and leaves out a gap up to the next channel. For 24
    // inputs and a 3x3 kernel that is 3 * 9 * 32 = 864 bytes per group.
    const size_t used = static_cast<size_t>(c.inch / 8) * c.maxk() * 32;
    for (int p = 0; p < c.outch / 4; ++p)
      EXPECT_EQ(std::memcmp(transformed.channel_data(p), layout.channel_data(p), used), 0) << c.name << " group " << p;
  }
}

// Integer sums leave no tolerance: each form, weight shape and thread count must reproduce the
// same direct sums exactly, so the reference is computed once per case, outside those loops.
TEST(Int8GemmPack8to4, EveryKernelGivesTheDirectSumsInEveryForm) {
  int runs = 0;
  for (const Int8GemmCase& c : int8gemm_pack8to4_cases()) {
    const Int8GemmData d = int8gemm_data(c, 7);
    const Mat padded = int8gemm_input(c, d, 8);
    Mat transformed;
    const bool unit = c.kernel_w == 1 && c.kernel_h == 1;
    transform_weights_gemm_pack8to4_int8(int8gemm_loaded_weights(d), transformed, c.inch, c.outch,
                                         unit ? 1 : c.kernel_w, unit ? 1 : c.kernel_h);
    const Mat layout = int8gemm_packed_layout(c, d);
    // Each form runs with both weight shapes, and the pointer comparison below tells the message
    // which one was in use.
    for (CpuLevel form : form_levels())
      for (const Mat* weights : std::vector<const Mat*>{&layout, &transformed})
        for (int threads : {1, 3}) {
          std::vector<Mat> outputs;
          const std::vector<Int8GemmRun> results =
              int8gemm_run_pack8to4(c, form, padded, *weights, int8gemm_options(threads), outputs);
          for (size_t r = 0; r < results.size(); ++r, ++runs) {
            const std::string where = c.name + ", " + results[r].kernel + ", " + int8gemm_form_name(form) +
                                      (weights == &layout ? ", packed layout" : ", transformed") + ", threads " +
                                      std::to_string(threads);
            // Stops the test on a failing result code, as the accumulators then mean nothing.
            ASSERT_EQ(results[r].result, 0) << where;
            EXPECT_EQ(int8gemm_accumulator_faults(c, d, outputs[r]), "") << where;
          }
        }
  }
  // Were there no forms or cases, the loops would pass without running a kernel; this makes that a
  // failure.
  EXPECT_GT(runs, 0);
}

// 127 x 127 x 133152 passes 2^31: the sums wrap as int32 arithmetic does.
TEST(Int8GemmPack8to4, SumsWrapModulo2To32) {
  // Pack 8 needs a multiple of 8 inputs. 133144 inputs give 127 x 127 x 133144 = 2147479576, just
  // under 2^31, and the next multiple, 133152, gives 2147608608, just over.
  const Int8GemmCase c{"1x1 past 2^31", 133152, 4, 3, 1, 1, 1};
  Int8GemmData d;
  d.input.assign(static_cast<size_t>(c.inch) * 3, 127);
  d.weights.assign(static_cast<size_t>(c.inch) * 4, 127);
  d.weights[0] = -127;  // output 0 stays below 2^31, the others wrap
  const int64_t full = int64_t{127} * 127 * c.inch;
  // Guards the premise: if the channel count were lowered, the test would otherwise go on passing
  // without an overflow.
  ASSERT_GT(full, int64_t{INT32_MAX});
  // The sums are written in closed form instead of running the direct loop. Each input is 127, so
  // the one negated weight lowers output 0 by 2 * 127 * 127 = 32258 at each of the 3 pixels.
  for (int p = 0; p < c.outch; ++p)
    for (int n = 0; n < 3; ++n)
      d.sums.push_back(static_cast<int32_t>(static_cast<uint32_t>(p == 0 ? full - 2 * 127 * 127 : full)));
  // Index 3 is output 1, pixel 0, as each output has 3 pixels; a negative value shows that the
  // expected sum did wrap.
  EXPECT_LT(d.sums[3], 0);
  const Mat padded = int8gemm_input(c, d, 8);
  const Mat layout = int8gemm_packed_layout(c, d);
  for (CpuLevel form : form_levels()) {
    Mat acc = int8gemm_accumulators(c);
    ASSERT_EQ(conv_1x1_s1_pack8to4_int8(form, padded, acc, layout, int8gemm_options(1)), 0);
    EXPECT_EQ(int8gemm_accumulator_faults(c, d, acc), "") << int8gemm_form_name(form);
  }
}

// Each scratch tensor a kernel makes is tested: with any of them missing
// the kernel gives kEmptyTensor and leaves the accumulators as they were.
TEST(Int8GemmPack8to4, MissingScratchTensorsGiveEmptyTensorWithNothingWritten) {
  const Int8GemmCase one{"1x1", 16, 8, 5, 4, 1, 1};
  const Int8GemmCase two{"1x1 s2", 16, 8, 5, 4, 1, 1, 1, 1, 2, 2};
  const Int8GemmCase three{"3x3", 8, 4, 5, 4, 3, 3};
  struct Row {
    // Holds a reference, so the cases above must outlive the rows.
    const Int8GemmCase& c;
    int temporaries;  // pairs; shrunk input or column matrix, then pairs
  };
  for (const Row& row : {Row{one, 1}, Row{two, 2}, Row{three, 2}}) {
    const Int8GemmData d = int8gemm_data(row.c, 5);
    const Mat padded = int8gemm_input(row.c, d, 8);
    const Mat layout = int8gemm_packed_layout(row.c, d);
    for (CpuLevel form : form_levels())
      for (int allowed = 0; allowed <= row.temporaries; ++allowed) {
        // Made anew for each round, so the allowance starts full and does not depend on what the
        // round before used.
        RationedAllocator scratch(allowed);
        std::vector<Mat> outputs;
        const std::vector<Int8GemmRun> results =
            int8gemm_run_pack8to4(row.c, form, padded, layout, int8gemm_options(3, &scratch), outputs);
        // Where a 1x1 kernel runs, im2col follows it on the same allocator with whatever allowance
        // is left, so its result is not judged here; the 3x3 row tests im2col on its own.
        const Int8GemmRun& run = results.front();  // the 1x1 kernel where it applies
        const Mat& acc = outputs.front();
        const std::string where = row.c.name + ", " + int8gemm_form_name(form) + ", " + std::to_string(allowed);
        if (allowed < row.temporaries) {
          EXPECT_EQ(run.result, kEmptyTensor) << where;
          const std::vector<unsigned char> untouched(acc.c * acc.channel_step * acc.elem_bytes, 0x5a);
          EXPECT_EQ(std::memcmp(acc.data, untouched.data(), untouched.size()), 0) << where;
        } else {
          EXPECT_EQ(run.result, 0) << where;
          EXPECT_EQ(int8gemm_accumulator_faults(row.c, d, acc), "") << where;
        }
      }
  }
}

TEST(Int8GemmPack8to4, OperandsThatDoNotFitAreRefusedBeforeAnyWrite) {
  const Int8GemmCase c{"3x3", 16, 8, 5, 5, 3, 3};
  const Int8GemmData d = int8gemm_data(c, 9);
  const Mat padded = int8gemm_input(c, d, 8);
  const Mat unpacked = int8gemm_input(c, d, 1);
  const Mat layout = int8gemm_packed_layout(c, d);
  Mat short_weights;
  // Transformed as if the kernel were 1x1: one tap per input and output pair where the 3x3 call
  // needs nine.
  transform_weights_gemm_pack8to4_int8(int8gemm_loaded_weights(d), short_weights, c.inch, c.outch, 1, 1);
  const RunOptions opt = int8gemm_options(1);
  Mat acc = int8gemm_accumulators(c);
  // One accumulator tensor serves all the refused calls and is compared once at the end, so a
  // write by one of them is caught there.
  const Mat untouched = acc.clone(nullptr);
  auto im2col = [&](const Mat& input, const Mat& weights, int kernel) {
    return conv_im2col_gemm_pack8to4_int8(CpuLevel::sse2, input, acc, weights, kernel, kernel, 1, 1, 1, 1, opt);
  };
  EXPECT_EQ(im2col(unpacked, layout, 3), kFailed);
  EXPECT_EQ(im2col(padded, short_weights, 3), kFailed);
  // The accumulators are 3x3, so a 5x5 kernel at the last position would need column 2 + 4 = 6 of
  // an input whose last column is 4.
  EXPECT_EQ(im2col(padded, layout, 5), kFailed);  // the kernel reaches past the input
  // Isolates the input's pack: a 1x1 stride 2 pass over 5x5 does give the 3x3 output, and the
  // one-tap weights do fit this kernel.
  EXPECT_EQ(conv_1x1_s2_pack8to4_int8(CpuLevel::sse2, unpacked, acc, short_weights, opt), kFailed);
  EXPECT_EQ(std::memcmp(acc.data, untouched.data, acc.c * acc.channel_step * acc.elem_bytes), 0);
}

// --- Pack 1 with dequantization or requantization ---

// Powers of two: every float step is exact.
struct Int8GemmScales {
  std::vector<float> factors;
  std::vector<float> bias;
  float output_scale;
};

// Factors cycle through 1, 1/2, 1/4 and 1/8, and the biases are multiples of 1/4 from -1 to 1.5.
// The largest sum in the pack 1 case list is 24 * 9 * 127 * 127 = 3483864, or 13935456 quarters,
// below 2^24, so product and sum fit a float without rounding and a bitwise comparison is fair.
Int8GemmScales int8gemm_scales(const Int8GemmCase& c) {
  Int8GemmScales s;
  for (int p = 0; p < c.outch; ++p) {
    s.factors.push_back(std::ldexp(1.f, -(p % 4)));
    // Left empty for a case without bias, which int8gemm_bias turns into an empty tensor and
    // int8gemm_expected into a bias of 0.
    if (c.bias) s.bias.push_back(0.25f * static_cast<float>(p * 7 % 11) - 1.f);
  }
  s.output_scale = c.extremes ? 0.03125f : 0.25f;
  return s;
}

// Dequantizing takes one value per output channel. Requantizing takes pairs, factor then output
// scale, so 5 outputs need 10 values.
std::vector<float> int8gemm_scale_array(const Int8GemmScales& s, bool requant) {
  if (!requant) return s.factors;
  std::vector<float> array;
  for (float f : s.factors) {
    array.push_back(f);
    array.push_back(s.output_scale);
  }
  return array;
}

Mat int8gemm_bias(const Int8GemmScales& s) {
  if (s.bias.empty()) return Mat();
  Mat m(static_cast<int>(s.bias.size()), 4u, nullptr);
  std::memcpy(m.data, s.bias.data(), sizeof(float) * s.bias.size());
  return m;
}

// Halves away from zero, written apart from the kernel's rounding.
signed char int8gemm_requantized(float v) {
  // In double, 0.5 can be added to a float just below one half without reaching 1; in float,
  // 0.49999997 + 0.5 rounds to 1 and floor would give 1 instead of 0.
  const double d = v;
  // Floor works on the magnitude and the sign is put back afterwards: -126.5 becomes 127 and then
  // -127, where floor(-126.5 + 0.5) would give -126.
  const double r = d < 0 ? -std::floor(-d + 0.5) : std::floor(d + 0.5);
  // The clamp is symmetric, so -128 is not produced; it comes before the cast, which could not
  // hold a larger value.
  return static_cast<signed char>(r > 127 ? 127 : r < -127 ? -127 : r);
}

// The expected output element: a float multiply, a float add, and for int8
// the output scale and the rounding.
std::vector<unsigned char> int8gemm_expected(const Int8GemmCase& c, const Int8GemmData& d, const Int8GemmScales& s,
                                             bool requant) {
  // Elements are laid out channel by channel with no gaps, the same order int8gemm_top_bytes reads
  // the kernel's output in.
  const int size = c.outw() * c.outh();
  std::vector<unsigned char> out;
  for (int p = 0; p < c.outch; ++p)
    for (int n = 0; n < size; ++n) {
      // The wrapped int32 sum is what gets converted and scaled, so an overflowing case expects
      // the scaled negative value and not the true sum.
      const float scaled = static_cast<float>(d.sums[static_cast<size_t>(p) * size + n]) * s.factors[p];
      const float value = scaled + (s.bias.empty() ? 0.f : s.bias[p]);
      if (requant) {
        out.push_back(static_cast<unsigned char>(int8gemm_requantized(value * s.output_scale)));
      } else {
        unsigned char bytes[4];
        // Floats are kept as their bytes, so the comparison is bit for bit.
        std::memcpy(bytes, &value, 4);
        out.insert(out.end(), bytes, bytes + 4);
      }
    }
  return out;
}

// Unpacked output, one byte per element when requantizing and four when dequantizing, prefilled so
// that unwritten elements stand out.
Mat int8gemm_top(const Int8GemmCase& c, bool requant) {
  Mat m;
  m.create(c.outw(), c.outh(), c.outch, requant ? 1u : 4u, nullptr);
  std::memset(m.data, 0x5a, m.c * m.channel_step * m.elem_bytes);
  return m;
}

// Copies w * h elements from each channel and skips a gap before the next one, so the result lines
// up with the gapless expected bytes.
std::vector<unsigned char> int8gemm_top_bytes(const Mat& top) {
  std::vector<unsigned char> bytes;
  const size_t row = static_cast<size_t>(top.w) * top.h * top.elem_bytes;
  for (int p = 0; p < top.c; ++p) bytes.insert(bytes.end(), top.channel_data(p), top.channel_data(p) + row);
  return bytes;
}

// Passes no dilation, since these kernels take none: a pack 1 case must keep dilation 1 or the
// direct sums would describe another convolution. The scale tensor is as long as the vector given,
// which lets a caller hand over one of the wrong length.
int int8gemm_run_pack1(CpuLevel form, bool requant, const Int8GemmCase& c, const Mat& padded, Mat& top,
                       const Mat& weights, const Mat& bias, const std::vector<float>& scales, const RunOptions& opt) {
  // Both kernels share a signature, so one function pointer serves the two modes.
  auto kernel = requant ? conv_im2col_gemm_int8_requant : conv_im2col_gemm_int8_dequant;
  Mat array(static_cast<int>(scales.size()), 4u, nullptr);
  std::memcpy(array.data, scales.data(), sizeof(float) * scales.size());
  return kernel(form, padded, top, weights, c.kernel_w, c.kernel_h, c.stride_x, c.stride_y, bias, array, opt);
}

std::string int8gemm_output_faults(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want,
                                   bool requant) {
  // Must come first: the loop indexes both vectors by the size of got.
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " for " + std::to_string(want.size());
  const size_t elem = requant ? 1 : 4;
  int wrong = 0;
  std::string first;
  for (size_t at = 0; at < got.size(); at += elem) {
    // A comparison of bytes, not values, so a difference in the last bit of a float counts as
    // wrong.
    if (std::memcmp(&got[at], &want[at], elem) == 0) continue;
    if (++wrong > 3) continue;
    if (requant) {
      first += " (element " + std::to_string(at) + ": " + std::to_string(static_cast<signed char>(got[at])) + " for " +
               std::to_string(static_cast<signed char>(want[at])) + ")";
    } else {
      float g, w;
      std::memcpy(&g, &got[at], 4);
      std::memcpy(&w, &want[at], 4);
      first += " (element " + std::to_string(at / 4) + ": " + std::to_string(g) + " for " + std::to_string(w) + ")";
    }
  }
  return wrong == 0 ? "" : std::to_string(wrong) + " wrong" + first;
}

// Output and pixel counts fall on both sides of a multiple of 4 to reach whole blocks, leftovers
// and cases with no block at all: 13 outputs are three blocks and one more, and the 5x3 input with
// a 3x3 kernel has just 3 pixels.
std::vector<Int8GemmCase> int8gemm_pack1_cases() {
  std::vector<Int8GemmCase> cases = {
      {"1x1 odd K, 9 pixels, 5 outputs", 3, 5, 3, 3, 1, 1},
      {"1x3 output (fewer than 4 pixels)", 4, 6, 5, 3, 3, 3},
      {"one pixel", 5, 4, 3, 3, 3, 3},
      {"3 outputs (fewer than 4)", 5, 3, 6, 6, 3, 3},
      {"3x3 s2", 6, 8, 9, 8, 3, 3, 1, 1, 2, 2},
      {"5x5 odd K", 1, 7, 8, 9, 5, 5},
      {"3x1 strides 2,1", 4, 9, 9, 5, 3, 1, 1, 1, 2, 1},
      {"1x1 s2 even padded width 6", 8, 4, 6, 6, 1, 1, 1, 1, 2, 2},
      {"2x3 no bias", 7, 6, 6, 7, 2, 3},
      {"3x3 16 in, 13 out", 16, 13, 7, 6, 3, 3},
      {"3x3 17 in, 16 out", 17, 16, 6, 6, 3, 3},
      {"3x3 all +-127", 24, 10, 6, 5, 3, 3, 1, 1, 1, 1, true},
  };
  // Picks the "2x3 no bias" row by its position, so a row added before it must move this index
  // too.
  cases[8].bias = false;
  return cases;
}

TEST(Int8GemmPack1, DequantizingAndRequantizingEqualTheDirectComputationInEveryForm) {
  for (const Int8GemmCase& c : int8gemm_pack1_cases()) {
    const Int8GemmData d = int8gemm_data(c, 13);
    const Mat padded = int8gemm_input(c, d, 1);
    const Mat weights = int8gemm_loaded_weights(d);
    const Int8GemmScales s = int8gemm_scales(c);
    const Mat bias = int8gemm_bias(s);
    for (bool requant : {false, true}) {
      // Computed once per mode, then held against each form and thread count.
      const std::vector<unsigned char> want = int8gemm_expected(c, d, s, requant);
      const std::vector<float> scales = int8gemm_scale_array(s, requant);
      for (CpuLevel form : form_levels())
        for (int threads : {1, 3}) {
          const std::string where = c.name + (requant ? ", requant, " : ", dequant, ") + int8gemm_form_name(form) +
                                    ", threads " + std::to_string(threads);
          Mat top = int8gemm_top(c, requant);
          ASSERT_EQ(int8gemm_run_pack1(form, requant, c, padded, top, weights, bias, scales, int8gemm_options(threads)),
                    0)
              << where;
          EXPECT_EQ(int8gemm_output_faults(int8gemm_top_bytes(top), want, requant), "") << where;
        }
    }
  }
}

// Factors that are not powers of two: the float steps are a multiply and
// then an add, each rounded (no fused multiply-add in any form).
TEST(Int8GemmPack1, ScalingRoundsEachStepOnItsOwn) {
  const Int8GemmCase c{"3x3 factors not powers of two", 9, 6, 6, 5, 3, 3};
  const Int8GemmData d = int8gemm_data(c, 17);
  Int8GemmScales s = int8gemm_scales(c);
  // With powers of two a fused multiply-add gives the same bits as two separate steps. These
  // factors make the product inexact, so skipping its rounding can change the last bit. Writing
  // s.bias[p] relies on the case having a bias, as the vector is empty otherwise.
  for (int p = 0; p < c.outch; ++p) {
    s.factors[p] = 1.f / (0.37f * static_cast<float>(p + 3) * 1.9f);
    s.bias[p] = 0.1f * static_cast<float>(p) - 0.33f;
  }
  s.output_scale = 0.77f;
  const Mat padded = int8gemm_input(c, d, 1);
  const Mat weights = int8gemm_loaded_weights(d);
  const Mat bias = int8gemm_bias(s);
  for (bool requant : {false, true})
    for (CpuLevel form : form_levels()) {
      Mat top = int8gemm_top(c, requant);
      ASSERT_EQ(int8gemm_run_pack1(form, requant, c, padded, top, weights, bias, int8gemm_scale_array(s, requant),
                                   int8gemm_options(1)),
                0);
      EXPECT_EQ(int8gemm_output_faults(int8gemm_top_bytes(top), int8gemm_expected(c, d, s, requant), requant), "")
          << int8gemm_form_name(form) << (requant ? " requant" : " dequant");
    }
}

// 126.5 -> 127, -126.5 -> -127, 200 -> 127, -128.4 -> -127, through the
// blocks of 4 pixels and outputs, a remaining pixel and a remaining output.
TEST(Int8GemmPack1, RequantizationTable) {
  // Five pixels and five outputs give one block of 4 and one left over in each direction. The
  // expected bytes are spelled out below, so d.sums stays empty.
  const Int8GemmCase c{"1x1 two inputs", 2, 5, 5, 1, 1, 1};
  Int8GemmData d;
  // Pixel sums with weights 1: 253, -253, 254, -254, 253.
  d.input = {127, -127, 127, -127, 127, 126, -126, 127, -127, 126};
  // Weights of 1 make each output the plain sum of the two inputs, 127 + 126 = 253 at pixel 0; the
  // factor 0.5 then lands exactly on the tie 126.5.
  d.weights.assign(10, 1);
  const Mat padded = int8gemm_input(c, d, 1);
  const Mat weights = int8gemm_loaded_weights(d);
  const std::vector<float> bias_values = {0.f, 0.f, 73.f, -1.4f, 0.f};
  Mat bias(5, 4u, nullptr);
  std::memcpy(bias.data, bias_values.data(), sizeof(float) * 5);
  std::vector<float> scales;
  // Factor 0.5 and output scale 1 for each output, in the interleaved order the requantizing
  // kernel reads.
  for (int p = 0; p < 5; ++p) scales.insert(scales.end(), {0.5f, 1.f});
  for (CpuLevel form : form_levels()) {
    Mat top = int8gemm_top(c, true);
    ASSERT_EQ(int8gemm_run_pack1(form, true, c, padded, top, weights, bias, scales, int8gemm_options(1)), 0);
    auto at = [&](int p, int n) { return static_cast<int>(reinterpret_cast<signed char*>(top.channel_data(p))[n]); };
    const std::string where = int8gemm_form_name(form);
    // Rounding ties to even would give 126 here, so this entry tells the two rules apart.
    EXPECT_EQ(at(0, 0), 127) << where;   // 126.5
    EXPECT_EQ(at(1, 1), -127) << where;  // -126.5
    EXPECT_EQ(at(2, 2), 127) << where;   // 127 + 73 = 200
    EXPECT_EQ(at(3, 3), -127) << where;  // -127 - 1.4 = -128.4
    EXPECT_EQ(at(0, 4), 127) << where;   // 126.5 in the remaining pixel
    EXPECT_EQ(at(4, 1), -127) << where;  // -126.5 in the remaining output
    EXPECT_EQ(at(2, 0), 127) << where;   // 126.5 + 73
    EXPECT_EQ(at(3, 0), 125) << where;   // 126.5 - 1.4 = 125.1
  }
}

// K past 133144 with every value 127: the sum wraps modulo 2^32 before it
// is scaled, in the block and in the remaining loops.
TEST(Int8GemmPack1, SumsWrapModulo2To32) {
  // 127 x 127 x 133153 = 2147624737 wraps to -2147342559. Pack 1 puts no multiple on the channel
  // count, so this one is odd.
  const Int8GemmCase c{"1x1 past 2^31", 133153, 5, 5, 1, 1, 1};
  Int8GemmData d;
  d.input.assign(static_cast<size_t>(c.inch) * 5, 127);
  d.weights.assign(static_cast<size_t>(c.inch) * 5, 127);
  const int64_t full = int64_t{127} * 127 * c.inch;
  ASSERT_GT(full, int64_t{INT32_MAX});
  d.sums.assign(25, static_cast<int32_t>(static_cast<uint32_t>(full)));
  ASSERT_LT(d.sums[0], 0);
  // Factor 1 and no bias: the expected float is the wrapped sum itself, rounded to float.
  const Int8GemmScales s{std::vector<float>(5, 1.f), {}, 1.f};
  const Mat padded = int8gemm_input(c, d, 1);
  const Mat weights = int8gemm_loaded_weights(d);
  for (CpuLevel form : form_levels()) {
    Mat top = int8gemm_top(c, false);
    ASSERT_EQ(int8gemm_run_pack1(form, false, c, padded, top, weights, Mat(), s.factors, int8gemm_options(1)), 0);
    EXPECT_EQ(int8gemm_output_faults(int8gemm_top_bytes(top), int8gemm_expected(c, d, s, false), false), "")
        << int8gemm_form_name(form);
  }
}

// The im2col matrix, the interleaved pixels and the interleaved weights are
// each tested when made: kEmptyTensor with the output unwritten.
TEST(Int8GemmPack1, MissingScratchTensorsGiveEmptyTensorWithNothingWritten) {
  const Int8GemmCase c{"3x3", 5, 6, 6, 5, 3, 3};
  const Int8GemmData d = int8gemm_data(c, 19);
  const Mat padded = int8gemm_input(c, d, 1);
  const Mat weights = int8gemm_loaded_weights(d);
  const Int8GemmScales s = int8gemm_scales(c);
  const Mat bias = int8gemm_bias(s);
  for (bool requant : {false, true})
    for (CpuLevel form : form_levels())
      for (int allowed = 0; allowed <= 3; ++allowed) {
        RationedAllocator scratch(allowed);
        Mat top = int8gemm_top(c, requant);
        // Taken from the prefilled output before the run, so a kernel that starts writing before
        // its last scratch tensor is made would be caught.
        const std::vector<unsigned char> untouched = int8gemm_top_bytes(top);
        const int result = int8gemm_run_pack1(form, requant, c, padded, top, weights, bias,
                                              int8gemm_scale_array(s, requant), int8gemm_options(3, &scratch));
        const std::string where =
            std::string(int8gemm_form_name(form)) + (requant ? " requant " : " dequant ") + std::to_string(allowed);
        if (allowed < 3) {
          EXPECT_EQ(result, kEmptyTensor) << where;
          EXPECT_EQ(int8gemm_top_bytes(top), untouched) << where;
        } else {
          EXPECT_EQ(result, 0) << where;
          EXPECT_EQ(int8gemm_output_faults(int8gemm_top_bytes(top), int8gemm_expected(c, d, s, requant), requant), "")
              << where;
        }
      }
}

TEST(Int8GemmPack1, OperandsThatDoNotFitAreRefusedBeforeAnyWrite) {
  const Int8GemmCase c{"3x3", 4, 5, 5, 5, 3, 3};
  const Int8GemmData d = int8gemm_data(c, 23);
  const Mat padded = int8gemm_input(c, d, 1);
  const Mat weights = int8gemm_loaded_weights(d);
  const Int8GemmScales s = int8gemm_scales(c);
  const Mat bias = int8gemm_bias(s);
  const std::vector<float> scales = int8gemm_scale_array(s, true);
  // One byte short, and the next tensor one bias short of the 5 outputs. Their contents are left
  // unset because the size alone must cause the refusal.
  Mat short_weights(static_cast<int>(d.weights.size()) - 1, 1u, nullptr);
  Mat short_bias(c.outch - 1, 4u, nullptr);
  const RunOptions opt = int8gemm_options(1);
  Mat top = int8gemm_top(c, true);
  const std::vector<unsigned char> untouched = int8gemm_top_bytes(top);
  EXPECT_EQ(int8gemm_run_pack1(CpuLevel::sse2, true, c, padded, top, short_weights, bias, scales, opt), kFailed);
  EXPECT_EQ(int8gemm_run_pack1(CpuLevel::sse2, true, c, padded, top, weights, short_bias, scales, opt), kFailed);
  // Requantizing reads two values per output channel.
  EXPECT_EQ(int8gemm_run_pack1(CpuLevel::sse2, true, c, padded, top, weights, bias, s.factors, opt), kFailed);
  // A float32 output handed to the requantizing kernel, and the reverse.
  Mat float_top = int8gemm_top(c, false);
  EXPECT_EQ(int8gemm_run_pack1(CpuLevel::sse2, true, c, padded, float_top, weights, bias, scales, opt), kFailed);
  EXPECT_EQ(int8gemm_run_pack1(CpuLevel::sse2, false, c, padded, top, weights, bias, scales, opt), kFailed);
  // A changed copy with the output still 3 columns wide: a 4-tap kernel at column 2 would need
  // column 5 of a padded input that ends at 4.
  Int8GemmCase wide = c;
  wide.kernel_w = 4;  // reaches past the padded width for this output
  EXPECT_EQ(int8gemm_run_pack1(CpuLevel::sse2, true, wide, padded, top, weights, bias, scales, opt), kFailed);
  // Checked once after all the calls that were given this output.
  EXPECT_EQ(int8gemm_top_bytes(top), untouched);
}

// The names are compared as text and match the functions called above; the enumerators write
// conv1x1 where the names have conv_1x1.
TEST(Int8GemmKernels, TheTestApiNamesThem) {
  EXPECT_STREQ(conv_kernel_name(ConvKernel::conv1x1_s1_pack8to4_int8), "conv_1x1_s1_pack8to4_int8");
  EXPECT_STREQ(conv_kernel_name(ConvKernel::conv1x1_s2_pack8to4_int8), "conv_1x1_s2_pack8to4_int8");
  EXPECT_STREQ(conv_kernel_name(ConvKernel::im2col_gemm_pack8to4_int8), "conv_im2col_gemm_pack8to4_int8");
  EXPECT_STREQ(conv_kernel_name(ConvKernel::im2col_gemm_int8_dequant), "conv_im2col_gemm_int8_dequant");
  EXPECT_STREQ(conv_kernel_name(ConvKernel::im2col_gemm_int8_requant), "conv_im2col_gemm_int8_requant");
}

}  // namespace
}  // namespace vorn::test
