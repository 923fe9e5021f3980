// The messenger stand-in serving the player host's calls: every call with its
// arguments decoded on one line, arguments that cannot be read refused, and
// the events of the host's listener arriving in the order it reported them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "tools/messenger/testing/StandinCalls.h"

namespace {

using messenger_testing::archived;
using messenger_testing::binPath;
using messenger_testing::callMessenger;
using vantel::testing::ChildProcess;

// The next line about a call, past the child's keep-alive probes.
std::string nextServedLine(ChildProcess& m) {
  for (;;) {
    auto line = m.readLine();
    // When no further line comes, the loop ends with a text that matches no expected line, so the
    // caller's comparison fails instead of looping on.
    if (!line) return "<none>";
    if (line->rfind("hi #", 0) != 0) return *line;
  }
}

TEST(MessengerHostCallsTest, EachCallOfTheHostIsPrintedWithItsArgumentsAndAnswered) {
  platform::runtime::testing::TempRuntimeDir rt;
  // subproc_demo is the child only to keep the session open; this test calls
  // the stand-in itself, as the host would.
  ChildProcess m({binPath("messenger_standin"), "--stdin", "--process_name=player", "--hlog_path=" + rt.path()},
                 rt.path() + "/stderr.txt");
  // Waiting here also reads past the start-up lines, so that nextServedLine later meets only
  // probes and the lines of the calls below.
  ASSERT_TRUE(m.waitForLine("onConnect ")) << m.output();
  const std::string endpoint = "vantel_" + std::to_string(m.pid());
  const std::string from = " from pid " + std::to_string(::getpid());

  using S = std::string;
  using W = std::u16string;
  // A reply is a 16-bit code, a message and then a value. Success here is code 0, an empty message
  // and one zero byte; a refusal is code 1 with its message and no value after it.
  const std::string ok = archived(int16_t{0}, S(), int8_t{0});
  auto refused = [](const S& name) { return archived(int16_t{1}, S("arguments unreadable: " + name)); };
  // The accepted rows probe widths and signs: 1 << 40 must come back as 1099511627776, which 32
  // bits could not hold. The refused rows each break the argument bytes in one way: a 16-bit
  // number where 32 bits are due, a text claiming 2^62 units with 16 bytes behind it, or a text of
  // one two-byte unit with a single byte present. The pid suffix is left out of `line` and added
  // when comparing.
  const struct {
    const char* what;
    std::string request, line, reply;
  } cases[] = {
      {"prepared", archived(S("ipc_OnPrepared"), int32_t{1}), "received ipc_OnPrepared(1)", ok},
      {"completion", archived(S("ipc_OnCompletion"), int32_t{-1}), "received ipc_OnCompletion(-1)", ok},
      {"seek", archived(S("ipc_OnSeekComplete"), int32_t{2}), "received ipc_OnSeekComplete(2)", ok},
      {"stop", archived(S("ipc_OnStopAsyncComplete"), int32_t{3}), "received ipc_OnStopAsyncComplete(3)", ok},
      {"size", archived(S("ipc_OnVideoSizeChanged"), int32_t{4}, int32_t{1920}, int32_t{1080}),
       "received ipc_OnVideoSizeChanged(4, 1920, 1080)", ok},
      {"info", archived(S("ipc_OnInfo"), int32_t{5}, W(u"buffer start"), int64_t{1} << 40, int64_t{-7}),
       "received ipc_OnInfo(5, \"buffer start\", 1099511627776, -7)", ok},
      {"error", archived(S("ipc_OnError"), int32_t{6}, W(u"Unknow Error"), int32_t{1104}, int32_t{-11022001}),
       "received ipc_OnError(6, \"Unknow Error\", 1104, -11022001)", ok},
      {"state", archived(S("ipc_OnStateChange"), int32_t{7}, int32_t{4}), "received ipc_OnStateChange(7, 4)", ok},
      {"proxy start", archived(S("ipc_ProxyStart"), W(u"m\u00e9")), "received ipc_ProxyStart(\"m\\xc3\\xa9\")", ok},
      {"start request", archived(S("ipc_PushStartRequestMsg"), W(u"m2"), int64_t{0}, int64_t{65535}),
       "received ipc_PushStartRequestMsg(\"m2\", 0, 65535)", ok},
      {"close request", archived(S("ipc_PushCloseRequestMsg"), W()), "received ipc_PushCloseRequestMsg(\"\")", ok},
      {"polling, answered with 0 bytes", archived(S("ipc_PollingData"), W(u"m2"), int64_t{65536}, int32_t{4096}),
       "received ipc_PollingData(\"m2\", 65536, 4096)", archived(int16_t{0}, S(), int32_t{0})},
      {"no arguments", archived(S("ipc_OnPrepared")), "unreadable \"ipc_OnPrepared\"", refused("ipc_OnPrepared")},
      {"one argument too many", archived(S("ipc_OnPrepared"), int32_t{1}, int32_t{2}), "unreadable \"ipc_OnPrepared\"",
       refused("ipc_OnPrepared")},
      {"an argument cut short", archived(S("ipc_OnVideoSizeChanged"), int32_t{1}, int32_t{2}, int16_t{3}),
       "unreadable \"ipc_OnVideoSizeChanged\"", refused("ipc_OnVideoSizeChanged")},
      {"a text lying about its length",
       archived(S("ipc_OnInfo"), int32_t{1}, uint64_t{1} << 62, int64_t{0}, int64_t{0}), "unreadable \"ipc_OnInfo\"",
       refused("ipc_OnInfo")},
      {"half a text unit", archived(S("ipc_ProxyStart"), uint64_t{1}, int8_t{'m'}), "unreadable \"ipc_ProxyStart\"",
       refused("ipc_ProxyStart")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(callMessenger(endpoint, c.request), c.reply);
    // Reading one line per call keeps output and cases in step: an extra or missing line would
    // shift the comparisons that follow.
    EXPECT_EQ(nextServedLine(m), c.line + from);
  }
  m.closeStdin();
  EXPECT_EQ(m.waitForLine("child exited "), "child exited status=3 (parent lost)");
  ASSERT_TRUE(m.wait());
}

// The stand-in with a child that is the host's event side alone (the
// listener over the RPC client); what the stand-in printed, in order.
std::vector<std::string> sessionWithDriver(const std::string& mode, std::string& all) {
  platform::runtime::testing::TempRuntimeDir rt;
  const auto r =
      vantel::testing::runProcess({binPath("messenger_standin"), "--child=" + binPath("player_events_driver"),
                                   "--process_name=player", "--", "#wait_exit"},
                                  {.env = {"PLAYER_EVENTS_DRIVER=" + mode}});
  // Filled before the status check so that both this check and the caller's comparison can show
  // the whole run when they fail.
  all = r.describe();
  // EXPECT rather than ASSERT, because gtest's ASSERT returns without a value and this function
  // must return one.
  EXPECT_EQ(r.status, 0) << all;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // The driver's pid is not known to the tests, so it is cut off: "received ipc_OnPrepared(1)
    // from pid 4711" becomes "received ipc_OnPrepared(1)". Lines with none of the three prefixes
    // below, such as keep-alive probes, are dropped.
    const size_t from = line.find(" from pid ");
    if (line.rfind("received ", 0) == 0 && from != std::string::npos) line.resize(from);
    if (line.rfind("received ", 0) == 0 || line.rfind("driver: ", 0) == 0 || line.rfind("child exited", 0) == 0)
      lines.push_back(line);
  }
  return lines;
}

TEST(MessengerHostCallsTest, FiveHundredEventsOfTheHostsListenerArriveInOrder) {
  // The same count goes to the driver in its mode text, so both sides run through the same
  // five-event cycle, 100 times here.
  constexpr int kEvents = 500;
  std::vector<std::string> expected;
  for (int i = 0; i < kEvents; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0: expected.push_back("received ipc_OnPrepared(1)"); break;
      // The event's index is carried in the arguments, so swapped events show up: i = 6 gives "6,
      // -6" and i = 7 gives the size "7, 8". This case starts at i = 1, so the text "-0" never
      // arises.
      case 1:
        expected.push_back("received ipc_OnInfo(1, \"a video first rendering start\", " + n + ", -" + n + ")");
        break;
      case 2: expected.push_back("received ipc_OnVideoSizeChanged(1, " + n + ", " + std::to_string(i + 1) + ")"); break;
      case 3: expected.push_back("received ipc_OnError(1, \"Demuxer network error\", 1101, " + n + ")"); break;
      case 4: expected.push_back("received ipc_OnCompletion(1)"); break;
    }
  }
  expected.push_back("received ipc_OnStateChange(0, 0)");
  expected.push_back("driver: done");
  expected.push_back("child exited status=0");  // the step that waits for it
  expected.push_back("child exited status=0");  // the stand-in's own end
  std::string all;
  const auto lines = sessionWithDriver("events:" + std::to_string(kEvents), all);
  // Comparing whole vectors catches a lost, repeated or reordered event alike, over 504 lines in
  // all.
  EXPECT_EQ(lines, expected) << all;
}

