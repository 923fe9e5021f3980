// The video render manager with a scripted sync decision and a scripted
// renderer (a table of behaviours), then with the real renderers: the walk
// over the renderer types on each kind of device.
#include "media/core/renderer/video/RkVideoRenderManager.h"

#include <gtest/gtest.h>

#include <deque>

#include "media/core/renderer/IRkAVDataEventCallback.h"
#include "media/core/renderer/IRkVideoRenderer.h"
#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/avsync/IRkAVSyncInterface.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/renderer/video/IRkVideoRenderManagerEventCallback.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkVideoOutputTestUtil.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFlowRecorders.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "support/testing/ManualClock.h"

using namespace rendertest;
using namespace videotest;

namespace {

// Answers each syncVideo with the next scripted action (render when none).
class ScriptedSync : public IRkAVSyncInterface {
 public:
  // Taken from the front, one for each syncVideo call, so a test must queue them in the order of
  // its writes.
  std::deque<int32_t> actions;
  std::vector<float> frameRates;  // the rate each syncVideo was given
  int eosCalls = 0;
  int videoResets = 0;
  void start() override {}
  void stop() override {}
  void flush() override {}
  void pause() override {}
  void resume() override {}
  void setWaitFirstAudioTimeoutUs(int64_t) override {}
  void setWaitFirstVideoTimeoutUs(int64_t) override {}
  void setSyncMode(RkAVSyncMode) override {}
  RkAVSyncMode getSyncMode() override { return AUDIO_MASTER; }
  void setRenderFirstVideoFrameOnPause(bool) override {}
  void syncAudio(int64_t, int64_t, float, int32_t, float, bool, int64_t, RkAVSyncResult*) override {}
  void syncVideo(int64_t, int64_t, float, int32_t, float frameRate, bool, bool, RkAVSyncResult* result) override {
    frameRates.push_back(frameRate);
    // With an empty script the result is left as the caller made it, and the tests count on that
    // to mean render.
    if (!actions.empty()) {
      result->action = actions.front();
      actions.pop_front();
    }
  }
  void setAudioEos(RkAVSyncResult*) override {}
  void setVideoEos(RkAVSyncResult*) override { ++eosCalls; }
  void abortCurrentAudioSync() override {}
  void abortCurrentVideoSync() override {}
  void resetAudioSync() override {}
  void resetVideoSync() override { ++videoResets; }
  void setAudioStreamExist(bool) override {}
  void setVideoStreamExist(bool) override {}
  void setEnableDropFrameByRefreshRate(bool) override {}
  int64_t getClockMs() override { return 0; }
  void setClockCallback(IRkExternalAVSyncClockGetter*) override {}
  void setAudioMasterFreeRunEnabled(bool) override {}
};

// What the scripted renderers did, shared by all of one test.
struct RendererLog {
  // Read at the moment of each write, so a test can change the behaviour of a renderer that is
  // already running.
  int32_t writeResult = 0;  // what every writeOneFrame answers
  int created = 0;
  int destroyed = 0;
  std::vector<int32_t> writtenFormats;
  std::vector<void*> targets;
};

// Type, formats and init result are fixed at construction, while everything that happens goes to
// the shared log. The log has to outlive the renderer, because the destructor still writes to it.
class ScriptedRenderer : public IRkVideoRenderer {
 public:
  ScriptedRenderer(int32_t type, std::vector<int32_t> formats, int32_t initResult, RendererLog* log)
      : type_(type), formats_(std::move(formats)), initResult_(initResult), log_(log) {
    // Counted before init is called, so a renderer that then refuses to start is included in the
    // total.
    ++log_->created;
  }
  ~ScriptedRenderer() override { ++log_->destroyed; }
  int32_t getRendererType() override { return type_; }
  int32_t setInterruptCallback(IRkRendererInterruptCallback*) override { return 0; }
  int32_t setRenderEventCallback(IRkRenderEventCallback*) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  int32_t setRendererOption(int32_t, RkRendererOptionValue) override { return 0; }
  int32_t getRendererOption(int32_t, int32_t) override { return 0; }
  int32_t configure(RkRendererParams params) override {
    // Stores the pointer without using it, which lets a test pass the address of any object as a
    // target.
    log_->targets.push_back(params.target);
    return 0;
  }
  int32_t init() override { return initResult_; }
  int32_t unInit() override { return 0; }
  bool isInited() override { return true; }
  int32_t flush() override { return 0; }
  int32_t writeOneFrame(RkFrame* frame) override {
    // The format is logged before the scripted result is returned, so failed writes leave an entry
    // too.
    log_->writtenFormats.push_back(frame->format);
    return log_->writeResult;
  }
  int32_t setVideoRenderTarget(void*) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  int32_t setVideoGravity(int32_t) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  int32_t reserved(int32_t) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  int32_t getSupportedPixelFormats(std::vector<int32_t>* formats) override {
    *formats = formats_;
    return 0;
  }

