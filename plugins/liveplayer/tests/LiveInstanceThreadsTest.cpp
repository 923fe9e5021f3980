// A player or pusher instance destroyed while four of the library's threads
// deliver pictures, events and status texts: nothing reaches the page after
// the destruction, the work still queued for the main thread does nothing,
// and the sanitizer build sees no use of what went.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/debugout/DebugOutput.h"
#include "plugins/liveplayer/ProductInstanceFactory.h"
#include "plugins/liveplayer/testing/FakeSdkSession.h"
#include "plugins/liveplayer/testing/InProcessRuntime.h"
#include "plugins/liveplayer/testing/ScopedEnvironment.h"
#include "support/testing/TempDir.h"

namespace lp = liveplayer;
namespace lpt = liveplayer::testing;

TEST(LiveInstanceThreadsTest, DestroyedWhileFourLibraryThreadsDeliverNothingIsPostedAfterwards) {
  struct Case {
    const char* kind;
    const char* embedType;
    const char* init;
    int stopEvent;  // an event whose work the adapter posts to the main thread
    const char* stopCall;
  } cases[] = {
      {"player", "liveplayer",
       R"({"command":"initPlayer","player_id":4,)"
       R"("config":"{\"playUrl\":\"http://h/a.flv\",\"mode\":1,\"autoplay\":true,\"needEvent\":true}"})",
       2006, "stopPlay"},
      {"pusher", "livepusher",
       R"({"command":"initPusher","pusher_id":4,"config":"{\"pushUrl\":\"rtmp://h/s\",\"needEvent\":true}"})", -1307,
       "stopPush"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    vantel::testing::TempDir dir;
    const std::string debugLog = dir.file("debug.txt");
    lpt::ScopedEnvironment debugOutput(platform::debugout::kDebugLogVariable, debugLog.c_str());
    lpt::FakeSdkSession fake(dir.file("calls.jsonl"));
    lpt::InProcessRuntime runtime(std::make_unique<lp::ProductInstanceFactory>());
    constexpr PP_Instance kHandle = 1;
    ASSERT_TRUE(runtime.create(kHandle, {{"embed-type", c.embedType}}));
    runtime.view(kHandle, 320, 240);
    runtime.run();
    runtime.message(kHandle, c.init);
    fake.followNewest(c.kind);
    fake.mark();

    // Two 64 x 48 I420 pictures of distinct bytes.
    const std::string frames = dir.file("frames.yuv");
    {
      std::ofstream out(frames, std::ios::binary);
      for (int i = 0; i < 2 * 64 * 48 * 3 / 2; ++i) out.put(static_cast<char>(i * 7));
    }
    constexpr int kRounds = 2000;
    fake.control(std::string(R"({"op":"raise","target":")") + c.kind + R"(","threads":4,"repeat":)" +
                 std::to_string(kRounds) + R"(,"event":{"id":)" + std::to_string(c.stopEvent) +
                 R"(,"msg":"e"},"status":{"msg":"s"},"frames":{"file":")" + frames + R"(","width":64,"height":48}})");
    // Mid-way: a good share of the events has reached the page.
    runtime.waitForLines([](const std::vector<lpt::InProcessRuntime::Line>& lines) { return lines.size() >= 400; });
    runtime.destroy(kHandle);
    const size_t linesAtDestruction = runtime.lines().size();
    fake.control(R"({"op":"join"})");
    // The pictures and stops queued for the main thread meet a gone instance.
    EXPECT_GT(runtime.run(), 0u);

    const auto lines = runtime.lines();
    EXPECT_EQ(lines.size(), linesAtDestruction);
    EXPECT_LT(linesAtDestruction, static_cast<size_t>(2 * 4 * kRounds));
    for (const auto& line : lines) {
      if (line.level >= 0) continue;  // the pusher's console lines at its start
      const std::string command = line.value["command"].asString();
      EXPECT_TRUE(command == "onEventMsg" || command == "onNetStatus") << command;
      EXPECT_EQ(line.value["id"].asInt(), 4);
    }
    // Only the destruction stopped the library's object, on the main thread.
    int stops = 0;
    for (const auto& call : fake.callRecords()) {
      if (call["call"].asString() != c.stopCall) continue;
      ++stops;
      EXPECT_FALSE(call["sdkThread"].asBool());
    }
    EXPECT_EQ(stops, 1);
  }
}
