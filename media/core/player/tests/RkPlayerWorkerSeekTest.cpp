// The worker's seek on recording stages: the pause / seek / resume handshake
// with the demuxers and its per-context ids, the flush between, the clearing
// of the old position's events, and the completion at the first frame after
// the flush and (with buffering) the end of buffering; the restart after the
// end of the media goes the same way.

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/tests/RkPlayerWorkerFixture.h"
#include "media/core/subtitle/IRkSubtitleParserCallback.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "support/testing/TempDir.h"

namespace {

using namespace rkplayer_worker_testing;

const std::string kSeekSource = sourceAssets(sourceTracks("video") + sourceTracks("audio"));

class RkPlayerWorkerSeekTest : public RkPlayerWorkerFixture {
 protected:
  void seek(int32_t mode, int64_t positionUs, int64_t opaque) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_SEEK;
    block.nParam2 = mode;
    block.lParam1 = positionUs;
    block.lParam2 = opaque;
    worker->handleStateMessage(block);
  }
  void completion(int32_t type, int32_t index, int32_t id) {
    Block block;
    block.msgType = type;
    block.nParam2 = index;
    block.nParam3 = id;
    deliver(block);
  }
  void paused(int32_t index, int32_t id) { completion(RK_PLAYER_MSG_CB_DEMUXER_PAUSE_COMPLETE, index, id); }
  void sought(int32_t index, int32_t id) { completion(RK_PLAYER_MSG_CB_DEMUXER_SEEK_COMPLETE, index, id); }
  void event(int32_t type) {
    Block block;
    block.msgType = type;
    deliver(block);
  }
  // Both contexts through pause and seek with the given ids.
  void handshake(int32_t pauseId, int32_t seekId) {
    paused(0, pauseId);
    paused(1, pauseId);
    sought(0, seekId);
    sought(1, seekId);
  }
  // A two-track player with buffering, past its first buffering and started.
  void startBufferedPlay() {
    config.setInt(rk_init_config::bufferStrategy, -1);
    makeWorker(kSeekSource);
    ASSERT_EQ(prepare(false), 0);
    demuxerPrepared(0, 0);
    demuxerPrepared(1, 0);
    event(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE);
    event(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE);
    ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
    client.reports.clear();
    stages.clear();
  }
  void completeMedia() {
    for (bool audio : {false, true}) {
      Block block;
      block.msgType = audio ? RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_ENDING_EVENT
                            : RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_ENDING_EVENT;
      auto* object = new RkPlayerMessageParamsAVDataEndingEvent;
      object->event.typeFlags = RkAVDataEndingEvent::EOS;
      block.pParamsObject = object;
      deliver(block);
    }
  }
};

// The handshake: every demuxer pauses, then every demuxer seeks while the
// pipeline is flushed, then resumes; the first frame after the flush reports
// the seek with its opaque, once. The position is the target from the
// second step on.
TEST_F(RkPlayerWorkerSeekTest, TheHandshakeFlushesThePipelineAndTheFirstFrameCompletesIt) {
  startPlaying(kSeekSource);
  stages.clear();
  seek(SEEK_MODE_ACCURATE_POSITION, 2000000, 77);
  EXPECT_EQ(stages.linesStartingWith("demuxer"),
            (std::vector<std::string>{"demuxer 0 pauseAsync 1", "demuxer 1 pauseAsync 1"}));
  EXPECT_EQ(worker->seekState(), 1);
  stages.clear();
  paused(0, 1);
  paused(1, 0);  // an older pause
  paused(5, 1);  // no such context
  EXPECT_TRUE(stages.lines().empty()) << "context 1 has not paused yet";
  paused(1, 1);
  EXPECT_EQ(worker->seekState(), 2);
  EXPECT_EQ(stages.lines(),
            (std::vector<std::string>{"demuxer 0 seekAsync 2000000 3 1", "demuxer 1 seekAsync 2000000 3 1",
                                      "decoder 0 audio flush", "post 0 flush", "decoder 1 video flush",
                                      "audio-rm flush", "video-rm flush"}));
  EXPECT_EQ(runtime.getVideoPositionUs(), 2000000);
  EXPECT_EQ(runtime.getAudioPositionUs(), 2000000);
  stages.clear();
  sought(0, 1);
  sought(1, 2);  // not this seek's id
  EXPECT_TRUE(stages.lines().empty());
  sought(1, 1);
  EXPECT_EQ(stages.lines(), (std::vector<std::string>{"demuxer 0 resumeAsync", "demuxer 1 resumeAsync"}));
  EXPECT_EQ(worker->seekState(), 7);
  EXPECT_TRUE(client.reports.empty());
  event(RK_PLAYER_MSG_CB_RENDER_FIRST_AUDIO_FRAME_AFTER_SYNC_FLUSH);
  event(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 2 77 1000 0"});
  EXPECT_EQ(worker->seekState(), 0);
}

// What the external subtitle threads report to the player: the test hands
// the load results to the worker, as the player thread does.
class SubtitleLoads final : public IRkSubtitleParserCallback {
 public:
  void onSubtitleLoadResult(int trackIndex, int errorCode) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results[trackIndex] = errorCode;
    m_cond.notify_all();
  }
  void onSubtitleSelectResult(int, int, int64_t) override {}
  int wait(int trackId) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [&] { return m_results.count(trackId) != 0; });
    return m_results[trackId];
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::map<int, int> m_results;
};

