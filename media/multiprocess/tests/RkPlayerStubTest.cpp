// The remote player's two halves together: the host's RkPlayerProxy, the
// child's RkPlayerStub over a real pipe pair, and a recording core player
// behind the stub. Every row of the shared catalogue reaches the core as its
// call with every value (header maps of three pairs, the values after them,
// the seven configuration sections, program index 1) and its result comes
// back; command 32 installs nothing; a second configuration is kept and the
// first destroyed; events and frames come back to the host's callbacks. A
// host played by a bare channel reads the replies and requests the proxy
// does not show: a snapshot that cannot cross, object information without
// its text.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/common/RkLog.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkSubtitleFrameCallback.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkMediaTrackInfo.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkMultiProcessErrors.h"
#include "media/multiprocess/RkPlayerProxy.h"
#include "media/multiprocess/RkPlayerStub.h"
#include "media/multiprocess/RkRemoteCatalogue.h"
#include "media/multiprocess/testing/RecordingHostCallbacks.h"
#include "media/multiprocess/testing/RecordingIpcListener.h"
#include "media/multiprocess/testing/RecordingLogLines.h"
#include "media/multiprocess/testing/RecordingStubCore.h"
#include "media/multiprocess/testing/SevenSectionInitConfig.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ManualClock.h"

using rkmultiprocess::testing::RecordingCorePlayer;
using rkmultiprocess::testing::RecordingHostCallbacks;
using rkmultiprocess::testing::RecordingIpcListener;
using rkmultiprocess::testing::RecordingLogLines;
using rkmultiprocess::testing::RecordingStubCore;
using rkmultiprocess::testing::SevenSectionInitConfig;

