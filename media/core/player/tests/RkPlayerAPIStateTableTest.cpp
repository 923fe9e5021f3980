// The core player's API state machine as one table: every operation in every
// API state, with its result, the messages the worker received and the state
// afterwards. The worker is scripted (answers 0, writes answers for the
// snapshot and clock queries).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/tests/RkPlayerAPITestSupport.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkMediaTrackInfo.h"

namespace {

// What the scripted worker answers snapshots with: stand-ins whose addresses
// alone count, tagged 5 and 6 so that the table compares numbers.
RkFrame* snapshotFrame(int32_t tag) {
  // Being static, the array keeps the same two addresses for the whole run, so a frame written by
  // the player thread still compares equal in the test thread. Tag 5 gives index 0 and tag 6 index
  // 1; another tag would point outside the array. The pointers must not be dereferenced as frames.
  static char frames[2];
  return reinterpret_cast<RkFrame*>(&frames[tag - 5]);
}
// Turns a returned frame back into its tag by comparing addresses. Null or an unknown frame gives
// 0, which is what the two snapshot rows expect after END.
int32_t snapshotTag(RkFrame* frame) {
  for (int32_t tag : {5, 6})
    if (frame == snapshotFrame(tag)) return tag;
  return 0;
}

using S = RkPlayerApiState;

// STOPPING is left out on purpose of the table: kSame borrows its value. A state added here runs
// through each row, so the custom deciders below must have an answer for it.
const S kStates[] = {RK_PLAYER_API_STATE_IDLE,      RK_PLAYER_API_STATE_INITIALIZED, RK_PLAYER_API_STATE_PREPARING,
                     RK_PLAYER_API_STATE_PREPARED,  RK_PLAYER_API_STATE_PLAYING,     RK_PLAYER_API_STATE_PAUSED,
                     RK_PLAYER_API_STATE_COMPLETED, RK_PLAYER_API_STATE_STOPPED,     RK_PLAYER_API_STATE_END};

constexpr int32_t kWrongState = 11000013;
constexpr int32_t kInvalidArg = 11000012;
constexpr int32_t kNoQueue = 11000001;

struct Outcome {
  // What the row's call returned, already brought to 32 bits; the rows for frames and for the
  // clock convert it themselves.
  int32_t result;
  // Compared as a whole and in order, so an extra, missing or swapped message fails the case.
  // Empty means that the call must not reach the worker.
  std::vector<int32_t> messages;
  S next;  // RK_PLAYER_API_STATE_STOPPING: unchanged
};
// Works as a marker because no row starts in STOPPING or expects to end there. The test replaces
// it with the starting state before it compares.
constexpr S kSame = RK_PLAYER_API_STATE_STOPPING;

bool in(S state, std::initializer_list<S> states) {
  for (S s : states) {
    if (s == state) return true;
  }
  return false;
}

// Relies on the numeric order of the enum: IDLE up to COMPLETED pass, STOPPED and END do not. An
// enum value placed before COMPLETED would be let in here without any change to this line.
bool trackState(S s) { return s <= RK_PLAYER_API_STATE_COMPLETED; }
// PREPARING does not count as running, so seeks and definition switches are refused there; the
// stop row adds it by hand because stop() does accept it.
bool running(S s) {
  return in(s, {RK_PLAYER_API_STATE_PREPARED, RK_PLAYER_API_STATE_PLAYING, RK_PLAYER_API_STATE_PAUSED,
                RK_PLAYER_API_STATE_COMPLETED});
}

// What a row expects of each state. Plain data rather than closures: the
// table has one row per operation, and a std::function per row would
// generate its own manager and invoker, sanitised, for every row.
struct Expect {
  // When this is set, the remaining fields are ignored, including the message.
  Outcome (*custom)(S) = nullptr;  // set: decides alone
  bool (*allowed)(S) = nullptr;    // set: a state-guarded row
  int32_t message = kNoMessage;    // the one message posted, if any
  // Read for guarded rows alone; a plain row leaves the state unchanged whatever is stored here.
  S next = kSame;
  int32_t result = 0;  // guarded: when allowed; plain: before END
  // Read for plain rows alone. The snapshot and clock rows set it to 0, since their calls return a
  // frame or a time and not an error code.
  int32_t resultAfterEnd = kNoQueue;

  static constexpr int32_t kNoMessage = -1;

