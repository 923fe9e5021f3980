// The library's threads deliver while the instance lets its callback go: the
// adapter's weak reference keeps a call in progress safe, and nothing reaches
// the callback after its end (the sanitizer build catches any use after it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "plugins/liveplayer/HnLiveLoadSDKManage.h"
#include "plugins/liveplayer/HnLivePlayJSAdapter.h"
#include "plugins/liveplayer/testing/AdapterCallbackRecorder.h"
#include "plugins/liveplayer/testing/FakeLiveSdkClient.h"
#include "support/testing/TempDir.h"

namespace lp = liveplayer;
namespace lpt = liveplayer::testing;

namespace {

std::string programFolder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  const std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

class PlayerAdapterThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lp::HnLiveLoadSDKManage::getInstance()->loadPeloraPlugin());
    fake_ = std::make_unique<lpt::FakeLiveSdkClient>(programFolder() + "/libpelora.so");
    Json::Value log(Json::objectValue);
    log["op"] = "log";
    log["path"] = dir_.file("calls.jsonl");
    fake_->control(log);
    // Two 64x48 I420 frames of distinct bytes.
    frames_ = dir_.file("frames.yuv");
    std::ofstream out(frames_, std::ios::binary);
    for (int i = 0; i < 2 * 64 * 48 * 3 / 2; ++i) out.put(static_cast<char>(i * 7));
  }

  Json::Value raise(int threads, int repeat, int pauseAfter) {
    Json::Value command(Json::objectValue);
    command["op"] = "raise";
    command["target"] = "player";
    command["threads"] = threads;
    command["repeat"] = repeat;
    if (pauseAfter >= 0) command["pauseAfter"] = pauseAfter;
    command["event"]["id"] = 1003;
    command["event"]["msg"] = "event text";
    command["status"]["msg"] = "status text";
    command["frames"]["file"] = frames_;
    command["frames"]["width"] = 64;
    command["frames"]["height"] = 48;
    Json::Value reply = fake_->control(command);
    EXPECT_TRUE(reply["ok"].asBool()) << reply.toStyledString();
    return reply;
  }

  Json::Value simple(const char* op) {
    Json::Value command(Json::objectValue);
    command["op"] = op;
    return fake_->control(command);
  }

  vantel::testing::TempDir dir_;
  std::unique_ptr<lpt::FakeLiveSdkClient> fake_;
  std::string frames_;
};

}  // namespace

TEST_F(PlayerAdapterThreadsTest, ReleaseBetweenRoundsStopsEveryForwardAtThatPoint) {
  auto journal = std::make_shared<lpt::AdapterCallbackRecorder::Journal>();
  auto callback = std::make_shared<lpt::AdapterCallbackRecorder>(journal);
  lp::HnLivePlayJSAdapter adapter;
  adapter.setPlayListener(callback);
  ASSERT_EQ(adapter.initLivePlayer(3, R"({"playUrl":"http://h/a.flv","mode":1,"needEvent":true})").code, 0);

  constexpr int kThreads = 4;
  constexpr int kRoundsBefore = 25;
  raise(kThreads, 2 * kRoundsBefore, kRoundsBefore);
  ASSERT_EQ(simple("waitGate")["waiting"].asInt(), kThreads);
  callback.reset();  // the instance's share, the last one
  ASSERT_TRUE(simple("openGate")["ok"].asBool());
  ASSERT_TRUE(simple("join")["ok"].asBool());

  std::lock_guard lock(journal->mutex);
  EXPECT_TRUE(journal->destroyed);
  EXPECT_EQ(journal->events, kThreads * kRoundsBefore);
  EXPECT_EQ(journal->statuses, kThreads * kRoundsBefore);
  EXPECT_EQ(journal->frames, kThreads * kRoundsBefore);
  EXPECT_EQ(journal->forwardsAtDestruction, journal->forwards());
  EXPECT_EQ(journal->lines.front(), "event 3 1003 event text");
  EXPECT_EQ(journal->lastFrame.length, 64 * 48 * 3 / 2);
  // The forwards came on the library's threads, not this one.
  EXPECT_EQ(journal->threads.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(journal->threads.count(std::this_thread::get_id()), 0u);
  adapter.uninitLivePlayer();
}

TEST_F(PlayerAdapterThreadsTest, ReleaseWhileFourThreadsDeliverIsSafe) {
  auto journal = std::make_shared<lpt::AdapterCallbackRecorder::Journal>();
  auto callback = std::make_shared<lpt::AdapterCallbackRecorder>(journal);
  lp::HnLivePlayJSAdapter adapter;
  adapter.setPlayListener(callback);
  ASSERT_EQ(adapter.initLivePlayer(3, R"({"playUrl":"http://h/a.flv","mode":1,"needEvent":true})").code, 0);

  constexpr int kRounds = 1000;
  raise(4, kRounds, -1);
  {
    // Mid-way: once a good share of the forwards has arrived.
    std::unique_lock lock(journal->mutex);
    journal->changed.wait(lock, [&] { return journal->forwards() >= 3 * kRounds; });
  }
  callback.reset();
  ASSERT_TRUE(simple("join")["ok"].asBool());

  std::lock_guard lock(journal->mutex);
  // A forward in progress may have held the callback a moment longer; none
  // came after its end, and the rest went nowhere.
  EXPECT_TRUE(journal->destroyed);
  EXPECT_EQ(journal->forwardsAtDestruction, journal->forwards());
  EXPECT_GE(journal->forwards(), 3 * kRounds);
  adapter.uninitLivePlayer();
}
