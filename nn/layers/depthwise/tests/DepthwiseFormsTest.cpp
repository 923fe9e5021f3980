// ConvolutionDepthWise's CPU forms at every level the processor has: a
// table of shapes that reaches every kernel and path, each case asserting
// the kernel that ran and the tables create_pipeline made, its values
// against numpy (depthwise_form_cases.py: bound B, exact on integer data,
// the float16 cases against weights rounded toward zero, the int8 cases
// against the int8 simulation), the kernels that round every product equal
// to the generic loop bit for bit, 1 and 3 threads alike; then options that
// differ between create_pipeline and forward, and auxiliary work that
// cannot get memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DepthwiseRecord.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace vorn {
namespace {

// The order matters: EveryKernelAndPathAgainstNumpy keeps the AVX result for the AVX2 pass that
// follows it. The base level is left out because it serves as the reference.
constexpr CpuLevel kFormLevels[] = {CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2};

// The place of a level in Case::expect. A level other than the first two maps to 2, so base must
// not be passed.
int level_index(CpuLevel level) { return level == CpuLevel::sse2 ? 0 : level == CpuLevel::avx ? 1 : 2; }

// A processor with AVX2 also runs the AVX form. SSE2 is taken as present, being part of every
// x86-64 processor.
bool level_here(CpuLevel level) {
  const CpuLevel here = processor_cpu_level();
  if (level == CpuLevel::avx2) return here == CpuLevel::avx2;
  if (level == CpuLevel::avx) return here == CpuLevel::avx || here == CpuLevel::avx2;
  return true;
}

// What one level must run and make.
struct Expect {
  // Compared with last_path after a forward, so it tells which kernel ran, not which one was
  // planned.
  const char* path;
  // What create_pipeline left behind, in the words of depthwise_test::tables; "nothing" when the
  // kernel reads the loaded weights directly.
  const char* tables;
};

// The same stride and dilation on both axes; pad_x left and right, pad_y
// top and bottom.
struct Shape {
  // Height comes before width: packed_16_3x1 has kh 1 and kw 3, so it pads left and right by 1 and
  // top and bottom by 0. A pad of -233 asks for same-size padding.
  int channels, groups, h, w, kh, kw, stride, dilation, pad_x, pad_y;
};

// Distinct bits, so that a case can combine them, as in kBias | kInteger | kFp16.
enum CaseFlags { kBias = 1, kInteger = 2, kFp16 = 4, kUnpacked = 8 };

// The activation kind, CaseFlags, and the int8 mode (0 float; 1 float
// output; 101 int8 output).
struct Mode {
  int kind;
  int flags;
  int int8_mode;
};

struct Case {
  const char* name;
  Shape shape;
  Mode mode;
  // Indexed by level_index, so the three entries must keep that order.
  Expect expect[3];  // sse2, avx, avx2