 private:
  int32_t type_;
  std::vector<int32_t> formats_;
  int32_t initResult_;
  RendererLog* log_;
};

// Callbacks that announce something are counted, whereas synced and rendered keep the last total
// reported. Tests clear it by assigning to it in place, since the manager holds its address.
struct RecordingEvents : IRkVideoRenderManagerEventCallback {
  int errors = 0, firstRendered = 0, firstAfterFlush = 0, firstAfterTarget = 0, paramsChanged = 0;
  std::vector<std::pair<int64_t, float>> dropReports;
  int32_t synced = 0, rendered = 0;
  void onRenderError(int32_t) override { ++errors; }
  void onFirstFrameRendered() override { ++firstRendered; }
  void onFirstFrameAfterSyncFlush() override { ++firstAfterFlush; }
  void onFirstFrameAfterUpdateRenderTarget() override { ++firstAfterTarget; }
  void onFrameParamsChanged(RkVideoParams) override { ++paramsChanged; }
  void onRenderPositionUpdate(int64_t) override {}
  void onDropFrameReport(int64_t unit, float rate) override { dropReports.emplace_back(unit, rate); }
  void onSyncedFrameCountUpdate(int32_t n) override { synced = n; }
  void onRenderedFrameCountUpdate(int32_t n) override { rendered = n; }
};

struct RecordingOutput : IRkVideoFrameCallback {
  std::vector<std::tuple<int, int, int>> frames;  // width, height, format
  void onRkFrame(RkFrame* frame, int32_t index, int32_t flags) override {
    // Frames passed to the output callback are expected to carry index -1 and no flags, whichever
    // test is running.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(flags, 0);
    frames.emplace_back(frame->width, frame->height, frame->format);
  }
};

// Copies just the type flags, so nothing refers to the event once the callback has returned.
struct RecordingAVData : IRkAVDataEventCallback {
  std::vector<uint32_t> starting, ending;
  void onGotAVDataEndingEvent(const RkAVDataEndingEvent* e) override { ending.push_back(e->typeFlags); }
  void onGotAVDataStartingEvent(const RkAVDataStartingEvent* e) override { starting.push_back(e->typeFlags); }
};

// Counts tracking events by type.
class EventCounter : public rk_event_center::RkFlowRecorderBase {
 public:
  // Keyed by event type, with the values in order of arrival; the length of a list is therefore
  // the number of events of that type.
  std::map<int32_t, std::vector<int32_t>> seen;
  void reset() override {}
  void getParams(rk_event_center::RkFlowRecordHolder&) override {}

