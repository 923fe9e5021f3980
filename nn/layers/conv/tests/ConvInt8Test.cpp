// The int8 path of the convolution layer's CPU forms, forced to each level:
// the shape table against the integer reference of conv_int8_cases.py at
// int8_mode 1 and 101 (packing on and off, 1 and 3 threads, the direct
// switch), the kernel and output pack of each pack pair, the rounding and
// clamping of the requantization, the bias of a zero weight scale, int8
// inputs used as they are, and the refusals and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

// The int8 side of a layer: int8_mode and its scales (output_scale read
// above 100).
struct Int8Scales {
  int int8_mode = 1;
  float input_scale = 1.f;
  float output_scale = 1.f;
  std::vector<float> weight_scales;
};

struct Int8Options {
  bool packing = true;
  bool winograd = false;
  bool gemm = false;
  int threads = 1;
  bool direct_only = false;  // the direct int8 kernel of the pack pair

  RunOptions options() const {
    RunOptions opt;
    opt.enable_packed_layout = packing;
    opt.enable_winograd_conv = winograd;
    opt.enable_gemm_conv = gemm;
    opt.enable_int8_inference = true;
    opt.thread_count = threads;
    return opt;
  }
};

// A forward's outcome, the output unpacked to doubles (int8 values as
// integers).
struct Int8Run {
  int result = -1;
  std::string kernel;
  int out_pack = 0;
  size_t lane_bytes = 0;
  std::vector<double> values;
  std::vector<unsigned char> bytes;  // the lanes' bytes in logical order
};

int int8_packs_for(int channels, int pack, bool packing) { return packing && channels % pack == 0 ? pack : 1; }

// The layer of the registry at the current level, loaded with the case's
// geometry and float weights and the int8 scales; create_pipeline not run.
std::unique_ptr<Layer> make_int8_layer(const test::ConvCase& c, const Int8Scales& s) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
  ParamDict pd;
  test::set_conv_params(c, pd);
  pd.set_int(8, s.int8_mode);
  EXPECT_EQ(layer->load_param(pd), 0);
  std::vector<Mat> arrays = {test::flat_mat(c.weights)};
  if (c.bias != 0) arrays.push_back(test::flat_mat(c.bias_values));
  arrays.push_back(test::flat_mat(s.weight_scales));
  arrays.push_back(test::flat_mat({s.input_scale}));
  if (s.int8_mode > 100) arrays.push_back(test::flat_mat({s.output_scale}));
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays.data())), 0);
  return layer;
}

// The values of a packed 3-D output, channel by channel.
void unpack_output(const Mat& top, Int8Run& run) {
  run.out_pack = top.pack_count;
  run.lane_bytes = top.elem_bytes / static_cast<size_t>(top.pack_count);
  for (int ch = 0; ch < top.c * top.pack_count; ++ch) {
    const unsigned char* plane = top.channel_data(ch / top.pack_count);
    for (long i = 0; i < static_cast<long>(top.w) * top.h; ++i) {
      const unsigned char* lane = plane + i * top.elem_bytes + (ch % top.pack_count) * run.lane_bytes;
      run.bytes.insert(run.bytes.end(), lane, lane + run.lane_bytes);
      if (run.lane_bytes == 1) {
        run.values.push_back(*reinterpret_cast<const signed char*>(lane));
      } else {
        float v;
        std::memcpy(&v, lane, 4);
        run.values.push_back(v);
      }
    }
  }
}

// Runs `input` (float, unpacked, repacked by the form's rule; or any blob
// handed as it is when `as_is`) through a fresh layer with one options
// record for create_pipeline and forward.
Int8Run run_int8(const test::ConvCase& c, const Int8Scales& s, CpuLevel level, const Int8Options& f,
                 const Mat* as_is = nullptr) {
  Int8Run run;
  const RunOptions opt = f.options();
  std::unique_ptr<Layer> layer = make_int8_layer(c, s);
  if (f.direct_only) {
    EXPECT_TRUE(conv_test::use_generic_kernels_only(*layer, true));
  }
  run.result = layer->create_pipeline(opt);
  if (run.result == 0) {
    Mat input = as_is != nullptr ? *as_is : test::conv_input(c);
    const int pack = conv_pack(level, c.cin, opt);
    if (as_is == nullptr && pack != 1) repack_tensor(test::conv_input(c), input, pack, opt);
    Mat top;
    run.result = layer->forward(input, top, opt);
    run.kernel = conv_test::last_kernel(*layer);
    if (run.result == 0) unpack_output(top, run);
  }
  layer->destroy_pipeline(opt);
  return run;
}