  bool bias() const { return (mode.flags & kBias) != 0; }
  bool integer() const { return (mode.flags & kInteger) != 0; }
  bool fp16() const { return (mode.flags & kFp16) != 0; }
  // Stored the other way round: packing is on unless a case carries kUnpacked.
  bool packing() const { return (mode.flags & kUnpacked) == 0; }
};

// Kind 6's and 3's arguments as the numpy script sets them.
std::vector<float> activation_args(int kind) {
  // Kinds without arguments give an empty list, and make_layer then leaves id 10 unset. The values
  // must agree with those of the numpy script, or the expected outputs would belong to another
  // function.
  if (kind == 2) return {0.25f, 0.f};
  if (kind == 3) return {-1.5f, 2.5f};
  if (kind == 6) return {0.2f, 0.5f};
  return {};
}

// With one group per channel, 8 lanes are used on AVX and AVX2 when they divide the channels, else
// 4: 16 channels pack by 8, 12 and 20 by 4 at every level. Channels that neither divides, or
// packing off, go to the plain 3x3 kernels or to one layer per group, as do grouped cases. Packed
// int8 uses 8 lanes even on SSE2. Float16 tables appear for undilated 3x3 on AVX2; elsewhere an
// fp16 case runs on float32 weights. Names must be unique: they are file names and lookup keys.
const Case kCases[] = {
    // The edge cases of the forms' rules.
    {"packed_32_3x3",
     {32, 32, 9, 11, 3, 3, 1, 1, 1, 1},
     {1, kBias, 0},
     {{"depthwise_3x3_s1_pack4", "activation pack4"},
      {"depthwise_3x3_s1_pack8", "activation pack8"},
      {"depthwise_3x3_s1_pack8", "activation pack8"}}},
    {"groups_30_5x5",
     {30, 30, 9, 10, 5, 5, 1, 1, 2, 2},
     {0, kBias, 0},
     {{"group layers", "groups 30"}, {"group layers", "groups 30"}, {"group layers", "groups 30"}}},
    {"packed_16_5x5",
     {16, 16, 9, 10, 5, 5, 1, 1, 2, 2},
     {4, kBias, 0},
     {{"depthwise_any_pack4", "activation pack4"},
      {"depthwise_5x5_s1_pack8", "activation pack8"},
      {"depthwise_5x5_s1_pack8", "activation pack8"}}},
    {"eight_groups_of_8",
     {64, 8, 7, 6, 3, 3, 1, 1, 1, 1},
     {2, kBias, 0},
     {{"group layers", "activation groups 8"},
      {"group layers", "activation groups 8"},
      {"group layers", "activation groups 8"}}},
    {"fp16_24_3x3",
     {24, 24, 9, 11, 3, 3, 1, 1, 1, 1},
     {0, kBias | kFp16, 0},
     {{"depthwise_3x3_s1_pack4", "pack4"},
      {"depthwise_3x3_s1_pack8", "pack8"},
      {"depthwise_3x3_s1_pack8_fp16", "pack8 fp16"}}},
    {"packed_12_3x3",
     {12, 12, 9, 11, 3, 3, 1, 1, 1, 1},
     {3, kBias, 0},
     {{"depthwise_3x3_s1_pack4", "activation pack4"},
      {"depthwise_3x3_s1_pack4", "activation pack4"},
      {"depthwise_3x3_s1_pack4", "activation pack4"}}},
    {"plain_6_3x3_s2",
     {6, 6, 9, 11, 3, 3, 2, 1, 1, 1},
     {6, kBias, 0},
     {{"depthwise_3x3_s2", "activation"}, {"depthwise_3x3_s2", "activation"}, {"depthwise_3x3_s2", "activation"}}},
    {"plain_6_5x5",
     {6, 6, 9, 10, 5, 5, 1, 1, 2, 2},
     {0, 0, 0},
     {{"group layers", "groups 6"}, {"group layers", "groups 6"}, {"group layers", "groups 6"}}},
    {"packed_16_3x1",
     {16, 16, 9, 10, 1, 3, 1, 1, 1, 0},
     {0, kBias, 0},
     {{"depthwise_any_pack4", "pack4"}, {"depthwise_any_pack8", "pack8"}, {"depthwise_any_pack8", "pack8"}}},
    {"packing_off_16_3x3",
     {16, 16, 9, 11, 3, 3, 1, 1, 1, 1},
     {0, kBias | kUnpacked, 0},
     {{"depthwise_3x3_s1", "nothing"}, {"depthwise_3x3_s1", "nothing"}, {"depthwise_3x3_s1", "nothing"}}},
    {"packing_off_16_5x5",
     {16, 16, 9, 10, 5, 5, 1, 1, 2, 2},
     {0, kBias | kUnpacked, 0},
     {{"group layers", "groups 16"}, {"group layers", "groups 16"}, {"group layers", "groups 16"}}},
    {"two_groups_of_8",
     {16, 2, 7, 9, 3, 3, 1, 1, 1, 1},
     {0, kBias, 0},
     {{"group layers", "groups 2"}, {"group layers", "groups 2"}, {"group layers", "groups 2"}}},
    // Every other kernel: strides, dilation, float16 at stride 2, channel
    // counts that no vector width divides, odd sizes, no bias, same-size
    // padding, integer data.
    {"packed_16_3x3_s2",
     {16, 16, 8, 7, 3, 3, 2, 1, 1, 1},
     {5, kBias, 0},
     {{"depthwise_3x3_s2_pack4", "activation pack4"},
      {"depthwise_3x3_s2_pack8", "activation pack8"},
      {"depthwise_3x3_s2_pack8", "activation pack8"}}},
    {"packed_12_3x3_s2",
     {12, 12, 9, 8, 3, 3, 2, 1, 1, 1},
     {0, 0, 0},
     {{"depthwise_3x3_s2_pack4", "pack4"}, {"depthwise_3x3_s2_pack4", "pack4"}, {"depthwise_3x3_s2_pack4", "pack4"}}},
    {"packed_16_5x5_s2",
     {16, 16, 11, 12, 5, 5, 2, 1, 2, 2},
     {0, kBias, 0},
     {{"depthwise_any_pack4", "pack4"}, {"depthwise_5x5_s2_pack8", "pack8"}, {"depthwise_5x5_s2_pack8", "pack8"}}},
    {"packed_16_dilated",
     {16, 16, 9, 11, 3, 3, 1, 2, 2, 2},
     {2, kBias, 0},
     {{"depthwise_any_pack4", "activation pack4"},
      {"depthwise_any_pack8", "activation pack8"},
      {"depthwise_any_pack8", "activation pack8"}}},
    {"fp16_24_3x3_s2",
     {24, 24, 8, 9, 3, 3, 2, 1, 1, 1},
     {1, kBias | kFp16, 0},
     {{"depthwise_3x3_s2_pack4", "activation pack4"},
      {"depthwise_3x3_s2_pack8", "activation pack8"},
      {"depthwise_3x3_s2_pack8_fp16", "activation pack8 fp16"}}},
    {"fp16_16_dilated",
     {16, 16, 9, 11, 3, 3, 1, 2, 2, 2},
     {0, kBias | kFp16, 0},
     {{"depthwise_any_pack4", "pack4"}, {"depthwise_any_pack8", "pack8"}, {"depthwise_any_pack8", "pack8"}}},
    {"fp16_24_integer",
     {24, 24, 7, 13, 3, 3, 1, 1, 1, 1},
     {0, kBias | kInteger | kFp16, 0},
     {{"depthwise_3x3_s1_pack4", "pack4"},
      {"depthwise_3x3_s1_pack8", "pack8"},
      {"depthwise_3x3_s1_pack8_fp16", "pack8 fp16"}}},
    {"packed_20_3x3",
     {20, 20, 10, 11, 3, 3, 1, 1, -233, -233},
     {0, kBias, 0},
     {{"depthwise_3x3_s1_pack4", "pack4"}, {"depthwise_3x3_s1_pack4", "pack4"}, {"depthwise_3x3_s1_pack4", "pack4"}}},
    {"plain_17_3x3",
     {17, 17, 9, 13, 3, 3, 1, 1, 1, 1},
     {2, kBias, 0},
     {{"depthwise_3x3_s1", "activation"}, {"depthwise_3x3_s1", "activation"}, {"depthwise_3x3_s1", "activation"}}},
    {"packed_32_integer",
     {32, 32, 8, 19, 3, 3, 1, 1, 1, 1},
     {1, kBias | kInteger, 0},
     {{"depthwise_3x3_s1_pack4", "activation pack4"},
      {"depthwise_3x3_s1_pack8", "activation pack8"},
      {"depthwise_3x3_s1_pack8", "activation pack8"}}},
    {"packed_16_5x5_integer",
     {16, 16, 9, 10, 5, 5, 2, 1, 2, 2},
     {0, kInteger, 0},
     {{"depthwise_any_pack4", "pack4"}, {"depthwise_5x5_s2_pack8", "pack8"}, {"depthwise_5x5_s2_pack8", "pack8"}}},
    {"packed_12_integer",
     {12, 12, 9, 11, 3, 3, 2, 1, 0, 0},
     {3, kBias | kInteger, 0},
     {{"depthwise_3x3_s2_pack4", "activation pack4"},
      {"depthwise_3x3_s2_pack4", "activation pack4"},
      {"depthwise_3x3_s2_pack4", "activation pack4"}}},
    // int8: packed by 8 (float and int8 output, Sigmoid and Mish in the
    // lane form), the 3x3 kernels, the any-size loop, grouped.
    {"int8_16_packed",
     {16, 16, 9, 10, 3, 3, 1, 1, 1, 1},
     {0, kBias, 1},
     {{"depthwise_any_int8_pack8", "int8 pack8"},
      {"depthwise_any_int8_pack8", "int8 pack8"},
      {"depthwise_any_int8_pack8", "int8 pack8"}}},
    {"int8_16_packed_sigmoid",
     {16, 16, 9, 10, 5, 5, 2, 1, 2, 2},
     {4, kBias, 1},
     {{"depthwise_any_int8_pack8", "activation int8 pack8"},
      {"depthwise_any_int8_pack8", "activation int8 pack8"},
      {"depthwise_any_int8_pack8", "activation int8 pack8"}}},
    {"int8_16_packed_mish",
     {16, 16, 9, 10, 3, 3, 1, 1, 1, 1},
     {5, 0, 1},
     {{"depthwise_any_int8_pack8", "activation int8 pack8"},
      {"depthwise_any_int8_pack8", "activation int8 pack8"},
      {"depthwise_any_int8_pack8", "activation int8 pack8"}}},
    {"int8_16_packed_out",
     {16, 16, 9, 10, 3, 3, 1, 1, 1, 1},
     {1, kBias, 101},
     {{"depthwise_any_int8_pack8", "activation int8 pack8"},
      {"depthwise_any_int8_pack8", "activation int8 pack8"},
      {"depthwise_any_int8_pack8", "activation int8 pack8"}}},
    {"int8_6_leaky",
     {6, 6, 9, 10, 3, 3, 1, 1, 1, 1},
     {2, kBias, 1},
     {{"depthwise_any_int8", "activation"},
      {"depthwise_any_int8", "activation"},
      {"depthwise_any_int8", "activation"}}},
    {"int8_6_requant",
     {6, 6, 9, 10, 3, 3, 1, 1, 1, 1},
     {1, kBias, 101},
     {{"depthwise_3x3_s1_int8_requant", "activation"},
      {"depthwise_3x3_s1_int8_requant", "activation"},
      {"depthwise_3x3_s1_int8_requant", "activation"}}},
    {"int8_6_dequant_s2",
     {6, 6, 9, 10, 3, 3, 2, 1, 1, 1},
     {0, kBias, 1},
     {{"depthwise_3x3_s2_int8_dequant", "nothing"},
      {"depthwise_3x3_s2_int8_dequant", "nothing"},
      {"depthwise_3x3_s2_int8_dequant", "nothing"}}},
    {"int8_16_s1_dequant_off",
     {16, 16, 9, 10, 3, 3, 1, 1, 1, 1},
     {1, kUnpacked, 1},
     {{"depthwise_3x3_s1_int8_dequant", "activation"},
      {"depthwise_3x3_s1_int8_dequant", "activation"},
      {"depthwise_3x3_s1_int8_dequant", "activation"}}},
    {"int8_grouped",
     {16, 2, 7, 9, 3, 3, 1, 1, 1, 1},
     {0, kBias, 101},
     {{"group layers int8", "groups 2"}, {"group layers int8", "groups 2"}, {"group layers int8", "groups 2"}}},
};

std::vector<unsigned char> file_bytes(const std::string& path) {
  const std::string bytes = vantel::testing::readFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The bytes are copied rather than cast, as a byte buffer promises no alignment for T. Trailing
// bytes that do not fill a value are dropped, and an empty file skips memcpy, whose pointers may
// then be null.
template <class T>
std::vector<T> read_values(const std::string& path) {
  const std::vector<unsigned char> bytes = file_bytes(path);
  std::vector<T> values(bytes.size() / sizeof(T));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// An empty vector is not copied, since its data pointer may be null.
Mat floats_mat(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  if (!values.empty()) std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

// Data and numpy's answers for every case, made once.
class CaseData {
 public:
  // Writes one line per case into cases.txt and runs the script once on the directory; the script
  // leaves its inputs and answers there as files named after the case.
  CaseData() {
    std::ostringstream lines;
    for (const Case& c : kCases) {
      const Shape& g = c.shape;
      // The order of the fields is the format the script parses, so a new field has to be added on
      // both sides.
      lines << c.name << ' ' << g.channels << ' ' << g.groups << ' ' << g.h << ' ' << g.w << ' ' << g.kh << ' ' << g.kw;
      // A Shape keeps one stride, one dilation and one pad per axis, but the line carries a value
      // per axis or side, so each is written twice. packed_16_3x1 gives 1 1 1 1 1 1 0 0.
      for (int v : {g.stride, g.stride, g.dilation, g.dilation, g.pad_x, g.pad_x, g.pad_y, g.pad_y}) lines << ' ' << v;
      lines << ' ' << c.mode.kind << ' ' << c.bias() << ' ' << c.integer() << ' ' << c.fp16() << ' ' << c.mode.int8_mode
            << '\n';
    }
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the script starts.
    std::ofstream(dir_.file("cases.txt")) << lines.str();
    const vantel::testing::ProcessResult made = vantel::testing::runProcess(
        {"/usr/bin/python3", std::string(VORN_DEPTHWISE_TEST_SCRIPTS) + "/depthwise_form_cases.py", dir_.path()});
    // A constructor cannot use ASSERT, so the outcome is kept and the tests that need the data
    // check ok() first.
    ok_ = made.status == 0;
    EXPECT_TRUE(ok_) << made.describe();
  }
  bool ok() const { return ok_; }
  // The suffix picks the array: .x, .w, .b and .scales are inputs, .expected and .bound the
  // answers, and .expected16 and .bound16 the answers for float16 weights.
  std::string file(const Case& c, const char* suffix) const { return dir_.file(std::string(c.name) + suffix); }

 private:
  // Initialised before the constructor's body, which writes into it, and kept as long as the data
  // object, because the tests read the files on demand.
  vantel::testing::TempDir dir_{"vorn-dw-forms-"};
  bool ok_ = false;
};

const CaseData& case_data() {
  // Built on first use and shared by the tests of the process, so numpy runs once.
  static const CaseData data;
  return data;
}

// Int8 inference is switched off for float cases. A test that needs other options changes the
// returned copy.
RunOptions options_for(const Case& c, int threads) {
  RunOptions opt;
  opt.thread_count = threads;
  opt.enable_packed_layout = c.packing();
  opt.enable_fp16_weights = c.fp16();
  opt.enable_int8_inference = c.mode.int8_mode != 0;
  return opt;
}

// The layer of the current registry, loaded and prepared.
std::unique_ptr<Layer> make_layer(const Case& c, const RunOptions& opt, int* prepared) {
  const CaseData& data = case_data();
  // The class depends on the CPU level in force, so callers hold a ScopedCpuLevel around this call
  // and around the use of the layer.
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::ConvolutionDepthWise));
  ParamDict pd;
  const Shape& g = c.shape;
  // Inputs and outputs are equal in number, so this is the count of input channels each output
  // reads: 1 for depthwise cases, 16 / 2 = 8 for two_groups_of_8, whose weights number 16 x 8 x 3
  // x 3 = 1152.
  const int per_group = g.channels / g.groups;
  // Both axes and all four pads are set explicitly, so nothing here depends on the chained
  // defaults.
  const int ints[][2] = {{0, g.channels},
                         {1, g.kw},
                         {11, g.kh},
                         {2, g.dilation},
                         {12, g.dilation},
                         {3, g.stride},
                         {13, g.stride},
                         {4, g.pad_x},
                         {15, g.pad_x},
                         {14, g.pad_y},
                         {16, g.pad_y},
                         {5, c.bias() ? 1 : 0},
                         {6, g.channels * per_group * g.kh * g.kw},
                         {7, g.groups},
                         {8, c.mode.int8_mode},
                         {9, c.mode.kind}};
  for (const auto& kv : ints) pd.set_int(kv[0], kv[1]);
  const std::vector<float> args = activation_args(c.mode.kind);
  if (!args.empty()) pd.set_array(10, floats_mat(args));
  EXPECT_EQ(layer->load_param(pd), 0);

  std::vector<Mat> list;
  // The list follows the order in which load_model reads: weights, bias if there is one, then the
  // scales. A missing bias must be left out, not passed as an empty entry, or the following arrays
  // would shift.
  list.push_back(floats_mat(read_values<float>(data.file(c, ".w"))));
  if (c.bias()) list.push_back(floats_mat(read_values<float>(data.file(c, ".b"))));
  if (c.mode.int8_mode != 0) {
    // The file holds one weight scale per group, then the input scale, then the output scale. With
    // 2 groups, places 0 and 1 are weight scales, 2 is the input's and 3 the output's, which is
    // handed on for modes above 100 alone.
    const std::vector<float> scales = read_values<float>(data.file(c, ".scales"));
    list.push_back(floats_mat(std::vector<float>(scales.begin(), scales.begin() + c.shape.groups)));
    list.push_back(floats_mat({scales[static_cast<size_t>(c.shape.groups)]}));
    if (c.mode.int8_mode > 100) list.push_back(floats_mat({scales[static_cast<size_t>(c.shape.groups) + 1]}));
  }
  // load_model gets a bare pointer without a length, so an empty tensor closes the list.
  list.emplace_back();
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(list.data())), 0);
  *prepared = layer->create_pipeline(opt);
  // The layer is returned even if its preparation failed; the code went out through prepared,
  // because some tests expect a failure there.
  return layer;
}