 protected:
  void recordLocked(const rk_event_center::RkEvent& event) override {
    const int32_t* v = event.value.asInt32();
    // An event whose value is not an int32 is stored as 0, so that it still counts.
    seen[event.eventType].push_back(v ? *v : 0);
  }
};

// Makes a frame for tests that look at formats, sizes and counts; no picture is written into it.
// The caller owns it and normally hands it to a FrameRef. A dummy frame gets no pixel buffer, just
// a format and a size.
RkFrame* videoFrame(int format, int w, int h) {
  RkFrame* f = format == RK_PIX_FMT_DUMMY ? rkFrameAlloc() : rkFrameAllocVideo(format, w, h);
  if (format == RK_PIX_FMT_DUMMY) {
    // The reset comes before the fields are set, so it cannot undo them.
    rkFrameReset(f);
    f->format = format;
    f->width = w;
    f->height = h;
  }
  return f;
}

class RkVideoRenderManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    center_ = std::make_shared<rk_event_center::RkEventCenter>();
    counter_ = std::make_shared<EventCounter>();
    // Subscribed before any manager exists, so events sent during init are counted as well.
    center_->subscribe(counter_);
  }

  // Builds a manager on the fixture's scripted sync, manual clock and recorders. The renderers it
  // asks for support the given formats, and initResults maps a renderer type to the code its init
  // returns; a type not in the map starts normally. The manager points into the fixture, so it
  // must be destroyed before the fixture is.
  std::unique_ptr<RkVideoRenderManager> makeManager(std::vector<int32_t> formats = {0, 28},
                                                     std::map<int32_t, int32_t> initResults = {}) {
    // Formats and results are captured by value because the manager calls the factory long after
    // this function has returned.
    auto factory = [this, formats, initResults](int32_t type) -> IRkVideoRenderer* {
      auto it = initResults.find(type);
      // The manager takes ownership of the raw pointer; the tests check this through the destroyed
      // count.
      return new ScriptedRenderer(type, formats, it == initResults.end() ? 0 : it->second, &log_);
    };
    auto m = std::make_unique<RkVideoRenderManager>(&sync_, rk_utils::RkCoreContext(7, center_), &clock_, factory);
    m->setEventCallback(&events_);
    m->setFrameOutputCallback(&output_);
    m->setAVDataEventCallback(&avdata_);
    return m;
  }

  // Sends one frame in a fresh wrapper and returns the manager's answer. Where a test repeats a
  // write after RK_ERROR_GENERAL_TRY_AGAIN, the second wrapper is a new object with the same frame
  // and flags. A null frame makes a wrapper that carries events alone.
  int32_t write(RkVideoRenderManager& m, RkFrame* frame, uint32_t starting = 0, uint32_t ending = 0,
                int32_t decoderDropped = 0, float frameRate = 0.0f) {
    RkFrameWrapper w;
    w.frame = frame;
    w.frameRate = frameRate;
    w.startingEvent.typeFlags = starting;
    w.endingEvent.typeFlags = ending;
    w.decoderDropFrameCount = decoderDropped;
    const int32_t r = m.writeFrame(&w);
    w.frame = nullptr;  // the caller keeps its frame
    return r;
  }

  // The tests keep their managers in local variables, which are destroyed before these members
  // that the managers point to.
  ScriptedSync sync_;
  vantel::testing::ManualClock clock_;
  RendererLog log_;
  RecordingEvents events_;
  RecordingOutput output_;
  RecordingAVData avdata_;
  std::shared_ptr<rk_event_center::RkEventCenter> center_;
  std::shared_ptr<EventCounter> counter_;
};