namespace {

const std::string kStubPipe = "\\\\.\\Pipe\\Player1";

// One catalogue row through proxy and stub: the host's call (its result as
// text) and the calls the core records, joined by " | ".
class RkPlayerStubTest;

struct StubRow {
  RkPlayerCommand command;
  // Captureless, with the fixture passed in: a std::function per row would
  // generate its own manager and invoker, sanitised, for every row.
  std::string (*call)(RkPlayerProxy&, RkPlayerStubTest&);
  // Empty where the stub answers without calling the core.
  std::string core;
  std::string result;
};

class RkPlayerStubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log object is shared by the whole process; TearDown takes this pointer out before log_
    // is destroyed.
    RkLog::GetInstance().SetLogCallback(&log_);
    // Each operation answers 100 + its command number.
    for (const RkPlayerCallRow& row : kRkPlayerCalls) core_.answers.results[row.operation] = 100 + row.command;
    // The proxy has to come first, as it serves the pipe; a stub started without a server fails
    // its Init.
    ASSERT_EQ(proxy_->Init(kStubPipe), 0);
    ASSERT_EQ(stub_->Init(kStubPipe), 0);
    // The stub asks the core for its player during Init, so the first player exists from here on.
    // The pointer is borrowed, and the tests raise events through it.
    player_ = core_.Player(1);
    ASSERT_NE(player_, nullptr);
  }
  void TearDown() override {
    // The reverse of the start: the stub leaves while the proxy still serves the pipe. Both go by
    // hand, because host_ and hostConfig_ are declared after them and would otherwise be destroyed
    // first.
    stub_.reset();
    proxy_.reset();
    RkLog::GetInstance().SetLogCallback(nullptr);
  }

  // The core's calls while `call` runs.
  template <class Call>
  std::string CoreCallsOf(Call call) {
    // Remembers the log's length so that only entries made by this call are returned. No waiting
    // is needed afterwards, since the host's call returns only when the stub has answered, and the
    // core was called before that.
    const size_t from = core_.log.Size();
    call();
    return core_.log.Since(from);
  }

  // In the order of kRkPlayerCalls without the kNotSent entries, as the test walks both with one
  // index. Most results are 100 plus the command number; the getters give what FillAnswers put
  // into the core.
  std::vector<StubRow> Rows() {
    // Static, so that the row lambdas can use it and still convert to plain function pointers,
    // which a capture would prevent.
    static constexpr auto text = [](auto v) { return std::to_string(v); };
    // The stub rebuilds the host's configuration in a fresh object of the core, value by value and
    // section by section. A list becomes one add per element, in order, and the empty string in
    // the list under key 8 keeps its place. Only the finished object is given to the player.
    const std::string config =
        "CreateInitConfig() config1 | config1.addQueueInt(7,1) | config1.addQueueInt(7,2) | "
        "config1.addQueueInt(7,3) | config1.addQueueString(8,hi) | config1.addQueueString(8,) | config1.setInt(9,-5) | "
        "config1.setInt(19,-5) | config1.setLong(10,8589934592) | config1.setBool(11,1) | config1.setFloat(12,1.5) | "
        "config1.setString(13,ab) | player1.setInitConfig(config1)";
    return {
        {RK_PLAYER_CMD_SET_INIT_CONFIG,
         [](RkPlayerProxy& p, RkPlayerStubTest& t) { return text(p.setInitConfig(&t.hostConfig_)); }, config, "100"},
        {RK_PLAYER_CMD_SET_DATA_SOURCE, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.setDataSource("u")); },
         "player1.setDataSource(u)", "101"},
        {RK_PLAYER_CMD_SET_DATA_SOURCE_WITH_HEADERS,
         [](RkPlayerProxy& p, RkPlayerStubTest&) {
           // Three pairs must arrive complete and in order, so reading cannot stop after the first
           // one.
           return text(p.setDataSourceWithHttpHeader("u", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
         },
         "player1.setDataSourceWithHttpHeader(u,[a=1][b=2][c=3])", "102"},
        {RK_PLAYER_CMD_PREPARE_ASYNC, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.prepareAsync()); },
         "player1.prepareAsync()", "103"},
        {RK_PLAYER_CMD_START, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.start()); }, "player1.start()",
         "104"},
        {RK_PLAYER_CMD_PAUSE, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.pause()); }, "player1.pause()",
         "105"},
        {RK_PLAYER_CMD_STOP, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.stop()); }, "player1.stop()",
         "106"},
        {RK_PLAYER_CMD_RESET, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.reset()); }, "player1.reset()",
         "107"},
        {RK_PLAYER_CMD_RELEASE, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.release()); },
         "player1.release()", "108"},
        {RK_PLAYER_CMD_SEEK_TO_ASYNC,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.seekToAsync(5000, 1, -7)); },
         "player1.seekToAsync(5000,1,-7)", "109"},
        {RK_PLAYER_CMD_SWITCH_DEFINITION,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.switchDefinitionAsync("d", 2, 9)); },
         "player1.switchDefinitionAsync(d,2,9)", "110"},
        {RK_PLAYER_CMD_SWITCH_DEFINITION_WITH_HEADERS,
         [](RkPlayerProxy& p, RkPlayerStubTest&) {
           // The map has an empty value and is followed by 2 and -9, so a reader that lost its
           // place in the map would get these wrong. The core sees the keys sorted: k, x, z.
           return text(p.switchDefinitionAsync("d", {{"x", "y"}, {"k", ""}, {"z", "w"}}, 2, -9));
         },
         "player1.switchDefinitionAsyncWithHttpHeader(d,[k=][x=y][z=w],2,-9)", "111"},
        {RK_PLAYER_CMD_ADD_SUBTITLE_TRACK_SOURCE,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.addSubtitleTrackSource("s", "n")); },
         "player1.addSubtitleTrackSource(s,n)", "112"},
        {RK_PLAYER_CMD_ADD_AUDIO_TRACK_SOURCE,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.addAudioTrackSource("a", "m")); },
         "player1.addAudioTrackSource(a,m)", "113"},
        {RK_PLAYER_CMD_SELECT_TRACK_ASYNC,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.selectTrackAsync(2, 11)); },
         "player1.selectTrackAsync(2,11)", "114"},
        {RK_PLAYER_CMD_DESELECT_TRACK_ASYNC,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.deselectTrackAsync(3, 12)); },
         "player1.deselectTrackAsync(3,12)", "115"},
        {RK_PLAYER_CMD_GET_TRACK_COUNT, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getTrackCount()); },
         "player1.getTrackCount()", "2"},
        {RK_PLAYER_CMD_GET_TRACK_INFO,
         [](RkPlayerProxy& p, RkPlayerStubTest& t) {
           // Both ways are checked at once: 117 is the core's result, 100 plus command 17, and the
           // fields come from the second track of FillAnswers. The language is not carried, so
           // "keep" must survive.
           const int32_t r = p.getTrackInfo(1, &t.track_);
           return text(r) + " " + text(t.track_.trackType) + " " + t.track_.name + " " + text(t.track_.isSelected) +
                  text(t.track_.isExclusive) + text(t.track_.isInternal) + " " + t.track_.language;
         },
         "player1.getTrackInfo(1)", "117 2 nm 101 keep"},
        {RK_PLAYER_CMD_SELECT_PROGRAM, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.selectProgram(1, 3)); },
         "player1.selectProgram(1,3)", "118"},
        {RK_PLAYER_CMD_GET_PROGRAM_COUNT, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getProgramCount()); },
         "player1.getProgramCount()", "2"},
        {RK_PLAYER_CMD_GET_PROGRAM_INFO,
         [](RkPlayerProxy& p, RkPlayerStubTest& t) {
           // Index 1 must select the second program: its url is u1, while the first one has u0.
           // The bandwidth needs more than 32 bits.
           const int32_t r = p.getProgramInfo(1, &t.program_);
           return text(r) + " " + text(t.program_.active) + " " + text(t.program_.bandwidth) + " " +
                  text(t.program_.programId) + " " + t.program_.resolution + " " + t.program_.url;
         },
         "player1.getProgramInfo(1)", "120 1 5000000000 7 720p u1"},
        {RK_PLAYER_CMD_SET_OPTION_LONG,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.setOptionLong(3, int64_t{1} << 40, -2)); },
         "player1.setOptionLong(3,1099511627776,-2)", "121"},
        {RK_PLAYER_CMD_SET_AUDIO_VOLUME,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.setAudioVolume(0.5f)); },
         "player1.setAudioVolume(0.5)", "123"},
        {RK_PLAYER_CMD_SET_AUDIO_MUTE, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.setAudioMute(true)); },
         "player1.setAudioMute(1)", "124"},
        {RK_PLAYER_CMD_SET_PLAYBACK_RATE,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.setPlaybackRate(1.5f)); },
         "player1.setPlaybackRate(1.5)", "125"},
        {RK_PLAYER_CMD_SET_AUDIO_NORMALIZE_VOLUME_PARAMS,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.setAudioNormalizeVolumeParams("p")); },
         "player1.setAudioNormalizeVolumeParams(p)", "126"},
        {RK_PLAYER_CMD_SET_HWND,
         [](RkPlayerProxy& p, RkPlayerStubTest&) {
           // This handle has bit 31 set. Widened as a signed 32-bit number it would reach the core
           // with its upper half filled with ones instead of as 0x80012345.
           return text(p.setHwnd(reinterpret_cast<void*>(uintptr_t{0x80012345})));
         },
         "player1.setHwnd(0x80012345)", "127"},
        {RK_PLAYER_CMD_SET_LOOPBACK,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.setLoopback(true, 1, 2)); },
         "player1.setLoopback(1,1,2)", "128"},
        {RK_PLAYER_CMD_SET_MESSAGE_CALLBACK,
         [](RkPlayerProxy& p, RkPlayerStubTest& t) { return text(p.setMessageCallback(&t.host_)); },
         "player1.setMessageCallback(set)", "129"},
        {RK_PLAYER_CMD_SET_VIDEO_FRAME_CALLBACK,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.setVideoFrameCallback(nullptr)); },
         "player1.setVideoFrameCallback(null)", "130"},
        {RK_PLAYER_CMD_SET_AUDIO_FRAME_CALLBACK,
         [](RkPlayerProxy& p, RkPlayerStubTest& t) { return text(p.setAudioFrameCallback(&t.host_)); },
         "player1.setAudioFrameCallback(set)", "131"},
        // Subtitle frames are not forwarded: the core is not called.
        {RK_PLAYER_CMD_SET_SUBTITLE_FRAME_CALLBACK,
         [](RkPlayerProxy& p, RkPlayerStubTest& t) { return text(p.setSubtitleFrameCallback(&t.host_)); }, "", "0"},
        {RK_PLAYER_CMD_GET_VIDEO_WIDTH, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getVideoWidth()); },
         "player1.getVideoWidth()", "320"},
        {RK_PLAYER_CMD_GET_VIDEO_HEIGHT, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getVideoHeight()); },
         "player1.getVideoHeight()", "240"},
        {RK_PLAYER_CMD_GET_PROPERTY_LONG,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getPropertyLong(7)); }, "player1.getPropertyLong(7)",
         "3000000000"},
        {RK_PLAYER_CMD_GET_PROPERTY_STRING,
         [](RkPlayerProxy& p, RkPlayerStubTest&) {
           // Begins with another text, so "abc" can only have come from the core.
           std::string value = "before";
           p.getPropertyString(8, &value);
           return value;
         },
         "player1.getPropertyString(8)", "abc"},
        {RK_PLAYER_CMD_GET_DURATION_MS, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getDurationMs()); },
         "player1.getDurationMs()", "4000000000"},
        {RK_PLAYER_CMD_GET_CURRENT_POSITION_MS,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getCurrentPositionMs()); },
         "player1.getCurrentPositionMs()", "1000"},
        {RK_PLAYER_CMD_GET_BUFFERED_DURATION_MS,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getAvailablePlayDurationMs()); },
         "player1.getAvailablePlayDurationMs()", "2000"},
        {RK_PLAYER_CMD_GET_RUNTIME_PARAM_LONG,
         [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getBufferedSizeBytes()); },
         "player1.getBufferedSizeBytes()", "3000"},
        {RK_PLAYER_CMD_GET_SNAPSHOT,
         [](RkPlayerProxy& p, RkPlayerStubTest&) {
           // The picture crosses through shared memory, so the row prints format, size and byte 5,
           // which the core had set to 123.
           RkFrame* frame = p.getSnapshot(RK_PIX_FMT_BGRA, 6, 4);
           if (!frame) return std::string("null");
           const std::string out = text(frame->format) + " " + text(frame->width) + "x" + text(frame->height) + " " +
                                   text(frame->data[0][5]);
           // The frame belongs to the caller. It is released only after its fields have been put
           // into the text.
           rkmp::rkFrameRelease(frame);
           return out;
         },
         "player1.getSnapshot(" + text(RK_PIX_FMT_BGRA) + ",6,4)", text(RK_PIX_FMT_BGRA) + " 6x4 123"},
        {RK_PLAYER_CMD_GET_AV_SYNC_CLOCK, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getAVSyncClock()); },
         "player1.getAVSyncClock()", "-5"},
        {RK_PLAYER_CMD_GET_PLAYER_ID, [](RkPlayerProxy& p, RkPlayerStubTest&) { return text(p.getPlayerId()); }, "",
         "1"},
    };
  }

  // What the recording core answers for the table.
  void FillAnswers() {
    // The flags differ from each other so that swapped ones show, and isExclusive is set to false
    // by hand because a fresh record has it true.
    RkMediaTrackInfo track;
    track.trackType = 2;
    track.name = "nm";
    track.isSelected = true;
    track.isExclusive = false;
    track.isInternal = true;
    // The track asked for stands at index 1 behind an empty one, so an index lost on the way would
    // return the wrong record. The two entries also make the track count 2.
    core_.answers.tracks = {RkMediaTrackInfo{}, track};
    ::RkProgramInfo first;
    first.url = "u0";
    ::RkProgramInfo second;
    second.active = 1;
    second.programId = 7;
    second.bandwidth = 5000000000;
    second.url = "u1";
    second.resolution = "720p";
    core_.answers.programs = {first, second};
    core_.answers.videoWidth = 320;
    core_.answers.videoHeight = 240;
    // This value and the duration below lie above the signed 32-bit range, so a narrowed field
    // would come back changed.
    core_.answers.propertyLong = 3000000000;
    core_.answers.propertyString = "abc";
    core_.answers.durationMs = 4000000000;
    core_.answers.positionMs = 1000;
    core_.answers.availableMs = 2000;
    core_.answers.bufferedBytes = 3000;
    core_.answers.syncClock = -5;
    // Makes a new frame for each request in the size and format that reached the core, so wrong
    // arguments show up in the returned picture as well as in the log.
    core_.answers.snapshot = [](int32_t format, int32_t width, int32_t height) {
      RkFrame* frame = rkmp::rkFrameAllocVideo(format, width, height);
      if (frame) frame->data[0][5] = 123;
      return frame;
    };
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  RecordingLogLines log_;
  RecordingStubCore core_;
  // Runs without the manual clock used in the peer tests, as here a real stub answers.
  std::unique_ptr<RkPlayerProxy> proxy_ = std::make_unique<RkPlayerProxy>();
  std::unique_ptr<RkPlayerStub> stub_ = std::make_unique<RkPlayerStub>(core_);
  RecordingCorePlayer* player_ = nullptr;
  SevenSectionInitConfig hostConfig_;
  RecordingHostCallbacks host_;
  RkMediaTrackInfo track_;
  RkProgramInfo program_;
};