// The case's input as the network hands it to the layer: packed by 8 where
// the level has 8 lanes and they divide the channels, else by 4, else not.
Mat packed_input(const Case& c, CpuLevel level, const RunOptions& opt) {
  const std::vector<float> x = read_values<float>(case_data().file(c, ".x"));
  // The file holds the channels back to back, while those of the Mat are reached through
  // channel_data, hence one copy per channel.
  Mat plain(c.shape.w, c.shape.h, c.shape.channels, 4u, nullptr);
  for (int q = 0; q < c.shape.channels; ++q)
    std::memcpy(plain.channel_data(q), x.data() + static_cast<size_t>(q) * c.shape.w * c.shape.h,
                4u * c.shape.w * c.shape.h);
  // 24 channels are packed by 8 on AVX and by 4 on SSE2, 12 by 4 on both, and 30 stay plain. For
  // int8_16_packed on SSE2 the input therefore arrives in fours although the kernel works in
  // eights, so the layer's own repacking is tested as well.
  int pack = 1;
  if (opt.enable_packed_layout && level != CpuLevel::base) {
    if (c.shape.channels % 8 == 0 && level != CpuLevel::sse2 && level != CpuLevel::base)
      pack = 8;
    else if (c.shape.channels % 4 == 0)
      pack = 4;
  }
  if (pack == 1) return plain;
  Mat packed;
  repack_tensor(plain, packed, pack, opt);
  return packed;
}