TEST_F(RkVideoRenderManagerTest, SyncDecisionsGiveTheirResultsAndCounts) {
  struct Case {
    const char* name;
    int32_t action;
    int format;
    uint32_t starting;
    int32_t result;
    int rendered;  // frames the renderer got
    int outputs;   // frames the output callback got
  };
  const Case cases[] = {
      {"render", SYNC_ACTION_RENDER, RK_PIX_FMT_YUV420P, 0, 0, 1, 1},
      {"drop", SYNC_ACTION_DROP, RK_PIX_FMT_YUV420P, 0, RK_ERROR_GENERAL_SKIP_FRAME, 0, 0},
      {"dropped dummy", SYNC_ACTION_DROP, RK_PIX_FMT_DUMMY, 0, 0, 0, 0},
      {"skip GOP", SYNC_ACTION_SKIP_GOP, RK_PIX_FMT_YUV420P, 0, RK_ERROR_GENERAL_SKIP_GOP, 0, 0},
      {"skip GOP of a dummy", SYNC_ACTION_SKIP_GOP, RK_PIX_FMT_DUMMY, 0, 0, 0, 0},
      {"refresh rate", SYNC_ACTION_DROP_BY_REFRESH_RATE, RK_PIX_FMT_YUV420P, 0, RK_ERROR_GENERAL_SKIP_FRAME, 0, 0},
      {"aborted", SYNC_ACTION_ABORTED, RK_PIX_FMT_YUV420P, 0, RK_ERROR_GENERAL_TRY_AGAIN, 0, 0},
      // A frame carrying an event is not skipped; metadata alone does not stop a drop.
      {"drop with event", SYNC_ACTION_DROP, RK_PIX_FMT_YUV420P, RkAVDataStartingEvent::PTS_DISCONTINUOUS, 0, 1, 1},
      {"drop with SEI", SYNC_ACTION_DROP, RK_PIX_FMT_YUV420P, RkAVDataStartingEvent::VIDEO_SEI_INFO,
       RK_ERROR_GENERAL_SKIP_FRAME, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's manager ended with its loop pass, so its last callbacks and its
    // renderer's destruction cannot leak into the cleared records.
    log_ = {};
    events_ = {};
    output_.frames.clear();
    // A new manager for each case starts the synced and rendered totals from zero, which is why
    // the checks below can compare them with 0 or 1.
    auto m = makeManager();
    RkVideoRenderManagerConfig config;
    config.videoRendererTypes = {105};
    ASSERT_EQ(m->init(config), 0);
    FrameRef frame(videoFrame(c.format, 64, 48));
    sync_.actions = {c.action};
    EXPECT_EQ(write(*m, frame.get(), c.starting), c.result);
    EXPECT_EQ(int(log_.writtenFormats.size()), c.rendered);
    EXPECT_EQ(events_.rendered, c.rendered);
    EXPECT_EQ(int(output_.frames.size()), c.outputs);
    // The synced total counts decisions taken, not pictures drawn: a dropped frame gives 1 just
    // like a rendered one. An aborted sync gives 0, because the same frame is to be offered again.
    EXPECT_EQ(events_.synced, c.action == SYNC_ACTION_ABORTED ? 0 : 1);
  }
}

// The refresh-rate dropping inside sync needs the stream's frame rate, which
// the decoder puts on each frame's wrapper.
TEST_F(RkVideoRenderManagerTest, SyncGetsTheFrameRateTheWrapperCarries) {
  auto m = makeManager();
  RkVideoRenderManagerConfig config;
  config.videoRendererTypes = {105};
  ASSERT_EQ(m->init(config), 0);
  FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 64, 48));
  EXPECT_EQ(write(*m, frame.get(), 0, 0, 0, 59.94f), 0);
  EXPECT_EQ(write(*m, frame.get(), 0, 0, 0, 25.0f), 0);
  // The rates can be compared exactly because the manager is expected to pass the float on
  // unchanged.
  EXPECT_EQ(sync_.frameRates, (std::vector<float>{59.94f, 25.0f}));
}

