// The worker's switches on recording stages: each request to the first
// demuxer with its switch index, the end of the switch when the index comes
// back (and only then), failed lookups, switches armed before prepare, and
// the adaptive choice of a program by the measured bitrate.
#include <string>
#include <vector>

#include "media/core/player/RkPlayerOptionNames.h"
#include "media/core/player/tests/RkPlayerWorkerFixture.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

using namespace rkplayer_worker_testing;

class RkPlayerWorkerTracksTest : public RkPlayerWorkerFixture {
 protected:
  RkPlayerWorkerTracksTest() : poster(queue) { timerCallback = &poster; }
  // The worker's timer thread reports to the poster: it goes first.
  ~RkPlayerWorkerTracksTest() override { worker.reset(); }

  void request(int32_t type, int32_t n, int64_t l1 = 0, int64_t l2 = 0, IRkMessageParamsObject* object = nullptr) {
    Block block;
    block.msgType = type;
    block.nParam2 = n;
    block.lParam1 = l1;
    block.lParam2 = l2;
    block.pParamsObject = object;
    deliver(block);
  }
  void switchDefinition(const std::string& source, int32_t mode, int64_t opaque) {
    auto* object = new RkPlayerMessageParamsDataSource;
    object->url = source;
    request(RK_PLAYER_MSG_API_SWITCH_DATA_SOURCE, mode, opaque, 0, object);
  }
  // A starting event on the audio or video render side.
  void starting(bool audio, uint32_t flag, int32_t index) {
    Block block;
    block.msgType = audio ? RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_STARTING_EVENT
                          : RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_STARTING_EVENT;
    auto* object = new RkPlayerMessageParamsAVDataStartingEvent;
    object->event.typeFlags = flag;
    object->event.defSwitchPoint = index;
    object->event.audioSwitchPoint = index;
    object->event.prgChangePoint = index;
    object->event.trackSwitchPoint = index;
    block.pParamsObject = object;
    deliver(block);
  }
  // An audio track added by url, as the player API registers it.
  int32_t addAudioTrack() {
    RkMediaTrackRecord record;
    record.url = "/media/b.m4a";
    record.trackInfo.name = "b";
    record.trackInfo.trackType = RkMediaTrackInfo::kAudio;
    const int32_t id = runtime.addTrackInfo(record);
    request(RK_PLAYER_MSG_API_ADD_AUDIO_TRACK, id);
    return id;
  }
  bool selected(int32_t trackId) {
    RkMediaTrackRecord record;
    return runtime.getTrackInfoById(trackId, &record) == 0 && record.trackInfo.isSelected;
  }
  void programs(const std::vector<std::pair<int64_t, std::string>>& list) {
    auto* object = new RkPlayerMessageParamsProgramInfo;
    for (const auto& [bandwidth, resolution] : list) {
      RkProgramInfo info;
      info.bandwidth = bandwidth;
      info.resolution = resolution;
      object->programs.push_back(info);
    }
    request(RK_PLAYER_MSG_CB_DEMUXER_PROGRAMINFO, 0, 0, 0, object);
  }
  void option(int32_t id, int64_t value, int64_t second = 0) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_SET_OPTION;
    block.nParam2 = id;
    block.lParam1 = value;
    block.lParam2 = second;
    deliver(block);
  }

  TimerPoster poster;
};

// A definition switch needs exactly one context and a one-av-track source;
// a second request replaces the first, whose index then ends nothing; only
// the video side's switch point ends it, and a seek ends it too.
TEST_F(RkPlayerWorkerTracksTest, DefinitionSwitchesEndAtTheirOwnIndex) {
  makeWorker("/media/a.mp4");
  switchDefinition("/media/c.mp4", 0, 1);  // before prepare: no context
  startPlaying("/media/a.mp4");
  stages.clear();
  switchDefinition(sourceAssets(sourceTracks("av", "", 2)), 0, 2);
  EXPECT_TRUE(stages.lines().empty()) << "two tracks";
  switchDefinition("/media/c.mp4", 1, 3);
  switchDefinition("/media/c.mp4", 2, 4);
  EXPECT_EQ(stages.lines(),
            (std::vector<std::string>{"demuxer 0 switchDataSourceAsync 1 1", "demuxer 0 switchDataSourceAsync 2 2"}));
  starting(false, RkAVDataStartingEvent::DEF_SWITCH_POINT, 1);
  starting(true, RkAVDataStartingEvent::DEF_SWITCH_POINT, 2);
  EXPECT_TRUE(client.reports.empty());
  starting(false, RkAVDataStartingEvent::DEF_SWITCH_POINT, 2);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 3 4 1000 0"});
  starting(false, RkAVDataStartingEvent::DEF_SWITCH_POINT, 2);
  EXPECT_EQ(client.reports.size(), 1u);

  client.reports.clear();
  switchDefinition("/media/c.mp4", 0, 5);
  Block seek;
  seek.msgType = RK_PLAYER_MSG_API_SEEK;
  seek.lParam2 = 6;
  deliver(seek);
  Block paused;
  paused.msgType = RK_PLAYER_MSG_CB_DEMUXER_PAUSE_COMPLETE;
  paused.nParam3 = 1;
  deliver(paused);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 3 5 1000 0"});
}

