// The worker's prepare on recording stages: the order in which it builds and
// wires the pipeline and the ids it gives each stage, the demuxers'
// completions, the refusals (several audio streams, creation failures, every
// demuxer at its end), the decoders' start and the tear-down order of STOP.

#include <map>
#include <string>
#include <vector>

#include "media/core/player/tests/RkPlayerWorkerFixture.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

using namespace rkplayer_worker_testing;
namespace rkic = rk_init_config;

class RkPlayerWorkerPrepareTest : public RkPlayerWorkerFixture {};

// One av track, asynchronous: every stage made and wired in the order the
// data flows, the result reported once the demuxer is prepared, the decoders
// started by START (no surface, no frame callback), and STOP stops the
// writers before it destroys what they write into.
TEST_F(RkPlayerWorkerPrepareTest, AnAvTrackIsBuiltStartedAndTornDownInOrder) {
  makeWorker("/media/a.mp4");
  ASSERT_EQ(prepare(false), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARING);
  const std::vector<std::string> built = {
      "queue 0 kind 2 player 7 max 6000000 limit 40000000",
      "demuxer 0 kind 2 player 7",
      "demuxer 0 setLoopbackAsync 0 0 0",
      "demuxer 0 setOptionLongAsync 0 0",
      "demuxer 0 prepareAsync",
      "demuxer 0 startAsync",
      "audio-rm create player 7 sync",
      "audio-rm events",
      "audio-rm avdata",
      "audio-rm interrupt",
      "audio-rm postframes null",
      "video-rm create player 7 sync",
      "video-rm events",
      "video-rm avdata",
      "video-rm interrupt",
      "video-rm postframes null",
      "audio-rm volume 1",
      "audio-rm mute 0",
      "video-rm gravity 0",
      "audio-rm init",
      "audio-rm play",
      "video-rm init",
      "decoder 0 audio create kind 2 player 7",
      "decoder 0 audio events",
      "decoder 0 audio reader",
      "post 0 create kind 2 player 7",
      "post 0 param 7 0",
      "post 0 param 8 1",
      "post 0 effect 9 0",
      "post 0 param 12 rate 0 channels 0 format -1 layout 0",
      "post 0 writer",
      "decoder 0 audio writer",
      "decoder 0 video create kind 2 player 7",
      "decoder 0 video events",
      "decoder 0 video reader",
      "decoder 0 video writer",
  };
  EXPECT_EQ(stages.lines(), built);
  EXPECT_TRUE(client.reports.empty());

  stages.clear();
  demuxerPrepared(0, 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 1 0 1000 0"});
  EXPECT_EQ(stateRecorder.results, std::vector<int32_t>{0});
  EXPECT_TRUE(stages.lines().empty()) << "no decoder starts without a surface or frame callback";

  ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_STARTED);
  EXPECT_EQ(stages.lines(), (std::vector<std::string>{"decoder 0 video start", "decoder 0 audio start"}));

  stages.clear();
  ASSERT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);
  const std::vector<std::string> torn = {
      "demuxer 0 stop",  "decoder 0 video stopAsync", "decoder 0 audio stopAsync", "decoder 0 audio destroy",
      "post 0 destroy",  "audio-rm unInit",           "audio-rm destroy",          "decoder 0 video destroy",
      "video-rm unInit", "video-rm destroy",          "demuxer 0 destroy",
  };
  EXPECT_EQ(stages.lines(), torn);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_STOPPED);
  EXPECT_EQ(worker->trackContextCount(), 0u);

  // After STOP a prepare builds the pipeline anew.
  stages.clear();
  ASSERT_EQ(prepare(false), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARING);
  EXPECT_EQ(stages.lines(), built);
}

