// The virtual sound system: the output endpoints of the machine, which one is
// the default, each endpoint's session volume for this process, failure
// injection, and an optional capture of everything the devices played. The
// DirectSound-, WASAPI- and waveOut-like faces (DirectSound.h, Wasapi.h,
// WaveOut.h) open devices on these endpoints.
//
// Devices consume audio at the real-time rate of their format, measured on the
// system's clock (support::Clock; tests hand in a manual one). A device's
// position is brought up to the clock's time whenever it is used, and by
// advanceDevices(); what its play position passes is what gets captured,
// including stale bytes a looping buffer replays after an underrun.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WaveFormat.h"
#include "support/Clock.h"

namespace platform::audio {

struct EndpointConfig {
  std::string id;  // the endpoint id (IMMDevice::GetId), UTF-8
  std::u16string friendlyName;
  WaveFormat mixFormat;  // the shared-mode mix format
  bool active = true;
  std::string dsoundGuid;       // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
  std::u16string waveOutName;   // the waveOut product name (at most 31 characters)
  // Whether the endpoint is also a numbered waveOut device.
  bool hasWaveOut = true;
};

// The per-process audio session volume of one endpoint.
struct SessionVolume {
  bool mute = false;
  float master = 1.0f;
  std::vector<float> channels;
};

inline constexpr int32_t eRender = 0;
inline constexpr int32_t eCapture = 1;
inline constexpr int32_t eConsole = 0;
inline constexpr int32_t eMultimedia = 1;
inline constexpr int32_t eCommunications = 2;
inline constexpr uint32_t DEVICE_STATE_ACTIVE = 1;

// Endpoint notifications (IMMNotificationClient).
class IMMNotificationClient {
 public:
  virtual ~IMMNotificationClient() = default;
  virtual int32_t OnDeviceStateChanged(const std::u16string& id, uint32_t state) = 0;
  virtual int32_t OnDeviceAdded(const std::u16string& id) = 0;
  virtual int32_t OnDeviceRemoved(const std::u16string& id) = 0;
  virtual int32_t OnDefaultDeviceChanged(int32_t flow, int32_t role, const std::u16string& id) = 0;
  virtual int32_t OnPropertyValueChanged(const std::u16string& id) = 0;
};

// Marks a thread that waits on the sound system's clock (a device's pump, a
// renderer's feeding thread, a wave thread): a test on a manual clock moves
// the time only when as many threads sleep on it as there are marks. Created
// by whoever starts the thread, before it starts, so the count is never late.
class ClockUser {
 public:
  // `held` false makes an empty mark (to be assigned later).
  explicit ClockUser(bool held = true);
  ~ClockUser();
  ClockUser(ClockUser&& other) noexcept;
  ClockUser& operator=(ClockUser&& other) noexcept;
  ClockUser(const ClockUser&) = delete;
  ClockUser& operator=(const ClockUser&) = delete;
  void release();

 private:
  bool held_ = false;
};

// Marks a thread waiting on the clock that has been woken by its own
// condition variable and has not run yet: set by the waker and cleared by the
// woken thread, both under the waiter's lock. The waiter also reads it as its
// wake-up flag, so that a wake-up sent before it waits is not lost. Together with ClockUser it tells
// a manual clock that the pipeline is idle (every thread asleep, none woken).
class PendingWake {
 public:
  PendingWake() = default;
  ~PendingWake() { clear(); }
  PendingWake(const PendingWake&) = delete;
  PendingWake& operator=(const PendingWake&) = delete;
  void set();
  void clear();
  bool isSet() const { return set_; }
  // Marks set anywhere in the process.
  static int pending();

 private:
  bool set_ = false;
};

// A device whose play position moves with the clock.
class PlayingDevice {
 public:
  virtual ~PlayingDevice() = default;
  virtual void advanceToNow() = 0;
  virtual void markLost() {}
  virtual void stall() {}
};

class VirtualSoundSystem {
 public:
  static VirtualSoundSystem& instance();

  // Replaces the endpoint list; clears failures, capture, sessions and the
  // default (the first active endpoint when `defaultId` is empty).
  void configure(std::vector<EndpointConfig> endpoints, const std::string& defaultId = {});
  // One active endpoint, 48000 Hz 16-bit stereo.
  void reset();
  static EndpointConfig defaultEndpointConfig();

