// The player thread worker driven directly, the test thread standing in for
// the player thread: its data-source parsing, the state messages it accepts
// and refuses, the host callbacks it keeps, the subtitle reports it hands on
// and the five senders with their ERROR gating.

#include "media/core/player/RkPlayerThreadWorker.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkSubtitleFrameCallback.h"
#include "media/core/player/RkPlayerEventAdaptors.h"
#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerReportSender.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/player/tests/RkPlayerWorkerFixture.h"
#include "media/core/testing/RkRecordingStageFactory.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFlowRecorders.h"
#include "support/testing/ManualClock.h"

namespace {

using Block = RkMessageQueue::MessageBlock;

// One shape for all host callbacks. kind names the callback, a holds its type or key, and b, c and
// text depend on the kind: for "async", b is the opaque, c the error code and text the error type
// in decimal.
struct WorkerReport {
  std::string kind;
  int32_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
  std::string text;
  std::thread::id thread;
};

// Records the host callbacks in the order they arrive, with the thread they came on. There is no
// lock, so it fits only tests where the reports arrive on the thread that reads them.
class WorkerRecordingClient final : public IRkPlayerMessageCallback {
 public:
  void onASyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) override {
    reports.push_back({"async", callType, opaque, errorCode, std::to_string(errorType), std::this_thread::get_id()});
  }
  void onInfoLong(int32_t infoType, int64_t p1, int64_t p2) override {
    reports.push_back({"long", infoType, p1, p2, "", std::this_thread::get_id()});
  }
  void onInfoObject(int32_t infoType, void* object) override {
    // Only these two types are known here to carry a std::string, so the cast is made for them
    // alone and other objects leave the text empty. The string is copied, so a report stays valid
    // after the sender's object is gone.
    const bool text = infoType == INFO_OBJECT_SUBTITLE_TEXT || infoType == INFO_OBJECT_SUBTITLE_NOTE;
    reports.push_back(
        {"object", infoType, 0, 0, text ? *static_cast<std::string*>(object) : "", std::this_thread::get_id()});
  }
  void onError(int32_t errorType, int32_t errorCode) override {
    reports.push_back({"error", errorType, errorCode, 0, "", std::this_thread::get_id()});
  }
  void onDetailInfo(RkPlayerDetailInfo* info) override {
    reports.push_back({"detail", info->key, info->value1, info->value2, "", std::this_thread::get_id()});
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const WorkerReport& r : reports) out.push_back(r.kind);
    return out;
  }
  std::vector<WorkerReport> reports;
};

class RkPlayerThreadWorkerTest : public ::testing::Test {
 protected:
  RkPlayerThreadWorkerTest() : queue("test", &getRkPlayerMessageName, nullptr), adaptors(nullptr) {
    worker = std::make_unique<RkPlayerThreadWorker>(rk_utils::RkCoreContext(5, nullptr), &queue,
                                                    RkPlayerThreadWorker::Options{&clock, &stages});
    RkPlayerStageCallbacks callbacks = adaptors.callbacks();
    // The worker shares this slot with the fixture, which lets a test see directly which frame
    // callback is installed.
    callbacks.subtitleFrameCallback = &subtitleFrameSlot;
    worker->setStageCallbacks(callbacks);
  }

  // Calls the handler directly, without the queue, and sends no parameter object. That suits
  // messages that need none, and it also shows how the worker treats a missing one.
  int32_t state(int32_t type) {
    Block block;
    block.msgType = type;
    return worker->handleStateMessage(block);
  }
  int32_t setDataSource(const std::string& url) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_SET_DATA_SOURCE;
    auto* params = new RkPlayerMessageParamsDataSource;
    params->url = url;
    block.pParamsObject = params;
    return worker->handleStateMessage(block);
  }
  // Passes the bare address of an object the test owns; that object has to live as long as the
  // worker may call it.
  void setPointer(int32_t type, void* pointer) {
    Block block;
    block.msgType = type;
    block.pParam = pointer;
    worker->handleOthersMessage(block);
  }

  vantel::testing::ManualClock clock;
  rkcore::testing::RkRecordingStageFactory stages;
  RkMessageQueue queue;
  RkPlayerEventAdaptors adaptors;
  std::atomic<IRkSubtitleFrameCallback*> subtitleFrameSlot{nullptr};
  // Declared last and so destroyed first, while the clock, stages, queue, adaptors and slot it was
  // given still exist.
  std::unique_ptr<RkPlayerThreadWorker> worker;
};

std::string workerAssets(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assets>" + body + "</assets>";
}
// The kind fills in the element names: "audio" gives audio_tracks around one audio_track, which
// holds a single clip of 1000 ms.
std::string workerTrack(const char* kind, const char* path) {
  return std::string("<") + kind + "_tracks><" + kind + "_track><track_clip><clip_path>" + path +
         "</clip_path><clip_playTimeMs>1000</clip_playTimeMs></track_clip></" + kind + "_track></" + kind + "_tracks>";
}

