// Starting a program on its own: what it receives (arguments exactly, the
// standard input, descriptors, signals) is reported by the program itself, a
// Python script that writes JSON into a FIFO the test reads.
#include "platform/process/DetachedProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/UniqueFd.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/TempDir.h"

namespace {

using platform::process::startDetached;
using platform::process::StartResult;

// Reports its arguments and the state it started in, then ends.
constexpr const char* kReporter = R"(
import json, os, sys
status = dict(line.split(":\t", 1) for line in open("/proc/self/status").read().splitlines() if ":\t" in line)
report = {
    "args": sys.argv[2:],
    "pid": os.getpid(),
    "ppid": os.getppid(),
    "session": os.getsid(0),
    "stdin": os.readlink("/proc/self/fd/0"),
    "fds": sorted(int(fd) for fd in os.listdir("/proc/self/fd")),
    "ignored": int(status["SigIgn"].strip(), 16),
    "blocked": int(status["SigBlk"].strip(), 16),
}
with open(sys.argv[1], "w") as out:
    out.write(json.dumps(report))
)";

// All a FIFO's writer wrote, once it closes; empty when nothing came within
// the guard time.
std::string readFifo(const std::string& path, int guardMs = 30000) {
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {};
  std::string text;
  const long long end = vantel::testing::ChildProcess::nowMs() + guardMs;
  for (;;) {
    const long long left = end - vantel::testing::ChildProcess::nowMs();
    if (left <= 0) return {};
    pollfd p{fd.get(), POLLIN, 0};
    // Until a writer has come, the FIFO reports nothing, not a hang-up.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EAGAIN && errno != EINTR) {
      return {};
    }
  }
}

Json::Value parse(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
  return value;
}

class DetachedProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0); }

  // Starts the reporter with the arguments; its report.
  Json::Value startReporter(const std::vector<std::string>& arguments, StartResult* result) {
    std::vector<std::string> all = {"-c", kReporter, fifo_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    *result = startDetached("/usr/bin/python3", all);
    if (!result->started) return {};
    return parse(readFifo(fifo_));
  }

  vantel::testing::TempDir dir_;
  std::string fifo_ = dir_.file("report");
};

TEST_F(DetachedProcessTest, EachArgumentArrivesAsItIs) {
  // What a shell would split, expand or run stays one argument each.
  const std::vector<std::string> arguments = {
      "--vantel_app_desktop_launch",
      "-launch_appid=a b",
      "tab\there",
      "\"quoted\" 'single'",
      "$HOME `id` $(id)",
      "a;b|c&d>e",
      "",
      "\xc3\xa9t\xc3\xa9",
  };
  StartResult result;
  const Json::Value report = startReporter(arguments, &result);
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.error, 0);
  ASSERT_EQ(report["args"].size(), arguments.size());
  for (Json::ArrayIndex i = 0; i < arguments.size(); ++i) EXPECT_EQ(report["args"][i].asString(), arguments[i]) << i;
  EXPECT_EQ(report["pid"].asInt(), result.pid);
}

TEST_F(DetachedProcessTest, StartsOnItsOwnWithAClearState) {
  // A descriptor left without close-on-exec, an ignored and a blocked signal:
  // none of them reaches the program.
  support::UniqueFd leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &oldMask), 0);

  StartResult result;
  const Json::Value report = startReporter({}, &result);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGUSR1, &previous, nullptr);

  ASSERT_TRUE(result.started) << result.error;
  // A session of its own (led by the process that started it and ended).
  EXPECT_NE(report["session"].asInt(), ::getsid(0));
  EXPECT_NE(report["session"].asInt(), report["pid"].asInt());
  EXPECT_NE(report["ppid"].asInt(), ::getpid());
  EXPECT_EQ(report["stdin"].asString(), "/dev/null");
  for (const Json::Value& fd : report["fds"]) EXPECT_NE(fd.asInt(), leaked.get());
  EXPECT_EQ(report["ignored"].asUInt64() & (1ull << (SIGUSR1 - 1)), 0u);
  EXPECT_EQ(report["blocked"].asUInt64() & (1ull << (SIGUSR2 - 1)), 0u);
}

TEST_F(DetachedProcessTest, LeavesNoChildToReap) {
  StartResult result;
  startReporter({}, &result);
  ASSERT_TRUE(result.started);
  // Neither the middle process nor the program is a child of ours.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(DetachedProcessErrors, ReportWhyNothingStarted) {
  vantel::testing::TempDir dir;
  std::ofstream(dir.file("plain")) << "#!/bin/sh\n";
  ::chmod(dir.file("plain").c_str(), 0644);
  std::ofstream(dir.file("garbage")) << "\x7f"
                                        "ELF but not really";
  ::chmod(dir.file("garbage").c_str(), 0755);
  struct Row {
    std::string program;
    int error;
  };
  const Row rows[] = {
      {dir.file("missing"), ENOENT},
      {dir.file("plain"), EACCES},  // not executable
      {dir.path(), EACCES},         // a folder
      {dir.file("garbage"), ENOEXEC},
      {"sh", EINVAL},  // a bare name is never looked up on PATH
      {"", ENOENT},
  };
  for (const Row& row : rows) {
    const StartResult result = startDetached(row.program, {"x"});
    EXPECT_FALSE(result.started) << row.program;
    EXPECT_EQ(result.error, row.error) << row.program;
    EXPECT_EQ(result.pid, -1) << row.program;
  }
}

}  // namespace