// Lookups that find no track answer 11000012 at once.
TEST_F(RkPlayerWorkerTracksTest, SelectsOfUnknownTracksAnswerInvalidArgument) {
  startPlaying("/media/a.mp4");
  const std::string refused =
      "async 4 5 " + std::to_string(convertErrorCodeToErrorType(RK_ERROR_GENERAL_INVALID_ARG, -1)) + " 11000012";
  request(RK_PLAYER_MSG_API_SELECT_TRACK, 9, 5);
  EXPECT_EQ(client.reports, std::vector<std::string>{refused});
  client.reports.clear();
  request(RK_PLAYER_MSG_API_SELECT_TRACK_BY_ID, 4711);
  ASSERT_EQ(client.reports.size(), 1u);
  EXPECT_EQ(client.reports[0].substr(0, 8), "async 4 ");
}

// An added audio track during play: the demuxer gets it, a select switches
// to it and the switch point of its index ends the switch, selecting it
// alone; a failure of the next switch reports the demuxer's code.
TEST_F(RkPlayerWorkerTracksTest, AnAddedAudioTrackIsSwitchedToAndItsFailureReported) {
  startPlaying("/media/a.mp4");
  stages.clear();
  const int32_t id = addAudioTrack();
  EXPECT_EQ(stages.lines(), std::vector<std::string>{"demuxer 0 addAudioTrackAsync " + std::to_string(id)});
  RkMediaTrackRecord internal;
  internal.trackInfo.trackType = RkMediaTrackInfo::kAudio;
  internal.trackInfo.isSelected = true;
  const int32_t own = runtime.addTrackInfo(internal);
  stages.clear();
  request(RK_PLAYER_MSG_API_SELECT_TRACK, 0, 21);
  EXPECT_EQ(stages.lines(), std::vector<std::string>{"demuxer 0 switchAudioTrackAsync " + std::to_string(id) + " 1"});
  starting(true, RkAVDataStartingEvent::AUDIO_SWITCH_POINT, 2);
  starting(false, RkAVDataStartingEvent::TRACK_SWITCH_POINT, 1);  // not the video side's
  EXPECT_TRUE(client.reports.empty());
  starting(true, RkAVDataStartingEvent::AUDIO_SWITCH_POINT, 1);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 4 21 1000 0"});
  EXPECT_TRUE(selected(id));
  EXPECT_FALSE(selected(own));

  client.reports.clear();
  request(RK_PLAYER_MSG_API_SELECT_TRACK, 1, 22);
  Block fail;
  fail.msgType = RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_FAIL;
  fail.nParam2 = RK_MEDIA_TYPE_AUDIO;
  fail.nParam1 = RK_ERROR_GENERAL_FAILED;
  fail.lParam1 = 2;
  deliver(fail);
  const std::string code = std::to_string(RK_ERROR_GENERAL_FAILED);
  const std::string resultType = std::to_string(convertErrorCodeToErrorType(RK_ERROR_GENERAL_FAILED, -1));
  const std::string errorType =
      std::to_string(convertErrorCodeToErrorType(RK_ERROR_GENERAL_FAILED, RK_MEDIA_TYPE_AUDIO));
  EXPECT_EQ(client.reports,
            (std::vector<std::string>{"async 4 22 " + resultType + " " + code, "error " + errorType + " " + code}));
}

