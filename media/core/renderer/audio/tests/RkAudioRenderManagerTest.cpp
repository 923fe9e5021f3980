// The audio render manager with renderers of the test's own (made by the
// adapter's factory), and the virtual renderer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/RkAudioRenderManager.h"
#include "media/core/renderer/audio/output/RkAudioRenderCodes.h"
#include "media/core/renderer/audio/output/RkAudioRenderVirtual.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"
#include "platform/audio/VirtualSoundSystem.h"
#include "platform/winver/TableWindowsProbe.h"

namespace {

// The format of a frame as the renderer received it, copied because the frame itself need not
// outlive the write.
struct Written {
  int32_t format;
  int32_t rate;
  int32_t channels;
  int32_t samples;
};

// Tests may change it after open: the renderers hold a reference and read it at each call.
struct RendererScript {
  std::vector<int32_t> results;  // answers to writeOneFrame, then `otherwise`
  int32_t otherwise = 0;
  bool supports = true;
  RkAudioParams preferred;
  // Gets an entry for each write that reaches a renderer, failed ones included, so an empty list
  // proves that no frame got that far.
  std::vector<Written> written;
};

// Apart from event callbacks, which it refuses, every call but writeOneFrame succeeds, so a
// failure a test sees starts from the scripted write results. It does not model state: it reports
// itself as initialized from the beginning.
class ScriptedAudioRenderer : public IRkAudioRenderer {
 public:
  ScriptedAudioRenderer(int32_t type, RendererScript& s) : type_(type), s_(s) {}
  int32_t getRendererType() override { return type_; }
  int32_t setInterruptCallback(IRkRendererInterruptCallback*) override { return 0; }
  int32_t setRenderEventCallback(IRkRenderEventCallback*) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  int32_t setRendererOption(int32_t, RkRendererOptionValue) override { return 0; }
  int32_t getRendererOption(int32_t, int32_t) override { return 0; }
  int32_t configure(RkRendererParams p) override {
    params_ = p.audioParams;
    return 0;
  }
  int32_t init() override { return 0; }
  int32_t unInit() override { return 0; }
  bool isInited() override { return true; }
  int32_t flush() override { return 0; }
  int32_t writeOneFrame(RkFrame* f) override {
    s_.written.push_back({f->format, f->sampleRate, f->channels, f->samples});
    if (s_.results.empty()) return s_.otherwise;
    // Results are used up from the front, and all renderers share them, so a new renderer after a
    // fail-over continues the same sequence.
    const int32_t r = s_.results.front();
    s_.results.erase(s_.results.begin());
    return r;
  }
  int32_t play() override { return 0; }
  int32_t pause() override { return 0; }
  int32_t setAudioVolume(float) override { return 0; }
  int32_t setAudioMute(bool) override { return 0; }
  bool isMute() override { return false; }
  int64_t getAudioRenderLatencyUs() override { return 0; }
  // With supports off, only the preferred format is accepted. In the conversion test, float at
  // 48000 Hz is refused while S16 at 44100 Hz passes, so the format the renderer proposes is one
  // it also takes.
  bool isAudioParamsSupported(const RkAudioParams* p) override { return s_.supports || *p == s_.preferred; }
  int32_t getPreferredSupportedAudioParams(RkAudioParams* p) override {
    *p = s_.preferred;
    return 0;
  }