TEST_F(RkPlayerThreadWorkerTest, DataSourcesSetTheCompositionAndTheBufferStrategy) {
  const struct {
    const char* name;
    std::string source;
    // As the rows show, 0 stands for video only, 1 for audio only and 2 for both; -1 means that
    // the source did not set it.
    int32_t composition;
    // -1 means the source made no choice; of these rows only the webrtc address sets a value.
    int32_t strategy;
  } rows[] = {
      {"a plain address is one av workerTrack", "/media/a.mp4", 2, -1},
      {"audio tracks only", workerAssets(workerTrack("audio", "a.m4a")), 1, -1},
      {"video tracks only", workerAssets(workerTrack("video", "v.mp4")), 0, -1},
      {"audio and video tracks", workerAssets(workerTrack("video", "v.mp4") + workerTrack("audio", "a.m4a")), 2, -1},
      {"no workerTrack leaves the composition", workerAssets(""), -1, -1},
      {"XML that does not parse leaves it too", "<?xml version=\"1.0\"?><assets><audio_tracks>", -1, -1},
      {"a webrtc address never buffers", "webrtc://example.org/live", 2, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a new worker, because the previous one has left IDLE and would refuse another
    // source.
    worker = std::make_unique<RkPlayerThreadWorker>(rk_utils::RkCoreContext(5, nullptr), &queue);
    EXPECT_EQ(setDataSource(row.source), 0);
    EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_INITIALIZED);
    EXPECT_EQ(worker->mediaComposition(), row.composition);
    EXPECT_EQ(worker->bufferStrategy(), row.strategy);
  }
  // Only IDLE takes a source.
  EXPECT_EQ(setDataSource(workerAssets(workerTrack("audio", "a.m4a"))), RK_ERROR_GENERAL_INVALID_STATE);
  // The worker is still the one from the webrtc row, with composition 2. Had the refused
  // audio-only source been parsed, this would now be 1.
  EXPECT_EQ(worker->mediaComposition(), 2);
}

TEST_F(RkPlayerThreadWorkerTest, ASourceOrConfigurationWithoutItsObjectChangesNothing) {
  // The message carries no parameter object; the check below shows that the worker did not leave
  // IDLE.
  EXPECT_EQ(state(RK_PLAYER_MSG_API_SET_DATA_SOURCE), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_IDLE);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_SET_INIT_CONFIG), RK_ERROR_GENERAL_INVALID_ARG);

  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_INIT_CONFIG;
  auto* params = new RkPlayerMessageParamsInitConfig;
  params->initConfig.setInt(rk_init_config::bufferStrategy, 0);
  params->initConfig.setInt(rk_init_config::subtitleOutputType, 2);
  block.pParamsObject = params;
  EXPECT_EQ(worker->handleStateMessage(block), 0);
  EXPECT_EQ(worker->initConfig().getInt(rk_init_config::subtitleOutputType), 2);
  EXPECT_EQ(setDataSource("/media/a.mp4"), 0);
  // A plain address alone leaves the strategy at -1, as the table above shows, so this 0 comes
  // from the configuration sent before the source.
  EXPECT_EQ(worker->bufferStrategy(), 0);
  // A reset puts the configuration back to its defaults.
  EXPECT_EQ(state(RK_PLAYER_MSG_API_RESET), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_IDLE);
  EXPECT_EQ(worker->initConfig().getInt(rk_init_config::subtitleOutputType), 0);
}

