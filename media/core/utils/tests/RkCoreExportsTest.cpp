// libRkCore.so is reached from outside only through its C entry points: the
// dynamic symbol table lists those and nothing else, whatever the library
// holds inside. The lists come from binutils' nm and from the dynamic loader,
// not from our own reading of the file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/testing/DefinedSymbols.h"

namespace {

// Every entry point a host may call: each is defined in the core and
// exported, and nothing outside this list is.
const std::set<std::string> kEntryPoints = {
    "InitSDK",        "UnInitSDK",         "CreateRkWindowsPlayer",  "DestroyRkWindowsPlayer",
    "CreateInitConfig", "DestroyInitConfig", "CreateCapabilityHelper", "DestroyCapabilityHelper",
    "SetLogCallback", "SetLogLevel",
};

std::set<std::string> exportedNames() { return vantel::testing::exportedNames(RKCORE_SHARED_LIBRARY); }

// Strong global definitions of the core's own objects (the static form holds
// the very objects the shared library is linked from).
std::vector<std::string> coreGlobals() {
  std::vector<std::string> names;
  for (const auto& s : vantel::testing::definedSymbols(RKCORE_STATIC_LIBRARY)) {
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