// The output's values channel by channel as doubles (int8 ones widened),
// after unpacking; empty when the forward failed.
struct Output {
  // Starts as success and takes the code of forward; when that is not 0, values and bits stay
  // empty while path and tables are still filled.
  int result = 0;
  std::vector<double> values;
  std::vector<unsigned char> bits;  // the float32 or int8 bytes, for exact comparisons
  std::string path;
  std::string tables;
};

// create_pipeline with `prepare`, forward with `opt` on the input packed as
// `opt` says.
Output run_with(const Case& c, CpuLevel level, const RunOptions& prepare, const RunOptions& opt) {
  Output out;
  // Forced for the whole function: the class is chosen when the layer is made, and forward must
  // run under the same level.
  test::ScopedCpuLevel forced(level);
  EXPECT_TRUE(forced.accepted());
  int prepared = 0;
  std::unique_ptr<Layer> layer = make_layer(c, prepare, &prepared);
  EXPECT_EQ(prepared, 0);
  // Read before forward, so it shows what create_pipeline made and nothing that a forward might
  // add.
  out.tables = depthwise_test::tables(*layer);
  Mat top;
  // The input is packed by the options of forward, not by those of the pipeline, which is how a
  // test can bring the two into conflict.
  out.result = layer->forward(packed_input(c, level, opt), top, opt);
  out.path = depthwise_test::last_path(*layer);
  // Takes the options create_pipeline was given, and runs before the early return so that a failed
  // forward is cleaned up too.
  layer->destroy_pipeline(prepare);
  if (out.result != 0) return out;
  // An output that is already plain is used as it is; a packed one is replaced by its unpacked
  // copy.
  Mat plain = top;
  if (top.pack_count != 1) repack_tensor(top, plain, 1, opt);
  // Taken after unpacking, when one element is one scalar: 1 byte for int8 output, 4 for float32.
  const size_t scalar = plain.elem_bytes;
  for (int q = 0; q < plain.c; ++q) {
    const unsigned char* channel = plain.channel_data(q);
    const size_t count = static_cast<size_t>(plain.w) * plain.h;
    // Just the w x h values of a channel are kept. Bytes between channels, which nothing defines,
    // would make equal outputs look different.
    out.bits.insert(out.bits.end(), channel, channel + count * scalar);
    for (size_t i = 0; i < count; ++i)
      out.values.push_back(scalar == 1 ? static_cast<double>(reinterpret_cast<const signed char*>(channel)[i])
                                       : static_cast<double>(reinterpret_cast<const float*>(channel)[i]));
  }
  return out;
}

