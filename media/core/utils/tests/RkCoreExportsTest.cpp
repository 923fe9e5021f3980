// libRkCore.so is reached from outside only through its C entry points: the
// dynamic symbol table lists those and nothing else, whatever the library
// holds inside. The lists come from binutils' nm and from the dynamic loader,
// not from our own reading of the file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace {

// Every entry point a host may call: each is defined in the core and
// exported, and nothing outside this list is.
const std::set<std::string> kEntryPoints = {
    "InitSDK",        "UnInitSDK",         "CreateRkWindowsPlayer",  "DestroyRkWindowsPlayer",
    "CreateInitConfig", "DestroyInitConfig", "CreateCapabilityHelper", "DestroyCapabilityHelper",
    "SetLogCallback", "SetLogLevel",
};

// Symbols the linker itself defines in every shared object.
const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "__bss_start", "_edata", "_end"};

struct Symbol {
  char type;
  std::string name;
};

// `nm <args> <file>`: the defined symbols (address, type letter, name).
std::vector<Symbol> definedSymbols(const std::vector<std::string>& args, const std::string& file) {
  std::vector<std::string> argv = {"nm", "--defined-only"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(file);
  const auto result = vantel::testing::runProcess(argv);
  EXPECT_EQ(result.status, 0) << result.describe();
  std::vector<Symbol> symbols;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || type.size() != 1) continue;  // archive member headers
    const size_t version = name.find('@');
    symbols.push_back({type[0], name.substr(0, version)});
  }
  return symbols;
}

std::set<std::string> exportedNames() {
  std::set<std::string> names;
  for (const Symbol& s : definedSymbols({"-D"}, RKCORE_SHARED_LIBRARY)) {
    if (!kLinkerSymbols.count(s.name)) names.insert(s.name);
  }
  return names;
}

// Strong global definitions of the core's own objects (the static form holds
// the very objects the shared library is linked from).
std::vector<std::string> coreGlobals() {
  std::vector<std::string> names;
  for (const Symbol& s : definedSymbols({}, RKCORE_STATIC_LIBRARY)) {
    if (s.type == 'T' || s.type == 'D' || s.type == 'B' || s.type == 'R') names.push_back(s.name);
  }
  return names;
}

TEST(RkCoreExports, TheDynamicSymbolTableListsOnlyEntryPoints) {
  const std::set<std::string> exported = exportedNames();
  for (const std::string& name : exported) {
    EXPECT_TRUE(kEntryPoints.count(name)) << name << " is exported but is no entry point";
  }
  const std::vector<std::string> globals = coreGlobals();
  ASSERT_GT(globals.size(), 100u) << "the static form should hold the whole core";
  int defined = 0;
  for (const std::string& name : globals) {
    if (!kEntryPoints.count(name)) continue;
    ++defined;
    EXPECT_TRUE(exported.count(name)) << name << " is an entry point the core defines but does not export";
  }
  EXPECT_EQ(defined, static_cast<int>(kEntryPoints.size()));
  EXPECT_EQ(exported, kEntryPoints) << "nm -D --defined-only lists exactly the entry points";
}

// The loader agrees: of all the core's global definitions, a lookup in the
// loaded library finds the entry points and nothing else (the demuxer factory
// that tools use, the log function, the codec name tables, ...).
TEST(RkCoreExports, TheLoaderFindsTheEntryPointsAndNoInternal) {
  void* library = dlopen(RKCORE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  int found = 0;
  for (const std::string& name : coreGlobals()) {
    const bool visible = dlsym(library, name.c_str()) != nullptr;
    if (kEntryPoints.count(name)) {
      EXPECT_TRUE(visible) << name;
      ++found;
    } else {
      EXPECT_FALSE(visible) << name << " is reachable from outside the library";
    }
  }
  EXPECT_EQ(found, static_cast<int>(kEntryPoints.size()));
  // Not closed: the library keeps process-wide objects for the life of the
  // process (the recorder registry), as it does in a host.
}

}  // namespace