// A new configuration reaches the player's event center as one event with
// its buffering values.
TEST_F(RkPlayerThreadWorkerTest, AConfigurationIsPostedToTheEventCenter) {
  auto center = std::make_shared<rk_event_center::RkEventCenter>();
  auto recorder = std::make_shared<rkplayer_worker_testing::EventRecorder>();
  center->subscribe(recorder);
  // A separate worker, because the fixture's own one is built without an event center.
  RkPlayerThreadWorker withCenter(rk_utils::RkCoreContext(5, center), &queue, RkPlayerThreadWorker::Options{&clock});
  Block block;
  block.msgType = RK_PLAYER_MSG_API_SET_INIT_CONFIG;
  auto* params = new RkPlayerMessageParamsInitConfig;
  params->initConfig.setLong(rk_init_config::bufferPacketMinTotalDurationMs, 2500);
  params->initConfig.setLong(rk_init_config::maxBufferingTimeMs, 9000);
  params->initConfig.setInt(rk_init_config::reduceLiveLatencyAction, 1);
  params->initConfig.setFloat(rk_init_config::reduceLatencySpeedUpRate, 1.5f);
  params->initConfig.setInt(rk_init_config::bufferStrategy, 0);
  block.pParamsObject = params;
  EXPECT_EQ(withCenter.handleStateMessage(block), 0);
  // Has to be an ASSERT: the lines below read the first event and would run past an empty list.
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0]->eventType, 701);
  // The event value holds a general object, so the cast checks the real type before the parameters
  // are read.
  auto* object = dynamic_cast<rk_event_center::RkConfigParamsObject*>(recorder->events[0]->value.pObject.get());
  ASSERT_NE(object, nullptr);
  const rk_event_center::RkConfigParams& config = object->params;
  EXPECT_EQ(config.config102, 2500);
  // Not set above, like config103, config104 and config105: the 40000, 200, 4000 and 1000 expected
  // here are defaults of the configuration. Changing a default means changing this test.
  EXPECT_EQ(config.config117, 40000);
  EXPECT_EQ(config.config103, 200);
  EXPECT_EQ(config.config104, 4000);
  EXPECT_EQ(config.config105, 1000);
  EXPECT_EQ(config.config106, 9000);
  EXPECT_EQ(config.config119, 1);
  // The field carries the bits of the float, not its value as a number: 1.5f travels as
  // 0x3FC00000. A normal conversion would give a huge number instead of 1.5.
  EXPECT_EQ(std::bit_cast<float>(config.config120First), 1.5f);
  EXPECT_EQ(config.config125, 0);
}

// Takes one worker through its life from IDLE to RELEASED, so the order of the lines matters: each
// check relies on the state the previous message left.
TEST_F(RkPlayerThreadWorkerTest, StateMessagesOutsideTheirStatesDoNothing) {
  EXPECT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);  // IDLE: nothing
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_IDLE);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_START), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_PAUSE), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_RESUME), RK_ERROR_GENERAL_INVALID_STATE);
  ASSERT_EQ(setDataSource("/media/a.mp4"), 0);
  // A source is not enough to start; without a prepare the worker refuses and stays INITIALIZED.
  EXPECT_EQ(state(RK_PLAYER_MSG_API_START), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_INITIALIZED);
  // An asynchronous prepare waits for its demuxers; another is refused.
  EXPECT_EQ(state(RK_PLAYER_MSG_API_PREPARE), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARING);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_PREPARE), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_PREPARING);
  // STOP is accepted while the prepare is still waiting, so a pending prepare can be abandoned.
  EXPECT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_STOPPED);
  // A repeated STOP answers 0 and changes nothing, unlike the subtitle adapter, where a second
  // Stop is an invalid state.
  EXPECT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_STOPPED);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_RELEASE), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_RELEASED);
  // The test pins the text exactly as the name function returns it, spelling included, so a change
  // there has to be made here too.
  EXPECT_STREQ(getRkPlayerWorkerStateName(worker->state()), "UNKOWN");
  EXPECT_EQ(state(RK_PLAYER_MSG_API_RESET), 0);  // after RELEASE: nothing
  // RESET answers 0 yet does not lead back to IDLE as it does from INITIALIZED; RELEASED is final
  // for both messages tried here.
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_RELEASED);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);
  EXPECT_EQ(worker->state(), RK_PLAYER_WORKER_STATE_RELEASED);
}

// STOP drops every queued stage event: nothing of the old pipeline reaches
// the worker after it.
TEST_F(RkPlayerThreadWorkerTest, StopRemovesQueuedStageEvents) {
  // Needed to leave IDLE: a STOP in IDLE does nothing, so the queue would not be cleaned.
  ASSERT_EQ(setDataSource("/media/a.mp4"), 0);
  for (int32_t type : {RK_PLAYER_MSG_CB_DEMUXER_EOF_REACHED, RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED}) {
    Block block;
    block.msgType = type;
    // The events wait in the callback list and are never handled, so only STOP can make them
    // disappear.
    queue.postMessage(block, RkMessageQueue::kCallbackList, RkMessageQueue::kAppend);
  }
  Block normal;
  normal.msgType = RK_PLAYER_MSG_API_SET_AUDIO_MUTE;
  // The counterpart: a host request in the normal list has to survive, which shows that STOP
  // removes the stage events and does not empty the whole queue.
  queue.postMessage(normal, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
  EXPECT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);
  Block left;
  // With false as last argument the call does not wait. The mute request comes out first, and the
  // next call answers TRY_AGAIN, so neither stage event is left.
  ASSERT_EQ(queue.getMessage(left, RkMessageQueue::kTakeAny, false), 0);
  EXPECT_EQ(left.msgType, RK_PLAYER_MSG_API_SET_AUDIO_MUTE);
  EXPECT_EQ(queue.getMessage(left, RkMessageQueue::kTakeAny, false), RK_ERROR_GENERAL_TRY_AGAIN);
}