Output run_case(const Case& c, CpuLevel level, int threads) {
  const RunOptions opt = options_for(c, threads);
  return run_with(c, level, opt, opt);
}

// An unknown name records a failure and gives the first case, so the reference stays valid and the
// test can go on.
const Case& case_named(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return c;
  ADD_FAILURE() << "no case " << name;
  return kCases[0];
}

// Kernels whose products are rounded before they are added, in every form.
bool unfused(const std::string& path, CpuLevel level) {
  // These three are listed before the level is looked at, because they round each product on AVX2
  // as well.
  if (path == "depthwise_any_pack4" || path == "depthwise_3x3_s1" || path == "depthwise_3x3_s2") return true;
  // The other AVX2 kernels may fuse multiply and add, which rounds once instead of twice, so their
  // last bits can differ from the generic loop's.
  if (level == CpuLevel::avx2) return false;
  // rfind with position 0 tests for a prefix. "group layers" lacks it, as that work is done by
  // other layers, and the int8 loops are left to the comparison with numpy.
  return path.rfind("depthwise_", 0) == 0 && path.find("int8") == std::string::npos;
}

// Nothing is loaded here: the class name, the flags and the initial path "none" must hold as soon
// as the layer is made. Only the AVX2 form may announce float16 weights.
TEST(DepthwiseForms, EachLevelMakesItsForm) {
  const struct {
    CpuLevel level;
    const char* name;
    bool fp16;
  } rows[] = {{CpuLevel::sse2, "vorn::ConvolutionDepthWise_final", false},
              {CpuLevel::avx, "vorn::ConvolutionDepthWise_final_avx", false},
              {CpuLevel::avx2, "vorn::ConvolutionDepthWise_final_avx2", true}};
  for (const auto& row : rows) {
    if (!level_here(row.level)) continue;
    test::ScopedCpuLevel forced(row.level);
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::ConvolutionDepthWise));
    EXPECT_EQ(test::layer_class_name(*layer), row.name);
    EXPECT_TRUE(layer->accepts_packed);
    EXPECT_EQ(layer->fp16_weights_capable, row.fp16);
    EXPECT_TRUE(layer->single_io);
    EXPECT_EQ(depthwise_test::last_path(*layer), "none");
  }
  // The generic class keeps no record of its path, so the helper gives an empty string, which
  // differs from the "none" of a form that has not run yet.
  test::ScopedCpuLevel base(CpuLevel::base);
  std::unique_ptr<Layer> generic(make_layer_by_index(LayerType::ConvolutionDepthWise));
  EXPECT_FALSE(generic->accepts_packed);
  EXPECT_EQ(depthwise_test::last_path(*generic), "");
}