TEST_F(RkVideoRenderManagerTest, StateAndRendererLifecycle) {
  auto m = makeManager();
  FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 64, 48));
  // Before init, writing and unInit are both refused with the same code, and writing is refused
  // again after unInit.
  EXPECT_EQ(write(*m, frame.get()), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(m->unInit(), RK_ERROR_GENERAL_INVALID_STATE);
  RkVideoRenderManagerConfig config;
  config.sourceVideoParams = {RK_PIX_FMT_YUV420P, 64, 48};
  ASSERT_EQ(m->init(config), 0);
  EXPECT_EQ(m->init(config), RK_ERROR_GENERAL_INVALID_STATE);
  // A valid source format makes the renderer at init: the first of the list.
  EXPECT_EQ(log_.created, 1);
  // The value of this event is the type of the renderer that was started. The config names no
  // types, so 107 is the head of the manager's default list.
  EXPECT_EQ(counter_->seen[556], std::vector<int32_t>{107});

  // SW_TO_MC releases the renderer; the flag never reaches the callback; the
  // next frame makes a new renderer.
  EXPECT_EQ(write(*m, frame.get(), RkAVDataStartingEvent::SW_TO_MC | RkAVDataStartingEvent::PRIVATE_TAG), 0);
  EXPECT_EQ(log_.destroyed, 1);
  ASSERT_EQ(avdata_.starting.size(), 1u);
  // Two flags went in and one comes out: the manager strips SW_TO_MC and still passes PRIVATE_TAG
  // on.
  EXPECT_EQ(avdata_.starting[0], uint32_t{RkAVDataStartingEvent::PRIVATE_TAG});
  EXPECT_EQ(write(*m, frame.get()), 0);
  EXPECT_EQ(log_.created, 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(write(*m, frame.get()), 0);
  EXPECT_EQ(log_.created, 2);  // not one per frame
  // One event for each renderer started: the one made at init and the one made after the release.
  EXPECT_EQ(counter_->seen[556].size(), 2u);
  EXPECT_EQ(counter_->seen[213].size(), 1u);
  // Seven successful writes: the one with SW_TO_MC, the one that made the new renderer, and the
  // five in the loop.
  EXPECT_EQ(counter_->seen[71].size(), 7u);
  // The first-frame callback belongs to the manager's run, not to a renderer, so replacing the
  // renderer does not bring it again.
  EXPECT_EQ(events_.firstRendered, 1);
  EXPECT_EQ(m->unInit(), 0);
  EXPECT_EQ(log_.destroyed, 2);
  EXPECT_EQ(write(*m, frame.get()), RK_ERROR_GENERAL_INVALID_STATE);
}

TEST_F(RkVideoRenderManagerTest, RendererTypesAreTriedInOrderUntilOneStarts) {
  RkCoreLogCapture log;
  // 107 and 105 refuse to start: 106 is chosen and kept.
  auto m = makeManager({28}, {{107, RK_ERROR_GENERAL_FAILED}, {105, RK_ERROR_GENERAL_NOT_SUPPORTED}});
  RkVideoRenderManagerConfig config;
  config.sourceVideoParams = {RK_PIX_FMT_YUV420P, 64, 48};
  ASSERT_EQ(m->init(config), 0);
  // All three types were built, and the two that refused are already destroyed here, which leaves
  // 106 as the sole live renderer.
  EXPECT_EQ(log_.created, 3);
  EXPECT_EQ(log_.destroyed, 2);
  // The number in the message is the init result of the renderer that refused, so the two failures
  // can be told apart in the log.
  EXPECT_TRUE(log.contains("Open renderer failed:11000001."));
  EXPECT_TRUE(log.contains("Open renderer failed:11000011."));
  EXPECT_EQ(counter_->seen[556], std::vector<int32_t>{106});
  FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 64, 48));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(write(*m, frame.get()), 0);
  EXPECT_EQ(log_.created, 3);  // the chosen renderer stays
  // YUV reaches a BGRA-only renderer converted.
  EXPECT_EQ(log_.writtenFormats, (std::vector<int32_t>{28, 28, 28}));

  // No type starts: init fails with the last renderer's code and stays not inited.
  log_ = {};
  // The manager m is still alive, but the log was cleared, so the counts from here on cover the
  // new managers.
  auto none = makeManager({0}, {{105, 11000077}});
  config.videoRendererTypes = {105};
  // The config still carries valid source params, so the renderer is tried during init and its own
  // code comes back from there.
  EXPECT_EQ(none->init(config), 11000077);
  EXPECT_EQ(write(*none, frame.get()), RK_ERROR_GENERAL_INVALID_STATE);
  // A list of -1: no renderer; frames count as rendered.
  events_ = {};
  auto off = makeManager();
  config.videoRendererTypes = {-1};
  ASSERT_EQ(off->init(config), 0);
  EXPECT_EQ(write(*off, frame.get()), 0);
  // This one is the 105 that refused above; the manager with the -1 list built nothing.
  EXPECT_EQ(log_.created, 1);
  // The write answered 0, yet no first-frame callback is sent, as no renderer drew anything.
  EXPECT_EQ(events_.firstRendered, 0);
}

