// The messenger stand-in and subproc_demo as separate processes: handshake,
// calls both ways, a third process, broken requests, the time-out and the exits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"

namespace {

using vantel::testing::ChildProcess;

std::string bin(const std::string& program) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + program;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The number after `prefix` in `line`.
std::string after(const std::string& line, const std::string& prefix) {
  auto p = line.find(prefix);
  return p == std::string::npos ? "" : line.substr(p + prefix.size());
}

uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

class MessengerDemoTest : public ::testing::Test {
 protected:
  std::string errPath() const { return rt.path() + "/stderr.txt"; }

  // Starts the messenger and waits for the child's announcement; fills the pids
  // and the child's endpoint.
  std::unique_ptr<ChildProcess> startSession(std::vector<std::string> extra) {
    // The child's process log goes into the test's own folder, never the user's.
    std::vector<std::string> argv = {bin("messenger_standin"), "--process_name=player",
                                     "--hlog_path=" + rt.path() + "/log"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto m = std::make_unique<ChildProcess>(argv, errPath());
    auto serving = m->waitForLine("messenger: serving vantel_");
    EXPECT_TRUE(serving) << m->output();
    if (!serving) return m;
    messengerPid = after(*serving, "vantel_");
    EXPECT_EQ(messengerPid, std::to_string(m->pid()));
    auto started = m->waitForLine("messenger: started child pid=");
    EXPECT_TRUE(started);
    if (!started) return m;
    childPid = after(*started, "pid=");
    return m;
  }
  bool waitOnConnect(ChildProcess& m) {
    auto line = m.waitForLine("onConnect ");
    if (!line) return false;
    endpoint = "player_" + messengerPid + "_" + childPid;
    EXPECT_EQ(*line, "onConnect player " + endpoint + " from pid " + childPid);
    return true;
  }
  std::string nextCall(ChildProcess& m, const std::string& step, const std::string& prefix = "call ") {
    m.write(step + "\n");
    auto line = m.waitForLine(prefix);
    return line ? *line : "<no answer>";
  }

  platform::runtime::testing::TempRuntimeDir rt;
  std::string messengerPid, childPid, endpoint;
};

TEST_F(MessengerDemoTest, TwoProcessSession) {
  auto m = startSession({"--stdin", "--rpc_timeout=3000"});
  ASSERT_TRUE(waitOnConnect(*m)) << m->output() << readFile(errPath());
  EXPECT_NE(m->output().find("hi #1 from pid " + childPid + "\n"), std::string::npos)
      << "the greeting comes before the announcement";

  EXPECT_EQ(nextCall(*m, "@echo=string s:hello"), "call echo -> errCode=0 errMsg=\"\" value=\"hello\"");
  std::string big(102400, 'a');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  char tail[64];
  std::snprintf(tail, sizeof tail, "... (102400 bytes, fnv1a %08x)", fnv1a(big));
  EXPECT_EQ(nextCall(*m, "@echo=string S:102400"),
            "call echo -> errCode=0 errMsg=\"\" value=\"" + big.substr(0, 32) + "\"" + tail);
  EXPECT_EQ(nextCall(*m, "@nosuch"), "call nosuch -> errCode=1 errMsg=\"function not bind: nosuch\"");
  EXPECT_EQ(nextCall(*m, "@exitprocess"), "call exitprocess -> errCode=0 errMsg=\"\" value=void(0)");

  // Requests that cannot be read fail the call; the child serves on.
  const std::string echoName = "0400000000000000" "6563686f";
  struct Bad {
    const char* what;
    std::string hex;
  } bad[] = {
      {"empty request", ""},
      {"name cut short", "0400000000000000" "6563"},
      {"argument cut short", echoName + "0a00000000000000" "616263"},
      {"argument lying about its size", echoName + "0000000000000040" "616263"},
      {"name lying about its size", "ffffffffffffff7f" "6563686f"},
  };
  for (const auto& b : bad) EXPECT_EQ(nextCall(*m, "#raw:" + b.hex, "raw "), "raw -> transport status 1726") << b.what;
  EXPECT_EQ(nextCall(*m, "@echo=string s:still%20here"), "call echo -> errCode=0 errMsg=\"\" value=\"still here\"");

  // A third process is refused, and the child logs who it was.
  ChildProcess third({bin("messenger_standin"), "--call_endpoint=" + endpoint, "--", "@echo=string", "s:intruder"});
  EXPECT_EQ(third.readLine(), "call echo -> transport status 5");
  auto thirdStatus = third.wait();
  ASSERT_TRUE(thirdStatus);
  EXPECT_EQ(WEXITSTATUS(*thirdStatus), 0);
  const std::string childLog = readFile(errPath());
  EXPECT_NE(childLog.find("E SubProcessMgrBase: rpcCheckConnect faild. processId=" + std::to_string(third.pid()) + "\n"),
            std::string::npos)
      << childLog;
  EXPECT_NE(childLog.find("I SubProcessMgrBase: rpcCheckConnect OK. processId=" + messengerPid + "\n"),
            std::string::npos);
  EXPECT_NE(childLog.find("E RpcEntity: dispatch func[echo] request unreadable: archive read wanted"),
            std::string::npos);

  // The messenger goes away: the child notices by itself and ends with 3.
  m->closeStdin();
  EXPECT_TRUE(m->waitForLine("messenger: stopping"));
  EXPECT_EQ(m->waitForLine("child exited "), "child exited status=3 (parent lost)");
  auto st = m->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(WEXITSTATUS(*st), 0);
  EXPECT_NE(readFile(errPath()).find("E DemoIpc: onDisconnected. "), std::string::npos);
}

TEST_F(MessengerDemoTest, AParentThatStallsPastTheTimeoutEndsTheChild) {
  // The handshake and the first probe are answered; the next probe waits 4 s,
  // far past the child's 300 ms time-out.
  auto m = startSession({"--stdin", "--rpc_timeout=300", "--stall_hi_after=2", "--stall_ms=4000"});
  ASSERT_TRUE(waitOnConnect(*m)) << m->output() << readFile(errPath());
  EXPECT_EQ(nextCall(*m, "#wait_exit", "child "), "child exited status=3 (parent lost)");
  const std::string childLog = readFile(errPath());
  EXPECT_NE(childLog.find("E DemoIpc: OnException errCode=-500, funcName=hi_3, errMsg = sync call timeout, name=hi_3\n"),
            std::string::npos)
      << childLog;
  EXPECT_NE(childLog.find("E DemoIpc: onDisconnected. "), std::string::npos);
}

TEST_F(MessengerDemoTest, ANegativeTimeoutKeepsTheDefaultWatchdog) {
  // A negative time-out counts as none given (3000 ms), not as "no watchdog":
  // a probe that stalls 5 s still ends the child. The watchdog looks once a
  // second, so it may see the time-out only at 4 s: the stall outlasts that.
  auto m = startSession({"--stdin", "--rpc_timeout=-300", "--stall_hi_after=2", "--stall_ms=5000"});
  ASSERT_TRUE(waitOnConnect(*m)) << m->output() << readFile(errPath());
  EXPECT_EQ(nextCall(*m, "#wait_exit", "child "), "child exited status=3 (parent lost)");
  EXPECT_NE(readFile(errPath()).find("E DemoIpc: OnException errCode=-500, funcName=hi_3, errMsg = sync call timeout"),
            std::string::npos)
      << readFile(errPath());
}

TEST_F(MessengerDemoTest, AChildWhoseParentDiesEndsByItself) {
  // Become the reaper of orphans, so that the child's status reaches us.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto m = startSession({"--stdin"});
  ASSERT_TRUE(waitOnConnect(*m));
  ASSERT_EQ(::kill(m->pid(), SIGKILL), 0);
  ASSERT_TRUE(m->wait());
  const pid_t child = static_cast<pid_t>(std::stol(childPid));
  // As the reaper we wait for the orphan itself: the wait ends with its exit.
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(child, &st, 0);
  } while (r < 0 && errno == EINTR);
  ASSERT_EQ(r, child) << "the child did not reach us";
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 3);
  // Refused (1722), or cut off in the middle of a call (1726): the next probe,
  // or the announcement when the kill came before its reply.
  const std::string childLog = readFile(errPath());
  EXPECT_NE(childLog.find("E DemoIpc: OnException errCode=172"), std::string::npos) << childLog;
  EXPECT_NE(childLog.find("E DemoIpc: onDisconnected. "), std::string::npos) << childLog;
}

