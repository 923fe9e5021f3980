// Lines a test host must survive: wrong JSON types, numbers out of range,
// nesting past the reader's limit, a second creation on a live handle. Each
// is answered with an error event and the host goes on; only a line past the
// length bound ends it, once answered.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/pepper_host/tests/HostDriver.h"

using pepper_host_testing::HostDriver;

namespace {

class PepperHostHostileLinesTest : public ::testing::Test {
 protected:
  HostDriver start() {
    return HostDriver({"VANTEL_DEBUG_LOG=" + dir_.file("debug.txt"), "XDG_DATA_HOME=" + dir_.path()});
  }

  // The one error a line is answered with ("" when there is none).
  static std::string errorOf(HostDriver& host, const std::string& line) {
    std::string message;
    for (const Json::Value& answer : host.send(line)) {
      if (answer["event"].asString() != "error") continue;
      EXPECT_TRUE(message.empty()) << "two errors for " << line;
      message = answer["message"].asString();
    }
    return message;
  }

  vantel::testing::TempDir dir_;
};

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST_F(PepperHostHostileLinesTest, EveryMalformedLineGetsAnErrorAndTheHostGoesOn) {
  HostDriver host = start();
  ASSERT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"("})", "load")["result"].asInt(), 0);
  ASSERT_TRUE(host.sendFor(R"({"cmd":"create","instance":1,"attrs":[["embed-type","liveplayer"]]})", "create")["result"]
                  .asBool());
  // The largest handle leaves none for a create that names none.
  ASSERT_TRUE(host.sendFor(R"({"cmd":"create","instance":2147483647,"attrs":[["embed-type","liveplayer"]]})",
                           "create")["result"]
                  .asBool());
  ASSERT_EQ(host.sendFor(R"({"cmd":"tick","ms":1})", "tick")["now"].asInt64(), 1);

  const struct {
    std::string line;
    const char* error;
  } cases[] = {
      {R"(5)", "a command is a JSON object"},
      {R"(["load"])", "a command is a JSON object"},
      {R"({"cmd":["load"]})", "\"cmd\" must be a string"},
      {R"({"cmd":{"x":1}})", "\"cmd\" must be a string"},
      {R"({"cmd":"load","path":5})", "a plug-in is loaded already"},
      {R"({"cmd":"interface","name":{}})", "\"name\" must be a string"},
      {R"({"cmd":"create","instance":1})", "instance 1 is live already"},
      {R"({"cmd":"create"})", "no instance handle is free"},
      {R"({"cmd":"create","instance":0})", "instance handles start at 1"},
      {R"({"cmd":"create","instance":"3"})", "\"instance\" must be a whole number"},
      {R"({"cmd":"create","instance":2147483648})", "\"instance\" must be a whole number"},
      {R"({"cmd":"create","instance":3,"attrs":"x"})", "\"attrs\" must be an array"},
      {R"({"cmd":"create","instance":3,"attrs":[["a"]]})", "\"attrs\" must list [name, value] pairs"},
      {R"({"cmd":"create","instance":3,"attrs":[{"a":1}]})", "\"attrs\" must list [name, value] pairs"},
      {R"({"cmd":"create","instance":3,"attrs":[[1,2]]})", "an attribute's name or value must be a string or null"},
      {R"({"cmd":"view","instance":true,"width":10,"height":10})", "\"instance\" must be a whole number"},
      {R"({"cmd":"view","instance":1,"width":1.5,"height":10})", "\"width\" must be a whole number"},
      {R"({"cmd":"view","instance":1,"width":1e300,"height":10})", "\"width\" must be a whole number"},
      {R"({"cmd":"view","instance":1,"width":100000,"height":100000})", "a view is at most 4096 pixels a side"},
      {R"({"cmd":"message","instance":[1],"value":1})", "\"instance\" must be a whole number"},
      {R"({"cmd":"message","instance":1,"value":[1]})", "arrays have no page value here"},
      {R"({"cmd":"destroy","instance":-9223372036854775808})", "\"instance\" must be a whole number"},
      {R"({"cmd":"tick","ms":"5"})", "\"ms\" must be a whole number"},
      {R"({"cmd":"tick","ms":18446744073709551615})", "\"ms\" must be a whole number"},
      {R"({"cmd":"tick","ms":9223372036854775807})", "the runtime's time would run past its end"},
      {R"({"cmd":"tick","ms":-1})", "time only moves forward"},
      {R"({"cmd":"mapped","name":7})", "\"name\" must be a string"},
      {R"({"cmd":"lose","instance":{}})", "\"instance\" must be a whole number"},
      {R"({"cmd":"picture","instance":"1"})", "\"instance\" must be a whole number"},
      {R"({"cmd":"png","instance":1,"path":[]})", "\"path\" must be a string"},
      {R"({"cmd":"png","instance":9,"path":"x.png"})", "there is no instance 9"},
      {R"({"cmd":"png","instance":1,"path":"x.png"})", "the instance has shown no picture"},
      {nested(100000), "not JSON: nested deeper than 256 levels"},
      {R"({"cmd":"message","instance":1,"value":)" + nested(300) + "}", "not JSON: nested deeper than 256 levels"},
      {R"({"cmd":)", "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    const std::string error = errorOf(host, c.line);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // Still answering, the time and the instances as they were.
    EXPECT_EQ(host.sendFor(R"({"cmd":"tick","ms":0})", "tick")["now"].asInt64(), 1);
  }
  // The live instance was neither replaced nor lost: it still answers and
  // goes away once.
  EXPECT_TRUE(host.sendFor(R"({"cmd":"interface","name":"PPP_Instance;1.1"})", "interface")["present"].asBool());
  host.send(R"({"cmd":"destroy","instance":1})");
  host.send(R"({"cmd":"destroy","instance":2147483647})");
  EXPECT_TRUE(host.sendFor(R"({"cmd":"create","instance":1,"attrs":[["embed-type","liveplayer"]]})", "create")["result"]
                  .asBool());
  const int status = host.quit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PepperHostHostileLinesTest, AFailedLoadLeavesRoomForAGoodOneAndCommandsWithoutAPlugInSaySo) {
  HostDriver host = start();
  const struct {
    const char* line;
    const char* error;
  } before[] = {
      {R"({"cmd":"create","attrs":[["embed-type","liveplayer"]]})", "no plug-in is loaded"},
      {R"({"cmd":"view","instance":1,"width":10,"height":10})", "no plug-in is loaded"},
      {R"({"cmd":"message","instance":1,"value":1})", "no plug-in is loaded"},
      {R"({"cmd":"sdk","control":{}})", "no plug-in is loaded"},
      {R"({"cmd":"png","instance":1,"path":"x.png"})", "there is no instance 1"},
      {R"({"cmd":"load","path":"/nonexistent/libnothing.so"})", "libnothing.so"},
      {R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"(","withhold":[1]})", "\"withhold\" must list"},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(c.line);
    const std::string error = errorOf(host, c.line);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  EXPECT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"("})", "load")["result"].asInt(), 0);
  EXPECT_TRUE(host.sendFor(R"({"cmd":"create","attrs":[["embed-type","liveplayer"]]})", "create")["result"].asBool());
  EXPECT_EQ(host.quit(), 0);
}