::testing::AssertionResult matches_reference(const test::ConvCase& c, const Int8Run& run) {
  if (run.values.size() != c.expected.size())
    return ::testing::AssertionFailure() << run.values.size() << " values, want " << c.expected.size();
  int misses = 0;
  std::string first;
  for (size_t k = 0; k < run.values.size(); ++k) {
    if (std::fabs(run.values[k] - c.expected[k]) <= c.bound[k]) continue;
    if (misses++ == 0)
      first = "at " + std::to_string(k) + ": got " + std::to_string(run.values[k]) + ", numpy " +
              std::to_string(c.expected[k]) + ", bound " + std::to_string(c.bound[k]);
  }
  if (misses == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << misses << " of " << run.values.size() << " values off, first " << first;
}

std::string direct_name(int in_pack, int acc_pack) {
  if (in_pack == 8) return acc_pack == 4 ? "conv_direct_pack8to4_int8" : "conv_direct_pack8to1_int8";
  return acc_pack == 4 ? "conv_direct_pack1to4_int8" : "conv_direct_int8";
}

// The kernel the int8 table picks for a case: pack 8 to 4 1x1 stride 1
// and 2 and, with the GEMM flag, any kernel run a matrix product; pack 1
// to 1 3x3 stride 1 with more than 15 channels each way and the Winograd
// flag runs Winograd, else with the GEMM flag, dilation 1 and activation
// none or ReLU the pack 1 matrix product; the rest the direct kernel.
std::string expected_int8_kernel(const test::ConvCase& c, int int8_mode, const Int8Options& f) {
  const int in_pack = int8_packs_for(c.cin, 8, f.packing);
  const int acc_pack = int8_packs_for(c.cout, 4, f.packing);
  const bool undilated = c.dx == 1 && c.dy == 1;
  const bool s1 = c.sx == 1 && c.sy == 1;
  if (in_pack == 8 && acc_pack == 4) {
    const bool one_by_one = c.kh == 1 && c.kw == 1 && undilated;
    if (one_by_one && s1) return "conv_1x1_s1_pack8to4_int8";
    if (one_by_one && c.sx == 2 && c.sy == 2) return "conv_1x1_s2_pack8to4_int8";
    if (f.gemm) return "conv_im2col_gemm_pack8to4_int8";
  }
  if (in_pack == 1 && acc_pack == 1) {
    if (f.winograd && c.kh == 3 && c.kw == 3 && undilated && s1 && c.cin > 15 && c.cout > 15)
      return "conv_3x3_s1_winograd_int8";
    if (f.gemm && undilated && (c.kind == 0 || c.kind == 1))
      return int8_mode > 100 ? "conv_im2col_gemm_int8_requant" : "conv_im2col_gemm_int8_dequant";
  }
  return direct_name(in_pack, acc_pack);
}

class ConvInt8Table : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    numpy_ = new test::NumpyReference;
    cases_ = new std::vector<test::ConvCase>(test::load_conv_cases_from(*numpy_, "conv_int8_cases.py", {}));
    scales_ = new std::vector<Int8Scales>;
    for (const test::ConvCase& c : *cases_) {
      const std::vector<float> raw = test::read_raw<float>(numpy_->path(c.name + ".scales"));
      Int8Scales s;
      s.int8_mode = static_cast<int>(raw.at(0));
      s.input_scale = raw.at(1);
      s.output_scale = raw.at(2);
      s.weight_scales.assign(raw.begin() + 3, raw.end());
      scales_->push_back(s);
    }
  }
  static void TearDownTestSuite() {
    delete scales_;
    delete cases_;
    delete numpy_;
    scales_ = nullptr;
    cases_ = nullptr;
    numpy_ = nullptr;
  }
  static inline test::NumpyReference* numpy_ = nullptr;
  static inline std::vector<test::ConvCase>* cases_ = nullptr;
  static inline std::vector<Int8Scales>* scales_ = nullptr;
};