// Render failures below the limit answer 0; the limit answers the code and
// reports it once; an interrupted renderer asks for the same wrapper again.
TEST_F(RkVideoRenderManagerTest, RenderFailuresCountUpToTheLimit) {
  auto m = makeManager();
  RkVideoRenderManagerConfig config;
  config.maxRenderFailCount = 100;
  ASSERT_EQ(m->init(config), 0);
  FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 64, 48));
  log_.writeResult = 11000099;
  // Failures 1 to 99 are hidden from the caller; the write after this loop is the 100th and
  // reaches the limit.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(write(*m, frame.get()), 0) << i;
  EXPECT_EQ(events_.errors, 0);
  EXPECT_EQ(write(*m, frame.get()), 11000099);
  EXPECT_EQ(events_.errors, 1);
  // The count starts again; a success in between resets it.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(write(*m, frame.get()), 0);
  // Without a reset by this success, the 50 failures before it and the 99 after it would add up to
  // 149 and pass the limit of 100.
  log_.writeResult = 0;
  EXPECT_EQ(write(*m, frame.get()), 0);
  log_.writeResult = 11000099;
  for (int i = 0; i < 99; ++i) ASSERT_EQ(write(*m, frame.get()), 0);
  EXPECT_EQ(events_.errors, 1);
  // 99 failures are pending at this point. If the interrupt left the count alone, the failure
  // after it would be the 100th and would answer 11000099 instead of 0.
  log_.writeResult = RK_ERROR_GENERAL_USER_INTERRUPT;
  EXPECT_EQ(write(*m, frame.get()), RK_ERROR_GENERAL_TRY_AGAIN);
  log_.writeResult = 11000099;
  EXPECT_EQ(write(*m, frame.get()), 0);  // the interrupt reset the count
}

TEST_F(RkVideoRenderManagerTest, LoopbackStartResetsSyncOnceAndEosReachesSync) {
  auto m = makeManager();
  ASSERT_EQ(m->init({}), 0);
  FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 64, 48));
  // Aborted: the wrapper comes again; its loopback reset is not repeated and
  // its events are reported only once it is taken.
  sync_.actions = {SYNC_ACTION_ABORTED, SYNC_ACTION_RENDER};
  // The sync reset for the loopback happens on this attempt even though the sync is then aborted,
  // while the starting event is held back.
  EXPECT_EQ(write(*m, frame.get(), RkAVDataStartingEvent::LOOPBACK_START), RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_TRUE(avdata_.starting.empty());
  EXPECT_EQ(write(*m, frame.get(), RkAVDataStartingEvent::LOOPBACK_START), 0);
  // One reset over both attempts: a second one would throw away the sync state that the first had
  // just set up.
  EXPECT_EQ(sync_.videoResets, 1);
  EXPECT_EQ(avdata_.starting.size(), 1u);
  // An event-only wrapper: no sync, its EOS reaches the sync manager and the callback.
  EXPECT_EQ(write(*m, nullptr, 0, RkAVDataEndingEvent::EOS), 0);
  // The wrapper had no frame, so EOS handling cannot depend on a picture being rendered.
  EXPECT_EQ(sync_.eosCalls, 1);
  ASSERT_EQ(avdata_.ending.size(), 1u);
  EXPECT_EQ(avdata_.ending[0], uint32_t{RkAVDataEndingEvent::EOS});
}

TEST_F(RkVideoRenderManagerTest, NullTargetSuppressesTheFirstFrameAfterTargetUpdate) {
  auto m = makeManager();
  ASSERT_EQ(m->init({}), 0);
  FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 64, 48));
  m->setVideoRenderTarget(nullptr);
  // The write succeeds without a target, but the callback for the first frame after a target
  // update stays silent.
  EXPECT_EQ(write(*m, frame.get()), 0);
  EXPECT_EQ(events_.firstAfterTarget, 0);
  // Any non-null address will do, since the scripted renderer stores the target and never reads
  // through it.
  int target = 0;
  m->setVideoRenderTarget(&target);
  EXPECT_EQ(write(*m, frame.get()), 0);
  EXPECT_EQ(write(*m, frame.get()), 0);
  // Two frames follow the new target and just the first is announced.
  EXPECT_EQ(events_.firstAfterTarget, 1);
}

