// Decoded audio played end to end into the virtual sound devices: a decoding
// source, the post-processing chain, A/V sync, the audio render manager, the
// adapter, the Windows audio renderer and its back ends. Everything runs on a
// manual clock that moves in small steps only while every pipeline thread
// waits on it, so a loaded machine cannot change what the devices capture.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/RkAudioRenderManager.h"
#include "media/core/renderer/audio/output/RkAudioRenderCodes.h"
#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/renderer/audio/process/RkAudioPostProcess.h"
#include "media/core/renderer/avsync/RkAVSyncManager.h"
#include "media/core/testing/RkAudioTestSupport.h"
#include "media/core/testing/RkDecodedAudioSource.h"
#include "media/core/utils/RkMediaEnums.h"
#include "platform/audio/VirtualSoundSystem.h"
#include "platform/threadmsg/ThreadMessageQueue.h"
#include "support/testing/ManualClock.h"
#include "support/testing/TempDir.h"

namespace {

namespace pa = platform::audio;
constexpr int64_t kStepUs = 2000;
constexpr size_t kBytesPerFrame = 4;  // S16 stereo

// Audio files and their references, made once per test program; their folder
// goes when the program ends.
struct Clips {
  vantel::testing::TempDir dir;
  std::string sine1000 = dir.file("a.m4a");
  std::string sine440 = dir.file("b.m4a");
  std::string ref1000;
  std::string ref440;
  Clips() {
    rk_test::ffmpegRaw({"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=5", "-ac", "2", "-c:a", "aac", sine1000});
    rk_test::ffmpegRaw({"-f", "lavfi", "-i", "sine=f=440:r=48000:d=4", "-ac", "2", "-c:a", "aac", sine440});
    ref1000 = rk_test::ffmpegRaw({"-i", sine1000, "-f", "s16le", "-ac", "2", "-ar", "48000", "-"});
    ref440 = rk_test::ffmpegRaw({"-i", sine440, "-f", "s16le", "-ac", "2", "-ar", "48000", "-"});
  }
};

Clips& clips() {
  static Clips c;
  return c;
}

struct Events : IRkAudioRenderManagerEventCallback, IRkAVDataEventCallback {
  void onRenderError(int32_t code) override { errors.push_back(code); }
  void onFirstFrameRendered() override { ++firstFrames; }
  void onFirstFrameAfterSyncFlush() override {}
  void onFrameParamsChanged(RkAudioParams) override {}
  void onRenderPositionUpdate(int64_t) override {}
  void onAudioSessionIdChanged(int32_t) override {}
  void onGotAVDataEndingEvent(const RkAVDataEndingEvent* e) override {
    if (e->typeFlags & RkAVDataEndingEvent::EOS) ++eos;
  }
  void onGotAVDataStartingEvent(const RkAVDataStartingEvent*) override {}
  std::vector<int32_t> errors;
  std::atomic<int> firstFrames{0};
  std::atomic<int> eos{0};
};

class AudioPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    clips();
    pa::soundSystem().reset();
    pa::soundSystem().setClock(&clock);
    platform::threadmsg::setClock(&clock);
    pa::soundSystem().enableCapture();
  }
  void TearDown() override {
    pa::soundSystem().waitForNotifications();
    pa::soundSystem().setClock(nullptr);
    platform::threadmsg::setClock(nullptr);
    pa::soundSystem().reset();
  }

  // One player's audio path: chain -> manager, on the test clock.
  struct Pipeline {
    explicit Pipeline(vantel::testing::ManualClock& clock)
        : sync(1, &clock), manager(&sync, 1), chain(1, 0, RK_MEDIA_TYPE_AUDIO) {}
    RkAVSyncManager sync;
    RkAudioRenderManager manager;
    RkAudioPostProcess chain;
    Events events;
  };

  std::unique_ptr<Pipeline> makePipeline(const std::vector<int32_t>& types, float rate = 1.0f, bool sonic = true) {
    auto p = std::make_unique<Pipeline>(clock);
    RkAudioPostProcessParams params;
    if (rate != 1.0f) {
      params.postProcType = RK_AUDIO_POSTPROC_SPEED;
      params.paramType = RK_AUDIO_POSTPROC_PARAM_SPEED_FRAME_SIZE;
      params.intValues[0] = 4096;
      p->chain.applyParams(params);
      params.paramType = RK_AUDIO_POSTPROC_PARAM_SPEED_USE_SONIC;
      params.boolValue = sonic;
      p->chain.applyParams(params);
      p->chain.addPostProcessor(RK_AUDIO_POSTPROC_ALL, true);
      params = RkAudioPostProcessParams();
      params.postProcType = RK_AUDIO_POSTPROC_SPEED;
      params.paramType = RK_AUDIO_POSTPROC_PARAM_PLAYBACK_RATE;
      params.floatValue = rate;
      params.intValues[0] = 1;
      p->chain.applyParams(params);
    } else {
      p->chain.addPostProcessor(RK_AUDIO_POSTPROC_FORMAT_CONVERTER, true);
    }
    params = RkAudioPostProcessParams();
    params.postProcType = RK_AUDIO_POSTPROC_FORMAT_CONVERTER;
    params.paramType = RK_AUDIO_POSTPROC_PARAM_CONVERT_TARGET;
    params.intValues[0] = 48000;
    params.intValues[1] = 2;
    params.setInt64(2, RK_SAMPLE_FMT_S16);
    params.setInt64(4, static_cast<int64_t>(RK_CH_LAYOUT_STEREO));
    p->chain.applyParams(params);
    p->chain.setFrameWrite(&p->manager);
    p->sync.setAudioStreamExist(true);
    p->sync.setVideoStreamExist(false);
    p->sync.start();
    p->manager.setEventCallback(&p->events);
    p->manager.setAVDataEventCallback(&p->events);
    RkAudioRenderManagerConfig config;
    config.audioRendererTypes = types;
    EXPECT_EQ(p->manager.init(config), 0);
    EXPECT_EQ(p->manager.play(), 0);
    return p;
  }

  // Moves the clock one step once every thread of the pipeline waits on it;
  // `atQuiet` runs before the step, while they all still wait. After the step
  // the writer is already running: a look at the renderer then could land in
  // the middle of a fail-over walk and see a type the walk only passes.
  void step(const std::function<void()>& atQuiet = {}) {
    clock.waitForQuiet([] { return static_cast<size_t>(pa::VirtualSoundSystem::clockUsers()); },
                       [] { return pa::PendingWake::pending() == 0 && platform::threadmsg::totalPendingMessages() == 0; });
    if (atQuiet) atQuiet();
    clock.advance(kStepUs);
  }

  // Plays the file through the pipeline; `during` runs between steps, while
  // every pipeline thread waits on the clock.
  void play(Pipeline& p, const std::string& file, int64_t tailUs, const std::function<void()>& during = {},
            std::vector<int>* frameSamples = nullptr) {
    rk_test::RkDecodedAudioSource source(file);
    std::atomic<bool> done{false};
    auto mark = std::make_shared<pa::ClockUser>();  // counted before the writer runs
    std::thread writer([&, mark] {
      EXPECT_TRUE(source.run(&p.chain));
      mark->release();
      done = true;
    });
    while (!done) step(during);
    writer.join();
    const int64_t end = clock.nowUs() + tailUs;
    while (clock.nowUs() < end) step();
    if (frameSamples) *frameSamples = source.frameSamples();
  }

  vantel::testing::ManualClock clock{1000000, vantel::testing::ManualClock::Wake::kDueSleepers};
};

