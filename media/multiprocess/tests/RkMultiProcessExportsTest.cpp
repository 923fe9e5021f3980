// libRkMultiProcess.so is built with hidden visibility: its dynamic symbol
// table holds its entry points and no other class or helper of its own,
// whatever the library holds inside. The list comes from binutils' nm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "support/testing/RunProcess.h"

namespace {

// What the library exports, by mangled name.
const std::set<std::string> kEntryPoints = {
    // The child side: its entry (a C name) and the process service.
    "RkMutilProcessMain",
    "_ZN17IRkProcessService11GetInstanceEv",
    // The host side: the process manager (IRkProcessManager::GetInstance()).
    "_ZN17IRkProcessManager11GetInstanceEv",
};

TEST(RkMultiProcessExports, NothingButTheEntryPointsIsExported) {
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
  std::string extra;
  for (const std::string& name : exported) {
    if (!kEntryPoints.count(name)) extra += name + " ";
  }
  EXPECT_EQ(extra, "");
  for (const std::string& name : kEntryPoints) EXPECT_TRUE(exported.count(name)) << name;
}

}  // namespace