TEST_F(RkPlayerStubTest, EveryCatalogueRowReachesTheCoreWithItsValuesAndItsResultComesBack) {
  FillAnswers();
  track_.language = "keep";  // fields that do not cross stay as they were
  // Built after FillAnswers, though it does not depend on it: the expected texts are written out
  // in the table.
  const std::vector<StubRow> rows = Rows();
  size_t row = 0;
  for (const RkPlayerCallRow& entry : kRkPlayerCalls) {
    if (entry.noReply == RkNoReply::kNotSent) continue;
    ASSERT_LT(row, rows.size());
    const StubRow& r = rows[row++];
    // Checked before the call, since a row out of step would compare one command's result with
    // another's.
    ASSERT_EQ(r.command, entry.command) << entry.operation;
    std::string result;
    // The result is stored from inside the lambda, so one run gives both the core's calls and what
    // the host got.
    EXPECT_EQ(CoreCallsOf([&] { result = r.call(*proxy_, *this); }), r.core) << entry.operation;
    EXPECT_EQ(result, r.result) << entry.operation;
  }
  EXPECT_EQ(row, rows.size());
  EXPECT_EQ(log_.Count("cannot be read"), 0);
}

TEST_F(RkPlayerStubTest, ASecondConfigurationIsKeptAndTheFirstDestroyed) {
  // A null configuration still makes the stub create one and hand it over, only with no values set
  // in it.
  EXPECT_EQ(CoreCallsOf([&] { proxy_->setInitConfig(nullptr); }),
            "CreateInitConfig() config1 | player1.setInitConfig(config1)");
  const std::string second = CoreCallsOf([&] { proxy_->setInitConfig(&hostConfig_); });
  // Only the beginning and the end of the second run are compared; the values between them are
  // covered by the catalogue test.
  EXPECT_EQ(second.substr(0, second.find(" | ")), "CreateInitConfig() config2");
  const std::string tail = "player1.setInitConfig(config2) | DestroyInitConfig(config1)";
  // The order matters: the player is given config2 before config1 is destroyed, so at no moment
  // does it hold a destroyed configuration.
  EXPECT_EQ(second.substr(second.size() - tail.size()), tail);
  // The stub goes: callbacks cleared, core player destroyed, then the kept
  // configuration.
  EXPECT_EQ(CoreCallsOf([&] { stub_.reset(); }),
            "player1.setMessageCallback(null) | player1.setAudioFrameCallback(null) | "
            "player1.setVideoFrameCallback(null) | DestroyPlayer(player1) | DestroyInitConfig(config2)");
}

