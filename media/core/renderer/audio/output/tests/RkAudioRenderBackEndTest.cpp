// The three audio back ends on the virtual sound system, and the format
// conversions they share.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "media/core/renderer/audio/output/RkAudioRenderCodes.h"
#include "media/core/renderer/audio/output/RkAudioRenderCommon.h"
#include "media/core/renderer/audio/output/RkAudioRenderDsound.h"
#include "media/core/renderer/audio/output/RkAudioRenderWasapi.h"
#include "media/core/renderer/audio/output/RkAudioRenderWaveout.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "platform/audio/VirtualSoundSystem.h"
#include "platform/threadmsg/ThreadMessageQueue.h"
#include "support/testing/ManualClock.h"

namespace {

namespace pa = platform::audio;

// Runs the DirectSound, WASAPI and waveOut back ends against one process-wide virtual sound system
// whose time moves only when a test advances the manual clock. The fixture installs that clock
// both there and in the thread message queue; the plain tests need neither, as they check pure
// conversions. A typical case goes through Create, Init, WriteFrames and Start, advances the
// clock, and compares the padding or offsets with byte arithmetic. The waveOut case also waits for
// work done on another thread.
class AudioBackEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sound system outlives a test, so endpoints, volumes and call counts left by an earlier
    // one must be cleared here.
    pa::soundSystem().reset();
    pa::soundSystem().setClock(&clock);
    platform::threadmsg::setClock(&clock);
  }
  void TearDown() override {
    // The clock is a member of the fixture and dies with it, so both global pointers are withdrawn
    // before that. The back ends are locals of the test bodies and are already gone at this point.
    pa::soundSystem().setClock(nullptr);
    platform::threadmsg::setClock(nullptr);
    pa::soundSystem().reset();
  }
  vantel::testing::ManualClock clock{1000000};
};

// Two channels of 16 bits make 4 bytes a frame and 192000 bytes a second; the byte offsets in the
// tests below follow from this.
const WAVEFORMATEX kS16Stereo48k = pa::makePcmFormat(48000, 2, 16);

// The step of 7 shares no factor with 256, so the bytes repeat only every 256 positions, and data
// copied to an offset wrong by 2000 bytes, say, does not compare equal. Different seeds tell two
// writes apart.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// There is no time limit, so the predicate has to be one that another thread will make true
// without further clock movement.
template <class Pred>
void waitFor(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

}  // namespace

TEST(AudioFormatConversion, ParamsToWaveFormatAndBack) {
  RkAudioParams s16;
  s16.sampleFormat = RK_SAMPLE_FMT_S16;
  s16.sampleRate = 48000;
  s16.channels = 2;
  s16.channelLayout = 3;
  const WAVEFORMATEX f = rkAudioParamsToWaveFormat(s16);
  EXPECT_EQ(f, kS16Stereo48k);
  EXPECT_EQ(rkWaveFormatToAudioParams(f), s16);
  RkAudioParams fltp = s16;
  fltp.sampleFormat = RK_SAMPLE_FMT_FLTP;  // planar: one sample of one channel per block
  const WAVEFORMATEX p = rkAudioParamsToWaveFormat(fltp);
  // Just one 4-byte float counts as a block although there are two channels, and 4 * 48000 gives
  // the 192000 bytes a second. That equals the S16 stereo rate by coincidence.
  EXPECT_EQ(p.blockAlign, 4);
  EXPECT_EQ(p.bitsPerSample, 32);
  EXPECT_EQ(p.avgBytesPerSec, 192000u);
  RkAudioParams none = s16;
  // An unknown sample format is reported through a block alignment of 0, not through an error
  // code.
  none.sampleFormat = 77;
  EXPECT_EQ(rkAudioParamsToWaveFormat(none).blockAlign, 0);

  struct Case {
    uint16_t bits;
    uint16_t channels;
    int32_t format;
    int64_t layout;
  };
  // Bit depth and channel count are mapped independently: 24 bits has no sample format (-1), yet
  // its 6 channels still get layout 0x3F. Nine channels have no layout and give 0, while the count
  // itself is kept.
  for (const Case& c : {Case{8, 1, RK_SAMPLE_FMT_U8, 0x4}, Case{16, 3, RK_SAMPLE_FMT_S16, 0xB},
                        Case{24, 6, -1, 0x3F}, Case{32, 7, RK_SAMPLE_FMT_S32, 0x70F}, Case{16, 8, 1, 0x63F},
                        Case{16, 9, 1, 0}, Case{16, 16, 1, 0x18003F737LL}, Case{16, 4, 1, 0x107},
                        Case{16, 5, 1, 0x37}}) {
    WAVEFORMATEX w = pa::makePcmFormat(44100, c.channels, c.bits);
    const RkAudioParams back = rkWaveFormatToAudioParams(w);
    EXPECT_EQ(back.sampleFormat, c.format) << c.bits;
    EXPECT_EQ(back.channelLayout, c.layout) << c.channels;
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.sampleRate, 44100);
    EXPECT_EQ(back.raw1, -1);
    EXPECT_EQ(back.raw3, -1);
  }
  EXPECT_STREQ(getRkAudioRenderStatusName(2), "STATUS_PLAYED");
  EXPECT_STREQ(getRkAudioRenderStatusName(9), "STATUS_UNKNOWN");
}

