// What the worker makes of its stages' reports while it plays: the end of
// the media in either stream order, loopback and clip reports, first frames
// once per playback, the display size and crop of new video parameters, drop
// rates, and errors (render errors never reach the client).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/core/player/tests/RkPlayerWorkerFixture.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFlowRecorders.h"

namespace {

using namespace rkplayer_worker_testing;

class RkPlayerWorkerEventsTest : public RkPlayerWorkerFixture {
 protected:
  void ending(bool audio, uint32_t flags, int32_t sliceEos = -1) {
    Block block;
    block.msgType = audio ? RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_ENDING_EVENT
                          : RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_ENDING_EVENT;
    auto* object = new RkPlayerMessageParamsAVDataEndingEvent;
    object->event.typeFlags = flags;
    object->event.sliceEos = sliceEos;
    block.pParamsObject = object;
    deliver(block);
  }
  void starting(bool audio, uint32_t flags, int32_t sliceStart = -1) {
    Block block;
    block.msgType = audio ? RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_STARTING_EVENT
                          : RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_STARTING_EVENT;
    auto* object = new RkPlayerMessageParamsAVDataStartingEvent;
    object->event.typeFlags = flags;
    object->event.sliceStart = sliceStart;
    block.pParamsObject = object;
    deliver(block);
  }
  void plain(int32_t type, int32_t firstInt = 0, int32_t code = 0, int32_t secondInt = 0) {
    Block block;
    block.msgType = type;
    block.nParam2 = firstInt;
    block.nParam1 = code;
    block.nParam3 = secondInt;
    deliver(block);
  }
  void videoParams(const RkVideoParams& params) {
    Block block;
    block.msgType = RK_PLAYER_MSG_CB_RENDER_VIDEO_FRAME_PARAMS_CHANGED;
    auto* object = new RkPlayerMessageParamsVideoFrameParams;
    object->params = params;
    block.pParamsObject = object;
    deliver(block);
  }
};

const std::string kEos = "info 154 0 0";

// The media ends when its last stream ends, whichever comes first; an end
// the state cannot take changes nothing.
TEST_F(RkPlayerWorkerEventsTest, TheMediaEndsWithItsLastStream) {
  const std::string av = "/media/a.mp4";
  const std::string audioOnly = sourceAssets(sourceTracks("audio"));
  const std::string videoOnly = sourceAssets(sourceTracks("video"));
  const struct {
    const char* name;
    std::string source;
    std::vector<bool> ends;        // true: audio EOS
    std::vector<size_t> eosAfter;  // how many EOS reports after each end
  } rows[] = {
      {"audio then video", av, {true, false}, {0, 1}},
      {"video then audio", av, {false, true}, {0, 1}},
      {"audio twice, then video", av, {true, true, false}, {0, 0, 1}},
      {"audio only: the first audio end", audioOnly, {true, true}, {1, 1}},
      {"audio only: a stray video end", audioOnly, {false, true}, {0, 1}},
      {"video only", videoOnly, {true, false, false}, {0, 1, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    startPlaying(row.source);
    for (size_t i = 0; i < row.ends.size(); ++i) {
      ending(row.ends[i], RkAVDataEndingEvent::EOS);
      size_t eos = 0;
      for (const std::string& report : client.reports) eos += report == kEos ? 1 : 0;
      EXPECT_EQ(eos, row.eosAfter[i]) << i;
    }
    EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_COMPLETED);
  }
}

// Ends while PREPARED are held back until START, which reports them.
TEST_F(RkPlayerWorkerEventsTest, AnEndWhilePreparedIsReportedByStart) {
  config.setBool(rk_init_config::bEnableVideoFrameCallback, true);  // decoders run from the prepare
  makeWorker("/media/a.mp4");
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  client.reports.clear();
  ending(true, RkAVDataEndingEvent::EOS);
  ending(false, RkAVDataEndingEvent::EOS);
  EXPECT_TRUE(client.reports.empty());
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARED);
  ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_COMPLETED);
  EXPECT_EQ(client.reports, std::vector<std::string>{kEos});
}

// Loopback is reported by the later of the two streams; an audio-only source
// reports every audio loop.
TEST_F(RkPlayerWorkerEventsTest, LoopsAreReportedByTheLaterStream) {
  startPlaying("/media/a.mp4");
  starting(false, RkAVDataStartingEvent::LOOPBACK_START);
  EXPECT_TRUE(client.reports.empty());
  starting(true, RkAVDataStartingEvent::LOOPBACK_START);
  EXPECT_EQ(client.reports, std::vector<std::string>{"info 150 0 0"});
  ending(true, RkAVDataEndingEvent::LOOPBACK_END);
  ending(false, RkAVDataEndingEvent::LOOPBACK_END);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 150 0 0", "info 151 0 0"}));

  startPlaying(sourceAssets(sourceTracks("audio")));
  starting(true, RkAVDataStartingEvent::LOOPBACK_START);
  starting(true, RkAVDataStartingEvent::LOOPBACK_START);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 150 0 0", "info 150 0 0"}));
}