// Every row at int8_mode 1 and 101, packing on and off, the GEMM and
// Winograd flags off and on, at every level: the integer reference (exact
// for activations 0-3), the kernel of the table and the output pack, the
// same bytes at 3 threads and with the direct switch on.
// Over 10 s under the sanitizers: 88 rows x 3 levels x 4 option sets, three
// runs each, after numpy writes the rows (seconds of its own).
TEST_F(ConvInt8Table, EveryFormMatchesTheIntegerReference) {
  ASSERT_EQ(cases_->size(), 88u);
  int runs = 0;
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (bool packing : {true, false}) {
      for (bool flags : {false, true}) {
        for (size_t k = 0; k < cases_->size(); ++k) {
          const test::ConvCase& c = (*cases_)[k];
          const Int8Scales& s = (*scales_)[k];
          SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name + (packing ? " packed" : "") +
                       (flags ? " GEMM Winograd" : ""));
          Int8Options f;
          f.packing = packing;
          f.gemm = f.winograd = flags;
          const Int8Run run = run_int8(c, s, level, f);
          ASSERT_EQ(run.result, 0);
          const int acc_pack = int8_packs_for(c.cout, 4, packing);
          EXPECT_EQ(run.kernel, expected_int8_kernel(c, s.int8_mode, f));
          EXPECT_EQ(run.out_pack, s.int8_mode > 100 ? int8_packs_for(c.cout, 8, packing) : acc_pack);
          EXPECT_EQ(run.lane_bytes, s.int8_mode > 100 ? 1u : 4u);
          EXPECT_TRUE(matches_reference(c, run));
          f.threads = 3;
          EXPECT_EQ(run_int8(c, s, level, f).bytes, run.bytes);
          f.threads = 1;
          f.direct_only = true;
          EXPECT_EQ(run_int8(c, s, level, f).bytes, run.bytes);
          ++runs;
        }
      }
    }
  }
  EXPECT_GE(runs, 4 * 88);
}

// A layer of `in` to `out` channels on an h x w input of ramp values, with
// the given kernel; scales 1, no bias unless given.
test::ConvCase small_case(int in, int out, int h, int w, int k, int stride = 1, int dilation = 1, int kind = 0) {
  test::ConvCase c;
  c.cin = in, c.cout = out, c.h = h, c.w = w, c.kh = k, c.kw = k, c.sx = c.sy = stride, c.dx = c.dy = dilation;
  c.kind = kind;
  c.a0 = -2.f, c.a1 = 3.f;
  for (int i = 0; i < in * h * w; ++i) c.x.push_back(static_cast<float>((i * 7 + 3) % 19 - 9));
  for (int i = 0; i < out * in * k * k; ++i) c.weights.push_back(static_cast<float>((i * 5 + 1) % 11 - 5));
  return c;
}

Int8Scales unit_scales(int out, int int8_mode) {
  Int8Scales s;
  s.int8_mode = int8_mode;
  s.weight_scales.assign(static_cast<size_t>(out), 1.f);
  return s;
}

// The kernel and the output pack of each pack pair at every level; the
// pack 1 matrix product dequantizes at int8_mode 100 and requantizes at
// 101 (`requant`: its kernel at 101, null when the same as at 100).
TEST(ConvInt8Dispatch, KernelAndOutputPackOfEachPackPair) {
  struct Row {
    const char* what;
    int in, out, k, stride, dilation, kind;
    bool packing, winograd, gemm;
    const char* kernel;
    int float_pack, int8_pack;
    const char* requant = nullptr;
  };
  const char* const dequant = "conv_im2col_gemm_int8_dequant";
  const char* const requant = "conv_im2col_gemm_int8_requant";
  const Row rows[] = {
      {"16->8 1x1 s1", 16, 8, 1, 1, 1, 0, true, false, false, "conv_1x1_s1_pack8to4_int8", 4, 8},
      {"16->8 1x1 s2", 16, 8, 1, 2, 1, 0, true, false, false, "conv_1x1_s2_pack8to4_int8", 4, 8},
      {"16->8 1x1 s2 GEMM", 16, 8, 1, 2, 1, 0, true, true, true, "conv_1x1_s2_pack8to4_int8", 4, 8},
      {"16->8 3x3 GEMM", 16, 8, 3, 1, 1, 0, true, false, true, "conv_im2col_gemm_pack8to4_int8", 4, 8},
      {"16->8 3x3 d2 GEMM", 16, 8, 3, 1, 2, 3, true, false, true, "conv_im2col_gemm_pack8to4_int8", 4, 8},
      {"16->8 3x3", 16, 8, 3, 1, 1, 0, true, false, false, "conv_direct_pack8to4_int8", 4, 8},
      {"16->8 1x1 d2", 16, 8, 1, 1, 2, 0, true, true, false, "conv_direct_pack8to4_int8", 4, 8},
      {"8->6 3x3", 8, 6, 3, 1, 1, 0, true, false, false, "conv_direct_pack8to1_int8", 1, 1},
      {"8->6 1x1 s2", 8, 6, 1, 2, 1, 0, true, false, false, "conv_direct_pack8to1_int8", 1, 1},
      {"8->6 3x3 d2", 8, 6, 3, 1, 2, 0, true, false, false, "conv_direct_pack8to1_int8", 1, 1},
      {"8->6 3x3 GEMM Winograd", 8, 6, 3, 1, 1, 0, true, true, true, "conv_direct_pack8to1_int8", 1, 1},
      {"12->16 3x3", 12, 16, 3, 1, 1, 0, true, false, false, "conv_direct_pack1to4_int8", 4, 8},
      {"12->16 3x3 GEMM Winograd", 12, 16, 3, 1, 1, 0, true, true, true, "conv_direct_pack1to4_int8", 4, 8},
      {"12->12 3x3", 12, 12, 3, 1, 1, 0, true, false, false, "conv_direct_pack1to4_int8", 4, 1},
      {"16->16 unpacked Winograd", 16, 16, 3, 1, 1, 0, false, true, true, "conv_3x3_s1_winograd_int8", 1, 1},
      {"16->16 unpacked Winograd Clip", 16, 16, 3, 1, 1, 3, false, true, false, "conv_3x3_s1_winograd_int8", 1, 1},
      {"17->17 packed Winograd", 17, 17, 3, 1, 1, 0, true, true, false, "conv_3x3_s1_winograd_int8", 1, 1},
      {"16->16 unpacked GEMM", 16, 16, 3, 1, 1, 0, false, false, true, dequant, 1, 1, requant},
      {"15->16 unpacked GEMM", 15, 16, 3, 1, 1, 0, false, true, true, dequant, 1, 1, requant},
      {"15->16 unpacked GEMM ReLU", 15, 16, 3, 1, 1, 1, false, true, true, dequant, 1, 1, requant},
      {"15->16 unpacked GEMM 1x1 s2", 15, 16, 1, 2, 1, 1, false, true, true, dequant, 1, 1, requant},
      {"15->16 unpacked GEMM Clip", 15, 16, 3, 1, 1, 3, false, true, true, "conv_direct_int8", 1, 1},
      {"15->16 unpacked", 15, 16, 3, 1, 1, 0, false, true, false, "conv_direct_int8", 1, 1},
      {"16->16 unpacked d2", 16, 16, 3, 1, 2, 0, false, true, true, "conv_direct_int8", 1, 1},
  };
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const Row& r : rows) {
      for (int int8_mode : {100, 101}) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + r.what + " int8_mode " +
                     std::to_string(int8_mode));
        const test::ConvCase c = small_case(r.in, r.out, 9, 10, r.k, r.stride, r.dilation, r.kind);
        Int8Options f;
        f.packing = r.packing;
        f.winograd = r.winograd;
        f.gemm = r.gemm;
        const Int8Run run = run_int8(c, unit_scales(r.out, int8_mode), level, f);
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.kernel, int8_mode > 100 && r.requant != nullptr ? r.requant : r.kernel);
        EXPECT_EQ(run.out_pack, int8_mode > 100 ? r.int8_pack : r.float_pack);
        EXPECT_EQ(run.lane_bytes, int8_mode > 100 ? 1u : 4u);
      }
    }
  }
}

