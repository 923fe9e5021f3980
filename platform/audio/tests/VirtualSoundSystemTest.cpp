/*
 * Checks the DirectSound, WASAPI and waveOut faces of the one shared sound system against a clock
 * that moves only when a test advances it. Each test opens a device, moves the time by a known
 * number of microseconds and compares cursors, paddings, messages or captured bytes with the
 * frames that time holds. Because the sound system is global, the fixture resets it before and
 * after each test. Capture has to be enabled before playing where a test reads capturedBytes.
 */
#include "platform/audio/VirtualSoundSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/audio/DirectSound.h"
#include "platform/audio/Wasapi.h"
#include "platform/audio/WaveOut.h"
#include "platform/threadmsg/ThreadMessageQueue.h"
#include "support/testing/ManualClock.h"

using namespace platform::audio;

namespace {

class VirtualSound : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from a fresh system, since endpoints, injected failures or captured bytes of another
    // test would change the results.
    soundSystem().reset();
    soundSystem().setClock(&clock);
    platform::threadmsg::setClock(&clock);
  }
  void TearDown() override {
    // The clock is a member of the fixture, so both global users must let go of its address before
    // it is destroyed.
    soundSystem().setClock(nullptr);
    platform::threadmsg::setClock(nullptr);
    soundSystem().reset();
  }
  // In microseconds, starting at one second: advance(10000) is 10 ms.
  vantel::testing::ManualClock clock{1000000};
};

// Makes a 16-bit stereo buffer at 48000 Hz, 4 bytes a frame. The description points at the local
// format, which lives until the creating call has returned. EXPECT is used because ASSERT cannot
// leave a function that returns a value.
std::unique_ptr<DirectSoundBuffer> secondary(DirectSound8& ds, uint32_t frames) {
  const WaveFormat f = makePcmFormat(48000, 2, 16);
  DsBufferDesc desc;
  desc.bufferBytes = frames * f.blockAlign;
  desc.format = &f;
  std::unique_ptr<DirectSoundBuffer> b;
  EXPECT_EQ(ds.CreateSoundBuffer(desc, &b), S_OK);
  return b;
}

}  // namespace

// The buffer is 4800 * 4 = 19200 bytes long, and looping playback must read it as a ring and
// record what it passes over, written or not.
TEST_F(VirtualSound, DirectSoundCursorAdvancesAtTheFormatRateWrapsAndCapturesStaleBytes) {
  soundSystem().enableCapture();
  std::unique_ptr<DirectSound8> ds;
  ASSERT_EQ(directSoundCreate8(nullptr, &ds), S_OK);
  std::unique_ptr<DirectSoundBuffer> b = secondary(*ds, 4800);  // 100 ms
  void* p1;
  void* p2;
  uint32_t n1, n2;
  ASSERT_EQ(b->Lock(19000, 400, &p1, &n1, &p2, &n2, 0), S_OK);  // wraps: 200 at the end, 200 at the start
  EXPECT_EQ(n1, 200u);
  EXPECT_EQ(n2, 200u);
  // The first part begins at offset 19000, so going back that far must give the start of the
  // buffer, where the second part lies.
  EXPECT_EQ(p2, static_cast<void*>(static_cast<uint8_t*>(p1) - 19000));
  memset(p1, 1, n1);
  memset(p2, 2, n2);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), S_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  clock.advance(10000);  // 480 frames
  uint32_t play = 0, write = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), S_OK);
  EXPECT_EQ(play, 1920u);
  // 100000 us are 4800 frames or 19200 bytes, exactly the length of the buffer, which is why the
  // cursor stays at 1920.
  clock.advance(100000);  // one more lap: the cursor wraps to the same place
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), S_OK);
  EXPECT_EQ(play, 1920u);
  const std::string cap = soundSystem().capturedBytes();
  // The capture grows with the time played and does not wrap like the cursor: 1920 bytes from the
  // first step, then a full lap.
  ASSERT_EQ(cap.size(), 1920u + 19200u);
  EXPECT_EQ(cap[0], 2);      // the wrapped part at the start
  EXPECT_EQ(cap[200], 0);    // never written
  EXPECT_EQ(cap[19000], 1);  // the end of the buffer
  EXPECT_EQ(cap[19200], 2);  // the second lap replays the same (stale) bytes
}

