// Code for one instruction-set level must stay inside its level files. A
// level file that emits its own copy of a header's inline function or
// template (often at -O1) can have that copy kept by the linker for every
// caller, and a processor without the level would then run its instructions.
// This test disassembles a program linked with the library (itself) and
// finds every function holding VEX- or EVEX-encoded instructions: each must
// be one of the level files' own functions. Inside the level files, the AVX
// ones must hold no fused multiply-add and no 256-bit integer instruction (a
// processor with AVX alone has neither), and a fused multiply-add may stand
// only in the AVX2 loops whose rounding asks for it (kFusedFunctions).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "support/testing/RunProcess.h"

namespace vorn {
namespace {

// A function template's copy is listed with its return type in front
// ("void vorn::level_avx2::...<2, 1, 0>(...)"); the level loops return void.
bool in_level_namespace(const std::string& name) {
  const size_t at = name.rfind("void ", 0) == 0 ? 5 : 0;
  return name.compare(at, 17, "vorn::level_avx::") == 0 || name.compare(at, 18, "vorn::level_avx2::") == 0;
}

bool is_level_object(const std::string& path) {
  auto ends = [&](const std::string& suffix) {
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends(".avx.cpp.o") || ends(".avx2.cpp.o");
}

// True when the instruction bytes (hex text, e.g. "c5 fc 10 06") start with
// a VEX (c4, c5) or EVEX (62) prefix, after any segment or address-size
// prefix. In 64-bit code those bytes are never anything else.
bool vex_encoded(std::string_view hex) {
  for (size_t at = hex.find_first_not_of(' '); at != std::string_view::npos; at = hex.find_first_not_of(' ', at)) {
    const size_t end = std::min(hex.find(' ', at), hex.size());
    const std::string_view byte = hex.substr(at, end - at);
    at = end;
    if (byte == "26" || byte == "2e" || byte == "36" || byte == "3e" || byte == "64" || byte == "65" ||
        byte == "67")
      continue;
    return byte == "c4" || byte == "c5" || byte == "62";
  }
  return false;
}

std::vector<std::string> library_objects() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  std::vector<std::string> objects;
  if (bin == nullptr) return objects;
  std::ifstream list(std::string(bin) + "/../nn/layers/vorn_objects.txt");
  std::string line;
  while (std::getline(list, line))
    if (!line.empty()) objects.push_back(line);
  return objects;
}

// The level files define no shared (global or weak) symbol outside their
// namespaces: nothing the linker could pick for other callers.
TEST(VexScanTest, LevelFilesDefineOnlyTheirOwnSymbols) {
  const std::vector<std::string> objects = library_objects();
  ASSERT_FALSE(objects.empty()) << "no object list beside the library";
  int level_objects = 0;
  for (const std::string& object : objects) {
    if (!is_level_object(object)) continue;
    ++level_objects;
    const vantel::testing::ProcessResult nm =
        vantel::testing::runProcess({"nm", "--defined-only", "--demangle", object});
    ASSERT_EQ(nm.status, 0) << nm.describe();
    std::istringstream lines(nm.out);
    std::string line;
    while (std::getline(lines, line)) {
      // "<address> <type> <name>"; upper-case types and weak ones are shared.
      if (line.size() < 19) continue;
      const char type = line[17];
      const std::string name = line.substr(19);
      const bool shared = (type >= 'A' && type <= 'Z') || type == 'u';
      if (shared) {
        EXPECT_TRUE(in_level_namespace(name)) << object << ": " << line;
      }
    }
  }
  EXPECT_GT(level_objects, 0);
}

// The AVX2 functions that may fuse a multiply and an add, by the name of
// the function (its lambdas and template copies carry the name too).
constexpr const char* kFusedFunctions[] = {
    // HardSigmoid's and HardSwish's 8-lane ramp alpha*x + beta, one rounding.
    "hard_sigmoid_lanes",
    "hard_swish_lanes",
    // tanh_simd's last step 2*s - 1 in TanH's and Mish's 8-lane groups (2*s
    // is exact, so no bit changes).
    "tanh_lanes",
    "mish_lanes",
    // BatchNorm's pack-8 loops and the 8-value blocks of its unpacked 3- and
    // 4-dimensional channels; the same loops of Scale with a bias.
    "multiply_add8_fused",
    // Requantize's 8-lane loops (inputs packed by 8): the bias step and the
    // hard-swish ramp, and tanh_simd's last step in mish; Dequantize's
    // 8-lane loops with a bias.
    "requantize8_loop",
    "dequantize8_loop",
    // Eltwise's weighted sum of 8-float elements: x1*k1 + (x0*k0) and each
    // update x*k + out, one rounding each.
    "weighted_first8_fused",
    "weighted_update8_fused",
    // The direct convolution kernels whose AVX2 form accumulates by fused
    // multiply-adds: pack 1 to 8, 4 to 8 and 8 to 4.
    "conv_direct_pack1to8_group",
    "conv_direct_pack4to8_group",
    "conv_direct_pack8to4_group",
    // The one-dimensional convolution's 8-lane activation: HardSwish's ramp
    // alpha*x + beta and tanh_simd's last step in Mish.
    "conv1d_activate8",
    // The convolution forms' matrix products and 3x3 pack 8 to 1 kernel,
    // whose AVX2 members accumulate by fused multiply-adds: the im2col
    // tiles, the 1x1 products' runs of pixels (every tile, packs 4 and 8,
    // float16 weights) and the three rows of a 3x3 kernel column.
    "im2col_block8_wide",
    "im2col_block4_wide",
    "im2col_single_wide",
    "conv1x1_run",
    "conv3x3_s1_pack8to1_channel",
    // The pack 1 Winograd product's groups of four output channels.
    "winograd_pack1_group4_wide",
    // The 3x3 pack 1 to 4 kernels: nine chained fused multiply-adds a pixel.
    "conv3x3_s1_pack1to4_pair",
    "conv3x3_s1_pack1to4_single",
    "conv3x3_s2_pack1to4_pair",
    "conv3x3_s2_pack1to4_single",
    // The pack 8 Winograd stages: the transforms' factored terms and the
    // product's groups of 12, 8, 4 and 2 tiles.
    "winograd_pack8_input_block",
    "winograd_pack8_product_position",
    "winograd_pack8_output_block",
    // The 3x3 pack 1 to 8 kernels (nine chained fused multiply-adds a pixel)
    // and the 3x3 pack 8 kernel (the two partial sums of a pixel).
    "conv3x3_s1_pack1to8_pair",
    "conv3x3_s1_pack1to8_single",
    "conv3x3_s2_pack1to8_pair",
    "conv3x3_s2_pack1to8_single",
    "conv3x3_s1_pack8_group",
    // The 2x2 pack 8 kernels (float32 and float16 weights): one chain of 32
    // fused multiply-adds a pixel and input group.
    "conv2x2_pack8_group",
    // The depthwise kernels' AVX2 members: the pack 8 family (float32 and
    // float16 weights, 3x3, 5x5 and any size) and the 3x3 pack 4 kernels,
    // one fused multiply-add a tap.
    "dw_fixed_kernel",
    "dw_fixed_kernel_fp16",
    "dw_any_kernel",
    // InnerProduct's AVX2 kernels: their 8-lane sums (and the 4-lane blocks
    // of 8 of the packed flat and one-row kernels, and rows packed by 4
    // times 8 outputs), the float16-weight kernels, and the 8-lane
    // HardSwish ramp of their activation.
    "dense_flat_packed_kernel",
    "dense_flat_oct_kernel",
    "dense_flat_quad_kernel",
    "dense_flat_tail_kernel",
    "dense_rows_kernel",
    "dense_fp16_oct_kernel",
    "dense_fp16_quad_kernel",
    "dense_fp16_tail_kernel",
    // The LSTM pass's gate sums (8-lane multiply-adds over inputs and hidden
    // values, float32 and float16 weights) and tanh_simd's last step in its
    // 8-unit state phase.
    "lstm_gate_sums",
    "lstm_steps",
};

bool fused_function_allowed(const std::string& function) {
  if (!in_level_namespace(function) || function.find("vorn::level_avx2::") == std::string::npos) return false;
  for (const char* name : kFusedFunctions) {
    // A plain function ("name(") or a template's copy ("name<...>(").
    for (const char* after : {"(", "<"}) {
      const std::string call = std::string("::") + name + after;
      if (function.find(call) != std::string::npos) return true;
    }
  }
  return false;
}

// vfmadd231ps, vfnmsub213ss, vfmaddsub132ps, ...
bool fused_multiply_add(const std::string& mnemonic) {
  for (const char* head : {"vfmadd", "vfmsub", "vfnmadd", "vfnmsub"})
    if (mnemonic.rfind(head, 0) == 0) return true;
  return false;
}

// An AVX2 integer operation on 256-bit registers: the vp... family with a
// ymm operand (but the AVX ones vpermilps, vpermilpd, vperm2f128 and vptest)
// and the 128-bit lane moves of integer vectors.
bool wide_integer(const std::string& mnemonic, const std::string& operands) {
  if (mnemonic == "vinserti128" || mnemonic == "vextracti128" || mnemonic == "vperm2i128" ||
      mnemonic == "vbroadcasti128")
    return true;
  if (operands.find("%ymm") == std::string::npos || mnemonic.rfind("vp", 0) != 0) return false;
  return mnemonic.rfind("vpermil", 0) != 0 && mnemonic != "vperm2f128" && mnemonic != "vptest";
}

// One line of objdump's listing. The views point into the listing and last
// only for the visit.
struct Instruction {
  const std::string& function;
  std::string_view bytes;  // hex text, "c5 fc 58 c1"
  std::string_view text;   // "vaddps %ymm1,%ymm0,%ymm0"