// The integer reference of the tests: the sum of products of int8 inputs
// and weights (already in range) of an unpadded layer.
std::vector<double> integer_sums(const test::ConvCase& c) {
  const int outw = (c.w - (c.dx * (c.kw - 1) + 1)) / c.sx + 1;
  const int outh = (c.h - (c.dy * (c.kh - 1) + 1)) / c.sy + 1;
  std::vector<double> sums;
  for (int o = 0; o < c.cout; ++o)
    for (int i = 0; i < outh; ++i)
      for (int j = 0; j < outw; ++j) {
        long long sum = 0;
        for (int q = 0; q < c.cin; ++q)
          for (int y = 0; y < c.kh; ++y)
            for (int x = 0; x < c.kw; ++x)
              sum += static_cast<long long>(
                         c.x[(static_cast<size_t>(q) * c.h + i * c.sy + y * c.dy) * c.w + j * c.sx + x * c.dx]) *
                     static_cast<long long>(c.weights[((static_cast<size_t>(o) * c.cin + q) * c.kh + y) * c.kw + x]);
        sums.push_back(static_cast<double>(sum));
      }
  return sums;
}

// Every int8 kernel gives the bits of the direct kernel of its pack pair
// on the same layer (the direct switch) and of conv_direct_int8 (packing
// off, no flags), and with all scales 1 and no bias the float output is the
// integer sum itself: 1 and odd output sizes, 1x1 s2 on an even width, 1x1
// with dilation 2, odd K, fewer than 4 pixels or outputs, a 1x1 and a 5x5
// Winograd output, 16 and 17 channels, all weights and inputs +-127. Each
// of the ten kernels runs at every level.
TEST(ConvInt8Kernels, EveryKernelGivesTheBitsOfTheDirectOne) {
  struct Shape {
    int in, out, h, w, k, stride, dilation;
  };
  const Shape shapes[] = {
      {8, 4, 3, 3, 3, 1, 1},   {8, 4, 5, 5, 3, 1, 1},   {16, 8, 6, 8, 1, 2, 1},  {16, 4, 7, 7, 1, 1, 2},
      {8, 3, 4, 4, 3, 1, 1},   {24, 1, 2, 3, 1, 1, 1},  {3, 4, 5, 6, 3, 1, 1},   {17, 8, 5, 5, 3, 1, 1},
      {16, 16, 5, 5, 3, 1, 1}, {16, 17, 7, 7, 3, 1, 1}, {17, 17, 7, 7, 3, 1, 1}, {8, 12, 9, 9, 3, 2, 1},
      {16, 16, 3, 3, 3, 1, 1}, {17, 16, 7, 7, 3, 1, 1}, {16, 8, 3, 5, 1, 1, 1},  {16, 8, 1, 1, 1, 1, 1},
      {16, 4, 7, 6, 1, 2, 1},  {15, 3, 6, 7, 3, 1, 1},
  };
  // Packing on and off with the flags that open the matrix-product and
  // Winograd rows.
  struct Config {
    bool packing, gemm, winograd;
  };
  const Config configs[] = {{true, false, false}, {true, true, false}, {false, true, true}, {false, true, false}};
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    std::set<std::string> kernels;
    for (bool extremes : {false, true}) {
      for (const Shape& s : shapes) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + std::to_string(s.in) + "->" +
                     std::to_string(s.out) + " k" + std::to_string(s.k) + " " + std::to_string(s.h) + "x" +
                     std::to_string(s.w) + (extremes ? " +-127" : ""));
        test::ConvCase c = small_case(s.in, s.out, s.h, s.w, s.k, s.stride, s.dilation);
        if (extremes) {
          for (size_t i = 0; i < c.x.size(); ++i) c.x[i] = i % 3 == 1 ? -127.f : 127.f;
          for (size_t i = 0; i < c.weights.size(); ++i) c.weights[i] = i % 5 == 2 ? -127.f : 127.f;
        }
        const std::vector<double> sums = integer_sums(c);
        for (int int8_mode : {1, 101}) {
          Int8Scales scales = unit_scales(s.out, int8_mode);
          Int8Options f;
          f.packing = false;
          const Int8Run direct = run_int8(c, scales, level, f);
          ASSERT_EQ(direct.result, 0);
          EXPECT_EQ(direct.kernel, "conv_direct_int8");
          if (int8_mode == 1) {
            EXPECT_EQ(direct.values, sums);
          }
          for (const Config& config : configs) {
            SCOPED_TRACE(std::string(config.packing ? "packed" : "unpacked") + (config.gemm ? " GEMM" : "") +
                         (config.winograd ? " Winograd" : "") + " int8_mode " + std::to_string(int8_mode));
            f.packing = config.packing;
            f.gemm = config.gemm;
            f.winograd = config.winograd;
            f.direct_only = false;
            const Int8Run run = run_int8(c, scales, level, f);
            ASSERT_EQ(run.result, 0);
            EXPECT_EQ(run.kernel, expected_int8_kernel(c, int8_mode, f));
            EXPECT_EQ(run.bytes, direct.bytes) << run.kernel;
            f.direct_only = true;
            const Int8Run pair = run_int8(c, scales, level, f);
            ASSERT_EQ(pair.result, 0);
            EXPECT_EQ(pair.kernel,
                      direct_name(int8_packs_for(s.in, 8, f.packing), int8_packs_for(s.out, 4, f.packing)));
            EXPECT_EQ(pair.bytes, run.bytes) << run.kernel;
            kernels.insert(run.kernel);
            kernels.insert(pair.kernel);
          }
        }
      }
    }
    EXPECT_EQ(kernels, (std::set<std::string>{"conv_1x1_s1_pack8to4_int8", "conv_1x1_s2_pack8to4_int8",
                                              "conv_3x3_s1_winograd_int8", "conv_direct_int8",
                                              "conv_direct_pack1to4_int8", "conv_direct_pack8to1_int8",
                                              "conv_direct_pack8to4_int8", "conv_im2col_gemm_int8_dequant",
                                              "conv_im2col_gemm_int8_requant", "conv_im2col_gemm_pack8to4_int8"}));
  }
}

