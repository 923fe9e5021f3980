// The Windows audio renderer's queue, feeding thread and device policy, on a
// back end of the test's own whose padding and failures the test sets.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/output/RkAudioRenderCodes.h"
#include "media/core/renderer/audio/output/RkAudioRenderVirtual.h"
#include "media/core/renderer/audio/output/RkAudioRenderWindows.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "platform/audio/VirtualSoundSystem.h"
#include "support/testing/ManualClock.h"

namespace {

namespace pa = platform::audio;

// Stands in for a sound device so that the tests can see what the renderer's feeding thread asks
// of it. The renderer owns the back end, while its state and records live in a Shared block that
// the fixture holds too. Padding never moves by itself: writes do not raise it and time does not
// lower it. A test therefore sets padding or a failure code, wakes the thread with a frame or with
// pass(), waits with settle(), and then compares the recorded calls.
class FakeBackEnd : public IRkAudioRenderSystem {
 public:
  // The feeding thread and the test thread both use these fields, so each access after the start
  // of a test takes the mutex. Shared ownership keeps the records readable after the renderer has
  // dropped its back end.
  struct Shared {
    std::mutex mutex;
    int32_t state = 0;
    uint32_t padding = 0;
    uint32_t bufferFrames = 0;  // 0: as requested
    std::vector<uint32_t> initRequests;
    std::vector<uint32_t> writes;  // frame counts, in order
    std::vector<uint8_t> firstBytes;  // first byte of each write
    std::vector<float> volumes;
    int starts = 0, pauses = 0, resets = 0;
    int32_t initResult = 0, writeResult = 0, startResult = 0;
  };
  explicit FakeBackEnd(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}
  int32_t Create(const char16_t*) override { return 0; }
  int32_t GetType() override { return RK_AUDIO_RENDERER_WAVEOUT; }
  int32_t IsAudioParamsSupported(const WAVEFORMATEX*) override { return 0; }
  int32_t GetPreferredSupportedAudioParams(WAVEFORMATEX* f) override {
    *f = pa::makePcmFormat(44100, 2, 16);
    return 0;
  }
  int32_t Init(const WAVEFORMATEX*, uint32_t frames, uint32_t* out) override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    // The request is noted before the result is judged, so failed attempts to open are recorded
    // too.
    m_s->initRequests.push_back(frames);
    if (m_s->initResult != 0) return m_s->initResult;
    *out = m_s->bufferFrames ? m_s->bufferFrames : frames;
    m_s->state = RK_AUDIO_SYSTEM_STOPPED;
    return 0;
  }
  int32_t GetPaddingFrameCount(uint32_t* frames) override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    *frames = m_s->padding;
    return 0;
  }
  int32_t WriteFrames(const uint8_t* data, uint32_t frames) override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    // A refused write leaves no record; `writes` and `firstBytes` list accepted frames only and
    // stay the same length.
    if (m_s->writeResult != 0) return m_s->writeResult;
    m_s->writes.push_back(frames);
    m_s->firstBytes.push_back(data[0]);
    return 0;
  }
  int32_t Start() override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    // A refused start changes neither the state nor the count, so the renderer still sees a
    // stopped device.
    if (m_s->startResult != 0) return m_s->startResult;
    ++m_s->starts;
    m_s->state = RK_AUDIO_SYSTEM_PLAYING;
    return 0;
  }
  int32_t Pause() override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    ++m_s->pauses;
    m_s->state = RK_AUDIO_SYSTEM_STOPPED;
    return 0;
  }
  int32_t SetVolume(float v) override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    m_s->volumes.push_back(v);
    return 0;
  }
  int32_t Reset() override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    ++m_s->resets;
    // A device that was never opened stays at state 0; a reset must not make it look initialised.
    if (m_s->state != 0) m_s->state = RK_AUDIO_SYSTEM_STOPPED;
    return 0;
  }
  int32_t Destroy() override { return 0; }
  int32_t GetState() override {
    std::lock_guard<std::mutex> lock(m_s->mutex);
    return m_s->state;
  }

 private:
  std::shared_ptr<Shared> m_s;
};