// Audio tracks first, then video, then av, each with its own index; an
// audio-only or video-only source makes no render manager or decoder of the
// other kind.
TEST_F(RkPlayerWorkerPrepareTest, ContextsAndDecodersFollowTheTrackKinds) {
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> creations;
  } rows[] = {
      {"video and audio tracks",
       sourceAssets(sourceTracks("video") + sourceTracks("audio")),
       {"queue 0 kind 1", "demuxer 0 kind 1", "queue 1 kind 0", "demuxer 1 kind 0", "audio-rm create",
        "video-rm create", "decoder 0 audio create kind 1", "post 0 create kind 1", "decoder 1 video create kind 0"}},
      {"audio only",
       sourceAssets(sourceTracks("audio")),
       {"queue 0 kind 1", "demuxer 0 kind 1", "audio-rm create", "decoder 0 audio create kind 1",
        "post 0 create kind 1"}},
      {"video only",
       sourceAssets(sourceTracks("video")),
       {"queue 0 kind 0", "demuxer 0 kind 0", "video-rm create", "decoder 0 video create kind 0"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    makeWorker(row.source);
    ASSERT_EQ(prepare(false), 0);
    // Creation lines are the ones that name the player.
    std::vector<std::string> creations;
    for (const std::string& line : stages.lines()) {
      const size_t player = line.find(" player ");
      if (player != std::string::npos) creations.push_back(line.substr(0, player));
    }
    EXPECT_EQ(creations, row.creations);
    EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARING);
  }
}

struct RefusalRow {
  const char* name;
  std::string source;
  std::vector<std::string> failCreations;
  std::map<int32_t, int32_t> startResults;
  int32_t code;
};

// Asynchronous refusals: one onError with the code's type, the player's
// prepare result, no ASYNC_CALL_PREPARE, state ERROR, and later reports
// dropped.
TEST_F(RkPlayerWorkerPrepareTest, RefusedPreparesReportOneError) {
  const RefusalRow rows[] = {
      {"two audio tracks", sourceAssets(sourceTracks("audio", "", 2)), {}, {}, RK_ERROR_GENERAL_NOT_SUPPORTED},
      {"an audio track inserted at 500 ms",
       sourceAssets(sourceTracks("audio", "<track_insertTimeMs>500</track_insertTimeMs>")),
       {},
       {},
       RK_ERROR_GENERAL_NOT_SUPPORTED},
      {"no packet queue", "/media/a.mp4", {"queue"}, {}, RK_ERROR_GENERAL_NO_MEMORY},
      {"no demuxer", "/media/a.mp4", {"demuxer"}, {}, RK_ERROR_GENERAL_NO_MEMORY},
      {"no audio render manager", "/media/a.mp4", {"audio-rm"}, {}, RK_ERROR_GENERAL_NO_MEMORY},
      {"no video render manager", "/media/a.mp4", {"video-rm"}, {}, RK_ERROR_GENERAL_NO_MEMORY},
      {"no decoder", "/media/a.mp4", {"decoder"}, {}, RK_ERROR_GENERAL_NO_MEMORY},
      {"no post-processing", "/media/a.mp4", {"post"}, {}, RK_ERROR_GENERAL_NO_MEMORY},
      {"a demuxer that cannot start", "/media/a.mp4", {}, {{0, RK_ERROR_GENERAL_FAILED}}, RK_ERROR_GENERAL_FAILED},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.name);
    makeWorker(row.source);
    client.reports.clear();
    stateRecorder.results.clear();
    stages.failCreations = row.failCreations;
    stages.demuxerStartResults = row.startResults;
    EXPECT_EQ(prepare(false), row.code);
    EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_ERROR);
    const int32_t type = convertErrorCodeToErrorType(row.code, -1);
    EXPECT_EQ(client.reports,
              std::vector<std::string>{"error " + std::to_string(type) + " " + std::to_string(row.code)});
    EXPECT_EQ(stateRecorder.results, std::vector<int32_t>{row.code});
    demuxerPrepared(0, 0);  // ignored: not PREPARING
    EXPECT_EQ(client.reports.size(), 1u);
    // STOP takes down what was made.
    EXPECT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);
    EXPECT_EQ(worker->trackContextCount(), 0u);
    stages.failCreations.clear();
    stages.demuxerStartResults.clear();
  }
}