  std::string mnemonic() const { return std::string(text.substr(0, text.find(' '))); }
  std::string operands() const {
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return {};
    const size_t start = text.find_first_not_of(' ', space);
    return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
  }
};

// The lines of a listing that a scan of a whole program needs: the function
// headers, and the instructions whose bytes start with a VEX (c4, c5) or
// EVEX (62) prefix after any segment or address-size prefix, the rule
// vex_encoded reads. A program's listing runs to 150 MB and two million
// lines; grep (in the C locale, where it reads bytes) keeps the few thousand
// the scan needs, and vex_encoded still judges each instruction it keeps.
constexpr const char* kVexLinePattern = "^[0-9a-f]+ <|^ *[0-9a-f]+:\t((26|2e|36|3e|64|65|67) )*(c4|c5|62)( |\t|$)";

// Which lines of objdump's listing a scan reads.
enum class Lines { every_one, vex_only };

// Calls `visit` with every instruction of an object file or program (or,
// with Lines::vex_only, those grep keeps by kVexLinePattern), in order;
// returns the number of functions. A program's listing holds millions of
// lines, so nothing is kept per instruction.
template <class Visit>
size_t disassemble(const std::string& file, Visit visit, Lines lines = Lines::every_one) {
  const vantel::testing::ProcessResult dump =
      lines == Lines::every_one
          ? vantel::testing::runProcess({"objdump", "-d", "--wide", "--demangle", file})
          : vantel::testing::runProcess({"bash", "-c",
                                         "set -o pipefail; objdump -d --wide --demangle -- \"$1\" | "
                                         "LC_ALL=C grep -E -- \"$2\"",
                                         "bash", file, kVexLinePattern});
  EXPECT_EQ(dump.status, 0) << dump.describe();
  size_t functions = 0;
  std::string function;
  const std::string_view out = dump.out;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    const std::string_view line = out.substr(start, end - start);
    start = end + 1;
    // Function header: "0000000000401136 <name>:"
    const size_t open = line.find(" <");
    if (!line.empty() && line.back() == ':' && open != std::string_view::npos && line[0] != ' ') {
      function.assign(line.substr(open + 2, line.size() - open - 4));
      ++functions;
      continue;
    }
    // Instruction: "  401136:\tc5 fc 10 06 \tvmovups (%rsi),%ymm0"
    const size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) continue;
    const size_t tab2 = line.find('\t', tab1 + 1);
    const std::string_view bytes =
        line.substr(tab1 + 1, tab2 == std::string_view::npos ? std::string_view::npos : tab2 - tab1 - 1);
    const std::string_view text = tab2 == std::string_view::npos ? std::string_view() : line.substr(tab2 + 1);
    visit(Instruction{function, bytes, text});
  }
  return functions;
}