TEST(DepthwiseForms, EveryKernelAndPathAgainstNumpy) {
  ASSERT_TRUE(case_data().ok());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The reference for the bit comparisons. Its input stays plain at the base level even when the
    // case asks for packing.
    const Output generic = run_case(c, CpuLevel::base, 1);
    ASSERT_EQ(generic.result, 0);
    const std::vector<double> expected32 = read_values<double>(case_data().file(c, ".expected"));
    const std::vector<double> bound32 = read_values<double>(case_data().file(c, ".bound"));
    // Carried from the AVX pass to the AVX2 pass. It stays empty when the AVX kernel is not an
    // unfused one, and then matches no path.
    std::string avx_path;
    std::vector<unsigned char> avx_bits;
    for (CpuLevel level : kFormLevels) {
      if (!level_here(level)) continue;
      SCOPED_TRACE(test::cpu_level_name(level));
      const Expect& want = c.expect[level_index(level)];
      const Output one = run_case(c, level, 1);
      // A failed forward leaves the values empty, and the comparisons below would have nothing to
      // say about it.
      ASSERT_EQ(one.result, 0);
      EXPECT_EQ(one.path, want.path);
      EXPECT_EQ(one.tables, want.tables);
      // Decided by the kernel that ran, not by the flag of the case: fp16_24_3x3 uses float32
      // weights on SSE2 and AVX, and fp16_16_dilated even on AVX2, so those runs are held to the
      // float32 answers.
      const bool float16 = one.path.size() > 5 && one.path.compare(one.path.size() - 5, 5, "_fp16") == 0;
      const std::vector<double> expected =
          float16 ? read_values<double>(case_data().file(c, ".expected16")) : expected32;
      const std::vector<double> bound = float16 ? read_values<double>(case_data().file(c, ".bound16")) : bound32;
      // Guards the loop below, which indexes both arrays by the expected size.
      ASSERT_EQ(one.values.size(), expected.size());
      const bool pack8_int8 = one.path == "depthwise_any_int8_pack8";
      // The int8 loops other than the pack-8 kernel are exact.
      const bool exact = c.integer() || (c.mode.int8_mode != 0 && !pack8_int8);
      // Limits the report to the first five misses of a level, so that a broken kernel does not
      // flood the log.
      size_t misses = 0;
      for (size_t i = 0; i < expected.size(); ++i) {
        const double allowed = exact ? 0.0 : bound[i];
        // Written as a negated "within the bound" so that NaN counts as a miss: a comparison with
        // NaN is false, and a plain "greater than" would let it pass. misses++ is reached on a
        // miss alone, so it counts just those.
        if (!(std::fabs(one.values[i] - expected[i]) <= allowed) && misses++ < 5)
          ADD_FAILURE() << "value " << i << ": " << one.values[i] << " vs numpy " << expected[i] << " (bound "
                        << allowed << ")";
      }
      // Every product rounded, the bias first and the taps in order: the
      // generic loop's bits, activations that both forms compute alike.
      if (unfused(one.path, level) && c.mode.kind <= 3 && !c.fp16()) {
        // Bytes are compared, which also tells 0 from -0; the comparison of values above takes
        // them as equal.
        EXPECT_EQ(one.bits, generic.bits) << one.path;
      }
      // The record is made for unfused kernels alone, since a fused AVX2 result could not be
      // expected to repeat it.
      if (unfused(one.path, level) && level == CpuLevel::avx) {
        avx_path = one.path;
        avx_bits = one.bits;
      }
      // The kernel's own bits; HardSwish's activation layer fuses x * a + b
      // in its AVX2 form.
      if (level == CpuLevel::avx2 && one.path == avx_path && unfused(one.path, CpuLevel::avx2) && c.mode.kind != 6) {
        // Reached when both levels ran the same unfused kernel, for example depthwise_3x3_s1 on
        // the 17 channels of plain_17_3x3.
        EXPECT_EQ(one.bits, avx_bits) << "AVX and AVX2 differ on " << one.path;
      }
      // Splitting the work over threads may not change how a value is computed, so the bits must
      // be the same, for the fused and the int8 kernels too.
      const Output three = run_case(c, level, 3);
      EXPECT_EQ(three.bits, one.bits) << "1 and 3 threads differ";
    }
  }
  // Comes last so that the lower levels have been checked by then; the test shows as skipped
  // instead of claiming that AVX2 was covered.
  if (!level_here(CpuLevel::avx2)) GTEST_SKIP() << "this processor runs the forms up to AVX only";
}