// How often the subtitle side was flushed, by what the flushes log: the
// external subtitle threads (text mode, render mode) and the render manager.
struct SubtitleFlushes {
  int threads = 0;
  int renderManager = 0;
  bool operator==(const SubtitleFlushes&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SubtitleFlushes& f) {
  return os << "{threads " << f.threads << ", render manager " << f.renderManager << "}";
}
SubtitleFlushes flushesIn(RkCoreLogCapture& capture) {
  SubtitleFlushes flushes;
  for (const RkCoreLogLine& line : capture.take()) {
    const std::string message = RkCoreLogCapture::messageOf(line);
    if (message.find("RkSubtitleThread api flush.") != std::string::npos || message == "flush enter\n")
      ++flushes.threads;
    if (message.find("RkSubtitleRenderManager api flush all.") != std::string::npos) ++flushes.renderManager;
  }
  return flushes;
}

// An external subtitle whose cue straddles the seek target: what its thread
// and the render manager took in between the pause and the demuxers' seek
// belongs to the old position, so both are flushed when the seek starts and
// again once the demuxers seek, in text and in render mode.
TEST_F(RkPlayerWorkerSeekTest, TheExternalSubtitlesAreFlushedAgainWhenTheDemuxersSeek) {
  vantel::testing::TempDir dir;
  const std::string file = dir.path() + "/straddle.srt";
  std::ofstream(file) << "1\n00:00:01,000 --> 00:00:03,000\nbefore and after the target\n\n"
                         "2\n00:00:03,500 --> 00:00:04,000\nafter the target\n\n";
  SubtitleLoads loads;
  subtitleEventCallback = &loads;
  for (const int32_t outputType : {0, 1}) {
    SCOPED_TRACE(outputType == 0 ? "text mode" : "render mode");
    config.setInt(rk_init_config::subtitleOutputType, outputType);
    startPlaying(kSeekSource);
    RkMediaTrackRecord track;
    track.url = file;
    track.trackInfo.name = "straddle";
    track.trackInfo.trackType = RkMediaTrackInfo::kSubtitle;
    track.trackInfo.isInternal = false;
    const int32_t id = runtime.addTrackInfo(track);
    Block select;
    select.msgType = RK_PLAYER_MSG_API_SELECT_TRACK;
    select.nParam2 = runtime.getTrackCount() - 1;
    select.lParam1 = 31;
    deliver(select);
    ASSERT_EQ(loads.wait(id), 0);
    Block loaded;
    loaded.msgType = RK_PLAYER_MSG_CB_EX_SUBTITLE_LOAD_RESULT;
    loaded.nParam2 = id;
    loaded.nParam1 = 0;
    deliver(loaded);
    ASSERT_EQ(client.reports, std::vector<std::string>{"async 4 31 1000 0"});
    const SubtitleFlushes once{1, outputType == 1 ? 1 : 0};

    RkCoreLogCapture capture;
    seek(SEEK_MODE_ACCURATE_POSITION, 2000000, 77);
    EXPECT_EQ(flushesIn(capture), once) << "at the pause";
    paused(0, 1);
    EXPECT_EQ(flushesIn(capture), SubtitleFlushes{}) << "one demuxer still pausing";
    paused(1, 1);
    EXPECT_EQ(worker->seekState(), 2);
    EXPECT_EQ(flushesIn(capture), once) << "when the demuxers seek";
    sought(0, 1);
    sought(1, 1);
    event(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH);
    EXPECT_EQ(worker->seekState(), 0);
    worker.reset();
  }
}

// With buffering the seek completes once the first frame arrived and
// buffering ended, in either order.
TEST_F(RkPlayerWorkerSeekTest, WithBufferingTheFrameAndTheEndOfBufferingCompleteInEitherOrder) {
  for (bool frameFirst : {true, false}) {
    SCOPED_TRACE(frameFirst ? "frame first" : "buffering first");
    startBufferedPlay();
    seek(SEEK_MODE_DEFAULT, 1500000, 5);
    handshake(1, 1);
    EXPECT_EQ(worker->seekState(), 6);
    EXPECT_EQ(stages.linesStartingWith("demuxer 0 startBuffering"),
              std::vector<std::string>{"demuxer 0 startBufferingAsync 1"});
    if (frameFirst) {
      event(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH);
      EXPECT_EQ(worker->seekState(), 8);
    }
    event(RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE);
    event(RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE);
    if (!frameFirst) {
      EXPECT_EQ(worker->seekState(), 7);
      event(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH);
    }
    EXPECT_EQ(client.reports, (std::vector<std::string>{"info 200 0 0", "info 201 0 0", "async 2 5 1000 0"}));
  }
}

// A seek that supersedes another reports only its own result; completions
// of the first seek's pause and seek ids are stale.
TEST_F(RkPlayerWorkerSeekTest, ASupersededSeekReportsNothingAndItsCompletionsAreStale) {
  startPlaying(kSeekSource);
  seek(SEEK_MODE_DEFAULT, 1000000, 1);
  seek(SEEK_MODE_DEFAULT, 2000000, 2);
  stages.clear();
  paused(0, 1);
  paused(1, 1);
  EXPECT_TRUE(stages.lines().empty());
  paused(0, 2);
  paused(1, 2);
  EXPECT_EQ(stages.linesStartingWith("demuxer 1 seek"), std::vector<std::string>{"demuxer 1 seekAsync 2000000 0 1"});
  // A third seek while the demuxers seek: their seek id 1 is stale then.
  seek(SEEK_MODE_DEFAULT, 3000000, 3);
  sought(0, 1);
  sought(1, 1);
  EXPECT_EQ(worker->seekState(), 1);
  paused(0, 3);
  paused(1, 3);
  stages.clear();
  sought(0, 2);
  sought(1, 2);
  EXPECT_EQ(stages.linesStartingWith("demuxer"),
            (std::vector<std::string>{"demuxer 0 resumeAsync", "demuxer 1 resumeAsync"}));
  event(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 2 3 1000 0"});
}

// The old position's queued events go at the second step, except the kept
// ids (errors, first frames, file events, parameter changes and the like).
TEST_F(RkPlayerWorkerSeekTest, OnlyTheKeptEventsSurviveTheClearing) {
  startPlaying(kSeekSource);
  seek(SEEK_MODE_DEFAULT, 1000000, 1);
  const std::vector<int32_t> queued = {RK_PLAYER_MSG_CB_DEMUXER_ERROR,
                                       RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY,
                                       RK_PLAYER_MSG_CB_DEMUXER_FILE_OPENED,
                                       RK_PLAYER_MSG_CB_DEMUXER_PROGRAMINFO,
                                       RK_PLAYER_MSG_CB_DECODER_ERROR,
                                       RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED,
                                       RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH,
                                       RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_ENDING_EVENT,
                                       RK_PLAYER_MSG_CB_RENDER_VIDEO_FRAME_PARAMS_CHANGED,
                                       RK_PLAYER_MSG_CB_RENDER_AUDIO_SESSION_ID_CHANGED,
                                       RK_PLAYER_MSG_CB_PLAYER_TIMER_THREAD_TIMEOUT,
                                       RK_PLAYER_MSG_CB_EX_SUBTITLE_LOAD_RESULT};
  for (int32_t type : queued) {
    Block block;
    block.msgType = type;
    queue.postMessage(block, RkMessageQueue::kCallbackList, RkMessageQueue::kAppend);
  }
  paused(0, 1);
  paused(1, 1);
  std::vector<int32_t> left;
  Block block;
  while (queue.getMessage(block, RkMessageQueue::kTakeAny, false) == 0) left.push_back(block.msgType);
  EXPECT_EQ(left,
            (std::vector<int32_t>{
                RK_PLAYER_MSG_CB_DEMUXER_ERROR, RK_PLAYER_MSG_CB_DEMUXER_FILE_OPENED, RK_PLAYER_MSG_CB_DECODER_ERROR,
                RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED, RK_PLAYER_MSG_CB_RENDER_VIDEO_FRAME_PARAMS_CHANGED,
                RK_PLAYER_MSG_CB_RENDER_AUDIO_SESSION_ID_CHANGED, RK_PLAYER_MSG_CB_EX_SUBTITLE_LOAD_RESULT}));
}

// Mode 4 seeks the demuxers to the last clip index and leaves the runtime
// positions alone.
TEST_F(RkPlayerWorkerSeekTest, NextClipSeeksToTheLastClipIndexAndKeepsThePositions) {
  startPlaying(kSeekSource);
  Block slice;
  slice.msgType = RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_STARTING_EVENT;
  auto* object = new RkPlayerMessageParamsAVDataStartingEvent;
  object->event.typeFlags = RkAVDataStartingEvent::SLICE_START;
  object->event.sliceStart = 2;
  slice.pParamsObject = object;
  deliver(slice);
  runtime.setVideoPositionUs(700000);
  seek(SEEK_MODE_NEXT_CLIP, 0, 9);
  stages.clear();
  paused(0, 1);
  paused(1, 1);
  EXPECT_EQ(stages.linesStartingWith("demuxer 0 seek"), std::vector<std::string>{"demuxer 0 seekAsync 2 4 1"});
  EXPECT_EQ(runtime.getVideoPositionUs(), 700000);
}

// SEEK in PREPARED starts the decoders; SEEK in COMPLETED plays again; START
// in COMPLETED restarts from 0 and reports a seek with opaque 0; a restart
// while a client's seek runs reports that seek first.
TEST_F(RkPlayerWorkerSeekTest, SeeksAndRestartsAroundTheEndOfTheMedia) {
  makeWorker(kSeekSource);
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  demuxerPrepared(1, 0);
  ASSERT_FALSE(worker->decoderThreadsStarted());
  seek(SEEK_MODE_DEFAULT, 1000000, 1);
  EXPECT_TRUE(worker->decoderThreadsStarted());
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);

  startPlaying(kSeekSource);
  completeMedia();
  ASSERT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_COMPLETED);
  seek(SEEK_MODE_DEFAULT, 1000000, 4);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_STARTED);
  handshake(1, 1);
  event(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH);

  completeMedia();
  ASSERT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_COMPLETED);
  client.reports.clear();
  stages.clear();
  ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_STARTED);
  handshake(2, 2);
  EXPECT_EQ(stages.linesStartingWith("demuxer 0 seek"), std::vector<std::string>{"demuxer 0 seekAsync 0 0 2"});
  event(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 2 0 1000 0"});

  // A client's seek, then the media ends before it completes and START
  // restarts: the client's seek is reported first.
  client.reports.clear();
  seek(SEEK_MODE_DEFAULT, 1000000, 6);
  completeMedia();
  ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 154 0 0", "async 2 6 1000 0"}));
  handshake(4, 3);
  event(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH);
  EXPECT_EQ(client.reports.back(), "async 2 0 1000 0");
}

}  // namespace