TEST_F(MessengerDemoTest, AFailedStartUpReturnsMinusOne) {
  auto m = startSession({"--greeting=howdy"});
  EXPECT_EQ(m->waitForLine("child exited"), "child exited before connecting status=255 (start-up failed)");
  auto st = m->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(WEXITSTATUS(*st), 1);
  const std::string childLog = readFile(errPath());
  EXPECT_NE(childLog.find("E DemoMain: subproc_demo init faild. errCode=-1, errMsg=onConnect hi test faild.\n"),
            std::string::npos)
      << childLog;
}

TEST_F(MessengerDemoTest, TheDemoRunEndsCleanly) {
  auto m = startSession({});
  ASSERT_TRUE(waitOnConnect(*m));
  EXPECT_EQ(m->waitForLine("call "), "call echo -> errCode=0 errMsg=\"\" value=\"hello from the messenger\"");
  EXPECT_EQ(m->waitForLine("call "), "call hi -> errCode=0 errMsg=\"\" value=\"hello\"");
  EXPECT_EQ(m->waitForLine("call "), "call nosuch -> errCode=1 errMsg=\"function not bind: nosuch\"");
  EXPECT_EQ(m->waitForLine("call "), "call exitprocess -> errCode=0 errMsg=\"\" value=void(0)");
  EXPECT_EQ(m->waitForLine("child exited "), "child exited status=3 (parent lost)");
  auto st = m->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(WEXITSTATUS(*st), 0);
}

}  // namespace