struct VexScan {
  size_t functions = 0;
  std::set<std::string> offenders;
  std::set<std::string> level_functions_with_vex;
};

// Disassembles `binary` and sorts every function holding VEX or EVEX code
// into the level files' own functions and the rest.
VexScan scan_binary(const std::string& binary) {
  VexScan scan;
  scan.functions = disassemble(
      binary,
      [&](const Instruction& i) {
        if (!vex_encoded(i.bytes)) return;
        if (in_level_namespace(i.function))
          scan.level_functions_with_vex.insert(i.function);
        else
          scan.offenders.insert(i.function);
      },
      Lines::vex_only);
  return scan;
}

// Near 10 s on two cores by nature: objdump disassembles the whole test
// program's text (about 7 s of it).
TEST(VexScanTest, OnlyLevelFunctionsHoldVexInstructions) {
  // Make sure the registry, and through it every layer, is linked in.
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Packing));
  ASSERT_NE(layer, nullptr);

  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  const VexScan scan = scan_binary(std::string(self, length));
  EXPECT_GT(scan.functions, 100u);
  // The scan sees the level code it is meant to see...
  EXPECT_FALSE(scan.level_functions_with_vex.empty());
  // ...and no VEX instruction anywhere else.
  for (const std::string& name : scan.offenders) ADD_FAILURE() << "VEX code outside the level files: " << name;
}