RkFrame* s16FrameOf(int samples, int rate, uint8_t fill) {
  // At least one sample is allocated even when 0 are asked for, so the frame has a real plane and
  // is invalid by its count alone. The requested count is put in at the end.
  RkFrame* f = rkFrameAllocAudio(RK_SAMPLE_FMT_S16, samples > 0 ? samples : 1, 2);
  f->sampleRate = rate;
  f->channelLayout = RK_CH_LAYOUT_STEREO;
  memset(f->planes[0], fill, static_cast<size_t>(f->linesize[0]));
  f->samples = samples;
  return f;
}

class AudioRenderWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    pa::soundSystem().reset();
    pa::soundSystem().setClock(&clock);
  }
  void TearDown() override {
    // The feeding thread belongs to the renderer and waits by this clock, so the renderer has to
    // go before the clock is withdrawn.
    renderer.reset();
    pa::soundSystem().setClock(nullptr);
    pa::soundSystem().reset();
  }
  // A playing renderer for S16 stereo at `rate`.
  void start(int rate = 48000) {
    renderer = std::make_unique<RkAudioRenderWindows>(std::make_unique<FakeBackEnd>(fake), "");
    RkRendererParams p;
    p.audioParams.sampleFormat = RK_SAMPLE_FMT_S16;
    p.audioParams.sampleRate = rate;
    p.audioParams.channels = 2;
    p.audioParams.channelLayout = RK_CH_LAYOUT_STEREO;
    ASSERT_EQ(renderer->configure(p), 0);
    ASSERT_EQ(renderer->init(), 0);
    // The device is still closed after play: the first frame written opens it, so failures to open
    // appear there and not here.
    ASSERT_EQ(renderer->play(), 0);
  }
  // Lets the feeding thread finish what it was woken for.
  void settle() {
    // Both conditions are needed. A thread that has been notified but has not run yet still looks
    // asleep, so counting sleepers alone could end the wait before the work is done.
    clock.waitForQuiet([] { return static_cast<size_t>(pa::VirtualSoundSystem::clockUsers()); },
                       [] { return pa::PendingWake::pending() == 0; });
  }
  // Wakes the feeding thread by time and lets it run one pass.
  void pass(int64_t us = 200000) {
    // The thread must already be asleep when time moves; otherwise it would set its deadline from
    // the later time and sleep through the step. The second settle waits for the pass itself.
    settle();
    clock.advance(us);
    settle();
  }
  int32_t write(int samples, uint8_t fill = 1, int rate = 48000) {
    RkFrame* f = s16FrameOf(samples, rate, fill);
    const int32_t r = renderer->writeOneFrame(f);
    // The frame is released whether or not it was accepted, so what the queue keeps must not
    // depend on the caller's reference.
    rkFrameRelease(f);
    return r;
  }
  template <class T>
  T read(T FakeBackEnd::Shared::*field) {
    // The value is copied out under the lock, so whole vectors can be compared while the feeding
    // thread goes on.
    std::lock_guard<std::mutex> lock(fake->mutex);
    return (*fake).*field;
  }
  void set(uint32_t FakeBackEnd::Shared::*field, uint32_t v) {
    std::lock_guard<std::mutex> lock(fake->mutex);
    (*fake).*field = v;
  }
  void setResult(int32_t FakeBackEnd::Shared::*field, int32_t v) {
    std::lock_guard<std::mutex> lock(fake->mutex);
    (*fake).*field = v;
  }

  vantel::testing::ManualClock clock{1000000, vantel::testing::ManualClock::Wake::kDueSleepers};
  std::shared_ptr<FakeBackEnd::Shared> fake = std::make_shared<FakeBackEnd::Shared>();
  std::unique_ptr<RkAudioRenderWindows> renderer;
};

}  // namespace