TEST_F(RkPlayerStubTest, EventsAndFramesOfTheCoreReachTheHostsCallbacks) {
  ASSERT_EQ(proxy_->setMessageCallback(&host_), 129);
  ASSERT_EQ(proxy_->setVideoFrameCallback(&host_), 130);
  ASSERT_EQ(proxy_->setAudioFrameCallback(&host_), 131);
  // These pointers are called directly below, so the test has to stop here if one was not
  // installed.
  ASSERT_NE(player_->messageCallback, nullptr);
  ASSERT_NE(player_->videoCallback, nullptr);
  ASSERT_NE(player_->audioCallback, nullptr);

  // Raised as the core's threads raise them; each returns once the host has
  // handled it.
  player_->messageCallback->onASyncCallResult(6, -9, 1000, 11000001);
  player_->messageCallback->onInfoLong(3, 5000000000, -1);
  std::string tag = "#EXT-X-TAG";
  // Type 501 carries the string the pointer leads to; other types are sent without text.
  player_->messageCallback->onInfoObject(kRkInfoObjectWithText, &tag);
  player_->messageCallback->onError(1210, 11030001);
  RkPlayerDetailInfo detail;
  player_->messageCallback->onDetailInfo(&detail);  // not forwarded
  RkFrame* picture = rkmp::rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 8, 6);
  picture->data[0][5] = 99;
  picture->pts = 40;
  // The same picture is sent twice with other trailing values, so the second delivery must bring
  // its own -1 and 0 replaced by 2 and 1.
  player_->videoCallback->onRkFrame(picture, -1, 0);
  player_->videoCallback->onRkFrame(picture, 2, 1);
  RkFrame* sound = rkmp::rkFrameAllocAudio(RK_SAMPLE_FMT_FLTP, 16, 2);
  sound->planes[1][3] = 77;
  sound->pts = 41;
  player_->audioCallback->onRkFrame(sound, 3);
  // Frames the stub cannot pack are not announced.
  const int32_t format = picture->format;
  // The allocated frame is given a format without planes for one call. The real format is put back
  // before the release, so that the frame is released as it was allocated.
  picture->format = RK_PIX_FMT_VAAPI_VLD;
  player_->videoCallback->onRkFrame(picture, 5, 5);
  picture->format = format;
  // The stub neither keeps nor releases the frames it was handed.
  rkmp::rkFrameRelease(picture);
  rkmp::rkFrameRelease(sound);

  // The whole list is compared, so the detail information and the unpackable frame are proved
  // absent too. No wait is needed, because each call above returned after the host had handled it.
  EXPECT_EQ(host_.Calls(), (std::vector<std::string>{
                               "onASyncCallResult(6,-9,1000,11000001)",
                               "onInfoLong(3,5000000000,-1)",
                               "onInfoObject(501,#EXT-X-TAG)",
                               "onError(1210,11030001)",
                               "video(0,8x6,40,99,-1,0)",
                               "video(0,8x6,40,99,2,1)",
                               "audio(2,16,41,77,3)",
                           }));
}