// A 1x1 layer of one input to four outputs whose bias puts the value just
// where the requantization rounds or clamps.
test::ConvCase requantize_case() {
  test::ConvCase c = small_case(1, 4, 1, 1, 1);
  c.x = {1.f};
  c.weights = {1.f, 1.f, 1.f, 1.f};
  c.bias = 1;
  c.bias_values = {125.5f, -127.5f, 199.f, -129.4f};
  return c;
}

// 126.5 -> 127, -126.5 -> -127, 200 -> 127, -128.4 -> -127 at int8_mode
// 101; int8_mode 100 gives the float32 values themselves. On the
// Requantize route (direct kernels) and on the pack 1 matrix product,
// which requantizes as it writes.
TEST(ConvInt8Outputs, RequantizationRoundsHalvesAwayAndClamps) {
  const test::ConvCase c = requantize_case();
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (int route = 0; route < 3; ++route) {
      Int8Options f;
      f.packing = route == 0;
      f.gemm = route == 2;
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + (f.packing ? " packed" : "") + (f.gemm ? " GEMM" : ""));
      const Int8Run q = run_int8(c, unit_scales(4, 101), level, f);
      ASSERT_EQ(q.result, 0);
      EXPECT_EQ(q.kernel, f.gemm ? "conv_im2col_gemm_int8_requant" : direct_name(1, f.packing ? 4 : 1));
      EXPECT_EQ(q.lane_bytes, 1u);
      EXPECT_EQ(q.values, (std::vector<double>{127, -127, 127, -127}));
      const Int8Run d = run_int8(c, unit_scales(4, 100), level, f);
      ASSERT_EQ(d.result, 0);
      EXPECT_EQ(d.lane_bytes, 4u);
      EXPECT_EQ(d.values, (std::vector<double>{126.5, -126.5, 200, static_cast<double>(1.f + -129.4f)}));
    }
  }
}

