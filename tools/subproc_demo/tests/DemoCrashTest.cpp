// The demo crashes after the messenger sent its user id with "setUin": the
// crash reporter it installed (the player host's older version) starts the
// fake reporter beside it, which finds that id in the crashed process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "crashreport/testing/CrashTestSupport.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/TempDir.h"

namespace {

std::string bin(const std::string& program) { return crashtest::binDir() + "/" + program; }

// A file that can't be opened yields an empty string, so this can be used in failure messages.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets an environment variable for the children started in this scope.
class EnvScope {
 public:
  // Keeps the name as a pointer, so it must outlive the scope, as a literal does; the old value is
  // copied before setenv replaces it.
  EnvScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    // Tells a variable that was set but empty from one that was unset, so the destructor restores
    // the right state.
    had_ = std::getenv(name) != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Turns off the sanitizer's own signal handlers so the crash reaches the installed reporter.
// Existing options stay in front, "a=1" becoming "a=1:handle_segv=0:...", and the later entry wins
// for a repeated option.
std::string asanOptionsForCrashingChildren() {
  std::string options;
  if (const char* current = std::getenv("ASAN_OPTIONS"); current && *current) options = std::string(current) + ":";
  return options + "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:use_sigaltstack=0";
}

TEST(SubprocDemoCrash, UserIdFromSetUinReachesTheCrashReport) {
  platform::runtime::testing::TempRuntimeDir rt;
  vantel::testing::TempDir dir;
  const std::string log = dir.file("reporter.log");
  const std::string err = dir.file("stderr.txt");
  // Both variables must be set before the messenger starts, since children inherit the environment
  // at launch.
  EnvScope reporterLog("FAKE_REPORTER_LOG", log);
  EnvScope asan("ASAN_OPTIONS", asanOptionsForCrashingChildren());

  vantel::testing::ChildProcess m({bin("messenger_standin"), "--process_name=player", "--stdin"}, err);
  const auto started = m.waitForLine("messenger: started child pid=");
  ASSERT_TRUE(started) << m.output() << readFile(err);
  // The 4 skips "pid=", so "pid=1234" gives 1234.
  const pid_t child = static_cast<pid_t>(std::stol(started->substr(started->find("pid=") + 4)));
  // The demo installs its crash reporter before it connects, so the handler is in place once this
  // line appears.
  ASSERT_TRUE(m.waitForLine("onConnect ")) << m.output() << readFile(err);

  m.write("@setUin u:305419896\n");
  // Waiting for the reply ensures the id is stored before the signal is sent.
  EXPECT_EQ(m.waitForLine("call "), "call setUin -> errCode=0 errMsg=\"\" value=void(0)");

  // A crash signal from outside reaches the same handler as a fault.
  ASSERT_EQ(kill(child, SIGSEGV), 0);
  m.write("#wait_exit\n");
  // A lost parent would give status 3 instead.
  EXPECT_EQ(m.waitForLine("child "), "child exited status=52");
  m.closeStdin();
  m.wait();

  const auto records = crashtest::readRecords(log);
  // Must stop the test here, because records[0] needs an entry.
  ASSERT_EQ(records.size(), 1u) << readFile(err);
  const auto& rec = records[0];
  EXPECT_EQ(rec.get("check"), "ok") << readFile(err);
  EXPECT_EQ(rec.get("uin"), "305419896");
  EXPECT_EQ(rec.get("layout"), "older");
  // This name and the flag 8 are the values installCrashReporter passes in main.cpp.
  EXPECT_EQ(rec.get("string1"), "VantelPlayer");
  EXPECT_EQ(rec.get("flags"), "8");
  EXPECT_EQ(rec.get("signal"), std::to_string(SIGSEGV));
  // The signal comes from this test process, not from the messenger.
  EXPECT_EQ(rec.get("senderPid"), std::to_string(getpid()));
  EXPECT_EQ(rec.get("pid"), std::to_string(child));
  const std::string childLog = readFile(err);
  EXPECT_NE(childLog.find("I DemoMain: initBugReport OK."), std::string::npos) << childLog;
  EXPECT_EQ(childLog.find("\xE5\xB4\xA9\xE6\xBA\x83: "), std::string::npos) << "the reporter took over";
}

}  // namespace