  std::vector<EndpointConfig> endpoints();
  std::optional<EndpointConfig> endpoint(const std::string& id);
  std::optional<EndpointConfig> endpointByDsoundGuid(const std::string& guid);
  std::vector<EndpointConfig> activeEndpoints();
  std::string defaultEndpointId();
  bool isEndpointActive(const std::string& id);

  // Makes `id` the default render endpoint and tells every registered
  // notification client, once per role, on a thread of the stand-in.
  void setDefaultEndpoint(const std::string& id);
  // Waits until every notification sent so far has been delivered.
  void waitForNotifications();
  // The endpoint disappears: inactive, its open devices fail from now on.
  void unplug(const std::string& id);

  SessionVolume sessionVolume(const std::string& endpointId);
  void setSessionVolume(const std::string& endpointId, SessionVolume volume);

  // The clock devices run on (not owned); null means the steady clock.
  void setClock(support::Clock* clock);
  support::Clock& clock();

  // Failure injection by call name ("IDirectSound8::CreateSoundBuffer",
  // "IAudioClient::Initialize", "waveOutOpen", ... as the faces name them):
  // `nth` > 0 fails only the nth call from now, 0 fails every call from now.
  void injectFailure(const std::string& call, int32_t status, int nth = 0);
  void clearFailures();
  // Asked by the faces at each call: the status to fail with, if any.
  std::optional<int32_t> failureFor(const std::string& call);
  int callCount(const std::string& call);
  // Every open DirectSound buffer reports DSERR_BUFFERLOST until restored.
  void loseDirectSoundBuffers();
  // Every playing DirectSound buffer stops on its own (cursor stalls).
  void stallDirectSoundBuffers();

  // Capture of what the devices played: in memory, and written as a WAV file
  // to `wavPath` (when given) by writeCapture().
  void enableCapture(const std::string& wavPath = {});
  std::string capturedBytes();
  std::optional<WaveFormat> captureFormat();
  void writeCapture();
  void appendCapture(const WaveFormat& format, const uint8_t* data, size_t bytes);

  // Brings every open device up to the clock's time.
  void advanceDevices();
  void addDevice(PlayingDevice* device);
  void removeDevice(PlayingDevice* device);

  void registerClient(IMMNotificationClient* client);
  void unregisterClient(IMMNotificationClient* client);

  static int clockUsers();

 private:
  VirtualSoundSystem();
  ~VirtualSoundSystem() = delete;

  struct Rule {
    int32_t status;
    int countdown;  // 0: every call
  };

  std::mutex mutex_;
  std::vector<EndpointConfig> endpoints_;
  std::string defaultId_;
  std::map<std::string, SessionVolume> sessions_;
  std::map<std::string, std::vector<Rule>> rules_;
  std::map<std::string, int> calls_;
  std::atomic<support::Clock*> clock_{nullptr};

  std::mutex captureMutex_;
  bool captureOn_ = false;
  std::string capturePath_;
  std::string captured_;
  std::optional<WaveFormat> captureFormat_;

  std::mutex devicesMutex_;
  std::set<PlayingDevice*> devices_;

  std::mutex deliveryMutex_;  // held while a notification is delivered
  std::set<IMMNotificationClient*> clients_;
  std::mutex threadsMutex_;
  std::vector<std::thread> notifyThreads_;
};

inline VirtualSoundSystem& soundSystem() { return VirtualSoundSystem::instance(); }

// How long a wait "until something happens" sleeps at a time before it looks
// again: a deadline, unlike the largest time value, converts to any clock's
// units without overflow.
inline constexpr int64_t kIdleWaitUs = 3600LL * 1000000LL;

// Frames a device of `rate` plays between two clock readings.
inline int64_t framesBetween(int64_t fromUs, int64_t toUs, uint32_t rate) {
  if (toUs <= fromUs) return 0;
  return (toUs - fromUs) * static_cast<int64_t>(rate) / 1000000;
}

// Text helpers shared by the faces.
std::u16string toU16(const std::string& ascii);
std::string fromU16(const std::u16string& text);

}  // namespace platform::audio
