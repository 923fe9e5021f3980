// libRkMultiProcess.so is built with hidden visibility: its dynamic symbol
// table holds no class or helper of its own, only its entry points, whatever
// the library holds inside. The list comes from binutils' nm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

TEST(RkMultiProcessExports, NothingButTheEntryPointsIsExported) {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const auto result =
      vantel::testing::runProcess({"nm", "-D", "--defined-only", std::string(bin) + "/libRkMultiProcess.so"});
  ASSERT_EQ(result.status, 0) << result.describe();
  const std::set<std::string> linkerSymbols = {"_init", "_fini", "__bss_start", "_edata", "_end"};
  const std::set<std::string> entryPoints = {
      "_ZN17IRkProcessManager11GetInstanceEv",  // IRkProcessManager::GetInstance()
  };
  std::istringstream lines(result.out);
  std::string address, type, name;
  std::set<std::string> exported;
  while (lines >> address >> type >> name) {
    name = name.substr(0, name.find('@'));
    if (!linkerSymbols.count(name)) exported.insert(name);
  }
  EXPECT_EQ(exported, entryPoints);
}

}  // namespace