// A zero weight scale makes its channel the activated bias whatever the
// input; the other channels keep their sums.
TEST(ConvInt8Outputs, ZeroWeightScaleGivesTheActivatedBias) {
  test::ConvCase c = small_case(8, 4, 3, 3, 1, 1, 1, 1);
  c.bias = 1;
  c.bias_values = {-3.f, 5.5f, 2.f, -1.f};
  Int8Scales s = unit_scales(4, 1);
  s.weight_scales = {0.f, 0.f, 1.f, 1.f};
  // Packed (the 1x1 matrix product, then the conversion with the
  // activation) and unpacked with the GEMM flag (the pack 1 matrix product,
  // then the activation layer, also on int8 output).
  Int8Options unpacked_gemm;
  unpacked_gemm.packing = false;
  unpacked_gemm.gemm = true;
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const Int8Options& f : {Int8Options(), unpacked_gemm}) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + (f.gemm ? " GEMM" : ""));
      for (int int8_mode : {1, 101}) {
        s.int8_mode = int8_mode;
        const Int8Run run = run_int8(c, s, level, f);
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.kernel, expected_int8_kernel(c, int8_mode, f));
        for (int i = 0; i < 9; ++i) {
          EXPECT_EQ(run.values[i], 0.0);  // ReLU of -3
          EXPECT_EQ(run.values[9 + i], int8_mode > 100 ? 6.0 : 5.5);
        }
      }
    }
  }
}

// An int8 input (one byte per lane) is used as it is: the result of the
// float input it came from, not of its values scaled once more.
TEST(ConvInt8Outputs, Int8InputIsNotQuantizedAgain) {
  test::ConvCase c = small_case(8, 8, 5, 5, 3);
  Int8Scales s = unit_scales(8, 1);
  s.input_scale = 4.f;
  for (float& v : c.x) v /= 4.f;  // quantized: the integers again
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (bool packing : {true, false}) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + (packing ? " packed" : ""));
      Int8Options f;
      f.packing = packing;
      const Int8Run from_float = run_int8(c, s, level, f);
      ASSERT_EQ(from_float.result, 0);
      const int pack = packing ? 8 : 1;
      Mat bytes;
      bytes.create(5, 5, 8 / pack, static_cast<size_t>(pack), pack, nullptr);
      for (int q = 0; q < 8; ++q)
        for (int i = 0; i < 25; ++i)
          reinterpret_cast<signed char*>(bytes.channel_data(q / pack))[i * pack + q % pack] =
              static_cast<signed char>(c.x[static_cast<size_t>(q) * 25 + i] * 4.f);
      const Int8Run from_int8 = run_int8(c, s, level, f, &bytes);
      ASSERT_EQ(from_int8.result, 0);
      EXPECT_EQ(from_int8.bytes, from_float.bytes);
    }
  }
}

bool has_int8_line(const test::DiagnosticCapture& capture, const std::string& text) {
  for (const std::string& line : capture.lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// An input scale of 0 or NaN would make every factor infinite: load_model
// refuses it with a message. A zero weight scale loads (its channel gives
// the bias).
TEST(ConvInt8Faults, ZeroOrNanInputScaleFailsTheLoad) {
  const test::ConvCase c = small_case(4, 4, 3, 3, 1);
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2}) {
    test::ScopedCpuLevel forced(level);
    for (float scale : {0.f, -0.f, std::numeric_limits<float>::quiet_NaN()}) {
      test::DiagnosticCapture capture;
      std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
      ParamDict pd;
      test::set_conv_params(c, pd);
      pd.set_int(8, 1);
      ASSERT_EQ(layer->load_param(pd), 0);
      const Mat arrays[3] = {test::flat_mat(c.weights), test::flat_mat({1.f, 0.f, 1.f, 1.f}), test::flat_mat({scale})};
      EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), kFailed);
      EXPECT_TRUE(has_int8_line(capture, "Convolution int8 input scale is"));
    }
  }
}