TEST_F(AudioRenderWindows, WritesAreJudgedByStateAndFrame) {
  RkCoreLogCapture log;
  renderer = std::make_unique<RkAudioRenderWindows>(std::make_unique<FakeBackEnd>(fake), "");
  EXPECT_EQ(write(1024), RK_ERROR_GENERAL_INVALID_STATE);  // idle
  // No configure came before, so init does not depend on it.
  ASSERT_EQ(renderer->init(), 0);
  EXPECT_EQ(renderer->init(), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(write(1024), RK_ERROR_GENERAL_INVALID_STATE);  // initialised, not playing
  EXPECT_EQ(renderer->pause(), RK_ERROR_GENERAL_INVALID_STATE);
  ASSERT_EQ(renderer->play(), 0);
  EXPECT_EQ(renderer->writeOneFrame(nullptr), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(write(0), RK_ERROR_GENERAL_INVALID_ARG);
  // The line comes from the frame with no samples; its format is logged even though the frame is
  // refused.
  EXPECT_TRUE(log.contains("Write one frame failed, sampleRate:48000, channels:2, channelLayout:"));
  // A positive sample count is not enough: this frame has no data and no format.
  RkFrame bare{};
  bare.samples = 10;
  EXPECT_EQ(renderer->writeOneFrame(&bare), RK_ERROR_GENERAL_INVALID_ARG);
  ASSERT_EQ(renderer->pause(), 0);
  // While paused, a write reports success but the frame is dropped: it is not queued, and the
  // device is not opened for it.
  EXPECT_EQ(write(1024), 0);
  EXPECT_EQ(renderer->queuedFrames(), 0u);
  EXPECT_TRUE(read(&FakeBackEnd::Shared::initRequests).empty());
  EXPECT_EQ(renderer->unInit(), 0);
  EXPECT_EQ(renderer->unInit(), 0);
  // unInit gives up the back end, so there is no type left to report and the calls below fail as
  // not initialised.
  EXPECT_EQ(renderer->getRendererType(), -1);
  EXPECT_EQ(renderer->setAudioVolume(1.0f), RK_ERROR_GENERAL_NOT_INITIALIZED);
  RkAudioParams p;
  EXPECT_EQ(renderer->getPreferredSupportedAudioParams(&p), RK_ERROR_GENERAL_NOT_INITIALIZED);
  EXPECT_FALSE(renderer->isAudioParamsSupported(&p));
}

TEST_F(AudioRenderWindows, TheFirstFrameOpensOneSecondAtItsOwnRateAndFailuresReachTheCaller) {
  setResult(&FakeBackEnd::Shared::initResult, RK_ERROR_WAVEOUT_NO_DEVICE);
  start(44100);
  // Opening happens inside the write, so its error is returned directly and the frame is not
  // queued.
  EXPECT_EQ(write(1024, 1, 44100), RK_ERROR_WAVEOUT_NO_DEVICE);
  EXPECT_EQ(renderer->queuedFrames(), 0u);
  setResult(&FakeBackEnd::Shared::initResult, 0);
  EXPECT_EQ(write(1024, 2, 44100), 0);
  // The second write tries to open again after the first failure, each time for 44100 frames, one
  // second at this rate.
  EXPECT_EQ(read(&FakeBackEnd::Shared::initRequests), (std::vector<uint32_t>{44100, 44100}));
  EXPECT_EQ(renderer->deviceBufferFrames(), 44100u);
  // The volume is sent once, after the successful open; the failed attempt sets none.
  EXPECT_EQ(read(&FakeBackEnd::Shared::volumes), (std::vector<float>{100.0f}));
}

TEST_F(AudioRenderWindows, LatencyIsTheQueueAndThePadding) {
  set(&FakeBackEnd::Shared::bufferFrames, 5800);  // 4800 padded: no frame of 1024 fits
  set(&FakeBackEnd::Shared::padding, 4800);
  start();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(write(1024), 0);
  settle();
  EXPECT_EQ(renderer->queuedFrames(), 3u);
  EXPECT_TRUE(read(&FakeBackEnd::Shared::writes).empty());
  // Each frame's length is cut to whole microseconds before adding: 1024 * 1000000 / 48000 gives
  // 21333, so three make 63999 and not 64000. The 4800 padded frames add 100000.
  EXPECT_EQ(renderer->getAudioRenderLatencyUs(), 3 * 21333 + 100000);  // 163999
  // A sixth frame while five wait clears the queue first.
  ASSERT_EQ(write(1024), 0);
  ASSERT_EQ(write(1024), 0);
  EXPECT_EQ(renderer->queuedFrames(), 5u);
  // The write returns 0 all the same, so the caller is not told that the five older frames were
  // dropped.
  ASSERT_EQ(write(1024), 0);
  EXPECT_EQ(renderer->queuedFrames(), 1u);
}

TEST_F(AudioRenderWindows, TheDeviceStartsAboveHalfPausesBelow200MsAndTakesOnlyWhatFits) {
  start();
  set(&FakeBackEnd::Shared::padding, 24000);
  ASSERT_EQ(write(1024, 7), 0);
  settle();
  EXPECT_EQ(read(&FakeBackEnd::Shared::writes), (std::vector<uint32_t>{1024}));
  EXPECT_EQ(read(&FakeBackEnd::Shared::starts), 0);  // not above half of 48000
  set(&FakeBackEnd::Shared::padding, 24001);
  // Changing the padding does not wake the thread, so time has to. One frame above 24000 is enough
  // to start, as the comparison is strict.
  pass();
  EXPECT_EQ(read(&FakeBackEnd::Shared::starts), 1);
  set(&FakeBackEnd::Shared::padding, 9600);
  pass();
  // 9600 frames are exactly 200 ms at 48000 Hz, and the limit itself does not pause.
  EXPECT_EQ(read(&FakeBackEnd::Shared::pauses), 0);
  set(&FakeBackEnd::Shared::padding, 9599);  // below 200 ms at 48000 Hz
  pass(1000);
  EXPECT_EQ(read(&FakeBackEnd::Shared::pauses), 1);
  // 1000 frames free: the frame waits; 1024 free: it goes in.
  set(&FakeBackEnd::Shared::padding, 47000);
  ASSERT_EQ(write(1024, 8), 0);
  settle();
  EXPECT_EQ(read(&FakeBackEnd::Shared::writes).size(), 1u);
  EXPECT_EQ(renderer->queuedFrames(), 1u);
  // The start is judged by padding alone: 47000 is above half, so the device runs again although
  // the waiting frame could not be written.
  EXPECT_EQ(read(&FakeBackEnd::Shared::starts), 2);
  set(&FakeBackEnd::Shared::padding, 46976);
  pass();
  EXPECT_EQ(read(&FakeBackEnd::Shared::writes).size(), 2u);
  EXPECT_EQ(renderer->queuedFrames(), 0u);
  // Pausing the renderer pauses a playing device at once.
  ASSERT_EQ(renderer->pause(), 0);
  // The clock is not advanced here: the pause call itself wakes the feeding thread, which then
  // pauses the device although the padding is far above 200 ms.
  settle();
  EXPECT_EQ(read(&FakeBackEnd::Shared::pauses), 2);
}

TEST_F(AudioRenderWindows, ARefusedFrameStaysFirstAndItsFailureReachesTheNextWrite) {
  start();
  setResult(&FakeBackEnd::Shared::writeResult, RK_ERROR_DSOUND_CALL_FAILED);
  // This write succeeds, since the device refuses the frame only later, on the feeding thread.
  ASSERT_EQ(write(1024, 1), 0);
  settle();
  EXPECT_EQ(renderer->queuedFrames(), 1u);
  EXPECT_EQ(write(1024, 2), RK_ERROR_DSOUND_CALL_FAILED);  // reported once, frame not taken
  EXPECT_EQ(renderer->queuedFrames(), 1u);
  setResult(&FakeBackEnd::Shared::writeResult, 0);
  ASSERT_EQ(write(1024, 3), 0);
  settle();
  // Frame 1 was kept and goes first. Frame 2 never arrives, because the write that returned the
  // error did not take it; a caller that wants it played has to offer it again.
  EXPECT_EQ(read(&FakeBackEnd::Shared::firstBytes), (std::vector<uint8_t>{1, 3}));
  // A start the device refuses is reported the same way.
  setResult(&FakeBackEnd::Shared::startResult, RK_ERROR_DSOUND_CALL_FAILED);
  set(&FakeBackEnd::Shared::padding, 30000);
  // 30000 is above half of the buffer, so this pass attempts the start that fails.
  pass();
  EXPECT_EQ(write(1024, 4), RK_ERROR_DSOUND_CALL_FAILED);
}

TEST_F(AudioRenderWindows, VolumeAndMuteReachTheDeviceClampedAndFlushEmptiesIt) {
  start();
  ASSERT_EQ(write(1024), 0);
  EXPECT_EQ(renderer->setAudioVolume(0.5f), 0);
  EXPECT_EQ(renderer->setAudioVolume(2.5f), 0);
  EXPECT_EQ(renderer->setAudioMute(true), 0);
  EXPECT_TRUE(renderer->isMute());
  EXPECT_EQ(renderer->setAudioVolume(0.7f), 0);
  EXPECT_EQ(renderer->setAudioMute(false), 0);
  EXPECT_EQ(renderer->setAudioVolume(-3.0f), 0);
  std::vector<float> v = read(&FakeBackEnd::Shared::volumes);
  // In order: 100 on opening, 50, 2.5 limited to 100, and 0 for the mute. The 0.7 set while muted
  // still sends 0 but is remembered, so unmuting sends 70; -3 is limited to 0.
  EXPECT_EQ(v, (std::vector<float>{100.0f, 50.0f, 100.0f, 0.0f, 0.0f, 70.0f, 0.0f}));
  set(&FakeBackEnd::Shared::padding, 47000);
  ASSERT_EQ(write(1024), 0);
  settle();
  // One or two frames may wait: nothing settles after the first write, so the thread may not have
  // taken that frame before the padding rose to 47000, where no 1024 fit.
  ASSERT_GE(renderer->queuedFrames(), 1u);
  EXPECT_EQ(renderer->flush(), 0);
  EXPECT_EQ(renderer->queuedFrames(), 0u);
  // Flush empties both places that hold audio: the queue, and the device through one Reset.
  EXPECT_EQ(read(&FakeBackEnd::Shared::resets), 1);
}

TEST(AudioRendererConstruction, TheUsersSessionVolumeIsLeftAlone) {
  pa::soundSystem().reset();
  const std::string id = pa::soundSystem().defaultEndpointId();
  pa::SessionVolume muted;
  muted.mute = true;
  muted.master = 0.03f;
  muted.channels = {0.03f, 0.03f};
  // The volume is set before any renderer exists, because construction is the step that must not
  // change it.
  pa::soundSystem().setSessionVolume(id, muted);
  for (int32_t type : {RK_AUDIO_RENDERER_DSOUND, RK_AUDIO_RENDERER_WASAPI, RK_AUDIO_RENDERER_WAVEOUT}) {
    // Each renderer is destroyed at the end of its round, so the check below covers destruction as
    // well.
    RkAudioRenderWindows r(type, "");
    EXPECT_EQ(r.getRendererType(), type);
  }
  RkAudioRenderVirtual v;
  const pa::SessionVolume after = pa::soundSystem().sessionVolume(id);
  EXPECT_TRUE(after.mute);
  // Exact float comparison is right here: the value must be untouched, not merely close.
  EXPECT_EQ(after.master, 0.03f);
  EXPECT_EQ(after.channels, muted.channels);
  // There is no fixture to clean up, so the muted session is removed here before other tests use
  // the shared sound system.
  pa::soundSystem().reset();
}