// Several audio streams fall back to a stereo 44100 Hz output of 4096-byte
// frames before the refusal; one stream keeps the keys as they are.
TEST_F(RkPlayerWorkerPrepareTest, SeveralAudioStreamsGetAValidOutputBeforeTheRefusal) {
  RkCoreLogCapture logs;
  makeWorker(sourceAssets(sourceTracks("audio", "", 2)));
  prepare(false);
  EXPECT_TRUE(logs.contains("nTotalAudioTrackNum:2, bAudioHasNonZeroInsertTime:0"));
  EXPECT_TRUE(logs.contains("makeSureAudioOutputConfigValid, force channel_layout stereo, force channels:2"));
  EXPECT_TRUE(logs.contains("makeSureAudioOutputConfigValid, force sample_rate:44100"));
  EXPECT_TRUE(logs.contains("makeSureAudioOutputConfigValid, force frame_size:4096"));
  EXPECT_TRUE(logs.contains("There're multiple audio tracks, but mixer is disabled"));
  makeWorker(sourceAssets(sourceTracks("audio")));
  prepare(false);
  EXPECT_TRUE(logs.contains("Config audioOutConfig(samplerate:0,channellayout:0,fsize:0)."));
}

// The demuxers' completions: the last one finishes the prepare; a second one
// for a context, one for an index the list does not hold, and one that comes
// after the prepare are ignored; when every demuxer is at its end the
// prepare fails with that code.
TEST_F(RkPlayerWorkerPrepareTest, DemuxerCompletionsFinishThePrepareOnce) {
  RkCoreLogCapture logs;
  makeWorker(sourceAssets(sourceTracks("video") + sourceTracks("audio")));
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(1, 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARING);
  demuxerPrepared(1, 0);
  EXPECT_TRUE(logs.contains("onDemuxerPrepareComplete got unexpected callback for trackIndex:1"));
  demuxerPrepared(5, 0);
  EXPECT_TRUE(logs.contains("onDemuxerPrepareComplete got unexpected callback for trackIndex:5"));
  EXPECT_TRUE(client.reports.empty());
  demuxerPrepared(0, 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 1 0 1000 0"});
  demuxerPrepared(0, 0);
  EXPECT_TRUE(logs.contains("onDemuxerPrepareComplete wrong state:PREPARED"));
  EXPECT_EQ(client.reports.size(), 1u);
  // PREPARE in PREPARED does nothing and reports nothing.
  EXPECT_EQ(prepare(false), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);

  const struct {
    const char* name;
    std::vector<int32_t> results;
    int32_t code;
  } rows[] = {
      {"every demuxer at its end", {RK_ERROR_GENERAL_EOF, RK_ERROR_GENERAL_EOF}, RK_ERROR_GENERAL_EOF},
      {"one at its end, one prepared", {RK_ERROR_GENERAL_EOF, 0}, 0},
      {"one failed", {0, 11020001}, 11020001},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    makeWorker(sourceAssets(sourceTracks("video") + sourceTracks("audio")));
    client.reports.clear();
    ASSERT_EQ(prepare(false), 0);
    demuxerPrepared(0, row.results[0]);
    demuxerPrepared(1, row.results[1]);
    if (row.code == 0) {
      EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);
      EXPECT_EQ(client.reports, std::vector<std::string>{"async 1 0 1000 0"});
    } else {
      EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_ERROR);
      EXPECT_EQ(client.reports,
                std::vector<std::string>{"error " + std::to_string(convertErrorCodeToErrorType(row.code, -1)) + " " +
                                         std::to_string(row.code)});
    }
  }
}

// A synchronous prepare finishes inside the handler and answers with the
// demuxer's code; a failure sets ERROR without a report.
TEST_F(RkPlayerWorkerPrepareTest, ASynchronousPrepareAnswersWithTheDemuxersCode) {
  makeWorker("/media/a.mp4");
  ASSERT_EQ(prepare(true), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);
  EXPECT_TRUE(client.reports.empty()) << "a synchronous prepare reports no result";
  EXPECT_EQ(stages.linesStartingWith("demuxer 0 prepare"), std::vector<std::string>{"demuxer 0 prepare"});

  for (int32_t code : {static_cast<int32_t>(RK_ERROR_GENERAL_EOF), 11020001}) {
    makeWorker("/media/a.mp4");
    stages.demuxerPrepareResults = {{0, code}};
    EXPECT_EQ(prepare(true), code);
    EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_ERROR);
    EXPECT_TRUE(client.reports.empty());
    EXPECT_TRUE(stateRecorder.results.empty());
    stages.demuxerPrepareResults.clear();
  }
}