std::string capture() { return pa::soundSystem().capturedBytes(); }

// The capture is the reference from `offset` on, and covers all of it but
// at most `missingUs` of its end.
void expectSameAudio(const std::string& cap, const std::string& ref, size_t offset, int64_t missingUs) {
  ASSERT_LE(offset + cap.size(), ref.size());
  const size_t rest = ref.size() - offset;
  EXPECT_GE(cap.size() + static_cast<size_t>(missingUs * 48 / 1000) * kBytesPerFrame, rest)
      << "captured " << cap.size() / kBytesPerFrame << " of " << rest / kBytesPerFrame << " frames";
  size_t firstDiff = 0;
  while (firstDiff < cap.size() && cap[firstDiff] == ref[offset + firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, cap.size()) << "first difference at frame " << firstDiff / kBytesPerFrame;
}

}  // namespace

TEST_F(AudioPlayback, EachBackEndCapturesTheDecodedClipBitExact) {
  for (int32_t type : {RK_AUDIO_RENDERER_DSOUND, RK_AUDIO_RENDERER_WAVEOUT, RK_AUDIO_RENDERER_WASAPI}) {
    SCOPED_TRACE(getRkRendererTypeName(type));
    pa::soundSystem().enableCapture();
    auto p = makePipeline({type});
    play(*p, clips().sine1000, 1500000);
    ASSERT_NE(p->manager.renderer(), nullptr);
    EXPECT_EQ(p->manager.renderer()->getCurrentType(), type);
    expectSameAudio(capture(), clips().ref1000, 0, 200000);
    EXPECT_EQ(p->events.firstFrames, 1);
    EXPECT_EQ(p->events.eos, 1);
    EXPECT_TRUE(p->events.errors.empty());
    p->manager.unInit();
  }
}

namespace {
// Bytes of the first `frames` decoded frames.
size_t offsetOfFrame(const std::vector<int>& samples, size_t frames) {
  size_t total = 0;
  for (size_t i = 0; i < frames && i < samples.size(); ++i) total += static_cast<size_t>(samples[i]);
  return total * kBytesPerFrame;
}
}  // namespace