TEST(AudioVolume, BackEndScalesAreClamped) {
  // The scale goes from 0..1 to 0..100 and is then limited: 2.5 would be 250 and becomes 100. Mute
  // wins over whatever volume is passed.
  EXPECT_EQ(rkBackEndVolume(0.5f, false), 50.0f);
  EXPECT_EQ(rkBackEndVolume(2.5f, false), 100.0f);
  EXPECT_EQ(rkBackEndVolume(-1.0f, false), 0.0f);
  EXPECT_EQ(rkBackEndVolume(1.0f, true), 0.0f);
  struct Db {
    float volume;
    int32_t hundredths;
  };
  // The expected values are 2000 * log10(volume / 100): 50 gives -602 and 10 gives -2000. Zero has
  // no logarithm, so it and anything below it take DirectSound's minimum of -10000.
  for (const Db& d : {Db{0, -10000}, Db{50, -602}, Db{100, 0}, Db{150, 0}, Db{-5, -10000}, Db{10, -2000}})
    EXPECT_EQ(RkAudioRenderDsound::volumeToHundredthsDb(d.volume), d.hundredths) << d.volume;
  struct Word {
    float volume;
    uint32_t word;
  };
  // Each 16-bit half carries one channel, and both get the same level: half of 65535 is 32767.5,
  // cut to 0x7FFF.
  for (const Word& w : {Word{50, 0x7FFF7FFFu}, Word{-5, 0}, Word{250, 0xFFFFFFFFu}, Word{100, 0xFFFFFFFFu}})
    EXPECT_EQ(RkAudioRenderWaveout::volumeWord(w.volume), w.word) << w.volume;
}

TEST(AudioDsound, PaddingFromCursors) {
  struct Case {
    uint32_t writeOffset, playCursor, padding;
  };
  // Padding is the distance from play cursor to write offset around a ring of 48000 * 4 = 192000
  // bytes. With the offset at 0 and the cursor at 4000 that is 188000 bytes, or 47000 frames.
  // Equal positions read as empty, so a completely full ring cannot be told from an empty one and
  // 47999 is the largest answer.
  for (const Case& c : {Case{8000, 4000, 1000}, Case{0, 4000, 47000}, Case{4000, 4000, 0}, Case{191996, 0, 47999}})
    EXPECT_EQ(RkAudioRenderDsound::paddingFrames(48000, c.writeOffset, c.playCursor, 4), c.padding)
        << c.writeOffset << " " << c.playCursor;
}

TEST_F(AudioBackEnd, DsoundBufferSizeDoublesForLowRateSixteenBitFormats) {
  struct Case {
    uint32_t rate;
    uint16_t bits;
    uint32_t requested, frames;
  };
  // The 8-bit row doubles as well, so depth alone does not decide: 32 bits at 16000 Hz keeps its
  // size, and so does 16 bits at 48000 Hz.
  for (const Case& c : {Case{22050, 16, 22050, 44100}, Case{48000, 16, 48000, 48000}, Case{16000, 32, 16000, 16000},
                        Case{8000, 8, 8000, 16000}}) {
    RkAudioRenderDsound ds;
    ASSERT_EQ(ds.Create(u""), 0);
    const WAVEFORMATEX f = pa::makePcmFormat(c.rate, 2, c.bits);
    uint32_t frames = 0;
    ASSERT_EQ(ds.Init(&f, c.requested, &frames), 0);
    // Init may open more than was requested, so free space has to be worked out from the count it
    // returns.
    EXPECT_EQ(frames, c.frames) << c.rate;
    EXPECT_EQ(ds.GetState(), RK_AUDIO_SYSTEM_STOPPED);
  }
}

