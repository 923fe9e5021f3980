#include "media/core/renderer/avsync/RkAVSyncManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "media/core/renderer/avsync/RkDropFrameByRefreshRate.h"
#include "media/core/renderer/avsync/tests/SteppingClock.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/IRkExternalAVSyncClockGetter.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

namespace {

using rk_test::SteppingClock;
using vantel::testing::ManualClock;

// The sleeps asked of a manual clock, as durations.
std::vector<int64_t> durations(ManualClock& clock) {
  std::vector<int64_t> out;
  for (const ManualClock::Wait& w : clock.waits()) out.push_back(w.deadlineUs - w.atUs);
  return out;
}

constexpr int64_t kMs = 1000;
constexpr int64_t kSec = 1000000;

RkAVSyncResult syncA(RkAVSyncManager& m, int64_t pts, float rate = 1.0f, int32_t speedId = 0, bool def = false,
                     int64_t latency = 0, int64_t original = RK_NOPTS) {
  RkAVSyncResult r;
  m.syncAudio(pts, original == RK_NOPTS ? pts : original, rate, speedId, 0.0f, def, latency, &r);
  return r;
}

RkAVSyncResult syncV(RkAVSyncManager& m, int64_t pts, float rate = 1.0f, int32_t speedId = 0, bool def = false,
                     bool dummy = false, float fps = 25.0f, int64_t original = RK_NOPTS) {
  RkAVSyncResult r;
  m.syncVideo(pts, original == RK_NOPTS ? pts : original, rate, speedId, fps, def, dummy, &r);
  return r;
}

// A manager on a manual clock whose timed sleeps complete at once: each test
// reads the sleeps back from the clock.
struct SyncFixture : ::testing::Test {
  SteppingClock clock;
  RkAVSyncManager m{7, &clock};
  // Audio at pts 0 starts the clock at 0 (no first-video wait by default).
  void startWithAudioAt(int64_t pts) {
    m.start();
    RkAVSyncResult r = syncA(m, pts);
    ASSERT_EQ(r.action, SYNC_ACTION_RENDER);
    ASSERT_EQ(r.clockUs, pts);
    clock.clearRequestedWaits();
  }
};

TEST_F(SyncFixture, SyncOffRendersEveryFrameAtOnce) {
  m.setSyncMode(SYNC_OFF);
  m.start();
  for (int64_t pts : {int64_t{0}, 90 * kSec, -5 * kSec, RK_NOPTS}) {
    EXPECT_EQ(syncV(m, pts).action, SYNC_ACTION_RENDER);
    EXPECT_EQ(syncA(m, pts).action, SYNC_ACTION_RENDER);
  }
  EXPECT_TRUE(clock.requestedWaits().empty());
  EXPECT_EQ(m.getClockMs(), 0);  // no clock was ever started
}

TEST_F(SyncFixture, AudioOnlyStartsAtOnceAsMasterFromTheFirstAudioPts) {
  m.setVideoStreamExist(false);
  m.setWaitFirstVideoTimeoutUs(2 * kSec);
  m.setSyncMode(VIDEO_MASTER);  // initClock must still make audio the master
  m.start();
  EXPECT_EQ(m.getClockMs(), 0);
  RkAVSyncResult r = syncA(m, 5 * kSec);
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_TRUE(r.bFirstFrameAfterFlush);
  EXPECT_EQ(r.clockUs, 5 * kSec);
  EXPECT_TRUE(clock.requestedWaits().empty());  // no wait for a video that does not exist
  // As the master, an audio frame 70 ms late re-bases the clock.
  clock.advance(100 * kMs);
  r = syncA(m, 5 * kSec + 30 * kMs);
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_FALSE(r.bFirstFrameAfterFlush);
  EXPECT_EQ(m.getClockMs(), 5030);
}

TEST(AVSyncFirstFrameWait, AudioWaitsTwoSecondsOfClockTimeForTheFirstVideo) {
  RkCoreLogCapture log;
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.setWaitFirstVideoTimeoutUs(2 * kSec);
  m.start();
  auto audio = vantel::testing::asyncCall([&] { return syncA(m, 3 * kSec); });
  clock.waitForSleepers(1);
  clock.advance(500 * kMs);  // wakes the wait early: it sleeps again for the rest
  clock.waitForSleeps(2);
  clock.waitForSleepers(1);
  EXPECT_EQ(audio.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock.advance(1500 * kMs);
  RkAVSyncResult r = audio.get();
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_EQ(r.clockUs, 3 * kSec);  // the audio pts alone
  const std::vector<int64_t> waits = durations(clock);
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits[0], 2 * kSec);
  EXPECT_EQ(waits[1], 1500 * kMs);
  EXPECT_TRUE(log.contains("Wait for first video, timeout:2000000, waitTime:500000"));
  EXPECT_TRUE(log.contains("Wait for first video, timeout:1500000, waitTime:1500000"));
}

TEST(AVSyncFirstFrameWait, ArrivingVideoEndsTheWaitAndTheClockStartsAtTheSmallerPts) {
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.setWaitFirstVideoTimeoutUs(2 * kSec);
  m.start();
  auto audio = vantel::testing::asyncCall([&] { return syncA(m, 3 * kSec); });
  clock.waitForSleepers(1);
  RkAVSyncResult v = syncV(m, 2900 * kMs);  // starts the clock and wakes the audio
  EXPECT_EQ(v.clockUs, 2900 * kMs);
  clock.waitForSleeps(2);  // the audio, 100 ms ahead, is paced now
  clock.waitForSleepers(1);
  EXPECT_EQ(durations(clock).back(), 35 * kMs);
  clock.advance(35 * kMs);
  RkAVSyncResult a = audio.get();
  EXPECT_EQ(a.clockUs, 2900 * kMs);
}

// Video judged against an audio-master clock standing at 0.
struct SyncVideoCase {
  int64_t deltaUs;  // video pts minus the clock
  int32_t action;
  std::vector<int64_t> sleeps;
};

TEST_F(SyncFixture, VideoAgainstTheAudioClock) {
  const SyncVideoCase cases[] = {
      {-120 * kMs, SYNC_ACTION_DROP, {}},
      {-60 * kMs, SYNC_ACTION_RENDER, {}},
      {-5 * kMs, SYNC_ACTION_RENDER, {}},
      {30 * kMs, SYNC_ACTION_RENDER, {25 * kMs}},
      {5 * kMs, SYNC_ACTION_RENDER, {}},
      // Far ahead: the sleep of a non-master stream is cut to one frame + 10 ms.
      {400 * kMs, SYNC_ACTION_RENDER, {50 * kMs}},
  };
  for (const SyncVideoCase& c : cases) {
    SCOPED_TRACE(c.deltaUs);
    SteppingClock clk;
    RkAVSyncManager mgr(2, &clk);
    mgr.start();
    ASSERT_EQ(syncA(mgr, 0).clockUs, 0);
    RkAVSyncResult r = syncV(mgr, c.deltaUs);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(clk.requestedWaits(), c.sleeps);
    // The video never re-bases an audio-master clock.
    EXPECT_EQ(mgr.getClockMs(), (c.sleeps.empty() ? 0 : c.sleeps[0]) / 1000);
  }
}

TEST_F(SyncFixture, AudioMasterLateFramesRebaseTheClock) {
  startWithAudioAt(1 * kSec);
  clock.advance(100 * kMs);  // the clock reads 1.1 s
  // 70 ms late: rendered at once and the clock jumps back to the frame.
  RkAVSyncResult r = syncA(m, 1030 * kMs);
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_EQ(r.clockUs, 1100 * kMs);
  EXPECT_TRUE(clock.requestedWaits().empty());
  EXPECT_EQ(m.getClockMs(), 1030);
  // 150 ms late: paced on the calculated pts (one frame of 30 ms minus the
  // 5 ms tolerance), then re-based to its own pts.
  r = syncA(m, 880 * kMs);
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_EQ(clock.requestedWaits(), std::vector<int64_t>{25 * kMs});
  EXPECT_EQ(m.getClockMs(), 880);
  // A jump of 6 s ahead (more than two frame durations of 30 ms): paced on
  // the calculated pts, which was 5 ms ahead of the linear clock, by one more
  // frame (30 + 5 - 5 ms), then re-based.
  clock.clearRequestedWaits();
  r = syncA(m, 6880 * kMs);
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_EQ(clock.requestedWaits(), std::vector<int64_t>{30 * kMs});
  EXPECT_EQ(m.getClockMs(), 6880);
}

TEST_F(SyncFixture, ElevenLateFramesGiveTenDropsAndARender) {
  startWithAudioAt(0);
  std::vector<int32_t> actions;
  for (int i = 0; i < 12; ++i) {
    actions.push_back(syncV(m, -200 * kMs + i * 40 * kMs).action);
    clock.advance(40 * kMs);
  }
  std::vector<int32_t> expected(10, SYNC_ACTION_DROP);
  expected.push_back(SYNC_ACTION_RENDER);
  expected.push_back(SYNC_ACTION_DROP);  // the count starts again
  EXPECT_EQ(actions, expected);
}

TEST_F(SyncFixture, AGrowingLagBeyondOneSecondSkipsTheGop) {
  startWithAudioAt(0);
  std::vector<int32_t> actions;
  for (int i = 0; i < 6; ++i) {
    actions.push_back(syncV(m, -1100 * kMs - i * 20 * kMs).action);
    clock.advance(40 * kMs);
  }
  EXPECT_EQ(actions, (std::vector<int32_t>{SYNC_ACTION_DROP, SYNC_ACTION_DROP, SYNC_ACTION_DROP, SYNC_ACTION_DROP,
                                           SYNC_ACTION_SKIP_GOP, SYNC_ACTION_DROP}));
  // A lag that shrinks keeps dropping without a skip.
  SteppingClock clk;
  RkAVSyncManager mgr(3, &clk);
  mgr.start();
  syncA(mgr, 0);
  actions.clear();
  for (int i = 0; i < 8; ++i) actions.push_back(syncV(mgr, -1900 * kMs + i * 40 * kMs).action);
  EXPECT_EQ(actions, std::vector<int32_t>(8, SYNC_ACTION_DROP));
}

TEST_F(SyncFixture, NonMasterJumpsOfTwentyAndSixtySeconds) {
  struct Jump {
    int64_t jumpUs;
    int32_t action;
    std::vector<int64_t> sleeps;
  };
  // 20 s stays inside the 50 s bound: judged normally (cut sleep, or a drop).
  // 60 s takes the calculated path: paced by one frame duration.
  const Jump jumps[] = {
      {20 * kSec, SYNC_ACTION_RENDER, {50 * kMs}},
      {-20 * kSec, SYNC_ACTION_DROP, {}},
      {60 * kSec, SYNC_ACTION_RENDER, {35 * kMs}},
      {-60 * kSec, SYNC_ACTION_RENDER, {35 * kMs}},
  };
  for (const Jump& j : jumps) {
    SCOPED_TRACE(j.jumpUs);
    SteppingClock clk;
    RkAVSyncManager mgr(4, &clk);
    mgr.start();
    syncA(mgr, 0);
    ASSERT_EQ(syncV(mgr, 0).action, SYNC_ACTION_RENDER);
    clk.advance(40 * kMs);
    syncA(mgr, 40 * kMs);
    ASSERT_EQ(syncV(mgr, 40 * kMs).action, SYNC_ACTION_RENDER);
    clk.clearRequestedWaits();
    RkAVSyncResult r = syncV(mgr, 40 * kMs + j.jumpUs);
    EXPECT_EQ(r.action, j.action);
    EXPECT_EQ(clk.requestedWaits(), j.sleeps);
  }
}

TEST_F(SyncFixture, DefSwitchPointAtRateTwoMeansFrameDurationTwentyMs) {
  // A non-master sleep is cut to frame duration + 10 ms, which shows the
  // duration the manager assumed.
  for (bool def : {true, false}) {
    SCOPED_TRACE(def);
    SteppingClock clk;
    RkAVSyncManager mgr(5, &clk);
    mgr.start();
    syncA(mgr, 0, 2.0f, 1);
    syncV(mgr, -10 * kMs, 2.0f, 1);
    clk.clearRequestedWaits();
    syncV(mgr, 300 * kMs, 2.0f, 1, def);
    // Without the switch point the 310 ms step is the duration: no cut.
    EXPECT_EQ(clk.requestedWaits(), std::vector<int64_t>{def ? 30 * kMs : 300 * kMs});
  }
}

TEST_F(SyncFixture, RateChangeCompensatesTheVideoPts) {
  RkCoreLogCapture log;
  startWithAudioAt(0);
  // Both streams switch to rate r with the same speed id at different
  // unscaled positions: the video moves by d x (1 - 1/r).
  struct Rate {
    float rate;
    int64_t audioOriginal, videoOriginal, compensation;
  };
  const Rate rates[] = {{2.0f, 10 * kSec, 4 * kSec, 3 * kSec}, {0.5f, 4 * kSec, 6 * kSec, 2 * kSec},
                        {1.5f, 3 * kSec, 0, 1 * kSec}};
  int32_t id = 10;
  for (const Rate& c : rates) {
    SCOPED_TRACE(c.rate);
    ++id;
    syncA(m, 0, c.rate, id, false, 0, c.audioOriginal);
    log.take();
    syncV(m, -400 * kMs, c.rate, id, false, false, 25.0f, c.videoOriginal);
    char expected[96];
    snprintf(expected, sizeof expected, "Video playback rate compensation ptsUs:%lld",
             static_cast<long long>(c.compensation));
    EXPECT_TRUE(log.contains(expected)) << expected;
  }
  // The compensation is added to every video pts: -2.9 s + 3 s ... is judged
  // 100 ms early after the first case's values.
  SteppingClock clk;
  RkAVSyncManager mgr(6, &clk);
  mgr.start();
  syncA(mgr, 0);
  syncA(mgr, 0, 2.0f, 1, false, 0, 10 * kSec);
  syncV(mgr, -3 * kSec, 2.0f, 1, false, false, 25.0f, 4 * kSec);  // -3 s + 3 s: on time
  EXPECT_TRUE(clk.requestedWaits().empty());
  RkAVSyncResult r = syncV(mgr, -3 * kSec - 120 * kMs, 2.0f, 1);
  EXPECT_EQ(r.action, SYNC_ACTION_DROP);
}

TEST(AVSyncResetRendezvous, AudioHoldsUntilVideoArrivesThenBothStartANewClock) {
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.start();
  syncA(m, 0);
  syncV(m, 0);
  m.resetAudioSync();  // audio reached the loop start first
  auto audio = vantel::testing::asyncCall([&] { return syncA(m, 50 * kSec); });
  clock.waitForSleepers(1);
  EXPECT_EQ(audio.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  m.resetVideoSync();  // video arrives: clocks reset, the audio goes on
  RkAVSyncResult a = audio.get();
  EXPECT_EQ(a.action, SYNC_ACTION_RENDER);
  EXPECT_EQ(a.clockUs, 50 * kSec);  // the new clock starts from the held frame
  // The held frame read its first-frame flag before the hold; the flag set by
  // the reset goes with the next frame.
  EXPECT_FALSE(a.bFirstFrameAfterFlush);
  EXPECT_TRUE(syncA(m, 50 * kSec).bFirstFrameAfterFlush);

  // Without a live video stream the reset happens at once.
  RkAVSyncManager solo(2, &clock);
  solo.setVideoStreamExist(false);
  solo.start();
  syncA(solo, 0);
  solo.resetAudioSync();
  RkAVSyncResult s = syncA(solo, 9 * kSec);
  EXPECT_TRUE(s.bFirstFrameAfterFlush);
  EXPECT_EQ(s.clockUs, 9 * kSec);
}

TEST(AVSyncAbort, AbortEndsPauseHoldAndFirstFrameWaitsWithAborted) {
  enum Where { kPause, kHold, kFirstFrameWait };
  for (Where where : {kPause, kHold, kFirstFrameWait}) {
    SCOPED_TRACE(where);
    ManualClock clock;
    RkAVSyncManager m(1, &clock);
    m.setWaitFirstVideoTimeoutUs(10 * kSec);
    m.start();
    if (where == kPause) {
      m.pause();
    } else if (where == kHold) {
      m.setWaitFirstVideoTimeoutUs(0);
      syncA(m, 0);
      m.resetAudioSync();
    }
    auto audio = vantel::testing::asyncCall([&] { return syncA(m, kSec); });
    clock.waitForSleepers(1);
    m.abortCurrentAudioSync();
    EXPECT_EQ(audio.get().action, SYNC_ACTION_ABORTED);
  }
}

TEST(AVSyncAbort, DummyVideoFrameIsDroppedEvenWhenAborted) {
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.start();
  syncA(m, 0);
  EXPECT_EQ(syncV(m, 0, 1.0f, 0, false, true).action, SYNC_ACTION_DROP);
  m.pause();
  auto video = vantel::testing::asyncCall([&] { return syncV(m, 40 * kMs, 1.0f, 0, false, true); });
  clock.waitForSleepers(1);
  m.abortCurrentVideoSync();
  EXPECT_EQ(video.get().action, SYNC_ACTION_DROP);
  // A stopped manager aborts every call; a dummy frame is still a drop.
  m.stop();
  EXPECT_EQ(syncV(m, 0, 1.0f, 0, false, true).action, SYNC_ACTION_DROP);
  EXPECT_EQ(syncV(m, 0).action, SYNC_ACTION_ABORTED);
}

TEST(AVSyncEos, EosBeforeAnyFrameIsTheFirstFrameAfterFlush) {
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.start();
  RkAVSyncResult r;
  m.setAudioEos(&r);
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_TRUE(r.bFirstFrameAfterFlush);
  syncV(m, 0);
  m.setVideoEos(&r);
  EXPECT_FALSE(r.bFirstFrameAfterFlush);
}

TEST(AVSyncPause, GetClockDuringAPauseDoesNotMoveTheClock) {
  SteppingClock clock;
  RkAVSyncManager m(1, &clock);
  m.start();
  syncA(m, 10 * kSec);
  clock.advance(500 * kMs);
  const int64_t beforePause = m.getClockMs();
  EXPECT_EQ(beforePause, 10500);
  m.pause();
  for (int i = 0; i < 30; ++i) {  // 3 s of position polls every 100 ms
    clock.advance(100 * kMs);
    EXPECT_EQ(m.getClockMs(), beforePause);
  }
  m.resume();
  EXPECT_EQ(m.getClockMs(), beforePause);
  // After the resume the next audio frame is on time, not 3 s late.
  RkAVSyncResult r = syncA(m, 10500 * kMs + 20 * kMs);
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_EQ(clock.requestedWaits(), std::vector<int64_t>{15 * kMs});
  clock.advance(100 * kMs);
  EXPECT_EQ(m.getClockMs(), 10615);  // 10.5 s + the 15 ms sleep + 100 ms
}

TEST(AVSyncPause, FirstVideoFrameAfterFlushIsShownWhilePaused) {
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.start();
  m.pause();
  m.flush();
  RkAVSyncResult r = syncV(m, 0);
  EXPECT_EQ(r.action, SYNC_ACTION_RENDER);
  EXPECT_TRUE(r.bFirstFrameAfterFlush);
  m.setRenderFirstVideoFrameOnPause(false);
  m.flush();
  auto video = vantel::testing::asyncCall([&] { return syncV(m, 0); });
  clock.waitForSleepers(1);
  m.stop();
  EXPECT_EQ(video.get().action, SYNC_ACTION_ABORTED);
}

class FixedExternalClock : public IRkExternalAVSyncClockGetter {
 public:
  int64_t getClockMs() override { return valueMs.load(); }
  std::atomic<int64_t> valueMs{RK_NOPTS};
};

TEST(AVSyncExternal, ExternalClockIsReadAtEachSyncCall) {
  SteppingClock clock;
  FixedExternalClock external;
  RkAVSyncManager m(1, &clock);
  m.setSyncMode(EXTERNAL_CLOCK_MASTER);
  m.setClockCallback(&external);
  m.start();
  syncA(m, 0);
  external.valueMs = 5000;
  RkAVSyncResult r = syncV(m, 4800 * kMs);  // 200 ms late on the external clock
  EXPECT_EQ(r.clockUs, 5 * kSec);
  EXPECT_EQ(r.action, SYNC_ACTION_DROP);
}

TEST(AVSyncRefreshRate, DropperThinsFramesAboveTheRefreshRate) {
  struct Case {
    float fps, rate;
    int gap;  // every gap-th frame dropped, 0 for none
  };
  const Case cases[] = {{60.0f, 1.5f, 2}, {75.0f, 1.0f, 3}, {60.0f, 1.0f, 0}, {120.0f, 1.0f, 2}, {300.0f, 1.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps * c.rate);
    RkDropFrameByRefreshRate dropper(1);
    for (int i = 0; i < 12; ++i) {
      RkAVSyncResult r;
      dropper.calcSyncActionByRefreshRate(c.fps, c.rate, &r);
      const bool dropped = c.gap != 0 && i != 0 && i % c.gap == 0;
      EXPECT_EQ(r.action, dropped ? SYNC_ACTION_DROP_BY_REFRESH_RATE : SYNC_ACTION_RENDER) << "frame " << i;
    }
  }
}

TEST(AVSyncRefreshRate, ManagerAppliesTheDropperAfterItsOwnDecision) {
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.setAudioStreamExist(false);
  m.setEnableDropFrameByRefreshRate(true);
  m.start();
  std::vector<int32_t> actions;
  const int64_t step = kSec / 75;
  for (int i = 0; i < 7; ++i) {
    actions.push_back(syncV(m, i * step, 1.0f, 0, false, false, 75.0f).action);
    clock.advance(step);
  }
  const int32_t R = SYNC_ACTION_RENDER, D = SYNC_ACTION_DROP_BY_REFRESH_RATE;
  EXPECT_EQ(actions, (std::vector<int32_t>{R, R, R, D, R, R, D}));
}

// ---- several threads on one manager ------------------------------------------

TEST(AVSyncThreads, StopWakesEveryWaiter) {
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.start();
  syncA(m, 0);
  syncV(m, 0);
  m.pause();
  auto audio = vantel::testing::asyncCall([&] { return syncA(m, 40 * kMs); });
  auto video = vantel::testing::asyncCall([&] { return syncV(m, 40 * kMs); });
  clock.waitForSleepers(2);
  std::thread control([&] { m.stop(); });
  control.join();
  EXPECT_EQ(audio.get().action, SYNC_ACTION_ABORTED);
  EXPECT_EQ(video.get().action, SYNC_ACTION_ABORTED);
}

TEST(AVSyncThreads, AbortsAndSettersWakeSleepingRenderThreads) {
  ManualClock clock;
  RkAVSyncManager m(1, &clock);
  m.setWaitFirstVideoTimeoutUs(30 * kSec);
  m.start();
  // Audio waits for a first video frame; video sleeps ahead of the clock.
  auto audio = vantel::testing::asyncCall([&] { return syncA(m, 0); });
  clock.waitForSleepers(1);
  m.setVideoStreamExist(false);  // the setter wakes the wait: no video will come
  EXPECT_EQ(audio.get().clockUs, 0);
  m.setVideoStreamExist(true);
  auto video = vantel::testing::asyncCall([&] { return syncV(m, 30 * kMs); });
  clock.waitForSleepers(1);
  EXPECT_EQ(durations(clock).back(), 25 * kMs);
  m.abortCurrentVideoSync();
  EXPECT_EQ(video.get().action, SYNC_ACTION_ABORTED);
  // A pacing sleep ended early by a setter goes on with the frame.
  auto video2 = vantel::testing::asyncCall([&] { return syncV(m, 30 * kMs); });
  clock.waitForSleepers(1);
  m.setWaitFirstAudioTimeoutUs(0);
  EXPECT_EQ(video2.get().action, SYNC_ACTION_RENDER);
}

TEST(AVSyncThreads, RenderThreadsAndAControlThreadRunTogether) {
  SteppingClock clock;
  RkAVSyncManager m(1, &clock);
  m.setWaitFirstVideoTimeoutUs(100 * kMs);
  m.setWaitFirstAudioTimeoutUs(100 * kMs);
  m.start();
  std::atomic<bool> done{false};
  auto render = [&](bool audio) {
    for (int64_t i = 0; !done.load(); ++i) {
      RkAVSyncResult r = audio ? syncA(m, i * 23 * kMs) : syncV(m, i * 40 * kMs);
      EXPECT_LE(r.action, SYNC_ACTION_ABORTED);
      if (i % 500 == 499) i = 0;
    }
  };
  std::thread a(render, true);
  std::thread v(render, false);
  std::thread control([&] {
    for (int i = 0; i < 200; ++i) {
      switch (i % 8) {
        case 0: m.pause(); break;
        case 1: m.resume(); break;
        case 2: m.flush(); break;
        case 3: m.abortCurrentAudioSync(); break;
        case 4: m.abortCurrentVideoSync(); break;
        case 5: m.setSyncMode(i % 16 == 5 ? VIDEO_MASTER : AUDIO_MASTER); break;
        case 6: (void)m.getClockMs(); break;
        case 7: m.resetAudioSync(); m.resetVideoSync(); break;
      }
      std::this_thread::yield();
    }
    done = true;
    m.stop();  // ends whatever wait the render threads are in
  });
  control.join();
  a.join();
  v.join();  // every wait ended: no thread is left behind
  RkAVSyncResult r = syncA(m, 0);
  EXPECT_EQ(r.action, SYNC_ACTION_ABORTED);
}

}  // namespace
