// The count of player work still queued after a host let go, which the
// library's teardown waits for before process exit destroys what that work
// uses: its wait on a manual clock and its bound, and each way a player's or
// an adapter's end can be left to the API thread counted until it is over.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerAdapterListener.h"
#include "media/api/RkPendingReleases.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/RecordingHostListeners.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/api/testing/RecordingPlayerParts.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

namespace {

using rk_lorvex::testing::AdapterTestBench;
using rk_lorvex::testing::PlayerBench;
using rk_lorvex::testing::RecordingHostListeners;
using rk_lorvex::testing::RecordingLogCallback;
using vantel::testing::ManualClock;

constexpr int64_t kSecondUs = 1'000'000;

TEST(RkPendingReleases, TheWaitEndsWithTheLastTokenOrAtItsBound) {
  RkPendingReleases tracker;
  ManualClock clock;
  EXPECT_TRUE(tracker.WaitUntilNone(clock, 0)) << "nothing pending: at once";

  RkPendingReleases::Token first = tracker.Begin();
  RkPendingReleases::Token second = tracker.Begin();
  std::future<bool> waited = vantel::testing::asyncCall([&] { return tracker.WaitUntilNone(clock, kSecondUs); });
  clock.waitForSleepers(1);
  first.End();
  first.End();
  EXPECT_EQ(tracker.Pending(), 1) << "a token counts down once";
  {
    RkPendingReleases::Token moved = std::move(second);
    second.End();
    EXPECT_EQ(tracker.Pending(), 1) << "the moved-from token holds nothing";
  }
  EXPECT_TRUE(waited.get());
  EXPECT_EQ(tracker.Pending(), 0);

  // Work that never ends: the teardown gives up at its bound and says so.
  RecordingLogCallback log;
  RkPendingReleases::Token stuck = tracker.Begin();
  std::future<bool> gaveUp = vantel::testing::asyncCall([&] { return tracker.WaitAtTeardown(clock, kSecondUs); });
  clock.waitForSleepers(1);
  clock.advance(kSecondUs);
  EXPECT_FALSE(gaveUp.get());
  const auto lines = log.find("1 player task(s) or adapter release(s) still running after 1000 ms");
  ASSERT_EQ(lines.size(), 1u) << log.all();
  EXPECT_EQ(lines[0].level, RK_PLAYER_LOG_LEVEL_WARNING);
}

// A frame callback runs on one of the core's threads, so the host's last
// Release there leaves the adapter's release to the API thread, which nobody
// waits for. Held at the adapter's end, that release is pending; the wait
// returns only once the adapter is gone.
TEST(RkPendingReleases, AReleaseQueuedInsideAFrameCallbackEndsBeforeTheWaitReturns) {
  enum class How { ReleasePlayerThenRelease, LastReleaseAlone };
  for (const How how : {How::ReleasePlayerThenRelease, How::LastReleaseAlone}) {
    SCOPED_TRACE(how == How::ReleasePlayerThenRelease ? "ReleasePlayer, then Release" : "the last Release alone");
    RkPendingReleases& tracker = RkPendingReleases::Get();
    ASSERT_EQ(tracker.Pending(), 0);
    PlayerBench bench;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    bench.adapterShared->beforeDestroyed = [opened] { opened.wait(); };
    RecordingHostListeners host;
    IRkPlayer* player = bench.create();
    std::atomic<bool> released{false};
    host.hook = [&](const RecordingHostListeners::Call& call) {
      if (call.text != "OnVideoFrameOut" || released.exchange(true)) return;
      if (how == How::ReleasePlayerThenRelease) player->ReleasePlayer();
      player->Release();
    };
    player->SetVideoFrameOutListener(&host);
    player->GetDurationMs();  // a waiting call: the listener is in place
    IRkPlayerAdapterVideoFrameListener* frames = bench.lastAdapter.load()->videoListener();
    std::thread reporter([&] { frames->OnVideoFrame(nullptr); });
    const std::thread::id reporterId = reporter.get_id();
    reporter.join();
    ASSERT_TRUE(released.load());

    EXPECT_EQ(bench.adapterShared->destroyed.load(), 0);
    ASSERT_GT(tracker.Pending(), 0) << "the adapter's release is not counted";
    ManualClock clock;
    std::future<bool> waited = vantel::testing::asyncCall([&] { return tracker.WaitUntilNone(clock, kSecondUs); });
    clock.waitForSleepers(1);
    open.set_value();
    EXPECT_TRUE(waited.get());
    EXPECT_EQ(bench.adapterShared->destroyed.load(), 1) << "the wait returned before the adapter ended";
    EXPECT_NE(bench.adapterShared->destroyedOn.load(), reporterId);
  }
}

// The adapter's event tasks hold it too, so its last reference, and with it
// the core player's end, may go with one of them after the player let go.
TEST(RkPendingReleases, AnAdapterEndingWithItsEventTaskIsCountedUntilItsEnd) {
  AdapterTestBench bench;
  bench.make();
  IRkPlayerMessageCallback* core = bench.core().messageCallback;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  rk_lorvex::testing::holdSchedulerUntil(*bench.scheduler, opened);
  core->onInfoLong(101, 1, 2);
  bench.adapter->SetPlayerListener(nullptr);
  bench.adapter->Release();
  bench.adapter = nullptr;
  RkPendingReleases& tracker = RkPendingReleases::Get();
  ASSERT_EQ(tracker.Pending(), 1) << "the event task's reference is not counted";

  ManualClock clock;
  std::future<bool> waited = vantel::testing::asyncCall([&] { return tracker.WaitUntilNone(clock, kSecondUs); });
  clock.waitForSleepers(1);
  open.set_value();
  EXPECT_TRUE(waited.get());
  // The init configuration is the last thing the adapter's end gives back.
  EXPECT_EQ(bench.library.destroyedPlayers, 1);
  EXPECT_EQ(bench.library.destroyedConfigs, 1);
}

}  // namespace