TEST_F(AudioBackEnd, DsoundWritesWrapAndPlayOutOfTheLoopingBuffer) {
  pa::soundSystem().enableCapture();
  RkAudioRenderDsound ds;
  ASSERT_EQ(ds.Create(u"not a guid"), 0);  // ends on the default device
  uint32_t frames = 0;
  ASSERT_EQ(ds.Init(&kS16Stereo48k, 48000, &frames), 0);
  // This is 190000 bytes, which leaves 2000 before the end of the buffer; the next write of 4000
  // bytes is therefore split in two equal halves.
  const std::vector<uint8_t> first = pattern(47500 * 4, 1);
  ASSERT_EQ(ds.WriteFrames(first.data(), 47500), 0);
  EXPECT_EQ(ds.writeOffset(), 190000u);
  const std::vector<uint8_t> wrap = pattern(1000 * 4, 99);
  // Together the two writes hold 48500 frames, more than the buffer, and both succeed. Checking
  // for free space is the caller's task; WriteFrames refuses a single write longer than the whole
  // buffer.
  ASSERT_EQ(ds.WriteFrames(wrap.data(), 1000), 0);
  EXPECT_EQ(ds.writeOffset(), 2000u);
  EXPECT_EQ(ds.WriteFrames(wrap.data(), 48001), RK_ERROR_DSOUND_INVALID_WRITE);
  EXPECT_EQ(ds.WriteFrames(nullptr, 10), RK_ERROR_DSOUND_INVALID_WRITE);
  EXPECT_EQ(ds.writeOffset(), 2000u);
  ASSERT_EQ(ds.Start(), 0);
  clock.advance(1000000);  // one lap
  const std::string cap = pa::soundSystem().capturedBytes();
  ASSERT_EQ(cap.size(), 192000u);
  // The second half of the wrapped write now lies at the start of the buffer, over the first 2000
  // bytes of the earlier one. Its first half fills the last 2000 bytes, and what lies between is
  // untouched.
  EXPECT_EQ(0, memcmp(cap.data(), wrap.data() + 2000, 2000));
  EXPECT_EQ(0, memcmp(cap.data() + 2000, first.data() + 2000, 188000));
  EXPECT_EQ(0, memcmp(cap.data() + 190000, wrap.data(), 2000));
  uint32_t padding = 0;
  EXPECT_EQ(ds.GetPaddingFrameCount(&padding), 0);
  EXPECT_EQ(padding, 500u);  // cursor back at 0, write offset 2000 bytes
  EXPECT_EQ(ds.SetVolume(50), 0);
  EXPECT_EQ(ds.Reset(), 0);
  EXPECT_EQ(ds.writeOffset(), 0u);
  EXPECT_EQ(ds.GetState(), RK_AUDIO_SYSTEM_STOPPED);
  EXPECT_EQ(ds.Destroy(), 0);
  EXPECT_EQ(ds.GetState(), 0);
  // Calls after Destroy are answered with an error, and the code depends on the call.
  EXPECT_EQ(ds.GetPaddingFrameCount(&padding), RK_ERROR_DSOUND_NOT_INITIALIZED);
  EXPECT_EQ(ds.SetVolume(50), RK_ERROR_DSOUND_NO_VOLUME_OR_JUDGE);
}