  // Picks the rule in a fixed order: custom, then guarded, then plain. For example, the prepare
  // row gives {0, {PREPARE}, PREPARED} for STOPPED, but {11000013, {}, kSame} for IDLE, because a
  // refused call must neither post nor change the state.
  Outcome operator()(S s) const {
    std::vector<int32_t> messages;
    // Without this test a row such as addSubtitleTrackSource would expect a message of type -1
    // instead of an empty list.
    if (message != kNoMessage) messages.push_back(message);
    if (custom != nullptr) return custom(s);
    if (allowed != nullptr) return allowed(s) ? Outcome{result, messages, next} : Outcome{kWrongState, {}, kSame};
    // A plain row posts in every state until END, where no queue is left.
    return s == RK_PLAYER_API_STATE_END ? Outcome{resultAfterEnd, {}, kSame} : Outcome{result, messages, kSame};
  }
};
constexpr int32_t kNoMessage = Expect::kNoMessage;

// A state-guarded row: allowed states post `message` and move to `next`.
constexpr Expect guarded(bool (*allowed)(S), int32_t message, S next, int32_t okResult = 0) {
  // The refusal is not stored here: operator() answers 11000013 for each state that `allowed`
  // turns down. `okResult` can itself be an error, as in the rows with an unknown index, where the
  // state is accepted and the argument is not.
  Expect e;
  e.allowed = allowed;
  e.message = message;
  e.next = next;
  e.result = okResult;
  return e;
}

// A plain row: posts in every state until END, where no queue is left.
constexpr Expect plain(int32_t type, int32_t result = 0, int32_t resultAfterEnd = kNoQueue) {
  // `next` keeps its default, kSame, and `allowed` stays null, which is how operator() recognises
  // a plain row.
  Expect e;
  e.message = type;
  e.result = result;
  e.resultAfterEnd = resultAfterEnd;
  return e;
}

// For operations whose messages or next state depend on the state they start from, which one
// message and one `next` cannot express.
constexpr Expect custom(Outcome (*decide)(S)) {
  Expect e;
  e.custom = decide;
  return e;
}

// `call` is a plain function pointer, so the lambdas in the table cannot capture anything. Objects
// they need must be made inside the lambda or live at namespace scope.
struct Row {
  const char* name;
  int32_t (*call)(RkPlayerAPI&);
  Expect expect;
};

// Shared by several rows: its value is the object for option 1000, and its address serves as the
// surface in the two video surface rows. It outlives every player in the table, so a block that
// carries the address cannot outlast the object.
int64_t g_optionValue = 42;
// Output argument for a query that is expected to fail: no track is added in the table, so index 0
// is already unknown.
RkMediaTrackInfo g_trackInfo;
RkProgramInfo g_programInfo;

// Each row is run once per entry of kStates, with a new player each time, so rows may be added or
// reordered freely. The name appears in the failure text together with the state.
const Row kRows[] = {
    {"setInitConfig",
     [](RkPlayerAPI& a) {
       RkPlayerInitConfig config;
       return a.setInitConfig(&config);
     },
     guarded(
         [](S s) {
           return in(s, {RK_PLAYER_API_STATE_IDLE, RK_PLAYER_API_STATE_INITIALIZED});
         },
         RK_PLAYER_MSG_API_SET_INIT_CONFIG, kSame)},
    {"setDataSource", [](RkPlayerAPI& a) { return a.setDataSource("/media/b.mp4"); },
     guarded([](S s) { return s == RK_PLAYER_API_STATE_IDLE; }, RK_PLAYER_MSG_API_SET_DATA_SOURCE,
             RK_PLAYER_API_STATE_INITIALIZED)},
    {"setDataSourceWithHttpHeader",
     [](RkPlayerAPI& a) {
       // Posts the same message type as setDataSource; what differs is the header list in the
       // block, which DataSourceBlocksAndNoOpLogLines checks.
       return a.setDataSourceWithHttpHeader("http://h/b.mp4", {{"A", "1"}});
     },
     guarded([](S s) { return s == RK_PLAYER_API_STATE_IDLE; }, RK_PLAYER_MSG_API_SET_DATA_SOURCE,
             RK_PLAYER_API_STATE_INITIALIZED)},
    {"prepare", [](RkPlayerAPI& a) { return a.prepare(); },
     guarded(
         [](S s) {
           // STOPPED is accepted as well as INITIALIZED, so a stopped player can be prepared again
           // without a new data source.
           return in(s, {RK_PLAYER_API_STATE_INITIALIZED, RK_PLAYER_API_STATE_STOPPED});
         },
         RK_PLAYER_MSG_API_PREPARE, RK_PLAYER_API_STATE_PREPARED)},
    {"prepareAsync", [](RkPlayerAPI& a) { return a.prepareAsync(); },
     guarded(
         [](S s) {
           // The next state is PREPARING even though the fence lets the worker handle PREPARE
           // before the state is read: handling that message with result 0 does not by itself
           // finish an asynchronous prepare.
           return in(s, {RK_PLAYER_API_STATE_INITIALIZED, RK_PLAYER_API_STATE_STOPPED});
         },
         RK_PLAYER_MSG_API_PREPARE, RK_PLAYER_API_STATE_PREPARING)},
    {"start", [](RkPlayerAPI& a) { return a.start(); }, custom([](S s) {
       // Starting a playing player succeeds without a message, so a repeated start() does not
       // reach the worker.
       if (s == RK_PLAYER_API_STATE_PLAYING) return Outcome{0, {}, kSame};
       // Leaving a pause posts RESUME, while PREPARED and COMPLETED post START; all three end in
       // PLAYING.
       if (s == RK_PLAYER_API_STATE_PAUSED) return Outcome{0, {RK_PLAYER_MSG_API_RESUME}, RK_PLAYER_API_STATE_PLAYING};
       if (in(s, {RK_PLAYER_API_STATE_PREPARED, RK_PLAYER_API_STATE_COMPLETED}))
         return Outcome{0, {RK_PLAYER_MSG_API_START}, RK_PLAYER_API_STATE_PLAYING};
       // PREPARING lands here too: a start() during an asynchronous prepare is refused, not
       // remembered for later.
       return Outcome{kWrongState, {}, kSame};
     })},
    {"pause", [](RkPlayerAPI& a) { return a.pause(); }, custom([](S s) {
       if (s == RK_PLAYER_API_STATE_PAUSED) return Outcome{0, {}, kSame};
       if (s == RK_PLAYER_API_STATE_PLAYING) return Outcome{0, {RK_PLAYER_MSG_API_PAUSE}, RK_PLAYER_API_STATE_PAUSED};
       // COMPLETED and PREPARED are refused as well, although both count as running elsewhere in
       // the table.
       return Outcome{kWrongState, {}, kSame};
     })},
    {"stop", [](RkPlayerAPI& a) { return a.stop(); }, custom([](S s) {
       if (s == RK_PLAYER_API_STATE_STOPPED) return Outcome{0, {}, kSame};
       // PREPARING is included, so an asynchronous prepare can be stopped before it completes.
       // INITIALIZED is not, and falls through to 11000013.
       if (s == RK_PLAYER_API_STATE_PREPARING || running(s))
         return Outcome{0, {RK_PLAYER_MSG_API_STOP}, RK_PLAYER_API_STATE_STOPPED};
       return Outcome{kWrongState, {}, kSame};
     })},
    {"reset", [](RkPlayerAPI& a) { return a.reset(); }, custom([](S s) {
       if (s == RK_PLAYER_API_STATE_END) return Outcome{kWrongState, {}, kSame};
       // There is nothing to undo in IDLE, so reset() succeeds without posting.
       if (s == RK_PLAYER_API_STATE_IDLE) return Outcome{0, {}, RK_PLAYER_API_STATE_IDLE};
       if (s == RK_PLAYER_API_STATE_STOPPED) return Outcome{0, {RK_PLAYER_MSG_API_RESET}, RK_PLAYER_API_STATE_IDLE};
       // INITIALIZED takes this path as well: reset() posts STOP there, although a direct stop()
       // call in that state is refused with 11000013.
       return Outcome{0, {RK_PLAYER_MSG_API_STOP, RK_PLAYER_MSG_API_RESET}, RK_PLAYER_API_STATE_IDLE};
     })},
    {"release", [](RkPlayerAPI& a) { return a.release(); }, custom([](S s) {
       // Unlike reset(), release() succeeds in END, so releasing twice is no error.
       if (s == RK_PLAYER_API_STATE_END) return Outcome{0, {}, kSame};
       // The teardown skips the steps already done: IDLE needs RELEASE alone, STOPPED needs RESET
       // and RELEASE, and the other states before END need STOP, RESET and RELEASE in that order.
       if (s == RK_PLAYER_API_STATE_IDLE) return Outcome{0, {RK_PLAYER_MSG_API_RELEASE}, RK_PLAYER_API_STATE_END};
       if (s == RK_PLAYER_API_STATE_STOPPED)
         return Outcome{0, {RK_PLAYER_MSG_API_RESET, RK_PLAYER_MSG_API_RELEASE}, RK_PLAYER_API_STATE_END};
       return Outcome{
           0, {RK_PLAYER_MSG_API_STOP, RK_PLAYER_MSG_API_RESET, RK_PLAYER_MSG_API_RELEASE}, RK_PLAYER_API_STATE_END};
     })},
    {"seekToAsync", [](RkPlayerAPI& a) { return a.seekToAsync(1500, 3, 77); }, custom([](S s) {
       if (!running(s)) return Outcome{kWrongState, {}, kSame};
       // Seeking after the end resumes playback, so COMPLETED moves to PLAYING; PREPARED, PLAYING
       // and PAUSED keep their state.
       return Outcome{
           0, {RK_PLAYER_MSG_API_SEEK}, s == RK_PLAYER_API_STATE_COMPLETED ? RK_PLAYER_API_STATE_PLAYING : kSame};
     })},
    {"switchDefinitionAsync", [](RkPlayerAPI& a) { return a.switchDefinitionAsync("720p", 1, 5); },
     guarded(running, RK_PLAYER_MSG_API_SWITCH_DATA_SOURCE, kSame)},
    {"switchDefinitionAsyncWithHeaders",
     [](RkPlayerAPI& a) {
       return a.switchDefinitionAsync("720p", {{"B", "2"}}, 0, 5);
     },
     guarded(running, RK_PLAYER_MSG_API_SWITCH_DATA_SOURCE, kSame)},
    {"addSubtitleTrackSource", [](RkPlayerAPI& a) { return a.addSubtitleTrackSource("/s/en.srt", "en"); },
     guarded(trackState, kNoMessage, kSame)},
    {"addAudioTrackSource", [](RkPlayerAPI& a) { return a.addAudioTrackSource("/a/fr.m4a", "fr"); },
     guarded(trackState, RK_PLAYER_MSG_API_ADD_AUDIO_TRACK, kSame)},
    {"selectTrackAsync", [](RkPlayerAPI& a) { return a.selectTrackAsync(1, 9); },
     guarded(trackState, RK_PLAYER_MSG_API_SELECT_TRACK, kSame)},
    {"deselectTrackAsyncUnknownIndex", [](RkPlayerAPI& a) { return a.deselectTrackAsync(99, 9); },
     guarded(trackState, kNoMessage, kSame, kInvalidArg)},
    {"getTrackCount", [](RkPlayerAPI& a) { return a.getTrackCount(); }, custom([](S) {
       // No state guard: the count is answered even after END, where guarded calls fail with
       // 11000013. It is 0 because nothing has added a track to this player.
       return Outcome{0, {}, kSame};
     })},
    {"getTrackInfoUnknownIndex", [](RkPlayerAPI& a) { return a.getTrackInfo(0, &g_trackInfo); },
     guarded(trackState, kNoMessage, kSame, kInvalidArg)},
    {"selectProgram", [](RkPlayerAPI& a) { return a.selectProgram(2, 3); },
     guarded(trackState, RK_PLAYER_MSG_API_SELECT_PROGRAM, kSame)},
    {"getProgramCount", [](RkPlayerAPI& a) { return a.getProgramCount(); }, custom([](S) {
       return Outcome{0, {}, kSame};
     })},
    {"getProgramInfoUnknownIndex", [](RkPlayerAPI& a) { return a.getProgramInfo(0, &g_programInfo); },
     guarded(trackState, kNoMessage, kSame, kInvalidArg)},
    {"setOptionLong", [](RkPlayerAPI& a) { return a.setOptionLong(800, 1, 2); }, plain(RK_PLAYER_MSG_API_SET_OPTION)},
    {"setOptionObject", [](RkPlayerAPI& a) { return a.setOptionObject(1000, &g_optionValue); },
     plain(RK_PLAYER_MSG_API_SET_OPTION)},
    {"setAudioVolume", [](RkPlayerAPI& a) { return a.setAudioVolume(0.5f); },
     plain(RK_PLAYER_MSG_API_SET_AUDIO_VOLUME)},
    {"setAudioMute", [](RkPlayerAPI& a) { return a.setAudioMute(true); }, plain(RK_PLAYER_MSG_API_SET_AUDIO_MUTE)},
    {"setPlaybackRate", [](RkPlayerAPI& a) { return a.setPlaybackRate(1.5f); },
     plain(RK_PLAYER_MSG_API_SET_PLAYBACK_RATE)},
    {"setAudioNormalizeVolumeParams", [](RkPlayerAPI& a) { return a.setAudioNormalizeVolumeParams("I=-16"); },
     plain(RK_PLAYER_MSG_API_SET_AUDIO_NORMALIZE_VOLUME_PARAMS)},
    {"setVideoSurface", [](RkPlayerAPI& a) { return a.setVideoSurface(&g_optionValue); },
     plain(RK_PLAYER_MSG_API_SET_VIDEO_SURFACE)},
    {"setVideoSurfaceWithType", [](RkPlayerAPI& a) { return a.setVideoSurfaceWithType(&g_optionValue, 1); },
     plain(RK_PLAYER_MSG_API_SET_VIDEO_SURFACE_WITH_TYPE)},
    {"setVideoGravity", [](RkPlayerAPI& a) { return a.setVideoGravity(2); },
     plain(RK_PLAYER_MSG_API_SET_VIDEO_GRAVITY)},
    {"setLoopback", [](RkPlayerAPI& a) { return a.setLoopback(true, 1, 2); }, plain(RK_PLAYER_MSG_API_SET_LOOPBACK)},
    {"setMessageCallback", [](RkPlayerAPI& a) { return a.setMessageCallback(nullptr); },
     plain(RK_PLAYER_MSG_API_SET_MESSAGE_CALLBACK)},
    {"setAudioFrameCallback", [](RkPlayerAPI& a) { return a.setAudioFrameCallback(nullptr); },
     plain(RK_PLAYER_MSG_API_SET_AUDIO_FRAME_CALLBACK)},
    {"setVideoFrameCallback", [](RkPlayerAPI& a) { return a.setVideoFrameCallback(nullptr); },
     plain(RK_PLAYER_MSG_API_SET_VIDEO_FRAME_CALLBACK)},
    {"setSubtitleFrameCallback", [](RkPlayerAPI& a) { return a.setSubtitleFrameCallback(nullptr); },
     plain(RK_PLAYER_MSG_API_SET_SUBTITLE_FRAME_CALLBACK)},
    {"setDemuxerCallback", [](RkPlayerAPI& a) { return a.setDemuxerCallback(nullptr); },
     plain(RK_PLAYER_MSG_API_SET_DEMUXER_CALLBACK)},
    {"setPostProcessFrameCallback", [](RkPlayerAPI& a) { return a.setPostProcessFrameCallback(nullptr); },
     plain(RK_PLAYER_MSG_API_SET_POSTPROCESS_FRAME_CALLBACK)},
    {"setExternalAVSyncClockGetter", [](RkPlayerAPI& a) { return a.setExternalAVSyncClockGetter(nullptr); },
     plain(RK_PLAYER_MSG_API_SET_EXTERNAL_AVSYNC_CLOCK_GETTER)},
    {"getSnapshot", [](RkPlayerAPI& a) { return snapshotTag(a.getSnapshot(0, 64, 32)); },
     plain(RK_PLAYER_MSG_API_GET_SNAPSHOT, 5, 0)},
    {"getSubtitleSnapshot", [](RkPlayerAPI& a) { return snapshotTag(a.getSubtitleSnapshot(0, 64, 32)); },
     plain(RK_PLAYER_MSG_API_GET_SUBTITLE_SNAPSHOT, 6, 0)},
    {"getAVSyncClock", [](RkPlayerAPI& a) { return static_cast<int32_t>(a.getAVSyncClock()); },
     plain(RK_PLAYER_MSG_API_GET_AVSYNC_CLOCK, 1234, 0)},
};

TEST(RkPlayerAPIStateTable, EveryOperationInEveryApiState) {
  int cases = 0;
  for (const Row& row : kRows) {
    for (S state : kStates) {
      // A new player per case, because a call like release() ends the player for good, and a state
      // left by one case would spoil the next.
      RkScriptedPlayer player;
      // The block's pParam points to the variable in which the poster expects its answer. Writing
      // through it is possible because the poster waits for the block to be handled, so the
      // variable still exists.
      player.script.setAction(RK_PLAYER_MSG_API_GET_SNAPSHOT, [](RkMessageQueue::MessageBlock& b) {
        *static_cast<RkFrame**>(b.pParam) = snapshotFrame(5);
      });
      player.script.setAction(RK_PLAYER_MSG_API_GET_SUBTITLE_SNAPSHOT, [](RkMessageQueue::MessageBlock& b) {
        *static_cast<RkFrame**>(b.pParam) = snapshotFrame(6);
      });
      player.script.setAction(RK_PLAYER_MSG_API_GET_AVSYNC_CLOCK,
                              [](RkMessageQueue::MessageBlock& b) { *static_cast<int64_t*>(b.pParam) = 1234; });
      player.driveTo(state);
      // An assertion that ends the test: if the starting state was not reached, the expected
      // outcome would be looked up for the wrong state.
      ASSERT_EQ(player.api->getPlayerApiState(), state) << getRkPlayerApiStateName(state);
      // Lets the worker finish the messages from driveTo, so that they are counted in `before` and
      // not taken for messages of the operation under test.
      player.fence();
      const size_t before = player.script.records().size();

      const int32_t result = row.call(*player.api);
      // Many operations post without waiting. The fence makes sure their blocks have been handled
      // and recorded before the list is read.
      player.fence();

      const Outcome expected = row.expect(state);
      const std::string where = std::string(row.name) + " in " + getRkPlayerApiStateName(state);
      EXPECT_EQ(result, expected.result) << where;
      EXPECT_EQ(player.handledTypes(before), expected.messages) << where;
      // Compares names rather than enum values, so a failure shows readable states. With kSame the
      // starting state is expected: setAudioVolume in PAUSED must leave PAUSED.
      EXPECT_STREQ(getRkPlayerApiStateName(player.api->getPlayerApiState()),
                   getRkPlayerApiStateName(expected.next == kSame ? state : expected.next))
          << where;
      // Queries answer in every state, END included (the id itself reads -1
      // after a reset).
      EXPECT_EQ(player.api->getPropertyLong(1), static_cast<int64_t>(reinterpret_cast<intptr_t>(player.api.get())))
          << where;
      ++cases;
    }
  }
  EXPECT_EQ(cases, static_cast<int>(std::size(kRows) * std::size(kStates)));
}

// What each message carries, in PLAYING.
TEST(RkPlayerAPIStateTable, MessageFieldsAndPostingFlags) {
  // The calls below are made once each in a fixed order, and r[i] is the record of the i-th call
  // counted from 0. Inserting or moving a call shifts the indexes of all checks after it.
  RkScriptedPlayer player;
  player.driveTo(RK_PLAYER_API_STATE_PLAYING);
  player.fence();
  const size_t before = player.script.records().size();
  int64_t dummy = -9;
  RkSubtitleRenderParams subtitle;
  subtitle.fontFamily = "DejaVu Sans";
  int surface = 0;
  // A single seek on purpose: a later one could replace it while it is still queued, and the
  // records would no longer line up with the calls.
  player.api->seekToAsync(1500, 3, 77);
  player.api->switchDefinitionAsync("720p", {{"B", "2"}, {"A", "1"}}, 2, 5);
  player.api->setOptionLong(800, -1, 2);
  player.api->setOptionObject(1000, &dummy);
  player.api->setOptionObject(1001, &subtitle);
  player.api->setAudioVolume(0.25f);
  player.api->setAudioMute(true);
  player.api->setPlaybackRate(2.0f);
  player.api->setAudioNormalizeVolumeParams("I=-16");
  player.api->setVideoSurfaceWithType(&surface, 2);
  player.api->setVideoGravity(6);
  player.api->setLoopback(true, 3, 4);
  // Posted although no track was added to this player: selecting does not check the index before
  // posting, whereas deselecting an unknown index is refused at once.
  player.api->selectTrackAsync(1, 9);
  player.api->selectProgram(2, 3);
  // No action is scripted for this message here, so the returned frame is ignored; the checks
  // concern the block alone.
  player.api->getSnapshot(3, 64, 32);
  player.api->getAVSyncClock();
  player.fence();
  std::vector<RkScriptedBlockRecord> r = player.script.records();
  // Drops the records made while driving to PLAYING, so that r[0] is the seek.
  r.erase(r.begin(), r.begin() + before);
  // Sixteen calls plus the block that the fence itself posts. It has to be an assertion that stops
  // the test, since the checks below index up to r[15].
  ASSERT_EQ(r.size(), 17u);  // with the fence
  using G = RkPlayerMessageGroup;
  // SEEK: mode, position in us, opaque.
  EXPECT_EQ(r[0].type, RK_PLAYER_MSG_API_SEEK);
  EXPECT_EQ(r[0].group, G::kState);
  EXPECT_EQ(r[0].int1, 3);
  // 1500 ms times 1000 gives 1'500'000 us.
  EXPECT_EQ(r[0].long1, 1'500'000);
  EXPECT_EQ(r[0].long2, 77);
  EXPECT_FALSE(r[0].sync);
  // SWITCH_DATA_SOURCE: the definition id as url, headers in map order.
  EXPECT_EQ(r[1].paramsClass, "DataSource");
  EXPECT_EQ(r[1].paramsText, "720p");
  EXPECT_EQ(r[1].headers, (RkHttpHeaderList{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(r[1].int1, 2);
  EXPECT_EQ(r[1].long1, 5);
  // SET_OPTION is quiet, long and object forms.
  EXPECT_EQ(r[2].group, G::kOthers);
  EXPECT_TRUE(r[2].quiet);
  EXPECT_EQ(r[2].int1, 800);
  EXPECT_EQ(r[2].long1, -1);
  EXPECT_EQ(r[2].long2, 2);
  // The option key selects the type of the copied object: 1000 takes an int64_t, here -9, and 1001
  // takes subtitle render parameters.
  EXPECT_EQ(r[3].paramsClass, "OptionObjectDummy");
  EXPECT_EQ(r[3].paramsText, "-9");
  EXPECT_EQ(r[3].int1, 1000);
  EXPECT_EQ(r[4].paramsClass, "OptionObjectSubtitleRenderParams");
  EXPECT_EQ(r[4].paramsText, "DejaVu Sans");
  EXPECT_FLOAT_EQ(r[5].value, 0.25f);
  EXPECT_TRUE(r[6].flag);
  EXPECT_FLOAT_EQ(r[7].value, 2.0f);
  EXPECT_EQ(r[8].paramsText, "I=-16");
  EXPECT_EQ(r[9].pointer, &surface);
  EXPECT_EQ(r[9].int1, 2);
  // The surface call waits for the worker, unlike the seek above, which returns as soon as its
  // block is queued.
  EXPECT_TRUE(r[9].sync);
  EXPECT_EQ(r[10].int1, 6);
  EXPECT_TRUE(r[11].flag);
  // Loop bounds are converted like seek positions: 3 ms and 4 ms become 3000 us and 4000 us.
  EXPECT_EQ(r[11].long1, 3000);
  EXPECT_EQ(r[11].long2, 4000);
  EXPECT_EQ(r[12].int1, 1);
  EXPECT_EQ(r[12].long1, 9);
  EXPECT_EQ(r[13].int1, 2);
  EXPECT_EQ(r[13].long1, 3);
  EXPECT_TRUE(r[14].sync);
  // The two sizes travel in int1 and int2, and the first argument of getSnapshot, 3, in long1.
  EXPECT_EQ(r[14].int1, 64);
  EXPECT_EQ(r[14].int2, 32);
  EXPECT_EQ(r[14].long1, 3);
  // The address the worker writes the frame to; the actions in EveryOperationInEveryApiState
  // depend on it being set.
  EXPECT_NE(r[14].pointer, nullptr);
  EXPECT_TRUE(r[15].sync);
  EXPECT_TRUE(r[15].quiet);
}

// One player goes through all the steps, so their order matters: refused calls in IDLE, then
// tracks, then a reset, and release last because nothing brings a player back from END.
TEST(RkPlayerAPIStateTable, EdgeCasesOfTheGuardedOperations) {
  RkScriptedPlayer player;
  EXPECT_EQ(player.api->setDataSource(nullptr), kInvalidArg);
  EXPECT_EQ(player.api->setInitConfig(nullptr), kInvalidArg);
  EXPECT_EQ(player.api->setPlaybackRate(0.0f), kInvalidArg);
  EXPECT_EQ(player.api->setPlaybackRate(-1.0f), kInvalidArg);
  // A key without a known object type has its own code, 11000050, while a known key with a null
  // object is an invalid argument.
  EXPECT_EQ(player.api->setOptionObject(1002, &g_optionValue), 11000050);
  EXPECT_EQ(player.api->setOptionObject(1000, nullptr), kInvalidArg);
  // Here 11000001 answers a null string on a player that is still alive, so this code does not by
  // itself prove that the player has reached END.
  EXPECT_EQ(player.api->setAudioNormalizeVolumeParams(nullptr), kNoQueue);
  EXPECT_EQ(player.api->addAudioTrackSource("/a.m4a", nullptr), kInvalidArg);
  EXPECT_EQ(player.api->addSubtitleTrackSource(nullptr, "en"), kInvalidArg);

  // Added tracks: audio is exclusive (cannot be deselected), subtitle is not.
  EXPECT_EQ(player.api->addAudioTrackSource("/a/fr.m4a", "fr"), 0);
  EXPECT_EQ(player.api->addSubtitleTrackSource("/s/en.srt", "en"), 0);
  // The two refused calls above left no track behind. Indexes follow the order of adding: 0 is the
  // audio track, 1 the subtitle.
  EXPECT_EQ(player.api->getTrackCount(), 2);
  RkMediaTrackInfo info;
  ASSERT_EQ(player.api->getTrackInfo(1, &info), 0);
  EXPECT_EQ(info.name, "en");
  EXPECT_EQ(info.trackType, RkMediaTrackInfo::kSubtitle);
  EXPECT_FALSE(info.isExclusive);
  // Index 0 exists, but its track is exclusive, so the answer is the same code as for an unknown
  // index.
  EXPECT_EQ(player.api->deselectTrackAsync(0, 1), kInvalidArg);
  // The messages from adding the tracks must be recorded first, or r[before] would not be the
  // deselect block.
  player.fence();
  const size_t before = player.script.records().size();
  EXPECT_EQ(player.api->deselectTrackAsync(1, 4), 0);
  player.fence();
  const auto r = player.script.records();
  ASSERT_EQ(player.handledTypes(before), (std::vector<int32_t>{RK_PLAYER_MSG_API_DESELECT_TRACK}));
  EXPECT_EQ(r[before].int1, 1);
  EXPECT_EQ(r[before].long1, 4);
  EXPECT_FALSE(r[before].flag);

  // A seek needs a duration.
  player.driveTo(RK_PLAYER_API_STATE_PLAYING);
  player.api->reset();  // clears the runtime parameters, duration included
  // The second drive reaches PLAYING again but does not bring the duration back, which sets up a
  // running player without one.
  player.driveTo(RK_PLAYER_API_STATE_PLAYING);
  // The state would allow the seek, so the refusal comes from the missing duration: 11000012 and
  // not 11000013. The state must stay as it was.
  EXPECT_EQ(player.api->seekToAsync(1000, 0, 1), kInvalidArg);
  EXPECT_EQ(player.api->getPlayerApiState(), RK_PLAYER_API_STATE_PLAYING);

  // After END: guarded calls 11000013, plain ones 11000001, queries answer.
  player.api->release();
  EXPECT_EQ(player.api->release(), 0);
  EXPECT_EQ(player.api->start(), kWrongState);
  EXPECT_EQ(player.api->setAudioVolume(1.0f), kNoQueue);
  // With no worker left to fill in an answer, the queries return null or 0 at once instead of
  // waiting.
  EXPECT_EQ(player.api->getSnapshot(0, 1, 1), nullptr);
  EXPECT_EQ(player.api->getAVSyncClock(), 0);
  EXPECT_EQ(player.api->getDurationMs(), 0);
}

}  // namespace

namespace {

TEST(RkPlayerAPIStateTable, DataSourceBlocksAndNoOpLogLines) {
  // Declared outside the inner block so that it outlives the player, whose destruction may still
  // write log lines.
  RkCoreLogCapture capture;
  {
    RkScriptedPlayer player;
    player.fence();
    size_t before = player.script.records().size();
    EXPECT_EQ(player.api->setDataSource("/media/a.mp4"), 0);
    player.fence();
    auto r = player.script.records();
    EXPECT_EQ(r[before].paramsClass, "DataSource");
    EXPECT_EQ(r[before].paramsText, "/media/a.mp4");
    EXPECT_TRUE(r[before].headers.empty());
    // A data source is accepted in IDLE alone, and the first one moved the player to INITIALIZED.
    // The reset waits for its STOP and RESET blocks, so the record count can be read next without
    // a fence.
    player.api->reset();
    before = player.script.records().size();
    EXPECT_EQ(player.api->setDataSourceWithHttpHeader("http://h/a.mp4", {{"User-Agent", "v"}, {"Cookie", "c"}}), 0);
    player.fence();
    r = player.script.records();
    // The headers were passed with User-Agent first; the block carries them sorted by key, so
    // Cookie comes first.
    EXPECT_EQ(r[before].headers, (RkHttpHeaderList{{"Cookie", "c"}, {"User-Agent", "v"}}));

    player.driveTo(RK_PLAYER_API_STATE_STOPPED);
    // Takes out the lines logged while driving, so that the check below concerns the repeated
    // stop() and not an earlier one.
    capture.take();
    EXPECT_EQ(player.api->stop(), 0);
    EXPECT_TRUE(capture.contains("stop, in state STOPPED, do nothing\n"));
    // This first release, from STOPPED, does the real work and reaches END; its log lines are
    // taken out before the second call is checked.
    EXPECT_EQ(player.api->release(), 0);
    capture.take();
    EXPECT_EQ(player.api->release(), 0);
    EXPECT_TRUE(capture.contains("doRelease: in state END, do nothing\n"));
  }
}

}  // namespace
