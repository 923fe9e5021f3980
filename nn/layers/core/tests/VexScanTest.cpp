// Code for one instruction-set level must stay inside its level files. A
// level file that emits its own copy of a header's inline function or
// template (often at -O1) can have that copy kept by the linker for every
// caller, and a processor without the level would then run its instructions.
// This test disassembles a program linked with the library (itself) and
// finds every function holding VEX- or EVEX-encoded instructions: each must
// be one of the level files' own functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "support/testing/RunProcess.h"

namespace vorn {
namespace {

bool in_level_namespace(const std::string& name) {
  return name.rfind("vorn::level_avx::", 0) == 0 || name.rfind("vorn::level_avx2::", 0) == 0;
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
bool vex_encoded(const std::string& hex) {
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) {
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

// The only functions that may hold a fused multiply-add: AVX2 loops whose
// layers fuse by design. Everywhere else a multiply and an add round on
// their own, as the other levels (and the numpy replays of the tests)
// compute them.
const std::set<std::string> kFmaFunctions = {
    // BatchNorm's pack-8 loops and the 8-value blocks of its unpacked 3- and
    // 4-dimensional channels; the same loops of Scale with a bias.
    "vorn::level_avx2::multiply_add8_fused",
};

// True for the mnemonic of a fused multiply-add (vfmadd..., vfmsub...,
// vfnmadd..., vfnmsub..., the add-subtract forms included).
bool is_fma(const std::string& mnemonic) {
  for (const char* prefix : {"vfmadd", "vfmsub", "vfnmadd", "vfnmsub"})
    if (mnemonic.rfind(prefix, 0) == 0) return true;
  return false;
}

// "vorn::f(int)" -> "vorn::f".
std::string without_arguments(const std::string& function) { return function.substr(0, function.find('(')); }

struct VexScan {
  size_t functions = 0;
  std::set<std::string> offenders;
  std::set<std::string> level_functions_with_vex;
  std::set<std::string> functions_with_fma;  // without their argument lists
};

// Disassembles `binary` and sorts every function holding VEX or EVEX code
// into the level files' own functions and the rest.
VexScan scan_binary(const std::string& binary) {
  VexScan scan;
  const vantel::testing::ProcessResult dump =
      vantel::testing::runProcess({"objdump", "-d", "--wide", "--demangle", binary});
  EXPECT_EQ(dump.status, 0) << dump.describe();
  std::string function;
  std::istringstream lines(dump.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Function header: "0000000000401136 <name>:"
    if (!line.empty() && line.back() == ':' && line.find(" <") != std::string::npos && line[0] != ' ') {
      const size_t open = line.find(" <");
      function = line.substr(open + 2, line.size() - open - 4);
      ++scan.functions;
      continue;
    }
    // Instruction: "  401136:\tc5 fc 10 06 \tvmovups (%rsi),%ymm0"
    const size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos) continue;
    const size_t tab2 = line.find('\t', tab1 + 1);
    const std::string bytes = line.substr(tab1 + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab1 - 1);
    if (!vex_encoded(bytes)) continue;
    if (tab2 != std::string::npos) {
      std::istringstream text(line.substr(tab2 + 1));
      std::string mnemonic;
      text >> mnemonic;
      if (is_fma(mnemonic)) scan.functions_with_fma.insert(without_arguments(function));
    }
    if (in_level_namespace(function))
      scan.level_functions_with_vex.insert(function);
    else
      scan.offenders.insert(function);
  }
  return scan;
}

// Fused multiply-adds only where a layer fuses by design, and there (a name
// left on the list after its loop is gone fails too).
void expect_fma_only_where_allowed(const VexScan& scan) {
  for (const std::string& name : scan.functions_with_fma)
    EXPECT_EQ(kFmaFunctions.count(name), 1u) << "a fused multiply-add outside the allowed loops: " << name;
  for (const std::string& name : kFmaFunctions)
    EXPECT_EQ(scan.functions_with_fma.count(name), 1u) << name << " holds no fused multiply-add";
}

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
  expect_fma_only_where_allowed(scan);
}

// The network driver links the whole library with its own objects.
TEST(VexScanTest, NetworkDriverHoldsVexOnlyInLevelFunctions) {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string driver = std::string(bin) + "/vorn_run";
  ASSERT_EQ(access(driver.c_str(), X_OK), 0) << driver << " is not built";
  const VexScan scan = scan_binary(driver);
  EXPECT_GT(scan.functions, 100u);
  EXPECT_FALSE(scan.level_functions_with_vex.empty());
  for (const std::string& name : scan.offenders) ADD_FAILURE() << "VEX code outside the level files: " << name;
  expect_fma_only_where_allowed(scan);
}

TEST(VexScanTest, RecognisesFusedMultiplyAdds) {
  for (const char* fma : {"vfmadd231ps", "vfmadd132ss", "vfmsub213ps", "vfnmadd231ps", "vfnmsub132sd", "vfmaddsub231ps",
                          "vfmsubadd213ps"})
    EXPECT_TRUE(is_fma(fma)) << fma;
  for (const char* other : {"vmulps", "vaddps", "vfixupimmps", "vfpclassps", "fmul", "vpmaddwd"})
    EXPECT_FALSE(is_fma(other)) << other;
  EXPECT_EQ(without_arguments("vorn::level_avx2::multiply_add8_fused(float*, long, float const*, float const*)"),
            "vorn::level_avx2::multiply_add8_fused");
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

}  // namespace
}  // namespace vorn