// Loss and stall differ: a lost buffer answers with an error until it is restored, while a stalled
// one answers S_OK but no longer reports playing and its cursor stands still.
TEST_F(VirtualSound, DirectSoundLossStallAndInjectedFailures) {
  std::unique_ptr<DirectSound8> ds;
  ASSERT_EQ(directSoundCreate8(nullptr, &ds), S_OK);
  std::unique_ptr<DirectSoundBuffer> b = secondary(*ds, 4800);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  soundSystem().loseDirectSoundBuffers();
  uint32_t play, write, status;
  EXPECT_EQ(b->GetCurrentPosition(&play, &write), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), S_OK);
  EXPECT_EQ(b->GetCurrentPosition(&play, &write), S_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  soundSystem().stallDirectSoundBuffers();
  ASSERT_EQ(b->GetStatus(&status), S_OK);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
  // A running buffer would move on by 240 frames, or 960 bytes, in this time. The clock has not
  // moved since `play` was read, so the stalled cursor must still equal it.
  clock.advance(5000);
  uint32_t again;
  ASSERT_EQ(b->GetCurrentPosition(&again, &write), S_OK);
  EXPECT_EQ(again, play);
  // The last argument picks the second call: the first passes, the second fails and the third
  // passes again.
  soundSystem().injectFailure("IDirectSoundBuffer::Lock", E_FAIL, 2);
  void* p1;
  uint32_t n1;
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), E_FAIL);
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), S_OK);
  // Without a call number the failure repeats on each call until clearFailures.
  soundSystem().injectFailure("IDirectSound8::CreateSoundBuffer", DSERR_NODRIVER);
  DsBufferDesc desc;
  std::unique_ptr<DirectSoundBuffer> none;
  EXPECT_EQ(ds->CreateSoundBuffer(desc, &none), DSERR_NODRIVER);
  EXPECT_EQ(ds->CreateSoundBuffer(desc, &none), DSERR_NODRIVER);
  soundSystem().clearFailures();
  EXPECT_EQ(b->SetVolume(-602), S_OK);
  // DirectSound volumes are attenuations in hundredths of a decibel, with 0 as full volume, so
  // -602 is about half the amplitude and any positive value is out of range.
  EXPECT_EQ(b->SetVolume(1), E_INVALIDARG);
}

TEST_F(VirtualSound, PrimaryBufferJudgesFormatsAndGuidsPickEndpoints) {
  std::string guid;
  EXPECT_EQ(clsidFromString(u"{6f1c2a40-5b7e-4c1d-9a3e-000000000001}", &guid), S_OK);
  // The text went in with lower-case digits and comes back in upper case, so ids can be compared
  // as plain strings.
  EXPECT_EQ(guid, "{6F1C2A40-5B7E-4C1D-9A3E-000000000001}");
  EXPECT_EQ(clsidFromString(u"Speakers", &guid), CO_E_CLASSSTRING);
  std::unique_ptr<DirectSound8> ds;
  ASSERT_EQ(directSoundCreate8(&guid, &ds), S_OK);
  const std::string unknown = "{6F1C2A40-5B7E-4C1D-9A3E-0000000000FF}";
  std::unique_ptr<DirectSound8> other;
  // Well formed but naming no endpoint, so the failure is a missing driver and not a malformed id.
  EXPECT_EQ(directSoundCreate8(&unknown, &other), DSERR_NODRIVER);
  DsBufferDesc desc;
  desc.flags = DSBCAPS_PRIMARYBUFFER;
  std::unique_ptr<DirectSoundBuffer> primary;
  ASSERT_EQ(ds->CreateSoundBuffer(desc, &primary), S_OK);
  const WaveFormat good = makePcmFormat(44100, 2, 16);
  WaveFormat bad = good;
  // Two channels of 16 bits need 4 bytes a frame; 3 contradicts the other fields.
  bad.blockAlign = 3;
  EXPECT_EQ(primary->SetFormat(&good), S_OK);
  EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
  WaveFormat got;
  EXPECT_EQ(primary->GetFormat(&got, 18, nullptr), S_OK);
  // Also shows that the refused format did not replace the one set before it.
  EXPECT_EQ(got, good);
}

