// The player adapter inside a host: the library's threads post events to the
// page themselves, while the stop that an end-of-stream event asks for waits
// for the main thread.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/testing/TempDir.h"
#include "tools/pepper_host/tests/HostDriver.h"

using pepper_host_testing::HostDriver;
using pepper_host_testing::parseJson;

namespace {

std::vector<Json::Value> playerCalls(const std::string& path, const std::string& call) {
  std::vector<Json::Value> calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Json::Value value = parseJson(line);
    if (value["call"].asString() == call) calls.push_back(value);
  }
  return calls;
}

}  // namespace

TEST(PepperHostPlayerTest, EventsComeFromLibraryThreadsAndTheStopRunsOnTheMainThread) {
  vantel::testing::TempDir dir;
  const std::string log = dir.file("fake.jsonl");
  HostDriver host({"XDG_DATA_HOME=" + dir.path(), "FAKE_LIVE_SDK_LOG=" + log, "VANTEL_DEBUG_LOG=" + dir.file("d")});
  ASSERT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"("})", "load")["result"].asInt(), 0);
  ASSERT_TRUE(host.sendFor(R"({"cmd":"create","attrs":[["embed-type","liveplayer"]]})", "create")["result"].asBool());
  const Json::Value init =
      host.sendFor(R"({"cmd":"message","instance":1,"value":{"command":"initPlayer","player_id":7.9,"config":)"
                   R"("{\"playUrl\":\"http://h/a.flv\",\"mode\":1,\"autoplay\":true,\"needEvent\":true}"}})",
                   "message");
  EXPECT_EQ(init["value"]["code"].asInt(), 0);

  // 2006 ends the stream: the page hears of it at once, from the library's
  // thread; the stop waits for the main thread's queue.
  host.sendFor(R"({"cmd":"sdk","control":{"op":"raise","event":{"id":2006,"msg":"end"},"status":{"msg":"s"}}})", "sdk");
  host.sendFor(R"({"cmd":"sdk","control":{"op":"join"}})", "sdk");
  const Json::Value event = host.waitFor([](const Json::Value& line) {
    return line["event"].asString() == "message" && line["value"]["command"].asString() == "onEventMsg";
  });
  EXPECT_EQ(event["value"], parseJson(R"({"command":"onEventMsg","id":7,"evtID":2006,"msg":"end"})"));
  const Json::Value status = host.waitFor([](const Json::Value& line) {
    return line["event"].asString() == "message" && line["value"]["command"].asString() == "onNetStatus";
  });
  EXPECT_EQ(status["value"], parseJson(R"({"command":"onNetStatus","id":7,"msg":"s"})"));
  EXPECT_TRUE(playerCalls(log, "stopPlay").empty());
  EXPECT_EQ(host.sendFor(R"({"cmd":"run"})", "run")["tasks"].asInt(), 1);
  const auto stops = playerCalls(log, "stopPlay");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_FALSE(stops[0]["sdkThread"].asBool());

  // While the queue is held, "run" runs nothing.
  host.send(R"({"cmd":"hold"})");
  host.sendFor(R"({"cmd":"sdk","control":{"op":"raise","event":{"id":2006,"msg":"end"}}})", "sdk");
  host.sendFor(R"({"cmd":"sdk","control":{"op":"join"}})", "sdk");
  const Json::Value held = host.sendFor(R"({"cmd":"run"})", "run");
  EXPECT_EQ(held["tasks"].asInt(), 0);
  EXPECT_EQ(held["pending"].asInt(), 1);
  host.send(R"({"cmd":"release"})");
  EXPECT_EQ(host.sendFor(R"({"cmd":"run"})", "run")["tasks"].asInt(), 1);
  ASSERT_EQ(playerCalls(log, "stopPlay").size(), 2u);

  // A stop still queued when the player is gone does nothing.
  host.sendFor(R"({"cmd":"sdk","control":{"op":"raise","event":{"id":-2301,"msg":null}}})", "sdk");
  host.sendFor(R"({"cmd":"sdk","control":{"op":"join"}})", "sdk");
  host.send(R"({"cmd":"message","instance":1,"value":{"command":"deletePlayer"}})");
  EXPECT_EQ(host.sendFor(R"({"cmd":"run"})", "run")["tasks"].asInt(), 1);
  EXPECT_EQ(playerCalls(log, "stopPlay").size(), 3u);  // the uninit's own
  EXPECT_EQ(playerCalls(log, "destroyHnLivePlayer2").size(), 1u);
  EXPECT_EQ(host.quit(), 0);
}