// The network driver links the whole library with its own objects (another
// link, so the linker may keep other copies of inline functions).
TEST(VexScanTest, NetworkDriverHoldsVexOnlyInLevelFunctions) {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string driver = std::string(bin) + "/vorn_run";
  ASSERT_EQ(access(driver.c_str(), X_OK), 0) << driver << " is not built";
  const VexScan scan = scan_binary(driver);
  EXPECT_GT(scan.functions, 100u);
  EXPECT_FALSE(scan.level_functions_with_vex.empty());
  for (const std::string& name : scan.offenders) ADD_FAILURE() << "VEX code outside the level files: " << name;
}

// A processor with AVX alone runs the AVX forms: their objects may hold
// neither instruction it lacks.
TEST(VexScanTest, AvxLevelFilesHoldNoFusedOrWideIntegerInstruction) {
  int avx_objects = 0;
  for (const std::string& object : library_objects()) {
    if (object.size() < 10 || object.compare(object.size() - 10, 10, ".avx.cpp.o") != 0) continue;
    ++avx_objects;
    disassemble(object, [&](const Instruction& i) {
      const std::string mnemonic = i.mnemonic(), operands = i.operands();
      EXPECT_FALSE(fused_multiply_add(mnemonic)) << object << ": " << i.function << ": " << mnemonic;
      EXPECT_FALSE(wide_integer(mnemonic, operands))
          << object << ": " << i.function << ": " << mnemonic << " " << operands;
    });
  }
  EXPECT_GT(avx_objects, 1);
}

// Fusing changes roundings, so only the loops named above may fuse.
TEST(VexScanTest, FusedMultiplyAddsStandOnlyInTheirAvx2Loops) {
  std::set<std::string> fused;
  for (const std::string& object : library_objects()) {
    // Only the level files have the flags that allow the instruction.
    if (!is_level_object(object)) continue;
    disassemble(object, [&](const Instruction& i) {
      const std::string mnemonic = i.mnemonic();
      if (!fused_multiply_add(mnemonic)) return;
      fused.insert(i.function);
      EXPECT_TRUE(fused_function_allowed(i.function)) << object << ": " << i.function << ": " << mnemonic;
    });
  }
  // The scan finds the fused loops it is meant to find.
  EXPECT_FALSE(fused.empty());
}

// The element-wise loops share the AVX build between the AVX and AVX2 forms;
// the AVX2 build holds only the 8-lane power (whose vector math takes
// 256-bit integer steps) and the fused weighted sums: only the power takes
// 256-bit integer steps, only the weighted sums fuse.
TEST(VexScanTest, ElementWiseAvx2BuildHoldsOnlyThePowerAndTheFusedSums) {
  int objects = 0;
  std::set<std::string> with_wide_integers;
  for (const std::string& object : library_objects()) {
    if (object.find("ElementKernels.avx2.cpp.o") == std::string::npos) continue;
    ++objects;
    disassemble(object, [&](const Instruction& i) {
      const std::string& f = i.function;
      const bool power = f.find("walk_channel<float __vector(8), vorn::level_avx2::(anonymous namespace)::OpPow>") !=
                         std::string::npos;
      if (fused_multiply_add(i.mnemonic())) {
        EXPECT_NE(f.find("weighted_"), std::string::npos) << f;
      }
      if (wide_integer(i.mnemonic(), i.operands())) {
        with_wide_integers.insert(f);
        EXPECT_TRUE(power) << f << ": " << i.mnemonic();
      }
    });
  }
  EXPECT_EQ(objects, 1);
  EXPECT_EQ(with_wide_integers.size(), 1u);
}

