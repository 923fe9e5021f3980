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
    // The work folder is the log folder as given: with its separator, the log
    // folder is made inside it.
    const ViewerRun run = runViewer({"--isbatch", c.folder, work + "/", "a=1&FILEPATH=x.pdf"}, c.env);
    EXPECT_EQ(run.status, 255) << run.err;
    std::vector<std::string> expected{"[INFO] VantelPagrin_Main:Enter VantelPagrin.exe begin init hlog..."};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(docviewer::testing::viewerLogLinesIn(work), expected) << c.folder;
  }
}

std::string configWith(const std::string& logDir, const std::string& runtime, const std::string& more = "") {
  return "--applet_init_config={\"fileName\":\"a.pdf\",\"logDir\":\"" + logDir + "\",\"corvanePath\":\"" + runtime +
         "\"" + more + "}";
}

// The log folder text is used as given: the log's own folder name follows it
// directly, so a folder meant as such ends with its separator.
TEST_F(ViewerStartup, ConfigurationWithFileLogsIntoItsLogFolder) {
  const std::string work = dir_.file("logs");
  ViewerRun run = runViewer({configWith(work + "/", dir_.file("missing"))});
  EXPECT_EQ(run.status, 255) << run.err;
  const auto lines = docviewer::testing::viewerLogLinesIn(work);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[INFO] VantelPagrin_Main:Enter VantelPagrin.exe begin init hlog...");

  run = runViewer({configWith(dir_.file("run-"), dir_.file("missing"))});
  EXPECT_EQ(run.status, 255) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("run-")));
  bool logged = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.file("run-VantelPagrin")))
    logged = logged || entry.path().extension() == ".hlog";
  EXPECT_TRUE(logged);
}

// A debug start shows its box (no owner to wait on here: the stand-in answers
// it at once) and then goes on as any start.
TEST_F(ViewerStartup, DebugStartShowsItsBoxThenGoesOn) {
  const std::string work = dir_.file("debug");
  const ViewerRun run = runViewer({configWith(work + "/", dir_.file("missing"), ",\"isDebug\":true")});
  EXPECT_EQ(run.status, 255) << run.err;
  EXPECT_NE(run.err.find("messagebox caption=\"vantel_applet "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" starting with pid: "), std::string::npos) << run.err;
  EXPECT_EQ(docviewer::testing::viewerLogLinesIn(work).size(), 3u);
}

}  // namespace