TEST_F(RkVideoRenderManagerTest, OutputFramesAndSnapshotsFollowTheWantedParams) {
  auto m = makeManager();
  RkFrame* snap = nullptr;
  // No frame has been written yet, so there is nothing to take a snapshot of.
  EXPECT_EQ(m->getVideoSnapshot(&snap, {-1, 0, 0}), RK_ERROR_GENERAL_FAILED);
  RkVideoRenderManagerConfig config;
  // A size of 0 x 0 asks for the frame's own size, so the output frames change in format and are
  // widened only by the sample aspect.
  config.outputVideoParams = {RK_PIX_FMT_BGRA, 0, 0};
  ASSERT_EQ(m->init(config), 0);
  FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 60, 48));
  frame->aspectNum = 4;
  frame->aspectDen = 3;
  EXPECT_EQ(write(*m, frame.get()), 0);
  // A 4:3 sample aspect widens the output frame: 60 x 4/3 = 80.
  ASSERT_EQ(output_.frames.size(), 1u);
  EXPECT_EQ(output_.frames[0], std::make_tuple(80, 48, int(RK_PIX_FMT_BGRA)));

  // Format -1 with a zero size asks for no conversion, so the pixels are not copied and the sample
  // aspect is not applied.
  ASSERT_EQ(m->getVideoSnapshot(&snap, {-1, 0, 0}), 0);
  EXPECT_EQ(snap, frame.get());  // the kept frame itself
  rkFrameFree(&snap);
  // The wanted 30 x 24 comes out as 40 x 24: the width is multiplied by the 4:3 sample aspect, 30
  // x 4/3 = 40, and the height is kept.
  ASSERT_EQ(m->getVideoSnapshot(&snap, {RK_PIX_FMT_BGRA, 30, 24}), 0);
  EXPECT_EQ(snap->width, 40);  // a wanted width is widened too
  EXPECT_EQ(snap->height, 24);
  EXPECT_EQ(snap->format, RK_PIX_FMT_BGRA);
  rkFrameFree(&snap);
}

TEST_F(RkVideoRenderManagerTest, DropReportsAreOffAtZeroAndSentAtEos) {
  struct Case {
    const char* name;
    int64_t unit;
    float minRate;
    bool eos;
    size_t reports;
  };
  const Case cases[] = {
      {"off without a unit", 0, 0.1f, true, 0},
      {"off without a rate", 1000000, 0.0f, true, 0},
      {"below the rate", 1000000, 0.9f, true, 0},
      {"at EOS before a full unit", 1000000, 0.2f, true, 1},
      {"no EOS, unit not reached", 1000000, 0.2f, false, 0},
  };
  // Four frames at 10000 us apart span at most 40000 us, far below the unit of 1000000, so a
  // report in these cases can come only from the EOS on the last frame.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_ = {};
    auto m = makeManager();
    RkVideoRenderManagerConfig config;
    config.timeUnitUs = c.unit;
    config.minDropFrameRate = c.minRate;
    ASSERT_EQ(m->init(config), 0);
    FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 64, 48));
    // One of four frames dropped: rate 0.25.
    sync_.actions = {SYNC_ACTION_RENDER, SYNC_ACTION_DROP, SYNC_ACTION_RENDER, SYNC_ACTION_RENDER};
    // The loop uses up all four scripted actions, so none is left over for the next case.
    for (int i = 0; i < 4; ++i) {
      clock_.advance(10000);
      write(*m, frame.get(), 0, i == 3 && c.eos ? uint32_t{RkAVDataEndingEvent::EOS} : 0u);
    }
    ASSERT_EQ(events_.dropReports.size(), c.reports);
    if (c.reports) {
      // The report names the configured unit, not the shorter time that had passed when EOS cut it
      // off.
      EXPECT_EQ(events_.dropReports[0].first, c.unit);
      // One drop in four frames is 0.25, which is above the minimum of 0.2 in this case and below
      // the 0.9 of the case that stays silent.
      EXPECT_FLOAT_EQ(events_.dropReports[0].second, 0.25f);
    }
  }
  // A full unit reports without EOS; decoder drops count too.
  events_ = {};
  auto m = makeManager();
  RkVideoRenderManagerConfig config;
  // The four frames advance the clock by 40000 us in total, so the unit of 30000 is completed once
  // and a second one is not.
  config.timeUnitUs = 30000;
  config.minDropFrameRate = 0.5f;
  ASSERT_EQ(m->init(config), 0);
  FrameRef frame(videoFrame(RK_PIX_FMT_YUV420P, 64, 48));
  for (int i = 0; i < 4; ++i) {
    clock_.advance(10000);
    // The script is empty, so sync renders all of these frames; the drops come from the wrapper
    // alone, one for each frame, which makes the rate 1.0.
    write(*m, frame.get(), 0, 0, 1);
  }
  ASSERT_EQ(events_.dropReports.size(), 1u);
  EXPECT_FLOAT_EQ(events_.dropReports[0].second, 1.0f);
}