// A core thread still delivering frames while the stub goes only ever meets a
// live channel and writer: the core player is destroyed (its threads joined)
// before anything those calls use.
TEST_F(RkPlayerStubTest, FramesDeliveredWhileTheStubGoesMeetNothingFreed) {
  ASSERT_EQ(proxy_->setVideoFrameCallback(&host_), 130);
  // A copy of the pointer, as a core thread in the middle of a delivery would hold it. The stub
  // clears the player's callback while going, but this thread goes on calling the old one.
  IRkVideoFrameCallback* inFlight = player_->videoCallback;
  ASSERT_NE(inFlight, nullptr);
  RkFrame* picture = rkmp::rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 8, 6);
  std::atomic<bool> stop{false};
  std::thread delivering([&] {
    while (!stop) inFlight->onRkFrame(picture, 0, 0);
  });
  // Makes sure that frames are flowing before the stub is taken down; otherwise the thread might
  // not have started yet.
  ASSERT_TRUE(host_.WaitCalls(3));
  // Runs when the stub destroys its core player and stands for the core joining its own threads.
  // Until then the thread keeps delivering, also after the callbacks were cleared. The flag has to
  // be set before the join, or the join would never return.
  core_.beforeDestroy = [&] {
    stop = true;
    delivering.join();
  };
  stub_.reset();
  // Shows that the hook ran, so the player was destroyed during the reset.
  EXPECT_FALSE(delivering.joinable());
  // Only now is no thread reading the picture any more.
  rkmp::rkFrameRelease(picture);
}