// A line is read up to 16 MiB: one that long is still a line (here not JSON,
// and the next command is answered), one byte more is answered with an error
// and ends the host with 2 without reading the rest of the stream, which may
// hold no line feed at all.
TEST(PepperHostLongLinesTest, ALinePastTheBoundEndsTheHostWithoutReadingTheRest) {
  constexpr size_t kBound = 16 * 1024 * 1024;
  const vantel::testing::ProcessResult atBound =
      vantel::testing::runProcess({PEPPER_HOST_PATH}, {.input = std::string(kBound, 'x') + "\n{\"cmd\":\"tick\"}\n"});
  EXPECT_EQ(atBound.status, 0) << atBound.describe();
  EXPECT_NE(atBound.out.find(R"({"event":"error","message":"not JSON)"), std::string::npos) << atBound.out;
  EXPECT_NE(atBound.out.find(R"({"event":"tick","now":0})"), std::string::npos) << atBound.out;

  // Zeros through a pipe: what the host left unread is counted after it ends.
  constexpr size_t kSent = 40 * 1000 * 1000;
  const vantel::testing::ProcessResult past = vantel::testing::runProcess(
      {"/bin/sh", "-c", "head -c " + std::to_string(kSent) + " /dev/zero | { \"$0\"; echo \"status $?\"; wc -c; }",
       PEPPER_HOST_PATH});
  const std::string answer = R"({"event":"error","message":"a command line is longer than 16777216 bytes"})"
                             "\n"
                             R"({"cmd":"","event":"done"})"
                             "\nstatus 2\n";
  ASSERT_EQ(past.out.substr(0, answer.size()), answer) << past.describe();
  const size_t left = std::stoul(past.out.substr(answer.size()));
  // The host's input buffer may hold a little more than the bound.
  EXPECT_GT(left, kSent - kBound - 1024 * 1024) << past.out;
  EXPECT_EQ(past.err, "pepper_host: a command line is longer than 16777216 bytes\n");
}