// Only its address matters, as a value to find in the slot; the test never sends it a frame.
class WorkerFrameSink final : public IRkSubtitleFrameCallback {
 public:
  void onSubtitleRkFrame(RkFrame*, int32_t, int32_t) override {}
};

TEST_F(RkPlayerThreadWorkerTest, HostCallbacksAreKeptAndForgottenOnDetach) {
  WorkerRecordingClient client;
  WorkerFrameSink sink;
  setPointer(RK_PLAYER_MSG_API_SET_MESSAGE_CALLBACK, &client);
  setPointer(RK_PLAYER_MSG_API_SET_SUBTITLE_FRAME_CALLBACK, &sink);
  EXPECT_EQ(subtitleFrameSlot.load(), &sink);

  // A subtitle text handed over by the subtitle thread reaches the host on
  // this (the player) thread, with the copied text.
  Block block;
  block.msgType = RK_PLAYER_MSG_CB_SUBTITLE_INFO_OBJECT;
  auto* info = new RkPlayerMessageParamsSubtitleInfo;
  info->infoType = INFO_OBJECT_SUBTITLE_TEXT;
  info->text = "cue one";
  block.pParamsObject = info;
  worker->handleMiscMessage(block);
  // ASSERT again, since the checks below index the first report.
  ASSERT_EQ(client.reports.size(), 1u);
  EXPECT_EQ(client.reports[0].kind, "object");
  EXPECT_EQ(client.reports[0].a, INFO_OBJECT_SUBTITLE_TEXT);
  EXPECT_EQ(client.reports[0].text, "cue one");
  EXPECT_EQ(client.reports[0].thread, std::this_thread::get_id());

  worker->detachClient();
  EXPECT_EQ(subtitleFrameSlot.load(), nullptr);
  // The same block that produced a report before is handed in again. The count staying at 1 shows
  // that detachClient dropped the message callback as well as the frame slot.
  worker->handleMiscMessage(block);
  EXPECT_EQ(client.reports.size(), 1u);
}

TEST(RkPlayerReportSender, ReportsStopInErrorButDetailInfos) {
  // The sender works on this very variable: sendError below changes it to ERROR, and the later
  // sends are gated by it. It has to outlive the sender.
  int32_t workerState = RK_PLAYER_WORKER_STATE_STARTED;
  const std::string tag = "player5#PlayerThread";
  RkPlayerReportSender sender(workerState, tag);
  sender.sendInfoLong0(INFO_LONG0_EOS);  // no client yet: nothing
  WorkerRecordingClient client;
  sender.setMessageCallback(&client);
  // One call of each sender except sendError, in a fixed order. The checks below index the reports
  // by it, so moving a line here shifts those indexes.
  auto sendAll = [&] {
    sender.sendASyncCallResult(ASYNC_CALL_PREPARE, 1000, 0);
    sender.sendInfoLong0(INFO_LONG0_EOS);
    sender.sendInfoLong1(INFO_LONG1_CLIP_START, 3);
    sender.sendInfoLong2(INFO_LONG2_VIDEO_RESOLUTION_CHANGE, 320, 240);
    std::string text = "t";
    sender.sendInfoObject(INFO_OBJECT_SUBTITLE_TEXT, &text);
    sender.sendDetailInfo(4, 77, 0);
  };
  sendAll();
  // The three sendInfoLong variants all arrive through onInfoLong, hence three times "long"; index
  // 3 is the resolution change with 320 and 240.
  EXPECT_EQ(client.kinds(), (std::vector<std::string>{"async", "long", "long", "long", "object", "detail"}));
  EXPECT_EQ(client.reports[0].b, 1000);
  EXPECT_EQ(client.reports[0].text, "1000");  // the error type of success
  EXPECT_EQ(client.reports[3].b, 320);
  EXPECT_EQ(client.reports[3].c, 240);

  client.reports.clear();
  // The first error both moves the state to ERROR and is still reported, so the gate must not
  // swallow the error that closes it.
  sender.sendError(11020002, -1);
  EXPECT_EQ(workerState, RK_PLAYER_WORKER_STATE_ERROR);
  ASSERT_EQ(client.kinds(), (std::vector<std::string>{"error"}));
  EXPECT_EQ(client.reports[0].a, convertErrorCodeToErrorType(11020002, -1));
  EXPECT_EQ(client.reports[0].b, 11020002);
  client.reports.clear();
  sendAll();
  // A second error in ERROR is held back too. Of the seven calls made since the clear, six from
  // sendAll and this one, only the detail info gets through.
  sender.sendError(11020003, -1);
  EXPECT_EQ(client.kinds(), (std::vector<std::string>{"detail"}));
}

}  // namespace