// int8 weights from the file with int8_mode 0 fail create_pipeline in
// every form before the int8 preparation reads a scale (there are none).
TEST(ConvInt8Faults, Int8WeightsWithoutInt8ModeFailThePreparation) {
  const test::ConvCase c = small_case(8, 8, 3, 3, 1);
  Mat int8_weights(64, 1u, nullptr);
  for (int i = 0; i < 64; ++i) static_cast<signed char*>(int8_weights.data)[i] = static_cast<signed char>(i % 5);
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    SCOPED_TRACE(test::cpu_level_name(level));
    test::DiagnosticCapture capture;
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
    ParamDict pd;
    test::set_conv_params(c, pd);
    ASSERT_EQ(layer->load_param(pd), 0);
    const Mat arrays[1] = {int8_weights};
    ASSERT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
    RunOptions opt = Int8Options().options();
    EXPECT_EQ(layer->create_pipeline(opt), kFailed);
    EXPECT_TRUE(has_int8_line(capture, "Convolution has int8 weights but int8_mode is 0"));
    layer->destroy_pipeline(opt);
  }
}

// Runs `c` prepared with `prepare` and forwarded with `forward` (the same
// flags, other allocators); the forward's result and whether top was made.
int forward_with(const test::ConvCase& c, const Int8Scales& s, CpuLevel level, const RunOptions& prepare,
                 const RunOptions& forward, const Mat* as_is = nullptr) {
  std::unique_ptr<Layer> layer = make_int8_layer(c, s);
  EXPECT_EQ(layer->create_pipeline(prepare), 0);
  Mat input = as_is != nullptr ? *as_is : test::conv_input(c);
  if (as_is == nullptr) repack_tensor(test::conv_input(c), input, conv_pack(level, c.cin, forward), prepare);
  Mat top;
  const int result = layer->forward(input, top, forward);
  layer->destroy_pipeline(prepare);
  return result;
}

// A conversion that cannot make its output ends the forward with its
// result, never 0 with top unwritten: the quantization (no scratch block),
// the dequantization and the requantization (a tensor allocator that lends
// top's block only).
TEST(ConvInt8Faults, FailingConversionsEndTheForwardWithTheirResult) {
  const test::ConvCase c = small_case(8, 8, 4, 4, 3);
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (int int8_mode : {1, 101}) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " int8_mode " + std::to_string(int8_mode));
      const RunOptions opt = Int8Options().options();
      test::EmptyAllocator empty;
      RunOptions no_scratch = opt;
      no_scratch.scratch_allocator = &empty;
      EXPECT_EQ(forward_with(c, unit_scales(8, int8_mode), level, opt, no_scratch), kEmptyTensor);
      test::RationedAllocator one_tensor(1);
      RunOptions top_only = opt;
      top_only.tensor_allocator = &one_tensor;
      EXPECT_EQ(forward_with(c, unit_scales(8, int8_mode), level, opt, top_only), kEmptyTensor);
    }
  }
}

// The temporaries are tested as they are made: -100 before any kernel runs
// for the padded input and for the accumulators (an int8 input, so that no
// quantization takes a block), 0 once both can be made.
TEST(ConvInt8Faults, TemporariesThatCannotBeMadeGiveEmptyTensor) {
  test::ConvCase c = small_case(8, 8, 4, 4, 3);
  c.pl = c.pr = c.pt = c.pb = 1;
  Mat bytes;
  bytes.create(4, 4, 1, 8u, 8, nullptr);
  std::fill_n(static_cast<signed char*>(bytes.data), 4 * 4 * 8, static_cast<signed char>(3));
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    SCOPED_TRACE(test::cpu_level_name(level));
    const RunOptions opt = Int8Options().options();
    for (int allowed = 0; allowed <= 2; ++allowed) {
      test::RationedAllocator rationed(allowed);
      RunOptions starved = opt;
      starved.scratch_allocator = &rationed;
      EXPECT_EQ(forward_with(c, unit_scales(8, 1), level, opt, starved, &bytes), allowed < 2 ? kEmptyTensor : 0)
          << allowed << " scratch blocks";
    }
  }
}