// With the real renderers: the default list settles on the renderer that the
// device allows, once.
class RkVideoRenderManagerWalkTest : public VideoWindowFixture {};

TEST_F(RkVideoRenderManagerWalkTest, DefaultListSettlesOnTheDevicesRenderer) {
  for (DeviceKind kind : {DeviceKind::D3D9, DeviceKind::GDI, DeviceKind::D3D11}) {
    SCOPED_TRACE(kindName(kind));
    // A new event center and counter for each device, so the renderer events of one kind are not
    // mixed with those of the next.
    auto center = std::make_shared<rk_event_center::RkEventCenter>();
    auto counter = std::make_shared<EventCounter>();
    center->subscribe(counter);
    IRkVideoDevice* device = open(kind, 64, 48);
    {
      // The manager works without a sync manager here: the writes are still expected to succeed.
      // It lives in an inner block so that it and its renderer are gone before TearDown closes the
      // window and device.
      RkVideoRenderManager m(nullptr, rk_utils::RkCoreContext(1, center));
      // Set before init and the first frame, because the walk over the types depends on what kind
      // of device the target is.
      m.setVideoRenderTarget(device);
      ASSERT_EQ(m.init({}), 0);
      const std::string raw = lavfiFrame("testsrc2=size=64x48", "yuv420p");
      FrameRef frame(frameFromRaw(RK_PIX_FMT_YUV420P, 64, 48, raw));
      for (int i = 0; i < 5; ++i) {
        RkFrameWrapper w;
        w.frame = frame.get();
        EXPECT_EQ(m.writeFrame(&w), 0);
        // The frame belongs to the FrameRef and is sent five times, so it is taken out before the
        // wrapper is destroyed.
        w.frame = nullptr;
      }
      const int32_t expected =
          kind == DeviceKind::D3D9 ? 105 : kind == DeviceKind::GDI ? 106 : 107;
      // A single entry after five frames: types that do not fit the device are passed over without
      // this event, and the one that fits is kept.
      EXPECT_EQ(counter->seen[556], std::vector<int32_t>{expected});
      auto snap = surface();
      // One present for each written frame, with none added by init or by setting the target.
      EXPECT_EQ(snap.frameCounter, 5u);
      // Each path against the ffmpeg conversion it mirrors: the Direct3D 9
      // and Direct3D 11 shaders compute exactly, the manager converts for GDI
      // with fast bilinear.
      const char* flags = kind == DeviceKind::GDI ? "fast_bilinear" : "bicubic+full_chroma_int+accurate_rnd";
      // The source and the window are both 64 x 48, so the comparison tests colour conversion and
      // chroma upsampling rather than picture scaling.
      const std::string ref = convertRaw(raw, "yuv420p", 64, 48, "bgra", {}, flags);
      const double db = psnr(pixels(snap), reinterpret_cast<const uint8_t*>(ref.data()), 64 * 48);
      std::printf("%s: %.2f dB\n", kindName(kind), db);
      EXPECT_GT(db, 30.0);
    }
    // Window and device are made anew for the next kind.
    TearDown();
    SetUp();
  }
}

}  // namespace