 private:
  int32_t type_;
  RendererScript& s_;
  RkAudioParams params_;
};

struct ManagerEvents : IRkAudioRenderManagerEventCallback, IRkAudioFrameCallback {
  void onRenderError(int32_t code) override { errors.push_back(code); }
  void onFirstFrameRendered() override { ++firstFrames; }
  void onFirstFrameAfterSyncFlush() override {}
  void onFrameParamsChanged(RkAudioParams p) override { params.push_back(p); }
  void onRenderPositionUpdate(int64_t) override {}
  void onAudioSessionIdChanged(int32_t) override {}
  // Format and rate are copied during the callback, because the frame may be a conversion that
  // nothing here keeps alive.
  void onRkFrame(RkFrame* f, int32_t) override { output.push_back({f, f->format, f->sampleRate}); }
  struct Out {
    // Kept only to compare addresses with the frame that was written; it must not be dereferenced
    // after the callback.
    RkFrame* frame;
    int32_t format;
    int32_t rate;
  };
  std::vector<int32_t> errors;
  int firstFrames = 0;
  std::vector<RkAudioParams> params;
  std::vector<Out> output;
};

RkAudioParams audioParams(int32_t format, int32_t rate, int32_t channels = 2) {
  RkAudioParams p;
  p.sampleFormat = format;
  p.sampleRate = rate;
  p.channels = channels;
  p.channelLayout = channels == 2 ? RK_CH_LAYOUT_STEREO : 0x4;
  return p;
}

struct ManagerFixture : ::testing::Test {
  RendererScript script;  // every renderer type shares it
  ManagerEvents events;
  // Declared last so that it is destroyed first: it holds pointers to the events and, through its
  // renderers, to the script.
  std::unique_ptr<RkAudioRenderManager> manager;

  // Returns void because the ASSERT macros need that. A failed ASSERT leaves only this function,
  // and the calling test runs on.
  void open(RkAudioRenderManagerConfig config) {
    struct Factory : RkAudioRenderAdapter::FactoryWrapper {
      explicit Factory(RendererScript& s) : s(s) {}
      IRkAudioRenderer* createAudioRender(int32_t type, const std::string&) override {
        return new ScriptedAudioRenderer(type, s);
      }
      RendererScript& s;
    };
    RendererScript* s = &script;
    // The null first argument means that these tests run without a sync manager. The lambda
    // captures a plain pointer by value, so it stays usable after open returns; it points to the
    // fixture's script, which outlives the manager.
    manager = std::make_unique<RkAudioRenderManager>(nullptr, 7, [s] { return std::make_unique<Factory>(*s); });
    manager->setEventCallback(&events);
    manager->setFrameOutputCallback(&events);
    ASSERT_EQ(manager->init(config), 0);
    ASSERT_EQ(manager->play(), 0);
  }
  // Writes one frame of float stereo audio at 48000 Hz (or as given).
  int32_t write(int32_t format = RK_SAMPLE_FMT_FLT, int32_t rate = 48000, int samples = 480) {
    RkFrameWrapper w;
    w.frame = rkFrameAllocAudio(format, samples, 2);
    w.frame->sampleRate = rate;
    w.frame->channelLayout = RK_CH_LAYOUT_STEREO;
    w.unscaledPtsUs = 0;
    return manager->writeFrame(&w);
  }
};

}  // namespace

TEST(AudioRendererTypeList, BuiltFromTheConfiguredTypesAndTheSystem) {
  struct Case {
    std::vector<int32_t> configured;
    std::vector<int32_t> current;  // a failed version query counts as a current system
    std::vector<int32_t> old;      // Windows XP
  };
  // An empty configuration gives the full default list, and one that starts with -1 gives no
  // renderer at all, even with 8 behind it. Otherwise types the system cannot use are dropped,
  // duplicates stay, and 12 is appended unless it is already there: {9, 5, 9} becomes {9, 9, 12},
  // and on the old system, which has neither 8 nor 9, just {12}.
  const std::vector<Case> cases = {
      {{}, {8, 10, 9, 12}, {10, 12}},
      {{-1}, {}, {}},
      {{-1, 8}, {}, {}},
      {{9, 5, 9}, {9, 9, 12}, {12}},
      {{12, 8}, {12, 8}, {12}},
      {{8, 10}, {8, 10, 12}, {10, 12}},
  };
  platform::winver::TableWindowsProbe xp;
  xp.extendedVersion = platform::winver::OsVersionInfo{5, 1, 2600, 2, u"Service Pack 3"};
  for (const Case& c : cases) {
    // Needed on each pass, because the previous one left the old system's probe installed.
    platform::winver::installProbe(nullptr);
    EXPECT_EQ(RkAudioRenderManager::buildAudioRendererTypeList(c.configured), c.current);
    platform::winver::installProbe(&xp);
    EXPECT_EQ(RkAudioRenderManager::buildAudioRendererTypeList(c.configured), c.old);
  }
  platform::winver::TableWindowsProbe basicOnly;  // the extended query fails, the basic one answers
  basicOnly.basicVersion = platform::winver::OsVersionInfo{6, 1, 7601, 2, u""};
  platform::winver::installProbe(&basicOnly);
  EXPECT_EQ(RkAudioRenderManager::buildAudioRendererTypeList({}), (std::vector<int32_t>{8, 10, 9, 12}));
  // The probe is global and the ones above are locals of this test, so it has to be uninstalled
  // before they go out of scope.
  platform::winver::installProbe(nullptr);
}