// Options that differ between create_pipeline and forward: each forward
// runs a path whose tables exist, with the values of its case, or fails
// with a message; none reads a table that was not made.
TEST(DepthwiseForms, OptionsThatDifferFromThePipelines) {
  ASSERT_TRUE(case_data().ok());
  struct Row {
    const char* why;
    const char* name;
    // The first two go to create_pipeline, the last two to forward.
    bool prepare_packing, prepare_fp16, packing, fp16;
    // "*" leaves the path unchecked where it depends on the level, as SSE2 packs by 4 and the
    // others by 8; the values are checked all the same.
    const char* path;     // "" for a refusal
    const char* message;  // part of the refusal's message
  };
  // An unpacked 3x3 forward can run without any table, since its kernel reads the loaded weights.
  // An unpacked 5x5 forward needs the group layers, which a pipeline made for packing does not
  // have, so it is refused. A packed forward needs the packed table in every case. The float16
  // flag alone is harmless without packing: the plain 3x3 kernel runs on float32 weights.
  const Row rows[] = {
      {"fp16 table, forward unpacked", "fp16_24_3x3", true, true, false, true, "depthwise_3x3_s1", ""},
      {"fp16 table, forward without fp16", "fp16_24_integer", true, true, true, false, "*", ""},
      {"no table, forward packed", "fp16_24_3x3", false, false, true, false, "",
       "but the pipeline made no packed weights"},
      {"no table, forward with fp16", "fp16_24_3x3", false, false, false, true, "depthwise_3x3_s1", ""},
      {"pack table, forward unpacked 5x5", "packed_16_5x5", true, false, false, false, "",
       "which the pipeline did not make"},
      {"group layers, forward packed 5x5", "packing_off_16_5x5", false, false, true, false, "",
       "but the pipeline made no packed weights"},
      {"unpacked int8, forward packed", "int8_16_s1_dequant_off", false, false, true, false, "",
       "made no pack-8 int8 weights"},
      {"int8 table, forward unpacked", "int8_16_packed", true, false, false, false, "depthwise_3x3_s1_int8_dequant",
       ""},
  };
  for (CpuLevel level : kFormLevels) {
    if (!level_here(level)) continue;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + row.why);
      const Case& c = case_named(row.name);
      RunOptions prepare = options_for(c, 1);
      prepare.enable_packed_layout = row.prepare_packing;
      prepare.enable_fp16_weights = row.prepare_fp16;
      // Copied from the pipeline's options, so that packing and float16 are the only differences
      // and threads and int8 inference stay as the case has them.
      RunOptions opt = prepare;
      opt.enable_packed_layout = row.packing;
      opt.enable_fp16_weights = row.fp16;
      // Opened before run_with, as the refusal is reported inside it, and renewed per row.
      test::DiagnosticCapture diagnostics;
      const Output out = run_with(c, level, prepare, opt);
      if (std::string(row.path).empty()) {
        // A mismatch of options is the general failure, -1, not the -100 that stands for missing
        // memory.
        EXPECT_EQ(out.result, -1);
        const std::string text = diagnostics.take_text();
        EXPECT_NE(text.find(row.message), std::string::npos) << text;
        continue;
      }
      ASSERT_EQ(out.result, 0) << diagnostics.take_text();
      // Comparing through std::string compares the text; two char pointers would be compared by
      // address.
      if (std::string(row.path) != "*") {
        EXPECT_EQ(out.path, row.path);
      }
      const std::vector<double> expected = read_values<double>(case_data().file(c, ".expected"));
      const std::vector<double> bound = read_values<double>(case_data().file(c, ".bound"));
      ASSERT_EQ(out.values.size(), expected.size());
      // Int8 is held to exact values without exception here: the one int8 row that succeeds runs
      // the plain 3x3 loop, not the pack-8 kernel that is given a bound in the other test.
      const bool exact = c.integer() || c.mode.int8_mode != 0;
      for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_LE(std::fabs(out.values[i] - expected[i]), exact ? 0.0 : bound[i]) << i;
    }
  }
}