// Added and selected before prepare: no result at once; prepare hands the
// demuxer the track and its id with an armed switch, whose end reports.
TEST_F(RkPlayerWorkerTracksTest, AnAudioTrackSelectedBeforePrepareStartsWithIt) {
  makeWorker("/media/a.mp4");
  const int32_t id = addAudioTrack();
  request(RK_PLAYER_MSG_API_SELECT_TRACK, 0, 31);
  EXPECT_TRUE(client.reports.empty());
  ASSERT_EQ(prepare(false), 0);
  ASSERT_EQ(stages.openParams.size(), 1u);
  const IRkTrackDemuxer::Config& open = stages.openParams[0].config;
  ASSERT_EQ(open.separateAudioTracks.size(), 1u);
  EXPECT_EQ(open.separateAudioTracks[0].uniqueId, id);
  EXPECT_EQ(open.startAudioUniqueId, id);
  EXPECT_EQ(open.startAudioSwitchIndex, 1);
  demuxerPrepared(0, 0);
  client.reports.clear();
  Block end;
  end.msgType = RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_END;
  end.nParam2 = RK_MEDIA_TYPE_AUDIO;
  end.lParam1 = 1;
  deliver(end);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 4 31 1000 0"});
}

// A program select goes to the demuxer with its index and ends at the
// program change point or the demuxer's report after a seek; it is refused
// while adaptive switching is on.
TEST_F(RkPlayerWorkerTracksTest, ProgramSelectsEndAtTheirChangePoint) {
  startPlaying("/media/a.m3u8");
  stages.clear();
  request(RK_PLAYER_MSG_API_SELECT_PROGRAM, 2, 41);
  EXPECT_EQ(stages.lines(), std::vector<std::string>{"demuxer 0 selectProgramAsync 2 1"});
  starting(true, RkAVDataStartingEvent::PRG_CHANGE_POINT, 1);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 6 41 1000 0"});
  client.reports.clear();
  request(RK_PLAYER_MSG_API_SELECT_PROGRAM, 1, 42);
  request(RK_PLAYER_MSG_CB_DEMUXER_PROGRAM_CHANGE_DONE_AFTER_SEEK, 0, 1);
  EXPECT_TRUE(client.reports.empty()) << "an older index";
  request(RK_PLAYER_MSG_CB_DEMUXER_PROGRAM_CHANGE_DONE_AFTER_SEEK, 0, 2);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 6 42 1000 0"});

  option(LONG1_ENABLE_ADAPTIVE_SWITCH, 1);
  stages.clear();
  request(RK_PLAYER_MSG_API_SELECT_PROGRAM, 0, 43);
  EXPECT_TRUE(stages.lines().empty());
}