TEST(RkPlayerStubAlone, InitFailuresGiveTheirCodeAndLogLine) {
  platform::runtime::testing::TempRuntimeDir rt;
  RecordingLogLines log;
  RkLog::GetInstance().SetLogCallback(&log);
  RecordingStubCore core;
  {
    // No proxy serves the pipe yet, so the channel cannot open. The stub has no player then, and
    // its id stays -1.
    RkPlayerStub stub(core);
    EXPECT_EQ(stub.Init(kStubPipe), kRkErrorStubChannelInit);
    EXPECT_EQ(stub.PlayerId(), -1);
  }
  EXPECT_EQ(log.Count("Player stub channel Init failed:2"), 1);
  RkPlayerProxy proxy;
  // Now the channel opens, so the next failure can only come from the core.
  ASSERT_EQ(proxy.Init(kStubPipe), 0);
  core.failPlayers = true;
  {
    RkPlayerStub stub(core);
    EXPECT_EQ(stub.Init(kStubPipe), kRkErrorStubCorePlayer);
  }
  EXPECT_EQ(log.Count("Player stub channel CreateRkWindowsPlayer failed!"), 1);
  // A single entry for both attempts: when the channel fails, the stub does not ask the core for a
  // player at all.
  EXPECT_EQ(core.log.Lines(), std::vector<std::string>{"CreatePlayer() null"});
  RkLog::GetInstance().SetLogCallback(nullptr);
}

// The host played by a bare server channel: the replies and requests as they
// cross.
class RkPlayerStubWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before Init, so that the connection and the first requests cannot pass unnoticed.
    host_->SetListener(&listener_);
    // The stub's callbacks wait until the host has answered, so each request gets an empty reply,
    // which is what the real proxy sends.
    listener_.SetHandler(
        [](const RkIpcMessage& request) { return RkIpcMessage(RkIpcStreamMessage::ReplyTo(request)); });
    ASSERT_EQ(host_->Init(), 0);
    ASSERT_EQ(stub_->Init(kStubPipe), 0);
    // Init alone does not prove that a client is there, and the tests send at once.
    ASSERT_TRUE(listener_.WaitConnected());
  }
  void TearDown() override {
    // The stub goes while the listener is still in place; only then is the listener taken out.
    stub_.reset();
    host_->SetListener(nullptr);
  }
  // Sends one player call the way the proxy would and returns the reply ready for reading. The
  // values are appended by fill and must follow the command's order on the wire.
  RkIpcStreamMessage Call(RkPlayerCommand command, const std::function<void(RkIpcStreamMessage&)>& fill) {
    RkIpcStreamMessage request(RK_IPC_CATEGORY_PLAYER_CALL, command);
    // The reply is matched by id, so every request needs a new one.
    request.id = nextIpcMessageId();
    fill(request);
    return RkIpcStreamMessage(host_->SendMessageSync(request));
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  RecordingStubCore core_;
  RecordingIpcListener listener_;
  // The host's reply wait runs on a clock that never moves: every call waits
  // for the stub's answer, however long a busy machine takes to carry the
  // largest messages through the pipe.
  vantel::testing::ManualClock replyClock_;
  RkRefPtr<RkIpcChannel> host_ = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(kStubPipe, true, replyClock_));
  std::unique_ptr<RkPlayerStub> stub_ = std::make_unique<RkPlayerStub>(core_);
};