// Recovery happens inside GetPaddingFrameCount, so it is more than a query: it can restart,
// restore or re-create the buffer. A device that is no longer polled would not recover.
TEST_F(AudioBackEnd, DsoundRestartsAStalledBufferAndRestoresALostOne) {
  RkAudioRenderDsound ds;
  ASSERT_EQ(ds.Create(u""), 0);
  uint32_t frames = 0;
  ASSERT_EQ(ds.Init(&kS16Stereo48k, 48000, &frames), 0);
  std::vector<uint8_t> data = pattern(24000 * 4, 3);
  ASSERT_EQ(ds.WriteFrames(data.data(), 24000), 0);
  ASSERT_EQ(ds.Start(), 0);
  uint32_t padding = 0;
  clock.advance(100000);
  ASSERT_EQ(ds.GetPaddingFrameCount(&padding), 0);
  // 100 ms at 48000 Hz plays 4800 of the 24000 frames.
  EXPECT_EQ(padding, 19200u);
  pa::soundSystem().stallDirectSoundBuffers();
  clock.advance(100000);
  ASSERT_EQ(ds.GetPaddingFrameCount(&padding), 0);  // same cursor, not playing: played again
  EXPECT_EQ(padding, 19200u);
  clock.advance(100000);
  ASSERT_EQ(ds.GetPaddingFrameCount(&padding), 0);
  // Only the 100 ms since the restart were played, 19200 - 4800. The stalled time is not made up
  // for, so no audio is skipped.
  EXPECT_EQ(padding, 14400u);

  pa::soundSystem().loseDirectSoundBuffers();
  ASSERT_EQ(ds.GetPaddingFrameCount(&padding), 0);  // restored; writing starts over at 0
  // The contents of a lost buffer are gone, so the 14400 frames that were waiting no longer count
  // as padding.
  EXPECT_EQ(padding, 0u);
  EXPECT_EQ(ds.writeOffset(), 0u);
  pa::soundSystem().loseDirectSoundBuffers();
  pa::soundSystem().injectFailure("IDirectSoundBuffer::Restore", pa::DSERR_BUFFERLOST, 1);
  EXPECT_EQ(ds.GetPaddingFrameCount(&padding), RK_ERROR_DSOUND_BUFFER_STILL_LOST);
  // Any other position failure re-creates the buffer, stopped.
  pa::soundSystem().injectFailure("IDirectSoundBuffer::GetCurrentPosition", static_cast<int32_t>(pa::E_FAIL), 1);
  EXPECT_EQ(ds.GetPaddingFrameCount(&padding), 0);
  EXPECT_EQ(ds.GetState(), RK_AUDIO_SYSTEM_STOPPED);
  // One creation comes from Init and one from the failed position call. A lost buffer is restored
  // in place, even when the restore fails, and adds none.
  EXPECT_EQ(pa::soundSystem().callCount("IDirectSound8::CreateSoundBuffer"), 2);
}

TEST_F(AudioBackEnd, DsoundWithoutAnyDeviceFailsToCreate) {
  pa::soundSystem().configure({});
  RkAudioRenderDsound ds;
  EXPECT_EQ(ds.Create(u""), RK_ERROR_DSOUND_CREATE_FAILED);
  uint32_t frames = 0;
  // Init after a failed Create repeats the creation error, whereas the two format questions below
  // answer with a different code.
  EXPECT_EQ(ds.Init(&kS16Stereo48k, 48000, &frames), RK_ERROR_DSOUND_CREATE_FAILED);
  WAVEFORMATEX f;
  EXPECT_EQ(ds.IsAudioParamsSupported(&kS16Stereo48k), RK_ERROR_DSOUND_NO_VOLUME_OR_JUDGE);
  EXPECT_EQ(ds.GetPreferredSupportedAudioParams(&f), RK_ERROR_DSOUND_NO_VOLUME_OR_JUDGE);
}

TEST_F(AudioBackEnd, DsoundJudgesFormatsWithThePrimaryBuffer) {
  RkAudioRenderDsound ds;
  ASSERT_EQ(ds.Create(u"{6F1C2A40-5B7E-4C1D-9A3E-000000000001}"), 0);
  EXPECT_EQ(ds.IsAudioParamsSupported(&kS16Stereo48k), 0);
  WAVEFORMATEX odd = kS16Stereo48k;
  odd.bitsPerSample = 12;
  EXPECT_EQ(ds.IsAudioParamsSupported(&odd), RK_ERROR_DSOUND_FORMAT_NOT_SUPPORTED);
  WAVEFORMATEX preferred;
  ASSERT_EQ(ds.GetPreferredSupportedAudioParams(&preferred), 0);
  // The 48000 Hz format accepted above does not become the preferred one; judging a format leaves
  // no trace in this answer.
  EXPECT_EQ(preferred, pa::makePcmFormat(44100, 2, 16));
}