// A clip's start is reported once per index while playing; its end only for a
// source of exactly one track, when every stream of the clip has ended.
TEST_F(RkPlayerWorkerEventsTest, ClipStartsAndEndsAreReported) {
  startPlaying("/media/a.mp4");
  starting(false, RkAVDataStartingEvent::SLICE_START, 0);
  starting(true, RkAVDataStartingEvent::SLICE_START, 0);
  starting(false, RkAVDataStartingEvent::SLICE_START, 1);
  ending(false, RkAVDataEndingEvent::SLICE_EOS, 1);
  ending(true, RkAVDataEndingEvent::SLICE_EOS, 1);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 152 0 0", "info 152 1 0", "info 153 1 0"}));

  startPlaying(sourceAssets(sourceTracks("video") + sourceTracks("audio")));
  ending(false, RkAVDataEndingEvent::SLICE_EOS, 0);
  ending(true, RkAVDataEndingEvent::SLICE_EOS, 0);
  EXPECT_TRUE(client.reports.empty()) << "two tracks: no clip end";
}

// First frames are reported once per playback and again after STOP and a new
// prepare; the first clip opened once.
TEST_F(RkPlayerWorkerEventsTest, FirstFramesAreReportedOncePerPlayback) {
  startPlaying("/media/a.mp4");
  for (int i = 0; i < 2; ++i) {
    plain(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED);
    plain(RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_FIRST_VIDEO_FRAME_RENDERED);
    plain(RK_PLAYER_MSG_CB_RENDER_FIRST_AUDIO_FRAME_RENDERED);
    plain(RK_PLAYER_MSG_CB_DEMUXER_FILE_OPENED);
  }
  EXPECT_EQ(client.reports, (std::vector<std::string>{"info 106 0 0", "info 105 0 0", "info 101 0 0"}));
  ASSERT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);
  ASSERT_EQ(prepare(false), 0);
  demuxerPrepared(0, 0);
  client.reports.clear();
  plain(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED);
  EXPECT_EQ(client.reports, std::vector<std::string>{"info 106 0 0"});
}

// The display size takes crop, aspect ratio and rotation; a crop change that
// keeps the size reports the crop only.
TEST_F(RkPlayerWorkerEventsTest, VideoParametersGiveTheDisplaySizeAndCrop) {
  startPlaying("/media/a.mp4");
  RkVideoParams params;
  params.width = 320;
  params.height = 240;
  videoParams(params);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"object 500 320 240 0 0 0 0", "info 250 320 240"}));

  client.reports.clear();
  params.rotation = 90;
  videoParams(params);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"object 500 240 320 0 0 0 0", "info 250 240 320"}));

  client.reports.clear();
  // Crop 8..311 x 0..239 turned a quarter: (top, bottom, left, right) =
  // (left, right, bottom, top); the display is 240 x 304.
  params.cropLeft = 8;
  params.cropRight = 311;
  params.cropTop = 0;
  params.cropBottom = 239;
  videoParams(params);
  EXPECT_EQ(client.reports, (std::vector<std::string>{"object 500 240 320 239 0 8 311", "info 250 240 304"}));

  client.reports.clear();
  params.cropLeft = 9;
  params.cropRight = 312;
  videoParams(params);
  EXPECT_EQ(client.reports, std::vector<std::string>{"object 500 240 320 239 0 9 312"});

  client.reports.clear();
  RkVideoParams wide;
  wide.width = 320;
  wide.height = 240;
  wide.aspectNum = 4;
  wide.aspectDen = 3;
  videoParams(wide);
  EXPECT_EQ(client.reports.back(), "info 250 427 240");
}

// Drop rates in percent; the audio session id; decoder types by medium.
TEST_F(RkPlayerWorkerEventsTest, RenderAndDecoderInformationIsPassedOn) {
  startPlaying("/media/a.mp4");
  Block drop;
  drop.msgType = RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_DROP_FRAME_EVENT;
  drop.lParam1 = 1000000;
  drop.fParam = 0.255f;
  deliver(drop);
  plain(RK_PLAYER_MSG_CB_RENDER_AUDIO_SESSION_ID_CHANGED, 42);
  plain(RK_PLAYER_MSG_CB_DECODER_TYPE_CHANGED, 1, 0, 1);
  plain(RK_PLAYER_MSG_CB_DECODER_TYPE_CHANGED, 0, 0, 101);
  plain(RK_PLAYER_MSG_CB_DECODER_TYPE_CHANGED, 3, 0, 7);
  plain(RK_PLAYER_MSG_CB_DECODER_FRIST_CREATE_BEFORE_RENDER, 101);
  plain(RK_PLAYER_MSG_CB_DEMUXER_SYNC_FRAME_FOUND);
  plain(RK_PLAYER_MSG_CB_DEMUXER_FIRST_FRAME_FOUND);
  EXPECT_EQ(client.reports,
            (std::vector<std::string>{"info 209 25 100", "info 212 42 0", "info 203 1 0", "info 204 101 0",
                                      "info 104 0 0", "info 102 0 0", "info 107 0 0"}));
}