TEST_F(RkPlayerStubWireTest, ASnapshotThatCannotCrossAnswersItsCodeWithNoNameAndNoSize) {
  struct Case {
    const char* what;
    // Builds the frame the core answers with; it is run once per request.
    std::function<RkFrame*()> make;
    int32_t code;
  } cases[] = {
      {"no frame", [] { return static_cast<RkFrame*>(nullptr); }, 11000001},
      {"a pixel format without planes",
       [] {
         RkFrame* frame = rkmp::rkFrameAllocVideo(RK_PIX_FMT_BGRA, 4, 4);
         // Allocated as an ordinary picture and relabelled afterwards, so the stub gets a real
         // frame that it cannot pack.
         frame->format = RK_PIX_FMT_VAAPI_VLD;
         return frame;
       },
       kRkErrorSharedMemoryArgument},
  };
  for (const Case& c : cases) {
    // Capturing the case by reference works because Call returns only after the core was asked,
    // while this turn of the loop still lasts.
    core_.answers.snapshot = [&](int32_t, int32_t, int32_t) { return c.make(); };
    RkIpcStreamMessage reply = Call(RK_PLAYER_CMD_GET_SNAPSHOT, [](RkIpcStreamMessage& r) {
      r.AppendInt32(64);
      r.AppendUInt32(32);
      r.AppendUInt32(RK_PIX_FMT_BGRA);
    });
    // A failed snapshot is still a proper answer from the stub, not a failure of the channel. Its
    // three fields are all present, the last two empty, so the host reads it in the same way as a
    // good one.
    ASSERT_FALSE(reply.IsErrorMessage()) << c.what;
    EXPECT_EQ(reply.ReadInt32(), c.code) << c.what;
    EXPECT_EQ(reply.ReadWString(), u"") << c.what;
    EXPECT_EQ(reply.ReadUInt32(), 0u) << c.what;
    EXPECT_EQ(reply.Unread(), 0u) << c.what;
  }
  // The request carries width, height, format; the core is called with the format first.
  EXPECT_EQ(core_.log.Lines().back(), "player1.getSnapshot(" + std::to_string(RK_PIX_FMT_BGRA) + ",64,32)");
}

TEST_F(RkPlayerStubWireTest, ObjectInformationCarriesItsTextOnlyForType501) {
  RkIpcStreamMessage installed =
      Call(RK_PLAYER_CMD_SET_MESSAGE_CALLBACK, [](RkIpcStreamMessage& r) { r.AppendBool(false); });
  ASSERT_EQ(installed.ReadInt32(), 0);
  IRkPlayerMessageCallback* callback = core_.Player(1)->messageCallback;
  ASSERT_NE(callback, nullptr);
  std::string text = "#EXT";
  // A text is passed here as well, and it must not cross for this type.
  callback->onInfoObject(502, &text);
  callback->onInfoObject(kRkInfoObjectWithText, &text);
  // Both calls returned only after the host had answered them, so both requests are recorded by
  // now, in order.
  const std::vector<RkIpcMessage> requests = listener_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  RkIpcStreamMessage alone(requests[0]);
  EXPECT_EQ(alone.category, RK_IPC_CATEGORY_PLAYER_CALLBACK);
  EXPECT_EQ(alone.command, RK_PLAYER_CB_INFO_OBJECT);
  EXPECT_EQ(alone.ReadInt32(), 502);
  EXPECT_EQ(alone.Unread(), 0u);
  RkIpcStreamMessage withText(requests[1]);
  EXPECT_EQ(withText.ReadInt32(), kRkInfoObjectWithText);
  EXPECT_EQ(withText.ReadString(), "#EXT");
  EXPECT_EQ(withText.Unread(), 0u);
}