TEST_F(AudioBackEnd, WasapiBufferDurationFormatQuestionsAndRealCodes) {
  pa::EndpointConfig e = pa::VirtualSoundSystem::defaultEndpointConfig();
  e.mixFormat = pa::makePcmFormat(44100, 2, 16);
  pa::soundSystem().configure({e});
  // Durations are in WASAPI's units of 100 ns, so one second of frames is 10000000.
  EXPECT_EQ(RkAudioRenderWasapi::bufferDuration(44100, 44100), 10000000u);
  EXPECT_EQ(RkAudioRenderWasapi::bufferDuration(22050, 44100), 5000000u);
  RkAudioRenderWasapi w;
  uint32_t padding = 0;
  EXPECT_EQ(w.Reset(), RK_ERROR_WASAPI_CALL_FAILED);  // no audio client yet
  ASSERT_EQ(w.Create(u"unknown endpoint"), 0);       // falls back to the default
  EXPECT_EQ(w.Reset(), 0);                           // never initialised
  WAVEFORMATEX preferred;
  ASSERT_EQ(w.GetPreferredSupportedAudioParams(&preferred), 0);
  EXPECT_EQ(preferred, pa::makePcmFormat(44100, 2, 16));
  EXPECT_EQ(w.IsAudioParamsSupported(&e.mixFormat), 0);
  EXPECT_EQ(w.IsAudioParamsSupported(&kS16Stereo48k), RK_ERROR_GENERAL_FAILED);  // only with conversion
  // The stream volume exists only once Init has succeeded, so a volume chosen earlier has to be
  // set again afterwards.
  EXPECT_EQ(w.SetVolume(50), RK_ERROR_WASAPI_NO_STREAM_VOLUME);
  uint32_t frames = 0;
  EXPECT_EQ(w.Init(&kS16Stereo48k, 48000, &frames), RK_ERROR_WASAPI_CREATE_FAILED);
  EXPECT_EQ(w.GetState(), 0);
  // A failed Init does not spoil the object: the same one opens with another format, without a
  // second Create by the caller.
  ASSERT_EQ(w.Init(&e.mixFormat, 44100, &frames), 0);
  EXPECT_GE(frames, 44100u);
  EXPECT_EQ(w.GetState(), RK_AUDIO_SYSTEM_STOPPED);
  EXPECT_EQ(w.SetVolume(50), 0);
  EXPECT_EQ(w.SetVolume(150), 0);  // clamped to full
  pa::soundSystem().injectFailure("IAudioStreamVolume::SetAllVolumes", static_cast<int32_t>(pa::E_FAIL), 1);
  EXPECT_EQ(w.SetVolume(20), RK_ERROR_WASAPI_CALL_FAILED);
  std::vector<uint8_t> data = pattern(static_cast<size_t>(frames) * 4, 5);
  // The vector holds exactly `frames` frames, so the refusal has to come before any data is read.
  EXPECT_EQ(w.WriteFrames(data.data(), frames + 1), RK_ERROR_WASAPI_CALL_FAILED);  // beyond the free space
  ASSERT_EQ(w.WriteFrames(data.data(), 1000), 0);
  ASSERT_EQ(w.GetPaddingFrameCount(&padding), 0);
  EXPECT_EQ(padding, 1000u);
  ASSERT_EQ(w.Start(), 0);
  EXPECT_EQ(w.Start(), RK_ERROR_WASAPI_CALL_FAILED);
  // IAudioClient refuses a reset while its stream is running, hence the stop.
  EXPECT_EQ(w.Reset(), 0);  // stops first
  ASSERT_EQ(w.GetPaddingFrameCount(&padding), 0);
  EXPECT_EQ(padding, 0u);
  pa::soundSystem().unplug(e.id);
  // A removed device shows up as a failure of the regular padding query, with no separate notice
  // to the caller.
  EXPECT_EQ(w.GetPaddingFrameCount(&padding), RK_ERROR_WASAPI_CALL_FAILED);
}

TEST_F(AudioBackEnd, WasapiOnAFloatEndpointPrefersItsMixFormat) {
  pa::EndpointConfig e = pa::VirtualSoundSystem::defaultEndpointConfig();
  e.mixFormat = pa::makePcmFormat(48000, 2, 32, pa::WAVE_FORMAT_IEEE_FLOAT);
  pa::soundSystem().configure({e});
  RkAudioRenderWasapi w;
  ASSERT_EQ(w.Create(u""), 0);
  WAVEFORMATEX preferred;
  ASSERT_EQ(w.GetPreferredSupportedAudioParams(&preferred), 0);
  // The mix format is returned unchanged, float tag included, so callers cannot count on integer
  // PCM.
  EXPECT_EQ(preferred, e.mixFormat);
}

