// The viewer program's start-up, run as a user runs it: the real program,
// the fake web runtime in the configured runtime folder, the log read back
// by the independent reader script.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/docviewer/testing/ViewerRun.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

std::string binDir() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return dir ? dir : ".";
}

struct ViewerRun {
  int status;
  std::string err;
};

ViewerRun runViewer(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{binDir() + "/VantelPagrin"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = vantel::testing::runProcess(argv, {.env = env});
  return {r.status, r.describe()};
}

class ViewerStartup : public ::testing::Test {
 protected:
  platform::runtime::testing::TempRuntimeDir runtime_;
  vantel::testing::TempDir dir_{"pagrin-start-"};
  const std::string fakeRuntime_ = FAKE_WEB_RUNTIME_DIR;
};

TEST_F(ViewerStartup, NothingToShowEndsAtOnceWithoutLog) {
  const std::string work = dir_.file("work");
  const std::string logDir = "\"logDir\":\"" + work + "\"";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--applet_init_config={" + logDir + "}"},
      {"--applet_init_config={" + logDir + ",\"fileName\":"},
      {"--applet_init_config=[{" + logDir + ",\"fileName\":\"a.pdf\"}]"},
      {"--isbatch", fakeRuntime_, work},
      {"--isbatch", fakeRuntime_, work, "filepath=a.pdf", "extra"},
      {fakeRuntime_, work, "filepath=a.pdf"},
  };
  for (const auto& args : cases) {
    const ViewerRun run = runViewer(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(work)) << (args.empty() ? "" : args[0]);
  }
}

TEST_F(ViewerStartup, RuntimeThatCannotBeHadGives255) {
  const std::string emptyFolder = dir_.file("empty");
  std::filesystem::create_directory(emptyFolder);
  const std::string announce = "[INFO] Pagrin_OfficeViewMain:begin load corvane dll, corvane_file_path is ";
  struct Case {
    std::string folder;
    std::vector<std::string> env;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {dir_.file("missing"),
       {},
       {announce + dir_.file("missing"), "[ERROR] Pagrin_OfficeViewMain:corvane_file_path is no exist"}},
      {emptyFolder,
       {},
       {announce + emptyFolder, "[ERROR] Pagrin_OfficeViewMain:corvane_file_path is load, but return null !!!!!!"}},
      {fakeRuntime_,
       {"FAKE_WEB_RUNTIME_NULL_SERVICE=1"},
       {announce + fakeRuntime_, "[INFO] Pagrin_OfficeViewMain:corvane_file_path load success"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string work = dir_.file("work" + std::to_string(index++));
    const ViewerRun run = runViewer({"--isbatch", c.folder, work, "a=1&FILEPATH=x.pdf"}, c.env);
    EXPECT_EQ(run.status, 255) << run.err;
    std::vector<std::string> expected{"[INFO] VantelPagrin_Main:Enter VantelPagrin.exe begin init hlog..."};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(docviewer::testing::viewerLogLinesIn(work), expected) << c.folder;
  }
}

TEST_F(ViewerStartup, ConfigurationWithFileLogsIntoItsLogFolder) {
  const std::string work = dir_.file("logs");
  const std::string config = "--applet_init_config={\"fileName\":\"a.pdf\",\"logDir\":\"" + work +
                             "\",\"corvanePath\":\"" + dir_.file("missing") + "\"}";
  const ViewerRun run = runViewer({config});
  EXPECT_EQ(run.status, 255) << run.err;
  const auto lines = docviewer::testing::viewerLogLinesIn(work);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[INFO] VantelPagrin_Main:Enter VantelPagrin.exe begin init hlog...");
}

}  // namespace