TEST_F(ManagerFixture, TheHundredthFailedRenderIsAnErrorAndASuccessResetsTheCount) {
  RkAudioRenderManagerConfig config;
  config.audioRendererTypes = {RK_AUDIO_RENDERER_DSOUND};
  open(config);
  // 30 failures, one success, then nothing but failures (the adapter moves
  // on to the virtual type after its budget and finally has no renderer).
  script.results.assign(30, RK_ERROR_DSOUND_CALL_FAILED);
  script.results.push_back(0);
  script.otherwise = RK_ERROR_DSOUND_CALL_FAILED;
  // The writer sees 0 for the failures as well, since single failed renders are absorbed by the
  // manager. The first-frame event therefore comes from the one success.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(write(), 0) << i;
  EXPECT_EQ(events.firstFrames, 1);
  // Without the reset, the 30 earlier failures would count and the error would come at the 70th
  // write of this run. With it, 99 failures stay silent and the 100th is reported.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(write(), 0) << i;
  EXPECT_TRUE(events.errors.empty());
  const int32_t code = write();
  // The exact code is left open, because it depends on how far the adapter has got through its
  // types by then. What matters is that the writer and the event callback receive the same one.
  EXPECT_NE(code, 0);
  EXPECT_EQ(events.errors, (std::vector<int32_t>{code}));
  EXPECT_EQ(write(), 0);  // counting starts over
}

