// The launcher's pass over a recording platform: which calls it makes, in
// which order, for each situation the messenger can be in.
#include "apps/launcher/LauncherMain.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using launcher::LauncherPlatform;
using launcher::WindowId;

// Every override appends one line of text to calls, so a test compares the whole sequence, order
// included, with a single vector. The answers come from the public members, which a test sets
// before the pass.
class RecordingPlatform final : public LauncherPlatform {
 public:
  std::map<std::string, WindowId> windows;
  bool sendSucceeds = true;
  bool startSucceeds = true;
  std::vector<std::string> calls;

  WindowId findWindow(std::string_view className) override {
    calls.push_back("find " + std::string(className));
    auto it = windows.find(std::string(className));
    // A class absent from the map yields 0, which the launcher reads as no such window: with only
    // the login class mapped to 9, the first find gives 0 and the second 9.
    return it == windows.end() ? 0 : it->second;
  }
  bool sendCopyData(WindowId window, uint64_t wParam, uint64_t tag, const std::string& bytes,
                    uint32_t limitMs) override {
    // Written as window, wParam, tag, bytes, limit. "send 7 11414 7 ... 5000" therefore also pins
    // that the tag repeats the window's id.
    calls.push_back("send " + std::to_string(window) + " " + std::to_string(wParam) + " " + std::to_string(tag) + " " +
                    bytes + " " + std::to_string(limitMs));
    return sendSucceeds;
  }
  bool bringWindowToTop(WindowId window) override {
    calls.push_back("top " + std::to_string(window));
    return true;
  }
  bool startProgramBeside(std::string_view name, const std::vector<std::string>& arguments) override {
    std::string call = "start " + std::string(name);
    // The brackets keep argument borders visible: two arguments read "[a] [b]", one holding a
    // blank reads "[a b]".
    for (const std::string& a : arguments) call += " [" + a + "]";
    calls.push_back(call);
    return startSucceeds;
  }
  // The message is dropped, so the rows pin that a report is made and when, not its wording.
  void report(const std::string&) override { calls.push_back("report"); }
};

const std::string kRequest = R"({"appid":"abc","op_type":"desktop_launch_vantel_app"})";

TEST(LauncherMain, CallsForEachSituation) {
  struct Row {
    const char* what;
    std::map<std::string, WindowId> windows;
    bool sendSucceeds;
    std::string commandLine;
    std::vector<std::string> calls;
  };
  // In the too-long row, 206 id bytes and the 50 fixed ones make 256, one over the limit: the send
  // is replaced by a report, yet the window still comes up. In the "no id" row a blank follows the
  // equals sign, so the id is empty and not even a find is made.
  const Row rows[] = {
      {"main window",
       {{"VantelMainWndForPC", 7}, {"VantelLoginWndForPC", 9}},
       true,
       "-launch_appid=abc",
       {"find VantelMainWndForPC", "send 7 11414 7 " + kRequest + " 5000", "top 7"}},
      {"login window only",
       {{"VantelLoginWndForPC", 9}},
       true,
       "-launch_appid=abc",
       {"find VantelMainWndForPC", "find VantelLoginWndForPC", "send 9 11414 9 " + kRequest + " 5000", "top 9"}},
      {"a window that does not answer is still brought up",
       {{"VantelMainWndForPC", 7}},
       false,
       "-launch_appid=abc",
       {"find VantelMainWndForPC", "send 7 11414 7 " + kRequest + " 5000", "top 7"}},
      {"no window",
       {},
       true,
       "-launch_appid=abc",
       {"find VantelMainWndForPC", "find VantelLoginWndForPC",
        "start Vantel.exe [--vantel_app_desktop_launch] [-launch_appid=abc]"}},
      {"a request too long",
       {{"VantelMainWndForPC", 7}},
       true,
       "-launch_appid=" + std::string(206, 'a'),
       {"find VantelMainWndForPC", "report", "top 7"}},
      {"no id", {{"VantelMainWndForPC", 7}}, true, "-launch_appid= abc", {}},
      {"no switch", {{"VantelMainWndForPC", 7}}, true, "-x", {}},
  };
  for (const Row& row : rows) {
    // A fresh platform for each row, since calls only ever grows.
    RecordingPlatform platform;
    platform.windows = row.windows;
    platform.sendSucceeds = row.sendSucceeds;
    EXPECT_EQ(launcher::launcherMain(row.commandLine, platform), 0) << row.what;
    EXPECT_EQ(platform.calls, row.calls) << row.what;
  }
}

TEST(LauncherMain, AFailedStartStillEndsWithZero) {
  RecordingPlatform platform;
  platform.startSucceeds = false;
  EXPECT_EQ(launcher::launcherMain("-launch_appid=abc", platform), 0);
  // The start is the last call even when it fails: no report and no second try follows.
  EXPECT_EQ(platform.calls.back(), "start Vantel.exe [--vantel_app_desktop_launch] [-launch_appid=abc]");
}

}  // namespace