// Requests of other categories, commands out of the table and the option
// object command get an empty reply and reach no core call.
TEST_F(RkPlayerStubWireTest, OtherRequestsGetAnEmptyReplyAndNoCoreCall) {
  // The pairs are category and command: two foreign categories, two numbers outside the table
  // within category 2, and one command that is in the table but never sent by the proxy.
  for (auto [category, command] : {std::pair{1, 0}, std::pair{3, 0}, std::pair{2, 44}, std::pair{2, -1},
                                   std::pair{2, static_cast<int>(RK_PLAYER_CMD_SET_OPTION_OBJECT)}}) {
    // Built by hand rather than through Call, which always uses the player category.
    RkIpcStreamMessage request(category, command);
    request.id = nextIpcMessageId();
    const RkIpcMessage reply = host_->SendMessageSync(request);
    EXPECT_FALSE(reply.IsErrorMessage()) << category << "/" << command;
    EXPECT_EQ(reply.payload, "") << category << "/" << command;
  }
  // The only entry is the player made during the stub's Init.
  EXPECT_EQ(core_.log.Lines(), std::vector<std::string>{"CreatePlayer() player1"});
}

// The largest message the wire carries, filled with one-byte empty values: a
// list that long is refused with an answer, before millions of objects are
// made, and the stub goes on answering.
TEST_F(RkPlayerStubWireTest, AConfigurationWithListsPastAnyRealOneIsRefusedWithAnAnswer) {
  // The 4096 bytes left over make room for the other sections and the headers, so the message
  // stays within the limit.
  const uint32_t values = kRkIpcMaxPayload - 4096;
  RkIpcStreamMessage reply = Call(RK_PLAYER_CMD_SET_INIT_CONFIG, [&](RkIpcStreamMessage& r) {
    r.AppendUInt32(0);  // no integer queues
    r.AppendUInt32(1);  // one string queue
    r.AppendInt32(7);
    // A sequence of `values` empty strings: the count, then one 0 byte each.
    RkIpcStreamMessage empty(RK_IPC_CATEGORY_PLAYER_CALL, 0);
    // An empty sequence is written to borrow its header. Its last byte, the count of zero, is cut
    // off and replaced by a larger count.
    empty.AppendStringSequence({});
    r.payload += empty.payload.substr(0, empty.payload.size() - 1);
    // The count is written as its length, 4, and then four bytes, lowest first: 0x01020304 would
    // go out as 04 04 03 02 01.
    r.payload += '\x04';
    for (int i = 0; i < 4; ++i) r.payload += static_cast<char>(values >> (8 * i));
    r.payload.append(values, '\0');
    // A configuration has seven sections; after the two above, five empty ones complete it, so the
    // message is well formed and only the list's length can be the ground for refusing it.
    for (int section = 0; section < 5; ++section) r.AppendUInt32(0);
  });
  ASSERT_FALSE(reply.IsErrorMessage());
  EXPECT_EQ(reply.ReadInt32(), 11000012);
  std::vector<std::string> lines = core_.log.Lines();
  // Guards the end() - 2 below.
  ASSERT_GE(lines.size(), 2u);
  // The configuration was created and destroyed with nothing set in between, and the player never
  // received it.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"CreateInitConfig() config1", "DestroyInitConfig(config1)"}));

  // Too many headers are refused the same way.
  reply = Call(RK_PLAYER_CMD_SET_DATA_SOURCE_WITH_HEADERS, [](RkIpcStreamMessage& r) {
    r.AppendString("http://a/b");
    r.AppendUInt32(100000);
    for (int i = 0; i < 100000; ++i) {
      // The keys are all different, so the pairs would not collapse into fewer entries, and the
      // announced 100000 really follow.
      r.AppendString(std::to_string(i));
      r.AppendString("");
    }
  });
  ASSERT_FALSE(reply.IsErrorMessage());
  EXPECT_EQ(reply.ReadInt32(), 11000012);

  // A real configuration still gets through.
  reply = Call(RK_PLAYER_CMD_SET_INIT_CONFIG, [](RkIpcStreamMessage& r) {
    r.AppendUInt32(1);
    r.AppendInt32(7);
    r.AppendInt32Sequence({1, 2});
    // One filled section and six empty ones make seven again.
    for (int section = 0; section < 6; ++section) r.AppendUInt32(0);
  });
  ASSERT_FALSE(reply.IsErrorMessage());
  // Only the refusal is ruled out here; that the configuration was accepted is shown by the core's
  // call below.
  EXPECT_NE(reply.ReadInt32(), 11000012);
  // It is config2 because the refused one had already used the first number.
  EXPECT_EQ(core_.log.Lines().back(), "player1.setInitConfig(config2)");
}

}  // namespace