// Records the events of a center.
class WorkerEventRecorder final : public rk_event_center::RkFlowRecorderBase {
 public:
  void RecordEvent(const std::shared_ptr<rk_event_center::RkEvent>& event) override { events.push_back(event); }
  void reset() override {}
  void getParams(rk_event_center::RkFlowRecordHolder&) override {}
  std::vector<std::shared_ptr<rk_event_center::RkEvent>> events;

 protected:
  void recordLocked(const rk_event_center::RkEvent&) override {}
};

// Media-codec and DRM reports carry copies of their objects; the DRM values
// also go to the player's event center. Without its object a report is
// dropped.
TEST_F(RkPlayerWorkerEventsTest, CodecAndDrmInformationCarriesItsObject) {
  startPlaying("/media/a.mp4");
  for (int32_t type : {RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_READY, RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_EXCEPTION}) {
    Block block;
    block.msgType = type;
    auto* object = new RkPlayerMessageParamsMediaCodecInfo;
    object->type = 0;
    object->text = "codec text";
    block.pParamsObject = object;
    deliver(block);
    plain(type);  // no object
  }
  EXPECT_EQ(client.reports, (std::vector<std::string>{"object 504 0 0 codec text", "object 504 0 1 codec text"}));

  auto center = std::make_shared<rk_event_center::RkEventCenter>();
  auto recorder = std::make_shared<WorkerEventRecorder>();
  center->subscribe(recorder);
  RkPlayerThreadWorker withCenter(rk_utils::RkCoreContext(5, center), &queue, RkPlayerThreadWorker::Options{&clock});
  Block drm;
  drm.msgType = RK_PLAYER_MSG_CB_DECODER_MEDIA_DRM_INFO;
  auto* object = new RkPlayerMessageParamsMediaDrmInfo;
  object->byteValue1 = 1;
  object->text = "widevine";
  object->value = 7;
  drm.pParamsObject = object;
  withCenter.handleDecoderMessage(drm);
  ASSERT_EQ(recorder->events.size(), 4u);
  EXPECT_EQ(recorder->events[0]->eventType, 110);
  EXPECT_EQ(*recorder->events[0]->value.asString(), "widevine");
  EXPECT_EQ(recorder->events[1]->eventType, 106);
  EXPECT_EQ(*recorder->events[1]->value.asInt32(), 7);
  EXPECT_EQ(recorder->events[2]->eventType, 108);
  EXPECT_EQ(*recorder->events[2]->value.asInt32(), 1);
  EXPECT_EQ(recorder->events[3]->eventType, 109);
  EXPECT_EQ(*recorder->events[3]->value.asInt32(), 0);
}

// Render errors stay inside; a demuxer, decoder or mixer error is reported
// once and everything after it is dropped.
TEST_F(RkPlayerWorkerEventsTest, ErrorsAreReportedOnceAndRenderErrorsNever) {
  const struct {
    const char* name;
    int32_t type;
    int32_t firstInt;
    int32_t code;
    int32_t secondInt;
    int32_t mediaType;
  } rows[] = {
      {"demuxer", RK_PLAYER_MSG_CB_DEMUXER_ERROR, 0, 11022003, 0, -1},
      {"video decoder", RK_PLAYER_MSG_CB_DECODER_ERROR, 0, 11030001, 0, 0},
      {"audio decoder", RK_PLAYER_MSG_CB_DECODER_ERROR, 0, 11030001, 1, 1},
      {"frame mixer", RK_PLAYER_MSG_CB_FRAME_MIXER_ERROR, 1, 11000001, 0, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    startPlaying("/media/a.mp4");
    plain(RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_ERROR, 0, 11040001);
    plain(RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_ERROR, 0, 11040001);
    EXPECT_TRUE(client.reports.empty());
    EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_STARTED);
    plain(row.type, row.firstInt, row.code, row.secondInt);
    plain(row.type, row.firstInt, row.code, row.secondInt);
    plain(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED);
    ending(true, RkAVDataEndingEvent::EOS);
    ending(false, RkAVDataEndingEvent::EOS);
    EXPECT_EQ(client.reports,
              std::vector<std::string>{"error " + std::to_string(convertErrorCodeToErrorType(row.code, row.mediaType)) +
                                       " " + std::to_string(row.code)});
    EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_ERROR);
  }
}

}  // namespace