// The matrix-product and Winograd rows test their temporaries too (the
// pack 1 product's scale array, im2col matrices, interleaved blocks,
// Winograd tiles): with the scratch blocks rationed, every forward short of
// them ends with kEmptyTensor, and the first that has them all gives the
// bytes of an unrationed forward.
TEST(ConvInt8Faults, KernelTemporariesThatCannotBeMadeGiveEmptyTensor) {
  struct Row {
    const char* kernel;
    int in, out, k;
    bool packing, winograd, gemm;
    int int8_mode;
  };
  const Row rows[] = {
      {"conv_im2col_gemm_pack8to4_int8", 16, 8, 3, true, false, true, 1},
      {"conv_1x1_s2_pack8to4_int8", 16, 8, 1, true, false, false, 101},
      {"conv_im2col_gemm_int8_dequant", 16, 8, 3, false, false, true, 1},
      {"conv_im2col_gemm_int8_requant", 16, 8, 3, false, false, true, 101},
      {"conv_3x3_s1_winograd_int8", 16, 16, 3, false, true, false, 101},
  };
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + r.kernel);
      test::ConvCase c = small_case(r.in, r.out, 7, 7, r.k, r.k == 1 ? 2 : 1);
      c.pl = c.pr = c.pt = c.pb = 1;
      const int pack = r.packing ? 8 : 1;
      Mat bytes;
      bytes.create(7, 7, r.in / pack, static_cast<size_t>(pack), pack, nullptr);
      for (int q = 0; q < r.in; ++q)
        for (int i = 0; i < 49; ++i)
          reinterpret_cast<signed char*>(bytes.channel_data(q / pack))[i * pack + q % pack] =
              static_cast<signed char>(c.x[static_cast<size_t>(q) * 49 + i]);
      Int8Options f;
      f.packing = r.packing;
      f.winograd = r.winograd;
      f.gemm = r.gemm;
      const Int8Scales scales = unit_scales(r.out, r.int8_mode);
      const Int8Run whole = run_int8(c, scales, level, f, &bytes);
      ASSERT_EQ(whole.result, 0);
      ASSERT_EQ(whole.kernel, r.kernel);
      int allowed = 0;
      for (;; ++allowed) {
        ASSERT_LT(allowed, 16);
        std::unique_ptr<Layer> layer = make_int8_layer(c, scales);
        const RunOptions opt = f.options();
        ASSERT_EQ(layer->create_pipeline(opt), 0);
        test::RationedAllocator rationed(allowed);
        RunOptions starved = opt;
        starved.scratch_allocator = &rationed;
        Mat top;
        const int result = layer->forward(bytes, top, starved);
        layer->destroy_pipeline(opt);
        if (result == 0) {
          Int8Run run;
          unpack_output(top, run);
          EXPECT_EQ(run.bytes, whole.bytes);
          break;
        }
        EXPECT_EQ(result, kEmptyTensor) << allowed << " scratch blocks";
      }
      // The padded input and the sums, then at least one of the kernel's.
      EXPECT_GE(allowed, 3);
    }
  }
}

// Inputs the prepared weights cannot serve are refused with a message:
// other channel counts, and a pack 8 input for weights prepared with
// packing off.
TEST(ConvInt8Faults, InputsThePreparedWeightsCannotServeAreRefused) {
  const test::ConvCase c = small_case(16, 8, 4, 4, 3);
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    SCOPED_TRACE(test::cpu_level_name(level));
    test::DiagnosticCapture capture;
    Int8Options unpacked;
    unpacked.packing = false;
    EXPECT_EQ(forward_with(c, unit_scales(8, 1), level, unpacked.options(), Int8Options().options()), kFailed);
    EXPECT_TRUE(has_int8_line(capture, "finds no int8 weights prepared for input packed by 8"));
    const test::ConvCase narrow = small_case(8, 8, 4, 4, 3);
    std::unique_ptr<Layer> layer = make_int8_layer(c, unit_scales(8, 1));
    const RunOptions opt = Int8Options().options();
    ASSERT_EQ(layer->create_pipeline(opt), 0);
    Mat top;
    EXPECT_EQ(layer->forward(test::conv_input(narrow), top, opt), kFailed);
    EXPECT_TRUE(has_int8_line(capture, "Convolution weights are for 16 input channels, the blob has 8"));
    layer->destroy_pipeline(opt);

    // A one-dimensional input of 64 values for a 1x1 layer of 64 inputs is
    // one channel to the int8 path, not an inner product.
    const test::ConvCase flat = small_case(64, 4, 1, 1, 1);
    for (bool packing : {true, false}) {
      Int8Options f;
      f.packing = packing;
      const Mat values = test::flat_mat(std::vector<float>(64, 1.f));
      EXPECT_EQ(run_int8(flat, unit_scales(4, 1), level, f, &values).result, kFailed);
    }
    EXPECT_TRUE(has_int8_line(capture, "Convolution weights are for 64 input channels, the blob has"));
  }
}

}  // namespace
}  // namespace vorn