// The int8 matrix products use 128-bit vectors in every form: their AVX
// builds, which the AVX2 form runs too, name no 256-bit register.
TEST(VexScanTest, Int8MatrixProductsStayWithin128Bits) {
  constexpr const char* kInt8GemmObjects[] = {"/Int8GemmPack8to4Kernels.avx.cpp.o", "/Int8GemmPack1Kernels.avx.cpp.o"};
  int objects = 0;
  for (const std::string& object : library_objects()) {
    for (const char* name : kInt8GemmObjects) {
      if (object.find(name) == std::string::npos) continue;
      ++objects;
      int vex = 0;
      disassemble(object, [&](const Instruction& i) {
        if (vex_encoded(i.bytes)) ++vex;
        EXPECT_EQ(i.operands().find("%ymm"), std::string::npos) << object << ": " << i.function << ": " << i.text;
      });
      EXPECT_GT(vex, 0) << object;
    }
  }
  EXPECT_EQ(objects, 2);
}

TEST(VexScanTest, RecognisesFusedAndWideIntegerInstructions) {
  EXPECT_TRUE(fused_multiply_add("vfmadd231ps"));
  EXPECT_TRUE(fused_multiply_add("vfnmsub213ss"));
  EXPECT_TRUE(fused_multiply_add("vfmsub132ps"));
  EXPECT_TRUE(fused_multiply_add("vfmaddsub231ps"));
  EXPECT_FALSE(fused_multiply_add("vmulps"));
  EXPECT_FALSE(fused_multiply_add("vfrczps"));
  EXPECT_TRUE(wide_integer("vpaddd", "%ymm1,%ymm0,%ymm0"));
  EXPECT_TRUE(wide_integer("vpslld", "$0x17,%ymm0,%ymm0"));
  EXPECT_TRUE(wide_integer("vextracti128", "$0x1,%ymm0,%xmm1"));
  EXPECT_FALSE(wide_integer("vpaddd", "%xmm1,%xmm0,%xmm0"));
  EXPECT_FALSE(wide_integer("vpermilps", "$0x1b,%ymm0,%ymm0"));
  EXPECT_FALSE(wide_integer("vperm2f128", "$0x20,%ymm1,%ymm0,%ymm0"));
  EXPECT_FALSE(wide_integer("vcvttps2dq", "%ymm0,%ymm0"));
  EXPECT_FALSE(wide_integer("vextractf128", "$0x1,%ymm0,%xmm1"));
  EXPECT_TRUE(fused_function_allowed(
      "vorn::level_avx2::(anonymous namespace)::tanh_lanes(float*, long, long)::{lambda(auto:1)#1}::operator()"));
  EXPECT_FALSE(fused_function_allowed("vorn::level_avx2::(anonymous namespace)::sigmoid_lanes(float*, long, long)"));
  EXPECT_FALSE(fused_function_allowed("vorn::level_avx::(anonymous namespace)::tanh_lanes(float*, long, long)"));
  EXPECT_TRUE(fused_function_allowed(
      "void vorn::level_avx2::(anonymous namespace)::requantize8_loop<2, 1, 0>(vorn::QuantRun const&)"));
  EXPECT_FALSE(fused_function_allowed(
      "void vorn::level_avx2::(anonymous namespace)::requantize4_loop<2, 1, 0>(vorn::QuantRun const&)"));
  EXPECT_FALSE(fused_function_allowed(
      "void vorn::level_avx::(anonymous namespace)::dequantize8_loop<1, 1>(vorn::QuantRun const&)"));
}

TEST(VexScanTest, RecognisesLevelFunctions) {
  EXPECT_TRUE(in_level_namespace("vorn::level_avx::(anonymous namespace)::relu_lanes(float*, long, long, float)"));
  EXPECT_TRUE(
      in_level_namespace("void vorn::level_avx2::(anonymous namespace)::quantize8_loop<1>(vorn::QuantRun const&)"));
  EXPECT_FALSE(in_level_namespace("void vorn::Quantize::quantize(vorn::Mat const&)"));
  EXPECT_FALSE(in_level_namespace("vorn::level_sse2::quant_kernels()"));
  EXPECT_FALSE(in_level_namespace("int vorn::level_avx::f()"));
}

TEST(VexScanTest, RecognisesEncodings) {
  EXPECT_TRUE(vex_encoded("c5 fc 10 06"));
  EXPECT_TRUE(vex_encoded("c4 e2 7d 18 06"));
  EXPECT_TRUE(vex_encoded("62 f1 7c 48 10 06"));
  EXPECT_TRUE(vex_encoded("67 c5 fc 10 06"));
  EXPECT_FALSE(vex_encoded("0f 10 06"));
  EXPECT_FALSE(vex_encoded("48 89 c5"));  // c5 as a ModRM byte, not a prefix
  EXPECT_FALSE(vex_encoded("66 0f 6f c5"));
}

