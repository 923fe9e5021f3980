// The player manager over a recording SDK: what it asks of the SDK for each
// operation, in order, and what it answers.
#include "apps/player/host/PlayerMgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "apps/player/host/PlayerFrameOutCallback.h"
#include "apps/player/host/testing/RecordingEventPort.h"
#include "apps/player/host/testing/RecordingSdk.h"
#include "support/TextConv.h"
#include "support/testing/TempDir.h"

namespace {

using player_host::PlayerMgr;
using player_host::testing::RecordingEventPort;
using player_host::testing::RecordingSdk;
using Lines = std::vector<std::string>;

// Runs a PlayerMgr against a recording SDK and a recording event port that share one journal, so
// SDK calls and state notices land in a single ordered list. A test creates a player, presets the
// state or result the recorder reports, calls the manager and compares the journal. The recorder
// numbers its own players (P1, P2) while notices carry the manager's ids, and the two numberings
// part after a failed creation.
class PlayerMgrTest : public ::testing::Test {
 protected:
  // A player made in `windowRender` mode, the journal cleared after it.
  int32_t created(bool windowRender = false) {
    const int32_t id = mgr_.ipc_createPlayerCore(windowRender);
    sdk_.journal.clear();
    return id;
  }

  // Declaration order matters: events_ binds to sdk_.journal and mgr_ takes both, so sdk_ has to
  // be constructed first. Destruction runs in reverse, so mgr_ goes while the recorder and the
  // port still exist.
  RecordingSdk sdk_;
  RecordingEventPort events_{sdk_.journal};
  PlayerMgr mgr_{sdk_.entry(), events_};
};

// Options set in both modes, in the order the manager sets them. The lines carry no player prefix;
// withPrefix turns "Option 100 long 0" into "P1 Option 100 long 0". Journals are compared as whole
// vectors, so moving an entry here fails the creation test.
const Lines kDefaultOptions = {
    "Option 100 long 0",     "Option 1500 long 0",    "Option 102 long 6000",   "Option 117 long 40000",
    "Option 103 long 800",   "Option 104 long 4000",  "Option 105 long 1000",   "Option 106 long 8000",
    "Option 107 long 30000", "Option 108 long 10000", "Option 109 long 10",     "Option 200 long 80",
    "Option 101 bool 0",     "Option 903 bool 1",     "Option 415 string \"\"", "Option 411 array [8,10,9]",
};

Lines withPrefix(const std::string& prefix, const Lines& lines) {
  Lines out;
  for (const auto& l : lines) out.push_back(prefix + l);
  return out;
}

TEST_F(PlayerMgrTest, InitSetsTheSdkUpOnceAndTriesAgainAfterARefusal) {
  // A non-zero run-mode result ends init with -1: the journal stops at SetPlayerRunModeParams and
  // InitLorviPlayer is not reached.
  sdk_.runModeResult = 2;
  EXPECT_EQ(mgr_.init(), -1);
  EXPECT_FALSE(mgr_.initialised());
  EXPECT_EQ(sdk_.journal.lines(),
            (Lines{"SetLogCallback set", "SetLogLevel 2", "SetAppInfo \"Lorvex\" \"1.0.0.3\" \"1\"",
                   "SetPlayerRunModeParams 0 \"mp_child\" null \"\" \"\""}));
  sdk_.journal.clear();
  sdk_.runModeResult = 0;
  // The retry starts over from SetLogCallback instead of resuming at the refused step, then goes
  // on to the three calls that follow an accepted run mode.
  EXPECT_EQ(mgr_.init(), 1);
  EXPECT_EQ(
      sdk_.journal.lines(),
      (Lines{"SetLogCallback set", "SetLogLevel 2", "SetAppInfo \"Lorvex\" \"1.0.0.3\" \"1\"",
             "SetPlayerRunModeParams 0 \"mp_child\" null \"\" \"\"", "InitLorviPlayer \"\" 4920204",
             "SetDownloadProxyServiceType 4920204", "SetDownloadProxyConfig 4920204 \"\" \"\" \"\"key\":\"value\"\""}));
  sdk_.journal.clear();
  EXPECT_EQ(mgr_.init(), 1);
  EXPECT_TRUE(sdk_.journal.lines().empty());
}

// Ids count from 1 and a failed creation uses its id up; each mode's calls
// and options come in their order, arrays included.
TEST_F(PlayerMgrTest, CreationGivesIdsAndSetsEachModesOptionsInOrder) {
  EXPECT_EQ(mgr_.ipc_createPlayerCore(false), 1);
  Lines frameMode = {"CreatePlayer P1",
                     "Listener 1",
                     "P1 SetPlayerListener set",
                     "P1 SetVideoFrameOutListener set",
                     "P1 SetAudioFrameOutListener set",
                     "P1 Option 403 bool 1",
                     "P1 Option 402 bool 1",
                     "P1 Option 310 long 3",
                     "P1 Option 405 long -1",
                     "P1 Option 203 array [101,106,105]"};
  for (const auto& l : withPrefix("P1 ", kDefaultOptions)) frameMode.push_back(l);
  frameMode.push_back("P1 SetCaptureVideoListener null");
  EXPECT_EQ(sdk_.journal.lines(), frameMode);
  ASSERT_NE(mgr_.frameOutCallback(1), nullptr);
  EXPECT_EQ(sdk_.player(1)->videoListener(), mgr_.frameOutCallback(1));

  sdk_.journal.clear();
  // The refused creation leaves one journal line, with no listener or option call after it. It
  // still consumes id 2, so the next success gets id 3 although the recorder calls it P2.
  sdk_.failNextCreation = true;
  EXPECT_EQ(mgr_.ipc_createPlayerCore(true), -1);
  EXPECT_EQ(sdk_.journal.lines(), (Lines{"CreatePlayer null"}));

  sdk_.journal.clear();
  EXPECT_EQ(mgr_.ipc_createPlayerCore(true), 3);
  // Window mode passes a null video frame-out listener, sets no audio one and has no frame
  // callback to return.
  Lines windowMode = {"CreatePlayer P2",          "Listener 3",
                      "P2 SetPlayerListener set", "P2 SetVideoFrameOutListener null",
                      "P2 Option 417 bool 0",     "P2 SetVideoGravity 1"};
  for (const auto& l : withPrefix("P2 ", kDefaultOptions)) windowMode.push_back(l);
  windowMode.push_back("P2 SetCaptureVideoListener null");
  EXPECT_EQ(sdk_.journal.lines(), windowMode);
  EXPECT_EQ(mgr_.frameOutCallback(3), nullptr);
  // The manager keeps one reference, the recording SDK its own.
  EXPECT_EQ(sdk_.player(2)->refs(), 2);
  EXPECT_EQ(mgr_.ipc_createPlayerCore(false), 4);
}

TEST_F(PlayerMgrTest, ADownloadedCopyBesideTheFileIsPreferred) {
  vantel::testing::TempDir dir;
  const std::string plain = dir.path() + "/clip.mp4";
  const std::string both = dir.path() + "/both.mp4";
  std::ofstream(plain) << "x";
  std::ofstream(both) << "x";
  std::ofstream(both + "_d") << "x";
  const int32_t id = created();
  // With the last argument false the source is set and nothing is prepared; the next call passes
  // true and gets PrepareAsync after it.
  mgr_.ipc_setDataSource(id, u"m1", support::utf8ToUtf16(plain), false);
  mgr_.ipc_setDataSource(id, u"m2", support::utf8ToUtf16(both), true);
  // A non-zero result from SetDataSource suppresses PrepareAsync even though the flag is true, so
  // the expected journal ends with the third SetDataSource.
  sdk_.player(1)->setDataSourceResult = 11000001;
  mgr_.ipc_setDataSource(id, u"m3", support::utf8ToUtf16(plain), true);
  EXPECT_EQ(sdk_.journal.lines(), (Lines{"P1 SetDataSource \"" + plain + "\"", "P1 SetDataSource \"" + both + "_d\"",
                                         "P1 PrepareAsync", "P1 SetDataSource \"" + plain + "\""}));
}

TEST_F(PlayerMgrTest, PlaybackCallsAndTheirStateNotices) {
  const int32_t window = created(true);
  const int32_t frames = created(false);
  sdk_.journal.clear();
  // The recorder reports whatever state the test assigns, and Start or Pause does not change it.
  // That is why the notices for player 2 say 5, its paused state, even after Start.
  sdk_.player(1)->state = RK_PLAYER_STATE_STARTED;
  mgr_.ipc_start(window);
  sdk_.player(2)->state = RK_PLAYER_STATE_PAUSED;
  mgr_.ipc_start(frames);
  mgr_.ipc_pause(frames);
  mgr_.ipc_resume(frames);
  mgr_.ipc_seekToAsync(frames, 9000, 0, 77);
  mgr_.ipc_setAudioMute(frames, true);
  mgr_.ipc_setAudioVolume(frames, 55.5f);
  mgr_.ipc_setRepeat(frames, true);
  mgr_.ipc_setPlaySpeedRatio(frames, 1.5f);
  // 0x1234 is logged in decimal as 4660, and the same value must reach the frame callback, checked
  // below through targetWindow.
  mgr_.ipc_setVideoSurface(frames, 0x1234);
  mgr_.ipc_prepareAsync(frames);
  // A notice follows the SDK calls it belongs to: pause is Pause, PauseDownload, notice; resume is
  // Start, ResumeDownload, notice. In window mode the presenter's render thread is started before
  // the player.
  EXPECT_EQ(
      sdk_.journal.lines(),
      (Lines{"P1 Presenter StartRenderThread", "P1 Start", "StateChange 1 4", "P2 Start", "StateChange 2 5", "P2 Pause",
             "P2 PauseDownload", "StateChange 2 5", "P2 Start", "P2 ResumeDownload", "StateChange 2 5",
             "P2 SeekWithModeAsync 9000 mode 2", "P2 SetOutputMute 1", "P2 SetAudioVolume 55.5", "P2 SetLoopback 1",
             "P2 SetPlaySpeedRatio 1.5", "P2 SetWindow 4660", "P2 PrepareAsync"}));
  EXPECT_EQ(mgr_.frameOutCallback(frames)->targetWindow(), 0x1234u);

  // Without a presenter the player is not started.
  sdk_.journal.clear();
  sdk_.player(1)->hasPresenter = false;
  mgr_.ipc_start(window);
  EXPECT_TRUE(sdk_.journal.lines().empty());
}

TEST_F(PlayerMgrTest, StopDependsOnTheState) {
  struct Row {
    RkPlayerState state;
    bool stops;
  };
  const Row rows[] = {{RK_PLAYER_STATE_STARTED, true},   {RK_PLAYER_STATE_COMPLETE, true},
                      {RK_PLAYER_STATE_STOPPING, false}, {RK_PLAYER_STATE_STOPPED, false},
                      {RK_PLAYER_STATE_ERROR, true},     {RK_PLAYER_STATE_RELEASED, false}};
  const int32_t id = created();
  for (const Row& row : rows) {
    sdk_.journal.clear();
    sdk_.player(1)->state = row.state;
    mgr_.ipc_stop(id);
    // The four listeners are detached before Stop. The notice carries the state read from the
    // recorder, which stays at the row's value. Stopping does not drop the id, so one player
    // serves the whole table.
    const Lines stopped = {"P1 SetPlayerListener null",
                           "P1 SetVideoFrameOutListener null",
                           "P1 SetAudioFrameOutListener null",
                           "P1 SetCaptureVideoListener null",
                           "P1 Stop",
                           "StateChange 1 " + std::to_string(row.state)};
    EXPECT_EQ(sdk_.journal.lines(), row.stops ? stopped : Lines{}) << "state " << row.state;
  }
}

TEST_F(PlayerMgrTest, ResizeRepaintsOnlyAPausedPlayer) {
  const int32_t id = created(true);
  for (auto [state, repaint] : {std::pair{RK_PLAYER_STATE_PAUSED, true}, std::pair{RK_PLAYER_STATE_STARTED, false}}) {
    sdk_.journal.clear();
    sdk_.player(1)->state = state;
    mgr_.ipc_resize(id, 640, 480);
    const Lines expected =
        repaint ? Lines{"P1 Presenter Resize", "P1 Presenter RePaint"} : Lines{"P1 Presenter Resize"};
    EXPECT_EQ(sdk_.journal.lines(), expected);
  }
  sdk_.journal.clear();
  sdk_.player(1)->hasPresenter = false;
  mgr_.ipc_resize(id, 640, 480);
  EXPECT_TRUE(sdk_.journal.lines().empty());
}

TEST_F(PlayerMgrTest, GettersTakeTheLow32BitsAndADestroyedIdAnswersMinusOne) {
  const int32_t id = created();
  // 2^32 + 5000 loses its upper half and reads as 5000. The position 0xFFFFFFFF has its low 32
  // bits all set, which as int32_t is -1, the same number a destroyed id gets.
  sdk_.player(1)->durationMs = (int64_t{1} << 32) + 5000;
  sdk_.player(1)->positionMs = 0xFFFFFFFFll;
  EXPECT_EQ(mgr_.ipc_getDurationMs(id), 5000);
  EXPECT_EQ(mgr_.ipc_getCurrentPositionMs(id), -1);

  sdk_.journal.clear();
  sdk_.player(1)->state = RK_PLAYER_STATE_STARTED;
  // Destroying a started player first runs the same sequence as ipc_stop, notice included, then
  // resets and releases it.
  mgr_.ipc_destroyPlayerCore(id);
  EXPECT_EQ(sdk_.journal.lines(),
            (Lines{"P1 SetPlayerListener null", "P1 SetVideoFrameOutListener null", "P1 SetAudioFrameOutListener null",
                   "P1 SetCaptureVideoListener null", "P1 Stop", "StateChange 1 4", "P1 Reset", "P1 ReleasePlayer"}));
  EXPECT_EQ(sdk_.player(1)->refs(), 1);  // the recording SDK's own only

  sdk_.journal.clear();
  EXPECT_EQ(mgr_.ipc_getDurationMs(id), -1);
  EXPECT_EQ(mgr_.ipc_getCurrentPositionMs(id), -1);
  // On the destroyed id these calls do nothing: no SDK call, no notice, and no preparing despite
  // the true flags.
  mgr_.ipc_start(id);
  mgr_.ipc_destroyPlayerCore(id);
  mgr_.ipc_setDataSource(id, u"m", u"/nowhere", true);
  mgr_.ipc_setLoaderSource(id, u"m", u"/nowhere", 10, true);
  EXPECT_TRUE(sdk_.journal.lines().empty());
  EXPECT_EQ(mgr_.ipc_createPlayerCore(false), 2);  // ids are never reused
}

// The frame-out listener drops frames for now, counting them.
TEST_F(PlayerMgrTest, FrameModeFramesAreDropped) {
  const int32_t id = created(false);
  player_host::PlayerFrameOutCallback* frames = mgr_.frameOutCallback(id);
  ASSERT_NE(frames, nullptr);
  // Plays the SDK's part by calling the registered listener directly. A null frame is enough,
  // since the count goes up without one.
  sdk_.player(1)->videoListener()->OnVideoFrameOut(sdk_.player(1), nullptr);
  EXPECT_EQ(frames->droppedVideoFrames(), 1u);
}

}  // namespace