TEST_F(ManagerFixture, AnInterruptedRendererAsksTheWriterToRetry) {
  RkAudioRenderManagerConfig config;
  config.audioRendererTypes = {RK_AUDIO_RENDERER_WAVEOUT};
  open(config);
  // The interrupt turns into a request to write the frame again, while a skipped frame counts as
  // dealt with and returns 0, so the writer goes on to the next one.
  script.results = {RK_ERROR_GENERAL_USER_INTERRUPT, RK_ERROR_GENERAL_SKIP_FRAME};
  EXPECT_EQ(write(), RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(write(), 0);
  EXPECT_TRUE(events.output.size() == 1u);  // the retried frame is not handed out
}

TEST_F(ManagerFixture, NoRendererAtAllCountsFramesAsRendered) {
  RkAudioRenderManagerConfig config;
  // The entry -1 leaves the type list empty, so no renderer is created. Writes still return 0,
  // which lets playback go on without sound, but the first-frame event is not sent.
  config.audioRendererTypes = {-1};
  config.sourceAudioParams = audioParams(RK_SAMPLE_FMT_S16, 48000);
  open(config);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(write(), 0);
  EXPECT_EQ(manager->renderer(), nullptr);
  EXPECT_EQ(events.firstFrames, 0);
  EXPECT_TRUE(script.written.empty());
}

TEST_F(ManagerFixture, FramesAreConvertedToTheFormatTheRendererPrefers) {
  RkCoreLogCapture log;
  script.supports = false;
  script.preferred = audioParams(RK_SAMPLE_FMT_S16, 44100);
  RkAudioRenderManagerConfig config;
  config.audioRendererTypes = {RK_AUDIO_RENDERER_WASAPI};
  config.sourceAudioParams = audioParams(RK_SAMPLE_FMT_FLT, 48000);
  open(config);
  EXPECT_TRUE(log.contains("can not support format(channels:2|channelLayout:3|sampleRate:48000|fmt:"));
  EXPECT_TRUE(log.contains("use preferred format(channels:2|channelLayout:3|sampleRate:44100|fmt:"));
  // The format is settled during init, before any frame arrives: the source format was refused and
  // the renderer's preferred one took its place.
  EXPECT_EQ(manager->rendererParams(), script.preferred);
  ASSERT_EQ(write(RK_SAMPLE_FMT_FLT, 48000, 4800), 0);
  ASSERT_EQ(script.written.size(), 1u);
  EXPECT_EQ(script.written[0].format, RK_SAMPLE_FMT_S16);
  EXPECT_EQ(script.written[0].rate, 44100);
  // A stream that changes format mid-way is converted too, and reported.
  ASSERT_EQ(write(RK_SAMPLE_FMT_S16, 32000, 3200), 0);
  ASSERT_EQ(script.written.size(), 2u);
  // This frame already had the renderer's sample format, S16; the different rate alone, 32000
  // against 44100, is enough to require a conversion.
  EXPECT_EQ(script.written[1].rate, 44100);
  ASSERT_GE(events.params.size(), 2u);
  // The event carries the format of the incoming stream, not the 44100 Hz that the renderer is
  // given.
  EXPECT_EQ(events.params.back().sampleRate, 32000);
}

TEST_F(ManagerFixture, TheFrameOutputGetsTheFrameOrAConversion) {
  struct Case {
    RkAudioParams output;
    // True when the callback must receive the very frame that was written, not a converted copy.
    bool same;
    int32_t format;
    int32_t rate;
  };
  RkAudioParams none;
  // A format of -1 places no demand on the sample format. Here no output format is requested at
  // all, so the frame is handed out as it is.
  none.sampleFormat = -1;
  // Rate and channels are given and match the frame, and the format is left open, so nothing has
  // to be converted.
  RkAudioParams sameButAnyFormat = audioParams(-1, 48000);
  const std::vector<Case> cases = {
      {none, true, RK_SAMPLE_FMT_FLT, 48000},
      {audioParams(RK_SAMPLE_FMT_FLT, 48000), true, RK_SAMPLE_FMT_FLT, 48000},
      {sameButAnyFormat, true, RK_SAMPLE_FMT_FLT, 48000},
      {audioParams(RK_SAMPLE_FMT_S16, 48000), false, RK_SAMPLE_FMT_S16, 48000},
      {audioParams(RK_SAMPLE_FMT_FLT, 24000), false, RK_SAMPLE_FMT_FLT, 24000},
  };
  for (const Case& c : cases) {
    // The events object serves all cases, so the output of the previous one has to go before
    // entries are counted.
    events.output.clear();
    RkAudioRenderManagerConfig config;
    config.audioRendererTypes = {RK_AUDIO_RENDERER_DSOUND};
    config.outputAudioParams = c.output;
    open(config);
    RkFrameWrapper w;
    w.frame = rkFrameAllocAudio(RK_SAMPLE_FMT_FLT, 480, 2);
    w.frame->sampleRate = 48000;
    w.frame->channelLayout = RK_CH_LAYOUT_STEREO;
    // The pts differs from the position in unscaledPtsUs so that a value left behind in the frame
    // would show up in the check below.
    w.frame->pts = 5;
    w.unscaledPtsUs = 1234;
    ASSERT_EQ(manager->writeFrame(&w), 0);
    ASSERT_EQ(events.output.size(), 1u);
    EXPECT_EQ(events.output[0].frame == w.frame, c.same) << c.output.sampleFormat << " " << c.output.sampleRate;
    EXPECT_EQ(events.output[0].format, c.format);
    EXPECT_EQ(events.output[0].rate, c.rate);
    EXPECT_EQ(w.frame->pts, 5);  // restored after the output saw the position
    manager.reset();
  }
}

TEST_F(ManagerFixture, CallsOutOfStateAndBadVolumesAreRefused) {
  // Goes through the states by hand instead of using open: constructed, initialized, playing,
  // paused, uninitialized. Calls that do not fit the current state must be refused without
  // changing it, since the valid calls that follow still have to succeed.
  manager = std::make_unique<RkAudioRenderManager>(nullptr, 1);
  EXPECT_EQ(write(), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(manager->play(), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(manager->unInit(), RK_ERROR_GENERAL_INVALID_STATE);
  RkAudioRenderManagerConfig config;
  config.audioRendererTypes = {-1};
  ASSERT_EQ(manager->init(config), 0);
  EXPECT_EQ(manager->init(config), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(write(), RK_ERROR_GENERAL_INVALID_STATE);  // before play
  EXPECT_EQ(manager->pause(), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(manager->setAudioVolume(-0.5f), RK_ERROR_GENERAL_INVALID_ARG);
  // Zero is the lowest volume accepted; only values below it are invalid.
  EXPECT_EQ(manager->setAudioVolume(0.0f), 0);
  ASSERT_EQ(manager->play(), 0);
  ASSERT_EQ(manager->pause(), 0);
  EXPECT_EQ(write(), 0);  // paused audio is still processed
  EXPECT_EQ(manager->unInit(), 0);
  EXPECT_EQ(manager->unInit(), RK_ERROR_GENERAL_INVALID_STATE);
}

TEST(AudioRenderVirtual, TakesEveryFrameUntilTheDefaultDeviceChanges) {
  platform::audio::soundSystem().reset();
  RkAudioRenderVirtual v;
  EXPECT_TRUE(v.monitoring());
  EXPECT_EQ(v.getRendererType(), RK_AUDIO_RENDERER_VIRTUAL);
  RkFrame frame{};
  EXPECT_EQ(v.writeOneFrame(&frame), RK_ERROR_GENERAL_INVALID_STATE);
  ASSERT_EQ(v.init(), 0);
  // The parameters can no longer be changed once init has succeeded.
  EXPECT_EQ(v.configure(RkRendererParams()), RK_ERROR_GENERAL_INVALID_STATE);
  ASSERT_EQ(v.play(), 0);
  EXPECT_EQ(v.writeOneFrame(&frame), 0);
  EXPECT_EQ(v.writeOneFrame(nullptr), 0);  // frames are not looked at
  EXPECT_EQ(v.setAudioVolume(-0.5f), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(v.setAudioVolume(0.5f), 0);
  EXPECT_TRUE(v.isAudioParamsSupported(nullptr));
  EXPECT_EQ(v.getAudioRenderLatencyUs(), 0);
  // Choosing the endpoint that is already the default still counts as a change. The renderer
  // learns of it through a notification, so the test waits for delivery before it writes again.
  platform::audio::soundSystem().setDefaultEndpoint(platform::audio::soundSystem().defaultEndpointId());
  platform::audio::soundSystem().waitForNotifications();
  EXPECT_EQ(v.writeOneFrame(&frame), RK_ERROR_WAVEOUT_NO_DEVICE);
  // The error repeats on further writes instead of being reported once. This lets the adapter use
  // up its failure budget and start again at the head of its type list.
  EXPECT_EQ(v.writeOneFrame(&frame), RK_ERROR_WAVEOUT_NO_DEVICE);
  ASSERT_EQ(v.pause(), 0);
  // While paused, a write succeeds even though the device change has been noticed.
  EXPECT_EQ(v.writeOneFrame(&frame), 0);

  platform::winver::TableWindowsProbe xp;
  xp.extendedVersion = platform::winver::OsVersionInfo{5, 1, 2600, 2, u""};
  // Must be installed before the next renderer is constructed, because monitoring is already
  // decided at that point.
  platform::winver::installProbe(&xp);
  RkAudioRenderVirtual old;
  EXPECT_FALSE(old.monitoring());
  platform::winver::installProbe(nullptr);
}
