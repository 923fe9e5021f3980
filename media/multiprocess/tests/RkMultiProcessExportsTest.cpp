// libRkMultiProcess.so is built with hidden visibility: its dynamic symbol
// table holds no class or helper of its own (none of its entry points exists
// yet), whatever the library holds inside. The list comes from binutils' nm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

TEST(RkMultiProcessExports, NothingButLinkerSymbolsIsExported) {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const auto result =
      vantel::testing::runProcess({"nm", "-D", "--defined-only", std::string(bin) + "/libRkMultiProcess.so"});
  ASSERT_EQ(result.status, 0) << result.describe();
  const std::set<std::string> linkerSymbols = {"_init", "_fini", "__bss_start", "_edata", "_end"};
  std::istringstream lines(result.out);
  std::string address, type, name;
  std::set<std::string> exported;
  while (lines >> address >> type >> name) {
    name = name.substr(0, name.find('@'));
    if (!linkerSymbols.count(name)) exported.insert(name);
  }
  EXPECT_TRUE(exported.empty()) << "exported: " << *exported.begin() << " and " << exported.size() - 1 << " more";
}

}  // namespace