// The whole-program scans read only what grep keeps: every function header,
// and exactly the instructions vex_encoded accepts.
TEST(VexScanTest, VexLineFilterKeepsHeadersAndEveryVexInstruction) {
  struct Line {
    const char* text;
    bool kept;
  };
  const Line listing[] = {
      {"", false},
      {"tests/program:     file format elf64-x86-64", false},
      {"Disassembly of section .text:", false},
      {"0000000000401130 <vorn::f(float*)>:", true},
      {"  401136:\tc5 fc 10 06          \tvmovups (%rsi),%ymm0", true},
      {"  40113a:\tc4 e2 7d 18 06       \tvbroadcastss (%rsi),%ymm0", true},
      {"  40113f:\t62 f1 7c 48 10 06    \tvmovups (%rsi),%zmm0", true},
      {"  401145:\t67 c5 fc 10 06       \tvmovups (%esi),%ymm0", true},
      {"  40114a:\t64 3e c4 e2 7d 18 06 \tvbroadcastss %fs:(%rsi),%ymm0", true},
      {"  401151:\t62                   \t(bad)", true},
      {"  401152:\t0f 10 06             \tmovups (%rsi),%xmm0", false},
      {"  401155:\t48 89 c5             \tmov    %rax,%rbp", false},
      {"  401158:\t66 0f 6f c5          \tmovdqa %xmm5,%xmm0", false},
      {"  40115c:\t48 83 c4 08          \tadd    $0x8,%rsp", false},
      {"  401160:\tf3 c5 fc 10 06       \t(bad)", false},
      {"  401165:\t65 48 8b 04 25 28 00 00 00 \tmov    %gs:0x28,%rax", false},
      {"  40116e:\t2e 62                \t(bad)", true},
      {"0000000000401170 <main>:", true},
      {"ffffffff81000000:\tc5 f8 77             \tvzeroupper", true},
      {"ffffffff81000003:\tc3                   \tret", false},
  };
  std::string text, want;
  for (const Line& line : listing) {
    text += std::string(line.text) + "\n";
    if (line.kept) want += std::string(line.text) + "\n";
    // The pattern and vex_encoded agree on every instruction.
    const std::string_view view = line.text;
    const size_t tab1 = view.find('\t');
    if (tab1 == std::string_view::npos) continue;
    const std::string_view bytes = view.substr(tab1 + 1, view.find('\t', tab1 + 1) - tab1 - 1);
    EXPECT_EQ(vex_encoded(bytes), line.kept) << line.text;
  }
  const vantel::testing::ProcessResult kept = vantel::testing::runProcess(
      {"bash", "-c", "LC_ALL=C grep -E -- \"$1\"", "bash", kVexLinePattern}, {.input = text});
  ASSERT_EQ(kept.status, 0) << kept.describe();
  EXPECT_EQ(kept.out, want);
}

// The int8 Winograd kernels keep to 128-bit vectors in every form: their
// level functions (the product's groups of four and single outputs, the
// output transform) name no ymm register, and the scan finds each of them
// in both level builds.
constexpr const char* kInt8WinogradFunctions[] = {
    "winograd_int8_group4",
    "winograd_int8_single",
    "winograd_int8_output",
};

TEST(VexScanTest, Int8WinogradFunctionsKeepTo128BitVectors) {
  std::set<std::string> seen;
  for (const std::string& object : library_objects()) {
    if (!is_level_object(object) || object.find("WinogradInt8Kernels") == std::string::npos) continue;
    const std::string level = object.find(".avx2.cpp.o") != std::string::npos ? "avx2 " : "avx ";
    disassemble(object, [&](const Instruction& i) {
      for (const char* name : kInt8WinogradFunctions) {
        if (i.function.find(std::string("::") + name + "(") == std::string::npos) continue;
        seen.insert(level + name);
        EXPECT_EQ(i.operands().find("%ymm"), std::string::npos) << object << ": " << i.function << ": " << i.text;
      }
    });
  }
  for (const char* level : {"avx ", "avx2 "})
    for (const char* name : kInt8WinogradFunctions)
      EXPECT_EQ(seen.count(level + std::string(name)), 1u) << level << name;
}

}  // namespace
}  // namespace vorn