TEST(MessengerHostCallsTest, TheHostsEncodingOfEveryCallIsReadBack) {
  std::string all;
  const auto lines = sessionWithDriver("calls", all);
  // The first eight calls carry the numbers 1 to 8 as their first argument, so an argument read
  // from the wrong call would show. Text outside ASCII is expected as escaped UTF-8 bytes, two for
  // the accented letter and three for the check mark. The "driver:" line for ipc_PollingData is
  // the caller's view, so it checks the reply's way back as well.
  const std::vector<std::string> expected = {
      "received ipc_OnPrepared(1)",
      "received ipc_OnCompletion(2)",
      "received ipc_OnSeekComplete(3)",
      "received ipc_OnStopAsyncComplete(4)",
      "received ipc_OnVideoSizeChanged(5, 1920, 1080)",
      "received ipc_OnInfo(6, \"buffer start\", 200, -1)",
      "received ipc_OnError(7, \"Unknow Error\", 1104, -11022001)",
      "received ipc_OnStateChange(8, 4)",
      "received ipc_ProxyStart(\"m2\")",
      "received ipc_PushStartRequestMsg(\"m2\", 0, 65535)",
      "received ipc_PushCloseRequestMsg(\"m\\xc3\\xa9dia \\xe2\\x9c\\x93\")",
      "received ipc_OnStateChange(0, 0)",
      "received ipc_PollingData(\"m2\", 65536, 4096)",
      "driver: ipc_PollingData -> errCode=0 value=0",
      "driver: done",
      "child exited status=0",
      "child exited status=0",
  };
  EXPECT_EQ(lines, expected) << all;
}

}  // namespace