// The configuration reaches the stages: queue limits (three minimums when
// the live latency is reduced), the demuxers' open parameters, the render
// configurations; a frame callback starts the decoders at the end of the
// prepare, once.
TEST_F(RkPlayerWorkerPrepareTest, TheConfigurationReachesTheStages) {
  config.setInt(rkic::reduceLiveLatencyAction, 1);
  config.setLong(rkic::bufferPacketMinTotalDurationMs, 2000);
  config.setLong(rkic::startPlayingTimeMs, 1500);
  config.setBool(rkic::bStartPlayingTimeAccurateSeek, true);
  config.setInt(rkic::videoRendererType, -1);
  config.setBool(rkic::bEnableVideoFrameCallback, true);
  config.setLong(rkic::audioOutputChannelLayout, 3);
  config.setInt(rkic::audioOutputSampleRateHz, 48000);
  makeWorker("/media/a.mp4");
  RkCoreLogCapture logs;
  ASSERT_EQ(prepare(false), 0);
  EXPECT_EQ(stages.linesStartingWith("queue"),
            std::vector<std::string>{"queue 0 kind 2 player 7 max 6000000 limit 6000000"});
  ASSERT_EQ(stages.openParams.size(), 1u);
  const RkDemuxerOpenParams& open = stages.openParams[0];
  EXPECT_EQ(open.config.startPosUs, 1500000);
  EXPECT_EQ(open.config.nStartPosSeekMode, 3);
  EXPECT_EQ(open.bufferStrategyConfig.type, 0);
  EXPECT_EQ(open.config.reduceLiveLatencyMode, 1);
  EXPECT_NE(open.config.pDemuxEventCb, nullptr);
  EXPECT_NE(open.packetQueue, nullptr);
  ASSERT_EQ(stages.videoConfigs.size(), 1u);
  EXPECT_EQ(stages.videoConfigs[0].videoRendererTypes, std::vector<int32_t>{-1});
  ASSERT_EQ(stages.audioConfigs.size(), 1u);
  EXPECT_EQ(stages.audioConfigs[0].outputAudioParams.channelLayout, 3);
  EXPECT_EQ(stages.audioConfigs[0].outputAudioParams.channels, 2);
  EXPECT_EQ(stages.audioConfigs[0].outputAudioParams.sampleRate, 48000);
  EXPECT_EQ(stages.linesStartingWith("video-rm frames"), std::vector<std::string>{"video-rm frames"});
  EXPECT_EQ(stages.linesStartingWith("post 0 param 12"),
            std::vector<std::string>{"post 0 param 12 rate 48000 channels 2 format -1 layout 3"});

  stages.clear();
  demuxerPrepared(0, 0);
  EXPECT_EQ(stages.lines(), (std::vector<std::string>{"decoder 0 video start", "decoder 0 audio start"}));
  ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
  EXPECT_EQ(stages.linesStartingWith("decoder"),
            (std::vector<std::string>{"decoder 0 video start", "decoder 0 audio start"}));
  EXPECT_TRUE(logs.contains("startAVDecoderThreads: already started"));
}

// Buffering decides who reports the prepare: with the default strategy the
// end of first buffering does (not this handler); a "webrtc://" source never
// buffers and reports at once. A decoder that cannot start reports its error.
TEST_F(RkPlayerWorkerPrepareTest, BufferingAndDecoderStartDecideTheReport) {
  config.setInt(rkic::bufferStrategy, -1);
  makeWorker("/media/a.mp4");
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);
  EXPECT_TRUE(client.reports.empty());

  makeWorker("webrtc://example.org/live");
  client.reports.clear();
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 1 0 1000 0"});

  config.setInt(rkic::bufferStrategy, 0);
  makeWorker("/media/a.mp4");
  client.reports.clear();
  stages.decoderStartResults = {{0, RK_ERROR_GENERAL_FAILED}};
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_START), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(client.reports.back(), "error " + std::to_string(convertErrorCodeToErrorType(RK_ERROR_GENERAL_FAILED, -1)) +
                                       " " + std::to_string(RK_ERROR_GENERAL_FAILED));
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_ERROR);
}

}  // namespace
