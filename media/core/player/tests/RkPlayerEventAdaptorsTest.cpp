// The core player's event adaptors, driven as the stages drive them, against
// a player on a scripted worker: what each report becomes (a message with
// its fields and parameter object, a runtime value, an answer), the drain
// request that waits, and the adaptors of no player.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/core/decoder/IRkDecoderEventCallback.h"
#include "media/core/decoder/RkMediaDrmRecord.h"
#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/IRkDemuxerInterruptCallback.h"
#include "media/core/player/IRkFrameMixerEventCallback.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkPlayerStateCallback.h"
#include "media/core/player/IRkSubtitleFrameCallback.h"
#include "media/core/player/RkPlayerEventAdaptors.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerQueries.h"
#include "media/core/player/RkPlayerRuntimeParams.h"
#include "media/core/player/tests/RkPlayerAPITestSupport.h"
#include "media/core/renderer/IRkAVDataEventCallback.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoRenderManagerEventCallback.h"
#include "media/core/subtitle/IRkSubtitleParserCallback.h"
#include "media/core/subtitle/IRkSubtitleSendTextCallback.h"
#include "media/core/utils/IRkRendererInterruptCallback.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPlayerTimerThread.h"

namespace {

// Feeds reports into the callbacks a player hands to its stages and checks what comes out on the
// far side: blocks recorded by the scripted worker, values in the runtime parameters, or the
// answer given to the caller. Checks of posted messages go through AdaptorPlayer, which runs a
// report, waits for the worker to record the result and then uses the fence before comparing
// records. Silence is checked with a marker event sent behind the report. Runtime values, track
// records and API states are read back from the player itself. The drain test needs a second
// thread, because that request blocks its caller until the worker is done.
class SilentClient final : public IRkPlayerMessageCallback {
 public:
  void onASyncCallResult(int32_t, int64_t, int32_t, int32_t) override {}
  void onInfoLong(int32_t, int64_t, int64_t) override {}
  void onInfoObject(int32_t, void*) override {}
  void onError(int32_t, int32_t) override {}
  void onDetailInfo(RkPlayerDetailInfo*) override {}
};

// Adds the stage callbacks to the scripted player. They come from the script, so they can be
// fetched only after the base constructor has waited for the worker; base-before-member
// construction order guarantees that.
struct AdaptorPlayer : RkScriptedPlayer {
  AdaptorPlayer() : stages(script.stageCallbacks()) {}

  // Runs `report` and returns the one block it made, as the worker saw it.
  RkScriptedBlockRecord onlyBlockOf(const std::function<void()>& report) {
    // The count taken here separates this report's records from those of earlier rows, so one
    // player can serve a whole table without being rebuilt.
    const size_t before = script.records().size();
    report();
    // This wait has to come before the fence. The fence travels on the normal list and may be
    // served ahead of a stage event on the callback list, so a fence alone could return with the
    // report still queued. A report that posts nothing belongs in typesOf, since this line waits
    // for a record.
    script.waitForRecords(before + 1);
    fence();
    const auto all = script.records();
    std::vector<RkScriptedBlockRecord> made;
    for (size_t i = before; i < all.size(); ++i) {
      // The fence leaves a record too; it is recognised by its pointer, the address of this
      // player's fenceMarker.
      if (all[i].pointer != &fenceMarker) made.push_back(all[i]);
    }
    // A report that made two blocks fails here. With none, a default record is returned, so the
    // caller's comparisons still run without reading the front of an empty vector.
    EXPECT_EQ(made.size(), 1u);
    return made.empty() ? RkScriptedBlockRecord{} : made.front();
  }
  // Runs `report` and returns the types of the blocks it made (none for a
  // runtime write or a dropped report).
  std::vector<int32_t> typesOf(const std::function<void()>& report) {
    const size_t before = script.records().size();
    report();
    // Stage events sit on the callback list, behind the normal one: one more
    // event marks the point by which everything earlier was served.
    stages.demuxerEvent->onFileOpen();
    script.waitForRecords(before + 1);
    fence();
    std::vector<int32_t> types = handledTypes(before);
    EXPECT_FALSE(types.empty());
    // The marker event is the last one sent, so its type is taken off the end. For a silent report
    // the list is just 66 and becomes empty. The check for emptiness matters because pop_back on
    // an empty vector is undefined.
    if (!types.empty()) types.pop_back();
    return types;
  }