// The adaptive choice: the highest bandwidth not above the bitrate, not the
// one chosen last, outside the hysteresis band, with a resolution the
// decoder takes.
TEST_F(RkPlayerWorkerTracksTest, AdaptiveSwitchingChoosesByBitrate) {
  const std::vector<std::pair<int64_t, std::string>> ladder = {
      {800000, "640x360"}, {1500000, "1280x720"}, {3000000, "1920x1080"}};
  const struct {
    const char* name;
    std::vector<std::pair<int64_t, std::string>> programs;
    int64_t min, max, bitrate;
    int64_t maxLuma;
    int32_t chosen;  // -1: nothing
  } rows[] = {
      {"highest not above", ladder, 0, 0, 2000000, INT64_MAX, 1},
      {"below every program", ladder, 0, 0, 700000, INT64_MAX, -1},
      {"outside the range", ladder, 1000000, 5000000, 1000000, INT64_MAX, -1},
      {"inside the range", ladder, 1000000, 5000000, 1000001, INT64_MAX, 0},
      {"one number", {{800000, "720"}}, 0, 0, 900000, INT64_MAX, 0},
      {"x first", {{800000, "x720"}}, 0, 0, 900000, INT64_MAX, -1},
      {"decoder refuses", ladder, 0, 0, 2000000, 1280 * 720 - 1, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    stages.decoderMaxLumaSamples = row.maxLuma;
    startPlaying("/media/a.m3u8");
    programs(row.programs);
    option(LONG2_ADAPTIVE_LIMIT_BITRATE_RANGE, row.min, row.max);
    option(LONG1_ADAPTIVE_SUPPORT_BITRATE, row.bitrate);
    option(LONG1_ENABLE_ADAPTIVE_SWITCH, 1);
    stages.clear();
    request(RK_PLAYER_MSG_CB_ADAPTIVE_SWITCH_TIMEOUT_EVENT, 0);
    if (row.chosen < 0) {
      EXPECT_TRUE(stages.lines().empty());
      EXPECT_TRUE(client.reports.empty());
    } else {
      EXPECT_EQ(stages.lines(),
                std::vector<std::string>{"demuxer 0 selectProgramAsync " + std::to_string(row.chosen) + " 1"});
      EXPECT_EQ(client.reports, std::vector<std::string>{"info 251 " + std::to_string(row.chosen) + " 0"});
    }
  }
  stages.decoderMaxLumaSamples = INT64_MAX;

  // The same program again, or a bitrate within 10240 of the last choice,
  // switches nothing; the end of an adaptive switch is an info.
  startPlaying("/media/a.m3u8");
  programs(ladder);
  option(LONG1_ADAPTIVE_SUPPORT_BITRATE, 2000000);
  option(LONG1_ENABLE_ADAPTIVE_SWITCH, 1);
  request(RK_PLAYER_MSG_CB_ADAPTIVE_SWITCH_TIMEOUT_EVENT, 0);
  starting(false, RkAVDataStartingEvent::PRG_CHANGE_POINT, 1);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 251 1 0", "info 252 1 0"}));
  client.reports.clear();
  stages.clear();
  request(RK_PLAYER_MSG_CB_ADAPTIVE_SWITCH_TIMEOUT_EVENT, 0);
  for (int64_t bitrate : {1500000 - 10240, 1500000 + 10240}) {
    option(LONG1_ADAPTIVE_SUPPORT_BITRATE, bitrate);
    request(RK_PLAYER_MSG_CB_ADAPTIVE_SWITCH_TIMEOUT_EVENT, 0);
  }
  EXPECT_TRUE(stages.lines().empty());
  EXPECT_TRUE(client.reports.empty());
}

// The adaptive timer fires every 5 s until the option turns it off.
TEST_F(RkPlayerWorkerTracksTest, TheAdaptiveTimerRepeatsUntilTurnedOff) {
  startPlaying("/media/a.m3u8");
  programs({{800000, "640x360"}, {1500000, "1280x720"}});
  option(LONG1_ENABLE_ADAPTIVE_SWITCH, 1);
  option(LONG1_ADAPTIVE_SUPPORT_BITRATE, 1000000);
  clock.advance(5000000);
  ASSERT_TRUE(poster.waitForPosts(1));
  drainQueue();
  EXPECT_EQ(client.reports, std::vector<std::string>{"info 251 0 0"});
  option(LONG1_ADAPTIVE_SUPPORT_BITRATE, 2000000);
  clock.advance(5000000);
  ASSERT_TRUE(poster.waitForPosts(2));
  drainQueue();
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 251 0 0", "info 251 1 0"}));
  option(LONG1_ENABLE_ADAPTIVE_SWITCH, 0);
  option(LONG1_ADAPTIVE_SUPPORT_BITRATE, 900000);
  clock.advance(20000000);
  drainQueue();
  EXPECT_EQ(client.reports.size(), 2u);
}

// Private tags reach the client one by one; a rate change of the stream
// applies the client's rate times the stream's and keeps the client's.
TEST_F(RkPlayerWorkerTracksTest, StartingEventsCarryTagsAndRateChanges) {
  startPlaying("/media/a.mp4");
  Block rate;
  rate.msgType = RK_PLAYER_MSG_API_SET_PLAYBACK_RATE;
  rate.fParam = 1.5f;
  deliver(rate);
  stages.clear();
  Block block;
  block.msgType = RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_STARTING_EVENT;
  auto* object = new RkPlayerMessageParamsAVDataStartingEvent;
  object->event.typeFlags = RkAVDataStartingEvent::PRIVATE_TAG | RkAVDataStartingEvent::CHANGE_PLAYBACK_RATE;
  object->event.privateTags = {"#EXT-X-A", "#EXT-X-B"};
  object->event.playbackRate = 2.0f;
  block.pParamsObject = object;
  deliver(block);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"object 501", "object 501"}));
  EXPECT_EQ(stages.linesStartingWith("post"), std::vector<std::string>{"post 0 param 6 3 2"});
  stages.clear();
  deliver(rate);
  EXPECT_EQ(stages.linesStartingWith("post"), std::vector<std::string>{"post 0 param 6 1.5 3"})
      << "the client's rate is kept";
}

}  // namespace