// Auxiliary work that cannot get memory: the tables, the group layers, the
// padded input, the repacked and quantized inputs; the code, no crash.
TEST(DepthwiseForms, AuxiliaryWorkWithoutMemory) {
  ASSERT_TRUE(case_data().ok());
  test::EmptyAllocator empty;
  for (CpuLevel level : kFormLevels) {
    if (!level_here(level)) continue;
    // The names cover the kinds of auxiliary work: a packed float table, a float16 table, a pack-8
    // int8 table, and the group layers of a depthwise and of a grouped case.
    for (const char* name : {"packed_32_3x3", "fp16_24_3x3", "int8_16_packed", "groups_30_5x5", "two_groups_of_8"}) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + name);
      const Case& c = case_named(name);
      test::ScopedCpuLevel forced(level);
      RunOptions prepare = options_for(c, 1);
      // Just the tensor allocator fails during preparation; the parameters and weights are loaded
      // without these options.
      prepare.tensor_allocator = &empty;
      test::DiagnosticCapture diagnostics;
      int prepared = 0;
      std::unique_ptr<Layer> layer = make_layer(c, prepare, &prepared);
      // The group layers' own weights come from the default heap: they
      // may be made; the tables the form makes itself may not.
      if (c.shape.groups == c.shape.channels && std::string(name) != "groups_30_5x5") {
        // These three cases make their tables from the given allocator, so preparation has to
        // report the failure. For the two group cases the result is left open.
        EXPECT_EQ(prepared, -100);
      }
      // Called after a preparation that may have failed halfway, so it must cope with tables or
      // layers that were never made.
      layer->destroy_pipeline(prepare);

      const RunOptions fine = options_for(c, 1);
      // The same object is prepared again, which shows that the failed attempt left nothing behind
      // that gets in the way.
      ASSERT_EQ(layer->create_pipeline(fine), 0);
      // Both allocators fail, so whatever forward asks for first, a border, a repacked or
      // quantized copy or the output, has to give the code.
      RunOptions no_scratch = fine;
      no_scratch.scratch_allocator = &empty;
      no_scratch.tensor_allocator = &empty;
      Mat top;
      // Packed with the working allocators; otherwise the setup of the test would fail instead of
      // forward.
      const Mat input = packed_input(c, level, fine);
      EXPECT_EQ(layer->forward(input, top, no_scratch), -100);
      layer->destroy_pipeline(fine);
    }
  }
}

// A group layer that cannot prepare its pipeline, as one short of memory.
class GroupLayerWithoutMemory : public Layer {
 public:
  // The other methods stay those of Layer, so parameters and weights are handled by the base class
  // and preparation is the first step to fail.
  int create_pipeline(const RunOptions&) override { return -100; }
};

// A new object per call, owned by whoever asked the registry for the layer. The argument of the
// creator is not needed.
Layer* make_group_layer_without_memory(void*) { return new GroupLayerWithoutMemory; }

TEST(DepthwiseForms, AGroupLayerThatCannotPrepareFailsThePipeline) {
  ASSERT_TRUE(case_data().ok());
  for (CpuLevel level : kFormLevels) {
    if (!level_here(level)) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    test::ScopedCpuLevel forced(level);
    // Replaces the plain convolution, which the depthwise layer makes once per group, and leaves
    // the depthwise layer itself as it is. The replacement stays in force until it is undone
    // below.
    detail::set_layer_creator_ForTesting(LayerType::Convolution, make_group_layer_without_memory);
    for (const char* name : {"groups_30_5x5", "two_groups_of_8", "int8_grouped"}) {
      const Case& c = case_named(name);
      const RunOptions opt = options_for(c, 1);
      int prepared = 0;
      std::unique_ptr<Layer> layer = make_layer(c, opt, &prepared);
      EXPECT_EQ(prepared, -100) << name;
      // Preparation must stop at the first group that fails: one layer is on record, not the 30 or
      // 2 of the case.
      EXPECT_EQ(depthwise_test::tables(*layer), "groups 1") << name;
      // Has to release that single layer although the set was never completed.
      layer->destroy_pipeline(opt);
    }
    // Undone before the next level and for the tests that follow. The checks above use EXPECT,
    // which does not leave the function, so this line is reached even when they fail.
    detail::set_layer_creator_ForTesting(LayerType::Convolution, nullptr);
  }
}

}  // namespace
}  // namespace vorn