  RkPlayerStageCallbacks stages;
};

// What the reports of the posting table carry by reference.
struct Payloads {
  RkTrackDemuxerAudioParams audio;
  RkTrackDemuxerVideoParams video;
  RkAudioParams audioFrame;
  RkVideoParams videoFrame;
  RkAVDataStartingEvent starting;
  RkAVDataEndingEvent ending;
  std::vector<RkProgramInfo> programs;
  RkMediaDrmRecord drm;
};

// Rows are plain data with captureless reports: a std::function and two
// strings per row would generate their code, sanitised, for every row.
struct PostRow {
  // Printed through SCOPED_TRACE when a check of this row fails; the line number alone would be
  // the same for every row.
  const char* name;
  // The payloads arrive as an argument because a lambda that captured them would not convert to
  // this plain function pointer.
  void (*report)(const RkPlayerStageCallbacks&, Payloads&);
  int32_t type;
  // From here on the fields are the expected contents of the recorded block. Those a report has no
  // use for are listed as zero and compared as well, so a value that lands in the wrong slot fails
  // the row.
  int32_t code, int1, int2;
  int64_t long1, long2;
  float value;
  bool flag, quiet;
  // Class name and text form of the parameter object as the worker recorded them. The name "none"
  // with an empty text is expected when the block carries no such object.
  const char* paramsClass;
  const char* paramsText;
};

// Sends the rows through a single player and compares whole blocks. Argument order differs from
// field order: onSeekComplete(1, 6, -3) gives int1 1, int2 6 and code -3, while
// onTrackSwitchFail(0, 9, 11000012) puts 9 in long1 and leaves int1 at 0. A select of track 12
// carries 3000000 in long2 with the flag set; a deselect drops its 77. Values such as 1LL << 40
// would lose their high bits in a 32-bit field.
TEST(RkPlayerEventAdaptors, EveryPostingRowBuildsItsMessage) {
  AdaptorPlayer p;
  Payloads d;
  // The four stream values differ so that the recorded text identifies its source: 48000 and 320
  // belong to the demuxer reports, 44100 and 160 to the render managers.
  d.audio.audioSampleRate = 48000;
  d.video.videoWidth = 320;
  d.audioFrame.sampleRate = 44100;
  d.videoFrame.width = 160;
  // The records show event flags as numbers: the starting rows expect 16 and the ending rows
  // expect 1.
  d.starting.typeFlags = RkAVDataStartingEvent::SLICE_START;
  d.ending.typeFlags = RkAVDataEndingEvent::EOS;
  // Two programs, because one could not show that order is kept. The expected text has a semicolon
  // after each URL, the last one included.
  d.programs.resize(2);
  d.programs[0].url = "http://a/1.m3u8";
  d.programs[1].url = "http://a/2.m3u8";
  // The drm row expects the text 1:0:cenc:42, so the string and the number set here must both
  // reach the worker.
  d.drm.flag1 = true;
  d.drm.text = "cenc";
  d.drm.value = 42;
  using S = const RkPlayerStageCallbacks&;
  // clang-format off
  const PostRow rows[] = {
    {"prepare complete", [](S s, Payloads&) { s.demuxerEvent->onPrepareComplete(1, 11020001); }, 48, 11020001, 1, 0, 0, 0, 0, false, false, "none", ""},
    {"pause complete", [](S s, Payloads&) { s.demuxerEvent->onPauseComplete(2, 5); }, 49, 0, 2, 5, 0, 0, 0, false, false, "none", ""},
    {"seek complete", [](S s, Payloads&) { s.demuxerEvent->onSeekComplete(1, 6, -3); }, 50, -3, 1, 6, 0, 0, 0, false, false, "none", ""},
    {"buffering done", [](S s, Payloads&) { s.demuxerEvent->onBufferingDone(3); }, 51, 0, 3, 0, 0, 0, 0, false, false, "none", ""},
    {"first buffering done", [](S s, Payloads&) { s.demuxerEvent->onFirstBufferingDone(3); }, 52, 0, 3, 0, 0, 0, 0, false, false, "none", ""},
    {"demuxer buffer empty", [](S s, Payloads&) { s.demuxerEvent->onBufferEmpty(4); }, 53, 0, 4, 0, 0, 0, 0, false, false, "none", ""},
    {"eof", [](S s, Payloads&) { s.demuxerEvent->onEofReached(0); }, 54, 0, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"sync frame", [](S s, Payloads&) { s.demuxerEvent->onSyncFrameFound(1, 123456789012LL); }, 55, 0, 1, 0, 123456789012LL, 0, 0, false, false, "none", ""},
    {"first frame found", [](S s, Payloads&) { s.demuxerEvent->onFirstFrameFound(2); }, 56, 0, 2, 0, 0, 0, 0, false, false, "none", ""},
    {"file opened", [](S s, Payloads&) { s.demuxerEvent->onFileOpened(2); }, 57, 0, 2, 0, 0, 0, 0, false, false, "none", ""},
    {"demuxer error", [](S s, Payloads&) { s.demuxerEvent->onError(1, 11020002); }, 47, 11020002, 1, 0, 0, 0, 0, false, false, "none", ""},
    {"audio params", [](S s, Payloads& d) { s.demuxerEvent->onAudioParamsChanged(d.audio); }, 59, 0, 0, 0, 0, 0, 0, false, false, "DemuxerAudioParams", "48000"},
    {"video params", [](S s, Payloads& d) { s.demuxerEvent->onVideoParamsChanged(d.video); }, 58, 0, 0, 0, 0, 0, 0, false, false, "DemuxerVideoParams", "320"},
    {"switch end", [](S s, Payloads&) { s.demuxerEvent->onTrackSwitchEnd(1, 1LL << 40); }, 65, 0, 1, 0, 1LL << 40, 0, 0, false, false, "none", ""},
    {"switch fail", [](S s, Payloads&) { s.demuxerEvent->onTrackSwitchFail(0, 9, 11000012); }, 64, 11000012, 0, 0, 9, 0, 0, false, false, "none", ""},
    {"program change after seek", [](S s, Payloads&) { s.demuxerEvent->onProgramChangeDoneAfterSeek(-7); }, 62, 0, 0, 0, -7, 0, 0, false, false, "none", ""},
    {"file open", [](S s, Payloads&) { s.demuxerEvent->onFileOpen(); }, 66, 0, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"prepare start", [](S s, Payloads&) { s.demuxerEvent->onPrepareStart(); }, 67, 0, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"programs", [](S s, Payloads& d) { s.demuxerEvent->onProgramInfos(d.programs); }, 61, 0, 0, 0, 0, 0, 0, false, false, "ProgramInfo", "http://a/1.m3u8;http://a/2.m3u8;"},
    {"select request", [](S s, Payloads&) { s.demuxerEvent->onSubtitleTrackCommand({0, 12, 3000000}); }, 34, 0, 12, 0, 0, 3000000, 0, true, false, "none", ""},
    {"deselect request", [](S s, Payloads&) { s.demuxerEvent->onSubtitleTrackCommand({1, 12, 77}); }, 36, 0, 12, 0, 0, 0, 0, false, false, "none", ""},
    {"remove track", [](S s, Payloads&) { s.demuxerEvent->removeTrackInfo(12); }, 40, 0, 12, 0, 0, 0, 0, false, false, "none", ""},
    {"decoder error", [](S s, Payloads&) { s.decoderEvent->onDecoderError(1, 11021001, 1); }, 70, 11021001, 1, 1, 0, 0, 0, false, false, "none", ""},
    {"decoder first video frame", [](S s, Payloads&) { s.decoderEvent->onFirstFrameRendered(2, 0, 0); }, 73, 0, 2, 0, 0, 0, 0, false, false, "none", ""},
    {"decoder first create", [](S s, Payloads&) { s.decoderEvent->onDecoderFirstCreate(3); }, 71, 0, 3, 0, 0, 0, 0, false, false, "none", ""},
    {"decoder type changed", [](S s, Payloads&) { s.decoderEvent->onDecoderTypeChanged(0, 2); }, 72, 0, 0, 2, 0, 0, 0, false, false, "none", ""},
    {"decoder buffer empty", [](S s, Payloads&) { s.decoderEvent->onBufferEmpty(5); }, 53, 0, 5, 0, 0, 0, 0, false, false, "none", ""},
    {"pass-through", [](S s, Payloads&) { s.decoderEvent->onAudioPassThroughEvent(1); }, 74, 0, 0, 0, 0, 0, 0, true, false, "none", ""},
    {"codec ready", [](S s, Payloads&) { s.decoderEvent->onMediaCodecReady(0, "h264 ready"); }, 75, 0, 0, 0, 0, 0, 0, false, false, "MediaCodecInfo", "0:h264 ready"},
    {"codec exception", [](S s, Payloads&) { s.decoderEvent->onMediaCodecException(1, "aac broke"); }, 76, 0, 0, 0, 0, 0, 0, false, false, "MediaCodecInfo", "1:aac broke"},
    {"drm info", [](S s, Payloads& d) { s.decoderEvent->onMediaDrmInfo(1, &d.drm); }, 77, 0, 0, 0, 0, 0, 0, false, false, "MediaDrmInfo", "1:0:cenc:42"},
    {"frame mixer error", [](S s, Payloads&) { s.frameMixerEvent->onFrameMixerError(1, 11000001); }, 96, 11000001, 1, 0, 0, 0, 0, false, false, "none", ""},
    {"audio render error", [](S s, Payloads&) { s.audioRenderManagerEvent->onRenderError(11040001); }, 83, 11040001, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"first audio frame", [](S s, Payloads&) { s.audioRenderManagerEvent->onFirstFrameRendered(); }, 81, 0, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"audio after flush", [](S s, Payloads&) { s.audioRenderManagerEvent->onFirstFrameAfterSyncFlush(); }, 85, 0, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"audio frame params", [](S s, Payloads& d) { s.audioRenderManagerEvent->onFrameParamsChanged(d.audioFrame); }, 88, 0, 0, 0, 0, 0, 0, false, false, "AudioFrameParams", "44100"},
    {"audio session", [](S s, Payloads&) { s.audioRenderManagerEvent->onAudioSessionIdChanged(31); }, 94, 0, 31, 0, 0, 0, 0, false, false, "none", ""},
    {"video render error", [](S s, Payloads&) { s.videoRenderManagerEvent->onRenderError(11050001); }, 82, 11050001, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"first video frame", [](S s, Payloads&) { s.videoRenderManagerEvent->onFirstFrameRendered(); }, 80, 0, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"video after flush", [](S s, Payloads&) { s.videoRenderManagerEvent->onFirstFrameAfterSyncFlush(); }, 84, 0, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"video after target", [](S s, Payloads&) { s.videoRenderManagerEvent->onFirstFrameAfterUpdateRenderTarget(); }, 86, 0, 0, 0, 0, 0, 0, false, false, "none", ""},
    {"video frame params", [](S s, Payloads& d) { s.videoRenderManagerEvent->onFrameParamsChanged(d.videoFrame); }, 87, 0, 0, 0, 0, 0, 0, false, false, "VideoFrameParams", "160"},
    {"drop rate", [](S s, Payloads&) { s.videoRenderManagerEvent->onDropFrameReport(1000000, 0.255f); }, 93, 0, 0, 0, 1000000, 0, 0.255f, false, false, "none", ""},
    {"video starting event", [](S s, Payloads& d) { s.videoAVDataEvent->onGotAVDataStartingEvent(&d.starting); }, 89, 0, 0, 0, 0, 0, 0, false, true, "AVDataStartingEvent", "16"},
    {"audio starting event", [](S s, Payloads& d) { s.audioAVDataEvent->onGotAVDataStartingEvent(&d.starting); }, 90, 0, 0, 0, 0, 0, 0, false, true, "AVDataStartingEvent", "16"},
    {"video ending event", [](S s, Payloads& d) { s.videoAVDataEvent->onGotAVDataEndingEvent(&d.ending); }, 91, 0, 0, 0, 0, 0, 0, false, true, "AVDataEndingEvent", "1"},
    {"audio ending event", [](S s, Payloads& d) { s.audioAVDataEvent->onGotAVDataEndingEvent(&d.ending); }, 92, 0, 0, 0, 0, 0, 0, false, true, "AVDataEndingEvent", "1"},
    {"subtitle load", [](S s, Payloads&) { s.subtitleEvent->onSubtitleLoadResult(3, 11000012); }, 101, 11000012, 3, 0, 0, 0, 0, false, false, "none", ""},
  };
  // clang-format on
  for (const PostRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Capturing the row by reference is enough, since onlyBlockOf runs the report before it
    // returns.
    const RkScriptedBlockRecord r = p.onlyBlockOf([&] { row.report(p.stages, d); });
    EXPECT_EQ(r.type, row.type);
    // A stage is not held up by these reports; the drain request, tested separately, is the one
    // that posts a sync block.
    EXPECT_FALSE(r.sync);
    // Expected true for the four starting and ending events of audio and video data, and false for
    // the other rows.
    EXPECT_EQ(r.quiet, row.quiet);
    EXPECT_EQ(r.code, row.code);
    EXPECT_EQ(r.int1, row.int1);
    EXPECT_EQ(r.int2, row.int2);
    EXPECT_EQ(r.long1, row.long1);
    EXPECT_EQ(r.long2, row.long2);
    EXPECT_FLOAT_EQ(r.value, row.value);
    EXPECT_EQ(r.flag, row.flag);
    EXPECT_EQ(r.paramsClass, row.paramsClass);
    EXPECT_EQ(r.paramsText, row.paramsText);
  }
}

TEST(RkPlayerEventAdaptors, TimerExpiriesCarryTheTimerThreadAndId) {
  AdaptorPlayer p;
  // Just an address to compare. No timer thread lives there, so the code under test must pass the
  // pointer on without dereferencing it.
  auto* timerThread = reinterpret_cast<RkPlayerTimerThread*>(&p);
  const RkScriptedBlockRecord r = p.onlyBlockOf([&] { p.stages.timerThread->onTimeout(timerThread, 4); });
  EXPECT_EQ(r.type, RK_PLAYER_MSG_CB_PLAYER_TIMER_THREAD_TIMEOUT);
  EXPECT_EQ(r.pointer, static_cast<void*>(timerThread));
  EXPECT_EQ(r.int1, 4);
}

// Silence has several causes here: a track id of -1, a command other than 0, 1 or 2 even with a
// usable id, a decoder's first frame of type audio or subtitle, reports that have no message, and
// subtitle output with nobody set to receive it. The decoder case is the counterpart of the
// posting row that passes 0 as the third argument and does get message 73.
TEST(RkPlayerEventAdaptors, ReportsWithoutAMessagePostNothing) {
  AdaptorPlayer p;
  using S = const RkPlayerStageCallbacks&;
  const struct {
    const char* name;
    void (*report)(S);
  } rows[] = {
      // clang-format off
      {"select of id -1", [](S s) { s.demuxerEvent->onSubtitleTrackCommand({0, -1, 0}); }},
      {"deselect of id -1", [](S s) { s.demuxerEvent->onSubtitleTrackCommand({1, -1, 0}); }},
      {"drain of id -1", [](S s) { s.demuxerEvent->onSubtitleTrackCommand({2, -1, 0}); }},
      {"unknown command", [](S s) { s.demuxerEvent->onSubtitleTrackCommand({3, 5, 0}); }},
      {"remove of id -1", [](S s) { s.demuxerEvent->removeTrackInfo(-1); }},
      {"first audio frame of a decoder", [](S s) { s.decoderEvent->onFirstFrameRendered(1, 0, RK_MEDIA_TYPE_AUDIO); }},
      {"first subtitle frame of a decoder", [](S s) { s.decoderEvent->onFirstFrameRendered(1, 0, RK_MEDIA_TYPE_SUBTITLE); }},
      {"clip open time", [](S s) { s.demuxerEvent->onClipOpenTimeCost(0, 1500); }},
      {"subtitle select result", [](S s) { s.subtitleEvent->onSubtitleSelectResult(1, 0, 0); }},
      {"subtitle text without a client", [](S s) { s.subtitleText->onSubtitleText("hello"); }},
      {"subtitle note without a client", [](S s) { s.subtitleText->onSubtitleNote("note"); }},
      {"subtitle frame", [](S s) { s.subtitleText->onSubtitleFrame(nullptr, 0); }},
      // clang-format on
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(p.typesOf([&] { row.report(p.stages); }).empty());
  }
}

// Texts and notes reach the worker as copies, to be reported on the player
// thread; the subtitle thread's own string may be gone by then.
TEST(RkPlayerEventAdaptors, SubtitleTextsAndNotesTravelAsCopiesOnceAClientIsSet) {
  AdaptorPlayer p;
  // Its empty methods suffice: what matters is that a client is set, because without one the same
  // two reports post nothing.
  SilentClient client;
  p.api->setMessageCallback(&client);
  // Lets the worker finish what was posted on the normal list, so the record count taken in
  // onlyBlockOf is not disturbed by it.
  p.fence();
  std::string text = "first line";
  RkScriptedBlockRecord r = p.onlyBlockOf([&] { p.stages.subtitleText->onSubtitleText(text); });
  text.assign("overwritten");
  EXPECT_EQ(r.type, RK_PLAYER_MSG_CB_SUBTITLE_INFO_OBJECT);
  // The recorded form is a number, a colon and the string. Texts travel under 502 and the note
  // below under 506.
  EXPECT_EQ(r.paramsText, "502:first line");
  r = p.onlyBlockOf([&] { p.stages.subtitleText->onSubtitleNote("a note"); });
  EXPECT_EQ(r.paramsText, "506:a note");
  // The player was not started in this test, so two reads in a row can be compared without the
  // position moving between them.
  EXPECT_EQ(p.stages.subtitleText->getCurrentPositionMs(), p.api->getCurrentPositionMs());
}

// Keeps the arguments of each call at the same position in three vectors, so entry n of each
// belongs to call n. There is no lock: the test calls the adaptor on its own thread and reads the
// vectors right afterwards, without a fence.
class SubtitleFrameRecorder final : public IRkSubtitleFrameCallback {
 public:
  void onSubtitleRkFrame(RkFrame* frame, int32_t index, int32_t flags) override {
    frames.push_back(frame);
    indices.push_back(index);
    flagsSeen.push_back(flags);
  }
  std::vector<RkFrame*> frames;
  std::vector<int32_t> indices, flagsSeen;
};

// A rendered subtitle goes to the frame callback the worker stored in the
// player; none is lost once one is stored.
TEST(RkPlayerEventAdaptors, RenderedSubtitlesReachTheStoredFrameCallback) {
  AdaptorPlayer p;
  SubtitleFrameRecorder recorder;
  // An address that is easy to recognise, not a real frame; neither the recorder nor the adaptor
  // may look inside it.
  auto* frame = reinterpret_cast<RkFrame*>(&recorder);
  p.stages.subtitleText->onSubtitleFrame(frame, 1);  // nothing stored yet: dropped
  ASSERT_NE(p.stages.subtitleFrameCallback, nullptr);
  // The callback is stored through the pointer shared with the stages, which is the route the
  // worker uses; no API call sets it here.
  p.stages.subtitleFrameCallback->store(&recorder);
  p.stages.subtitleText->onSubtitleFrame(frame, 3);
  // A null frame is forwarded like any other once a callback is stored; it is not taken for a
  // missing subtitle and dropped.
  p.stages.subtitleText->onSubtitleFrame(nullptr, 0);
  // Two entries for three reports: the one sent before the store is not kept and delivered later.
  EXPECT_EQ(recorder.frames, (std::vector<RkFrame*>{frame, nullptr}));
  // The adaptor supplies index 0 itself. The second argument of onSubtitleFrame arrives as the
  // flags, hence 3 and 0 in the next check.
  EXPECT_EQ(recorder.indices, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(recorder.flagsSeen, (std::vector<int32_t>{3, 0}));
}

TEST(RkPlayerEventAdaptors, RuntimeWritesLandInThePlayersParameters) {
  AdaptorPlayer p;
  const RkPlayerStageCallbacks& s = p.stages;
  // The nine writes run as one report, so a message from the group would show up as a type in the
  // returned list. The values are checked afterwards, when the group is complete.
  const std::vector<int32_t> posted = p.typesOf([&] {
    s.demuxerEvent->onDurationUpdate(20'000'000);
    s.demuxerEvent->onContainerParams({"mov,mp4,m4a,3gp,3g2,mj2", 0});
    s.demuxerEvent->onPacketPosition(4096);
    s.demuxerEvent->onBufferedBytesUpdate(0, 1000);
    s.decoderEvent->onBufferedBytes(1, 5000);  // a second reporter is ignored
    s.audioRenderManagerEvent->onRenderPositionUpdate(1'500'000);
    s.videoRenderManagerEvent->onRenderPositionUpdate(1'520'000);
    s.videoRenderManagerEvent->onSyncedFrameCountUpdate(75);
    s.videoRenderManagerEvent->onRenderedFrameCountUpdate(74);
  });
  EXPECT_TRUE(posted.empty());
  // Microseconds go in and milliseconds come out: 20,000,000 becomes 20,000. It also replaces the
  // 10 seconds set by the constructor of the scripted player.
  EXPECT_EQ(p.api->getDurationMs(), 20'000);
  // The downcast relies on the player's callback object really being an RkPlayerRuntimeParams;
  // static_cast does not check that.
  EXPECT_EQ(static_cast<RkPlayerRuntimeParams&>(p.api->runtimeParamsCallback()).getContainerFormat(),
            "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(p.api->getLastPacketPosition(), 4096);
  // The demuxer reported first, so its 1000 stays and the decoder's 5000 does not overwrite it or
  // add to it.
  EXPECT_EQ(p.api->getBufferedSizeBytes(), 1000);
  EXPECT_EQ(p.script.runtimeParams()->getAudioPositionUs(), 1'500'000);
  EXPECT_EQ(p.script.runtimeParams()->getVideoPositionUs(), 1'520'000);
  EXPECT_EQ(p.api->getPropertyLong(RK_PLAYER_PROPERTY_VIDEO_FRAMES_RECEIVED), 75);
  EXPECT_EQ(p.api->getPropertyLong(RK_PLAYER_PROPERTY_VIDEO_FRAMES_RENDERED), 74);

  // The session id is written before its message is posted.
  const RkScriptedBlockRecord r = p.onlyBlockOf([&] { s.audioRenderManagerEvent->onAudioSessionIdChanged(9); });
  EXPECT_EQ(r.int1, 9);
  // This report does two things, unlike the writes above: the property holds 9 and a block with
  // int1 9 was made.
  EXPECT_EQ(p.api->getPropertyLong(RK_PLAYER_PROPERTY_AUDIO_SESSION_ID), 9);
  EXPECT_EQ(p.api->getProgramCount(), 0);
  std::vector<RkProgramInfo> programs(3);
  p.onlyBlockOf([&] { s.demuxerEvent->onProgramInfos(programs); });
  // Program infos also do both. The returned block is ignored here, since its contents are covered
  // by the posting table; the count has to go from 0 to 3.
  EXPECT_EQ(p.api->getProgramCount(), 3);
}

TEST(RkPlayerEventAdaptors, DemuxerTracksJoinTheTrackListWithTheirKindAndSelection) {
  AdaptorPlayer p;
  IRkDemuxerEventCallback* demuxer = p.stages.demuxerEvent;
  RkDemuxerTrackInfo subtitle;
  subtitle.streamIndex = 2;
  subtitle.mediaType = RK_MEDIA_TYPE_SUBTITLE;
  subtitle.comment = "English";
  subtitle.selected = true;
  RkDemuxerTrackInfo audio;
  audio.streamIndex = 1;
  audio.mediaType = RK_MEDIA_TYPE_AUDIO;
  audio.attributeKind = 1;
  audio.hlsLanguage = "de";
  audio.hlsBandwidth = 128000;
  // Copied before the changes below, so the two audio tracks differ in stream index and selection
  // alone. This one starts out selected, which gives the later choice of the other track something
  // to clear.
  RkDemuxerTrackInfo otherAudio = audio;
  otherAudio.streamIndex = 3;
  otherAudio.selected = true;

  const std::vector<int32_t> posted = p.typesOf([&] {
    demuxer->addTrackInfo(subtitle, nullptr);  // nowhere to put the id: nothing
  });
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(p.api->getTrackCount(), 0);

  // Starting at -1 makes an id that was not written visible.
  int subtitleId = -1, audioId = -1, otherId = -1;
  demuxer->addTrackInfo(subtitle, &subtitleId);
  demuxer->addTrackInfo(audio, &audioId);
  demuxer->addTrackInfo(otherAudio, &otherId);
  ASSERT_NE(subtitleId, -1);
  // Ids are handed out in the order of the calls and do not follow the stream indices, which are
  // 2, 1 and 3 here.
  EXPECT_EQ(audioId, subtitleId + 1);
  EXPECT_EQ(otherId, audioId + 1);
  RkMediaTrackRecord record;
  // The same record is reused for each lookup, so a failed one must stop the test; otherwise the
  // checks would read the previous track.
  ASSERT_EQ(p.script.runtimeParams()->getTrackInfoById(subtitleId, &record), 0);
  // The record keeps the demuxer's own stream index beside the player's id, which is what leads
  // from one numbering to the other.
  EXPECT_EQ(record.demuxerTrackIndex, 2);
  EXPECT_EQ(record.trackInfo.trackType, RkMediaTrackInfo::kSubtitle);
  EXPECT_EQ(record.trackInfo.name, "English");
  EXPECT_TRUE(record.trackInfo.isInternal);
  // Subtitles are not exclusive while audio tracks are, as the checks of the audio record show.
  EXPECT_FALSE(record.trackInfo.isExclusive);
  EXPECT_TRUE(record.trackInfo.isSelected);
  ASSERT_EQ(p.script.runtimeParams()->getTrackInfoById(audioId, &record), 0);
  EXPECT_EQ(record.trackInfo.trackType, RkMediaTrackInfo::kAudio);
  EXPECT_TRUE(record.trackInfo.isExclusive);
  EXPECT_FALSE(record.trackInfo.isSelected);
  EXPECT_EQ(record.trackInfo.attributeKind, 1);
  EXPECT_EQ(record.trackInfo.language, "de");
  EXPECT_EQ(record.trackInfo.bandwidth, 128000);

  // The demuxer's choice selects one audio track and deselects the others.
  demuxer->onTrackSelected(RkMediaTrackInfo::kAudio, audioId);
  ASSERT_EQ(p.script.runtimeParams()->getTrackInfoById(audioId, &record), 0);
  EXPECT_TRUE(record.trackInfo.isSelected);
  ASSERT_EQ(p.script.runtimeParams()->getTrackInfoById(otherId, &record), 0);
  EXPECT_FALSE(record.trackInfo.isSelected);
  ASSERT_EQ(p.script.runtimeParams()->getTrackInfoById(subtitleId, &record), 0);
  // Selecting an audio track leaves other kinds alone, so the subtitle keeps the selection it
  // arrived with.
  EXPECT_TRUE(record.trackInfo.isSelected);
}

// A track with the second attribute group carries its four texts and all six
// ints into the track list; a track of the first kind leaves the group empty.
TEST(RkPlayerEventAdaptors, TheSecondAttributeGroupArrivesWhole) {
  AdaptorPlayer p;
  RkDemuxerTrackInfo video;
  video.streamIndex = 0;
  video.mediaType = RK_MEDIA_TYPE_VIDEO;
  video.attributeKind = 2;
  const std::string texts[4] = {"t1", "t2", "t3", "t4"};
  const int32_t ints[6] = {11, -12, 13, 14, 15, 16};
  std::copy(std::begin(texts), std::end(texts), std::begin(video.secondTexts));
  std::copy(std::begin(ints), std::end(ints), std::begin(video.secondInts));
  // A full copy with texts and ints still filled in. Only the kind differs, so an empty group in
  // the result shows that the kind decides what is carried over, not the presence of data.
  RkDemuxerTrackInfo firstKind = video;
  firstKind.attributeKind = 1;
  int id = -1, firstKindId = -1;
  p.stages.demuxerEvent->addTrackInfo(video, &id);
  p.stages.demuxerEvent->addTrackInfo(firstKind, &firstKindId);
  RkMediaTrackRecord record;
  ASSERT_EQ(p.script.runtimeParams()->getTrackInfoById(id, &record), 0);
  EXPECT_EQ(record.trackInfo.attributeKind, 2);
  EXPECT_TRUE(std::equal(std::begin(texts), std::end(texts), std::begin(record.trackInfo.secondTexts)));
  // Comparing vectors makes a failure print the elements, where std::equal would report just
  // false.
  EXPECT_EQ(std::vector<int32_t>(std::begin(record.trackInfo.secondInts), std::end(record.trackInfo.secondInts)),
            std::vector<int32_t>(std::begin(ints), std::end(ints)));
  ASSERT_EQ(p.script.runtimeParams()->getTrackInfoById(firstKindId, &record), 0);
  EXPECT_EQ(std::vector<int32_t>(std::begin(record.trackInfo.secondInts), std::end(record.trackInfo.secondInts)),
            std::vector<int32_t>(6, 0));
  EXPECT_EQ(record.trackInfo.secondTexts[0], "");
}

// A drain request holds the demuxer thread until the player thread has
// drained the track, with the renderer interrupt raised meanwhile.
TEST(RkPlayerEventAdaptors, TheDrainRequestWaitsForThePlayerThread) {
  AdaptorPlayer p;
  // The action runs on the worker while it handles the drain, and holds it there for as long as
  // the gate is shut.
  p.script.setAction(RK_PLAYER_MSG_API_DRAIN_SUBTITLE, [&](RkMessageQueue::MessageBlock&) { p.script.waitAtGate(); });
  // Shut before the request is sent; otherwise the worker could finish the drain before the checks
  // in the middle are made.
  p.script.closeGate();
  const size_t before = p.script.records().size();
  std::atomic<bool> returned{false};
  // The request needs a thread of its own. Made on the test thread it would wait for the worker,
  // the worker would wait at the gate, and openGate would not be reached.
  std::thread demuxerThread([&] {
    p.stages.demuxerEvent->onSubtitleTrackCommand({2, 14, 0});
    returned.store(true);
  });
  // Once the worker stands at the gate the drain is known to be in progress, so the next two
  // checks do not depend on timing.
  p.script.waitUntilSomeoneAtGate();
  EXPECT_FALSE(returned.load());
  EXPECT_TRUE(p.stages.rendererInterrupt->isInterrupted());
  // Has to precede the join, because the demuxer thread cannot return until the worker is let
  // through.
  p.script.openGate();
  demuxerThread.join();
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(p.stages.rendererInterrupt->isInterrupted());
  const auto records = p.script.records();
  // Guards the index below: the drain is expected as the first record after the earlier count.
  ASSERT_GT(records.size(), before);
  EXPECT_EQ(records[before].type, RK_PLAYER_MSG_API_DRAIN_SUBTITLE);
  EXPECT_TRUE(records[before].sync);
  EXPECT_EQ(records[before].int1, 14);
  // The worker's own view, noted with the block, that the interrupt was already raised when the
  // drain reached it.
  EXPECT_TRUE(records[before].rendererInterrupted);
}

TEST(RkPlayerEventAdaptors, StateCallbacksMoveTheApiStateAndInterruptsFollowThePlayer) {
  AdaptorPlayer p;
  p.driveTo(RK_PLAYER_API_STATE_PREPARING);
  p.stages.playerState->onPrepareResult(0);
  EXPECT_EQ(p.api->getPlayerApiState(), RK_PLAYER_API_STATE_PREPARED);
  // A nonzero result moves the state back to PREPARING, even though the earlier success had
  // already made it PREPARED.
  p.stages.playerState->onPrepareResult(11000001);
  EXPECT_EQ(p.api->getPlayerApiState(), RK_PLAYER_API_STATE_PREPARING);
  // The state follows the callback whatever came before: here it goes from PREPARING straight to
  // COMPLETED. The argument 5 does not affect the result.
  p.stages.playerState->onCompleted(5);
  EXPECT_EQ(p.api->getPlayerApiState(), RK_PLAYER_API_STATE_COMPLETED);
  p.stages.playerState->onStopped(5);
  EXPECT_EQ(p.api->getPlayerApiState(), RK_PLAYER_API_STATE_STOPPED);
  // Reaching STOPPED does not by itself raise either interrupt.
  EXPECT_FALSE(p.stages.demuxerInterrupt->isInterrupted());
  EXPECT_FALSE(p.stages.rendererInterrupt->isInterrupted());
}

// Adaptors of no player answer and post nothing (and crash on nothing).
TEST(RkPlayerEventAdaptors, AdaptorsOfNoPlayerDoNothing) {
  RkPlayerEventAdaptors adaptors(nullptr);
  const RkPlayerStageCallbacks s = adaptors.callbacks();
  // The one pointer checked for null here; the callback objects used below exist even without a
  // player and can be called.
  EXPECT_EQ(s.runtimeParams, nullptr);
  int id = 77;
  RkDemuxerTrackInfo info;
  s.demuxerEvent->addTrackInfo(info, &id);
  // The id is left as it was, so a caller must set it beforehand to notice that no track was
  // added.
  EXPECT_EQ(id, 77);
  s.demuxerEvent->onPrepareComplete(0, 0);
  s.demuxerEvent->onProgramInfos(std::vector<RkProgramInfo>(1));
  // A drain normally waits for the player thread. With no player it has to return at once, or the
  // test would hang here.
  s.demuxerEvent->onSubtitleTrackCommand({2, 3, 0});
  s.decoderEvent->onMediaCodecReady(0, "x");
  s.audioRenderManagerEvent->onAudioSessionIdChanged(3);
  s.videoRenderManagerEvent->onSyncedFrameCountUpdate(3);
  s.playerState->onPrepareResult(0);
  EXPECT_FALSE(s.demuxerInterrupt->isInterrupted());
  EXPECT_FALSE(s.rendererInterrupt->isInterrupted());
  // Without a player the position is -1, which cannot be mistaken for the start of a stream at 0.
  EXPECT_EQ(s.subtitleText->getCurrentPositionMs(), -1);
  EXPECT_EQ(s.timerThread->onTimeout(nullptr, 1), 0);
}

}  // namespace
