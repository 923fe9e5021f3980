// The symbol reader against this very program: what it defines with external
// linkage is listed with nm's letter for its kind, and a file nm cannot read
// is an error, not an empty list.
#include "support/testing/DefinedSymbols.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/testing/TempDir.h"

extern "C" {
int vantelDefinedSymbolsProbe() { return 7; }
int vantelDefinedSymbolsProbeData = 1;
}

namespace {

TEST(DefinedSymbols, ListsTheDefinitionsOfAProgramWithTheirKinds) {
  char found = 0, foundData = 0;
  // The program's own path: nm's /proc/self/exe would be nm.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  for (const auto& s : vantel::testing::definedSymbols(self)) {
    if (s.name == "vantelDefinedSymbolsProbe") found = s.type;
    if (s.name == "vantelDefinedSymbolsProbeData") foundData = s.type;
    EXPECT_EQ(s.name.find('@'), std::string::npos) << s.name;
  }
  EXPECT_EQ(found, 'T');
  EXPECT_EQ(foundData, 'D');
  EXPECT_EQ(vantelDefinedSymbolsProbe() + vantelDefinedSymbolsProbeData, 8);
}

TEST(DefinedSymbols, AFileNmCannotReadIsAnError) {
  vantel::testing::TempDir dir;
  EXPECT_THROW(vantel::testing::definedSymbols(dir.file("missing.so")), std::runtime_error);
}

}  // namespace