TEST_F(AudioBackEnd, WaveoutPicksDevicesByExactProductName) {
  pa::EndpointConfig a = pa::VirtualSoundSystem::defaultEndpointConfig();
  pa::EndpointConfig b = a;
  b.id = "second";
  b.waveOutName = u"USB Headset";
  pa::soundSystem().configure({a, b});
  struct Case {
    const char16_t* id;
    uint32_t device;
  };
  // Names are compared with case, and a name without a match falls back to the mapper. Create
  // returns 0 either way, so only device() shows which one was picked.
  for (const Case& c : {Case{u"USB Headset", 1}, Case{u"usb headset", pa::WAVE_MAPPER}, Case{u"", pa::WAVE_MAPPER}}) {
    RkAudioRenderWaveout w;
    EXPECT_EQ(w.Create(c.id), 0);
    EXPECT_EQ(w.device(), c.device);
  }
  pa::soundSystem().configure({});
  RkAudioRenderWaveout none;
  EXPECT_EQ(none.Create(u""), RK_ERROR_WAVEOUT_NO_DEVICE);
  uint32_t frames = 0;
  EXPECT_EQ(none.Init(&kS16Stereo48k, 48000, &frames), RK_ERROR_WAVEOUT_NO_DEVICE);
  EXPECT_EQ(none.GetState(), 0);
  EXPECT_EQ(none.WriteFrames(nullptr, 0), RK_ERROR_WAVEOUT_NOT_INITIALIZED);
}

TEST_F(AudioBackEnd, WaveoutRingChunksAndGenerations) {
  RkAudioRenderWaveout w;
  ASSERT_EQ(w.Create(u""), 0);
  uint32_t frames = 0;
  ASSERT_EQ(w.Init(&kS16Stereo48k, 48000, &frames), 0);
  RkAudioRenderWaveout::Accounting a = w.accounting();
  EXPECT_EQ(a.ringSize, 192000u);
  // 9600 bytes are 50 ms, a twentieth of the ring.
  EXPECT_EQ(a.chunk, 9600u);
  // Starting from 1 proves that the call really stores the 0.
  uint32_t padding = 1;
  ASSERT_EQ(w.GetPaddingFrameCount(&padding), 0);
  EXPECT_EQ(padding, 0u);
  EXPECT_EQ(w.SetVolume(50), 0);

  std::vector<uint8_t> data = pattern(20000, 9);
  ASSERT_EQ(w.WriteFrames(data.data(), 5000), 0);
  ASSERT_EQ(w.Start(), 0);
  // Submitting is done on another thread. The 20000 bytes written give two full chunks and a rest
  // of 800.
  waitFor([&] { return w.submissions().size() == 3; });
  EXPECT_EQ(w.submissions(), (std::vector<uint32_t>{9600, 9600, 800}));
  waitFor([&] { return w.poolSize() == 0; });
  // The first chunk plays out; nothing is pending, so its header stays free.
  clock.advance(50000);
  // The finished chunk is also handled on another thread, so the counters may be read only after
  // its header is back in the pool.
  waitFor([&] { return w.poolSize() == 1; });
  a = w.accounting();
  EXPECT_EQ(a.inFlight, 10400u);
  // The read offset follows chunks that have played, not those submitted: one of 9600 bytes is
  // done, and 20000 - 9600 = 10400 remain in flight.
  EXPECT_EQ(a.readOffset, 9600u);
  EXPECT_EQ(w.submissions().size(), 3u);
  ASSERT_EQ(w.GetPaddingFrameCount(&padding), 0);
  EXPECT_EQ(padding, 10400u / 4);

  // Completions of headers from before a reset change nothing.
  ASSERT_EQ(w.Reset(), 0);
  // All three old headers must have come back before the counters are read, or the checks could
  // pass too early. A stale 9600 byte completion, if counted, would move the read offset away from
  // 0.
  waitFor([&] { return w.poolSize() == 3; });
  a = w.accounting();
  EXPECT_EQ(a.generation, 1u);
  EXPECT_EQ(a.readOffset, 0u);
  EXPECT_EQ(a.inFlight, 0u);
  EXPECT_EQ(a.freeBytes, 192000u);
  EXPECT_EQ(w.GetState(), RK_AUDIO_SYSTEM_STOPPED);

  // A write across the end of the ring continues at its start.
  std::vector<uint8_t> big = pattern(190000, 1);
  ASSERT_EQ(w.WriteFrames(big.data(), 47500), 0);
  ASSERT_EQ(w.WriteFrames(data.data(), 1000), 0);
  // 190000 + 4000 runs 2000 bytes past the end of the ring; the count starts at 0 because of the
  // Reset above.
  EXPECT_EQ(w.accounting().writeOffset, 2000u);
  EXPECT_EQ(w.Destroy(), 0);
  EXPECT_EQ(w.GetState(), 0);
}