TEST_F(VirtualSound, WasapiClientInitialisesOnceAndRefusesWritesBeyondTheFreeSpace) {
  soundSystem().enableCapture();
  std::unique_ptr<MMDeviceEnumerator> en;
  ASSERT_EQ(createDeviceEnumerator(&en), S_OK);
  std::unique_ptr<MMDevice> dev;
  ASSERT_EQ(en->GetDefaultAudioEndpoint(eRender, eConsole, &dev), S_OK);
  std::unique_ptr<AudioClient> client;
  ASSERT_EQ(dev->ActivateAudioClient(&client), S_OK);
  const WaveFormat mix = makePcmFormat(48000, 2, 16);
  std::unique_ptr<WaveFormat> closest;
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &mix, &closest), S_OK);
  const WaveFormat other = makePcmFormat(44100, 2, 16);
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &other, &closest), S_FALSE);
  ASSERT_TRUE(closest);
  EXPECT_EQ(*closest, mix);
  // The buffer duration is in units of 100 ns, so 10000000 is one second, or 48000 frames at this
  // rate.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_NOPERSIST, 10000000, 0, &mix, nullptr),
            S_OK);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 10000000, 0, &mix, nullptr), AUDCLNT_E_ALREADY_INITIALIZED);
  uint32_t frames = 0;
  ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
  EXPECT_EQ(frames, 48000u);
  uint8_t* data = nullptr;
  ASSERT_EQ(client->GetBuffer(40000, &data), S_OK);
  memset(data, 7, 40000 * 4);
  ASSERT_EQ(client->ReleaseBuffer(40000, 0), S_OK);
  // 40000 of the 48000 frames are filled and nothing has played yet, so 8000 are free and 8001 is
  // the smallest request that must fail.
  EXPECT_EQ(client->GetBuffer(8001, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
  ASSERT_EQ(client->Start(), S_OK);
  clock.advance(500000);
  uint32_t padding = 0;
  ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
  // Half a second plays 24000 frames, leaving 40000 - 24000 = 16000.
  EXPECT_EQ(padding, 16000u);
  float half[2] = {0.5f, 0.5f};
  float loud[2] = {1.5f, 1.5f};
  EXPECT_EQ(client->SetAllVolumes(2, half), S_OK);
  EXPECT_EQ(client->SetAllVolumes(2, loud), E_INVALIDARG);
  // The refused call must leave the volumes of the earlier one in place.
  EXPECT_EQ(client->streamVolumes(), std::vector<float>({0.5f, 0.5f}));
  clock.advance(500000);  // 8000 frames of underrun are played as silence
  const std::string cap = soundSystem().capturedBytes();
  ASSERT_EQ(cap.size(), 48000u * 4);
  EXPECT_EQ(cap[0], 7);
  // The written data ends at byte 160000; from there to byte 192000 the capture holds the silence.
  EXPECT_EQ(cap[40000 * 4], 0);
  soundSystem().unplug(dev->config().id);
  EXPECT_EQ(client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
}

namespace {
// Records default-device changes and accepts the other notifications without recording them. roles
// gathers one bit per role, so a role reported twice does not show there but does in calls. Only
// calls is atomic; the tests read the other members after waitForNotifications.
struct CountingClient : IMMNotificationClient {
  int32_t OnDeviceStateChanged(const std::u16string&, uint32_t) override { return S_OK; }
  int32_t OnDeviceAdded(const std::u16string&) override { return S_OK; }
  int32_t OnDeviceRemoved(const std::u16string&) override { return S_OK; }
  int32_t OnDefaultDeviceChanged(int32_t flow, int32_t role, const std::u16string& id) override {
    EXPECT_EQ(flow, eRender);
    roles |= 1 << role;
    lastId = id;
    ++calls;
    return S_OK;
  }
  int32_t OnPropertyValueChanged(const std::u16string&) override { return S_OK; }
  std::atomic<int> calls{0};
  int roles = 0;
  std::u16string lastId;
};
}  // namespace

// One change of the default endpoint is reported once for each of three roles. Roles 0, 1 and 2
// set the bits 1, 2 and 4, which makes the 7 expected below.
TEST_F(VirtualSound, DefaultEndpointChangeNotifiesEveryClientOncePerRole) {
  EndpointConfig second = VirtualSoundSystem::defaultEndpointConfig();
  second.id = "second";
  second.waveOutName = u"Headphones";
  soundSystem().configure({VirtualSoundSystem::defaultEndpointConfig(), second});
  std::unique_ptr<MMDeviceEnumerator> en;
  ASSERT_EQ(createDeviceEnumerator(&en), S_OK);
  CountingClient a, b;
  en->RegisterEndpointNotificationCallback(&a);
  en->RegisterEndpointNotificationCallback(&b);
  soundSystem().setDefaultEndpoint("second");
  soundSystem().waitForNotifications();
  EXPECT_EQ(a.calls, 3);
  EXPECT_EQ(b.roles, 7);
  EXPECT_EQ(a.lastId, u"second");
  // The clients are locals of this test, so they must be unregistered before they go out of scope.
  en->UnregisterEndpointNotificationCallback(&a);
  en->UnregisterEndpointNotificationCallback(&b);
  soundSystem().setDefaultEndpoint("second");
  soundSystem().waitForNotifications();
  EXPECT_EQ(a.calls, 3);
  SessionVolume v = soundSystem().sessionVolume("second");
  EXPECT_FALSE(v.mute);
  EXPECT_EQ(v.channels.size(), 2u);
  WaveOutCaps caps;
  ASSERT_EQ(waveOutGetNumDevs(), 2u);
  // Device numbers follow the configured order from 0, so 1 is the second endpoint and 2 is just
  // past the end.
  ASSERT_EQ(waveOutGetDevCaps(1, &caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.productName, u"Headphones");
  EXPECT_EQ(waveOutGetDevCaps(2, &caps), MMSYSERR_BADDEVICEID);
}

// Follows three headers through the queue: the first plays to its end, and reset hands back the
// other two in the order written.
TEST_F(VirtualSound, WaveOutPlaysHeadersInOrderAndResetCompletesTheRest) {
  namespace tm = platform::threadmsg;
  soundSystem().enableCapture();
  const uint32_t thread = tm::allocateThreadId();
  const WaveFormat f = makePcmFormat(48000, 2, 16);
  HWAVEOUT h = nullptr;
  EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  const WaveFormat six = makePcmFormat(48000, 6, 16);
  // Six channels exceed the two of the numbered device, while the mapper, asked next, accepts the
  // same format.
  EXPECT_EQ(waveOutOpen(nullptr, 0, &six, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &six, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, thread, 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
  std::vector<uint8_t> a(1920, 1), b(1920, 2), c(1920, 3);  // 10 ms each
  // Only the data pointer and length are given; the remaining members keep their zero defaults, so
  // the headers start out unprepared.
  WaveHeader ha{a.data(), 1920}, hb{b.data(), 1920}, hc{c.data(), 1920};
  for (WaveHeader* hdr : {&ha, &hb, &hc}) {
    ASSERT_EQ(waveOutPrepareHeader(h, hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, hdr), MMSYSERR_NOERROR);
  }
  tm::Message m;
  ASSERT_EQ(tm::getMessage(thread, &m), 1);
  EXPECT_EQ(m.message, WOM_OPEN);
  // Lets the device's thread reach its wait on the manual clock before the time moves.
  clock.waitForSleepers(1);
  clock.advance(10000);
  ASSERT_EQ(tm::getMessage(thread, &m), 1);
  EXPECT_EQ(m.message, WOM_DONE);
  EXPECT_EQ(reinterpret_cast<WaveHeader*>(m.lParam), &ha);
  EXPECT_TRUE(ha.flags & WHDR_DONE);
  // The second header is now at the head of the queue, and a device with queued headers refuses to
  // close.
  EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  ASSERT_EQ(tm::getMessage(thread, &m), 1);
  EXPECT_EQ(reinterpret_cast<WaveHeader*>(m.lParam), &hb);
  ASSERT_EQ(tm::getMessage(thread, &m), 1);
  EXPECT_EQ(reinterpret_cast<WaveHeader*>(m.lParam), &hc);
  EXPECT_EQ(waveOutSetVolume(h, 0x7FFF7FFF), MMSYSERR_NOERROR);
  uint32_t vol = 0;
  EXPECT_EQ(waveOutGetVolume(h, &vol), MMSYSERR_NOERROR);
  EXPECT_EQ(vol, 0x7FFF7FFFu);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  const std::string cap = soundSystem().capturedBytes();
  // Only the first header was heard: the clock stood still between its end and the reset, so the
  // second contributed no frames.
  EXPECT_EQ(cap, std::string(1920, '\1'));
  // Comes after waveOutClose, which still posts WOM_CLOSE to this thread id.
  tm::releaseThreadId(thread);
}