TEST_F(AudioPlayback, DirectSoundFailingInitFailsOverToWaveOutAfterItsBudget) {
  pa::soundSystem().injectFailure("IDirectSound8::CreateSoundBuffer", pa::DSERR_NODRIVER);
  auto p = makePipeline({RK_AUDIO_RENDERER_DSOUND, RK_AUDIO_RENDERER_WAVEOUT, RK_AUDIO_RENDERER_WASAPI,
                         RK_AUDIO_RENDERER_VIRTUAL});
  std::vector<int> samples;
  play(*p, clips().sine1000, 1500000, {}, &samples);
  ASSERT_NE(p->manager.renderer(), nullptr);
  EXPECT_EQ(p->manager.renderer()->getCurrentType(), RK_AUDIO_RENDERER_WAVEOUT);
  EXPECT_EQ(p->manager.renderer()->getRemainingTypes(),
            (std::vector<int32_t>{RK_AUDIO_RENDERER_WASAPI, RK_AUDIO_RENDERER_VIRTUAL}));
  // 100 / 4 = 25 failed writes on DirectSound; the 26th frame opens waveOut.
  expectSameAudio(capture(), clips().ref1000, offsetOfFrame(samples, 25), 200000);
  EXPECT_EQ(p->events.firstFrames, 1);
  EXPECT_TRUE(p->events.errors.empty());
  EXPECT_EQ(p->events.eos, 1);
  p->manager.unInit();
}

TEST_F(AudioPlayback, VirtualRendererRunsSilentlyUntilTheDefaultDeviceChangesThenDirectSoundResumes) {
  for (const char* call : {"IDirectSound8::CreateSoundBuffer", "waveOutOpen", "IAudioClient::Initialize"})
    pa::soundSystem().injectFailure(call, static_cast<int32_t>(pa::E_FAIL));
  auto p = makePipeline({RK_AUDIO_RENDERER_DSOUND, RK_AUDIO_RENDERER_WAVEOUT, RK_AUDIO_RENDERER_WASAPI,
                         RK_AUDIO_RENDERER_VIRTUAL});
  int64_t virtualSinceUs = -1;
  bool changed = false;
  bool silentOnVirtual = false;
  std::vector<int32_t> typesSeen;
  std::vector<int> samples;
  play(*p, clips().sine1000, 1500000, [&] {
    RkAudioRenderAdapter* a = p->manager.renderer();
    const int32_t type = a ? a->getCurrentType() : -1;
    if (typesSeen.empty() || typesSeen.back() != type) typesSeen.push_back(type);
    if (type == RK_AUDIO_RENDERER_VIRTUAL && virtualSinceUs < 0) virtualSinceUs = clock.nowUs();
    // Half a second on the virtual renderer, then the devices come back and
    // the user picks another default output.
    if (!changed && virtualSinceUs >= 0 && clock.nowUs() - virtualSinceUs >= 500000) {
      silentOnVirtual = capture().empty();
      pa::soundSystem().clearFailures();
      pa::soundSystem().setDefaultEndpoint(pa::soundSystem().defaultEndpointId());
      pa::soundSystem().waitForNotifications();
      changed = true;
    }
  }, &samples);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(silentOnVirtual);
  // waveOut and WASAPI fail inside the restore that ends on the virtual
  // renderer, so no look between clock steps sees them; after the change the
  // walk starts again at DirectSound.
  EXPECT_EQ(typesSeen,
            (std::vector<int32_t>{RK_AUDIO_RENDERER_DSOUND, RK_AUDIO_RENDERER_VIRTUAL, RK_AUDIO_RENDERER_DSOUND}));
  EXPECT_GE(pa::soundSystem().callCount("waveOutOpen"), 1);
  EXPECT_GE(pa::soundSystem().callCount("IAudioClient::Initialize"), 1);
  // The capture is the clip from some frame on (where DirectSound took over).
  const std::string cap = capture();
  ASSERT_GT(cap.size(), 48000u * kBytesPerFrame);
  size_t frame = 0;
  while (frame < samples.size() && clips().ref1000.compare(offsetOfFrame(samples, frame), cap.size(), cap) != 0)
    ++frame;
  ASSERT_LT(frame, samples.size()) << "the capture is not the clip from a frame boundary on";
  expectSameAudio(cap, clips().ref1000, offsetOfFrame(samples, frame), 200000);
  EXPECT_EQ(p->events.eos, 1);
  p->manager.unInit();
}

TEST_F(AudioPlayback, DoubleRateHalvesTheDurationAndKeepsThePitchOnlyWithSonic) {
  struct Case {
    bool sonic;
    double peakHz;
  };
  for (const Case& c : {Case{true, 440.0}, Case{false, 880.0}}) {
    SCOPED_TRACE(c.sonic ? "sonic" : "resampling");
    pa::soundSystem().enableCapture();
    auto p = makePipeline({RK_AUDIO_RENDERER_DSOUND}, 2.0f, c.sonic);
    play(*p, clips().sine440, 1500000);
    const std::string cap = capture();
    const size_t half = clips().ref440.size() / 2;
    EXPECT_LE(cap.size(), half + 4096 * kBytesPerFrame);
    EXPECT_GE(cap.size() + 250 * 48 * kBytesPerFrame, half);
    EXPECT_NEAR(rk_test::peakFrequency(cap, 2, 48000), c.peakHz, 2.0);
    p->manager.unInit();
  }
}
