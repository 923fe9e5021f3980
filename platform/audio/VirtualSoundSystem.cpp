/*
 * Holds the state of a simulated sound system: endpoints, session volumes, injected failures,
 * registered playing devices, notification clients and the captured output. Playing devices add
 * themselves, are asked to catch up with the clock, and append what they played to a capture that
 * can be written as a WAV file. Separate mutexes guard configuration, devices, capture,
 * notification threads and delivery. Catching up holds the device lock while a device may take the
 * configuration and capture locks, so neither of those may be held when it starts.
 */
#include "platform/audio/VirtualSoundSystem.h"

#include <algorithm>
#include <fstream>

namespace platform::audio {
namespace {

std::atomic<int> g_clockUsers{0};

// Lowest byte first: 48000 (0xBB80) in four bytes gives 80 BB 00 00.
void putLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Widens byte by byte without decoding, so it is meant for ASCII text such as endpoint ids.
std::u16string toU16(const std::string& ascii) {
  std::u16string out;
  for (unsigned char c : ascii) out.push_back(c);
  return out;
}

// Encodes as UTF-8: U+00E9 takes the two-byte branch and gives C3 A9, U+20AC the three-byte branch
// and gives E2 82 AC.
std::string fromU16(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

ClockUser::ClockUser(bool held) : held_(held) {
  if (held_) ++g_clockUsers;
}
ClockUser::~ClockUser() { release(); }
// The hold moves over and the source gives it up, so the count stays the same and is lowered only
// once.
ClockUser::ClockUser(ClockUser&& other) noexcept : held_(other.held_) { other.held_ = false; }
ClockUser& ClockUser::operator=(ClockUser&& other) noexcept {
  if (this != &other) {
    // Drops the hold this object already had before taking over the other's.
    release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}
// Clearing held_ makes a repeated release, including the one in the destructor, harmless.
void ClockUser::release() {
  if (held_) --g_clockUsers;
  held_ = false;
}

int VirtualSoundSystem::clockUsers() { return g_clockUsers.load(); }

namespace {
std::atomic<int> g_pendingWakes{0};
}

// Setting twice counts once, so pending() tells how many objects are set, not how many calls were
// made.
void PendingWake::set() {
  if (!set_) ++g_pendingWakes;
  set_ = true;
}

void PendingWake::clear() {
  if (set_) --g_pendingWakes;
  set_ = false;
}

int PendingWake::pending() { return g_pendingWakes.load(); }

VirtualSoundSystem& VirtualSoundSystem::instance() {
  // Never destroyed: device threads may still ask it while the process ends.
  static VirtualSoundSystem* system = new VirtualSoundSystem;
  return *system;
}

VirtualSoundSystem::VirtualSoundSystem() { reset(); }

EndpointConfig VirtualSoundSystem::defaultEndpointConfig() {
  EndpointConfig e;
  e.id = "{0.0.0.00000000}.{6f1c2a40-5b7e-4c1d-9a3e-000000000001}";
  e.friendlyName = u"Speakers (Virtual Audio Device)";
  e.mixFormat = makePcmFormat(48000, 2, 16);
  e.dsoundGuid = "{6F1C2A40-5B7E-4C1D-9A3E-000000000001}";
  e.waveOutName = u"Speakers (Virtual Audio Device)";
  return e;
}

void VirtualSoundSystem::reset() { configure({defaultEndpointConfig()}); }

// Besides endpoints and the default, this clears session volumes, failure rules, call counts and
// the capture. Registered devices, clients and the clock stay.
void VirtualSoundSystem::configure(std::vector<EndpointConfig> endpoints, const std::string& defaultId) {
  // Joined before mutex_ is taken, because a client still being notified may need that lock to
  // finish.
  waitForNotifications();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    endpoints_ = std::move(endpoints);
    defaultId_ = defaultId;
    // Without a given id the first active endpoint becomes the default; if none is active the id
    // stays empty.
    if (defaultId_.empty()) {
      for (const EndpointConfig& e : endpoints_) {
        if (e.active) {
          defaultId_ = e.id;
          break;
        }
      }
    }
    sessions_.clear();
    rules_.clear();
    calls_.clear();
  }
  std::lock_guard<std::mutex> lock(captureMutex_);
  captureOn_ = false;
  capturePath_.clear();
  captured_.clear();
  captureFormat_.reset();
}

std::vector<EndpointConfig> VirtualSoundSystem::endpoints() {
  std::lock_guard<std::mutex> lock(mutex_);
  return endpoints_;
}

std::optional<EndpointConfig> VirtualSoundSystem::endpoint(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const EndpointConfig& e : endpoints_)
    if (e.id == id) return e;
  return std::nullopt;
}

std::optional<EndpointConfig> VirtualSoundSystem::endpointByDsoundGuid(const std::string& guid) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const EndpointConfig& e : endpoints_)
    if (e.dsoundGuid == guid) return e;
  return std::nullopt;
}

std::vector<EndpointConfig> VirtualSoundSystem::activeEndpoints() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<EndpointConfig> out;
  for (const EndpointConfig& e : endpoints_)
    if (e.active) out.push_back(e);
  return out;
}

std::string VirtualSoundSystem::defaultEndpointId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return defaultId_;
}

bool VirtualSoundSystem::isEndpointActive(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const EndpointConfig& e : endpoints_)
    if (e.id == id) return e.active;
  return false;
}

// Stores the id before the thread starts, so a client asking for the default during its callback
// sees this id or a later one. The id is not checked against the endpoints.
void VirtualSoundSystem::setDefaultEndpoint(const std::string& id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultId_ = id;
  }
  const std::u16string wide = toU16(id);
  std::lock_guard<std::mutex> lock(threadsMutex_);
  // The text is captured by value because the caller's string may be gone when the thread runs.
  // Each client is called three times, once per role, with deliveryMutex_ held, so it must not
  // register or unregister from within the callback.
  notifyThreads_.emplace_back([this, wide] {
    std::lock_guard<std::mutex> delivery(deliveryMutex_);
    for (int32_t role : {eConsole, eMultimedia, eCommunications})
      for (IMMNotificationClient* client : clients_) client->OnDefaultDeviceChanged(eRender, role, wide);
  });
}

void VirtualSoundSystem::waitForNotifications() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    // Swapped out under the lock but joined outside it, so a callback that sets the default again
    // does not block on threadsMutex_ while being waited for.
    threads.swap(notifyThreads_);
  }
  for (std::thread& t : threads) t.join();
}

// Only clears the active flag: the default id stays and no client is notified. Buffers find out
// when they next check their endpoint.
void VirtualSoundSystem::unplug(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (EndpointConfig& e : endpoints_)
    if (e.id == id) e.active = false;
}

SessionVolume VirtualSoundSystem::sessionVolume(const std::string& endpointId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(endpointId);
  if (it != sessions_.end()) return it->second;
  // Nothing stored yet: a default volume with 1.0 for each mix format channel, not saved by the
  // query. An unknown id gets no channels assigned.
  SessionVolume v;
  for (const EndpointConfig& e : endpoints_)
    if (e.id == endpointId) v.channels.assign(e.mixFormat.channels, 1.0f);
  return v;
}

void VirtualSoundSystem::setSessionVolume(const std::string& endpointId, SessionVolume volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_[endpointId] = std::move(volume);
}

void VirtualSoundSystem::setClock(support::Clock* clock) { clock_.store(clock); }

// Falls back to the steady clock when none is set. A clock passed to setClock is only pointed to,
// so it must outlive its use here.
support::Clock& VirtualSoundSystem::clock() {
  support::Clock* c = clock_.load();
  return c ? *c : support::steadyClock();
}

void VirtualSoundSystem::injectFailure(const std::string& call, int32_t status, int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A countdown of 0 stands for every call; negative values are treated the same way.
  rules_[call].push_back(Rule{status, nth < 0 ? 0 : nth});
}

void VirtualSoundSystem::clearFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
}

// Counts the call, then runs through all rules for that name. A rule set with nth 3 lets two calls
// pass, fails the third and is removed. If several apply at once the earliest added supplies the
// status, yet the others still count down.
std::optional<int32_t> VirtualSoundSystem::failureFor(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[call];
  auto it = rules_.find(call);
  if (it == rules_.end()) return std::nullopt;
  std::optional<int32_t> result;
  std::vector<Rule>& rules = it->second;
  for (auto r = rules.begin(); r != rules.end();) {
    if (r->countdown == 0) {
      if (!result) result = r->status;
      ++r;
      continue;
    }
    if (--r->countdown == 0) {
      if (!result) result = r->status;
      // erase returns the following rule, so the loop must not step forward again.
      r = rules.erase(r);
      continue;
    }
    ++r;
  }
  return result;
}

int VirtualSoundSystem::callCount(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

// The device lock is held throughout, so no device can vanish during the walk; in turn, markLost
// must not add or remove devices.
void VirtualSoundSystem::loseDirectSoundBuffers() {
  std::lock_guard<std::mutex> lock(devicesMutex_);
  for (PlayingDevice* d : devices_) d->markLost();
}

void VirtualSoundSystem::stallDirectSoundBuffers() {
  std::lock_guard<std::mutex> lock(devicesMutex_);
  for (PlayingDevice* d : devices_) d->stall();
}

void VirtualSoundSystem::enableCapture(const std::string& wavPath) {
  std::lock_guard<std::mutex> lock(captureMutex_);
  captureOn_ = true;
  capturePath_ = wavPath;
  captured_.clear();
  captureFormat_.reset();
}

std::string VirtualSoundSystem::capturedBytes() {
  // Must come before captureMutex_ is taken: the devices append through appendCapture, which locks
  // it itself.
  advanceDevices();
  std::lock_guard<std::mutex> lock(captureMutex_);
  return captured_;
}

std::optional<WaveFormat> VirtualSoundSystem::captureFormat() {
  std::lock_guard<std::mutex> lock(captureMutex_);
  return captureFormat_;
}

void VirtualSoundSystem::writeCapture() {
  advanceDevices();
  std::lock_guard<std::mutex> lock(captureMutex_);
  if (capturePath_.empty()) return;
  const WaveFormat f = captureFormat_.value_or(makePcmFormat(48000, 2, 16));
  std::string out = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. With 1000 captured bytes the fields read 1036 and 1000.
  putLe(out, static_cast<uint32_t>(36 + captured_.size()), 4);
  out += "WAVEfmt ";
  putLe(out, 16, 4);
  putLe(out, f.formatTag, 2);
  putLe(out, f.channels, 2);
  putLe(out, f.samplesPerSec, 4);
  putLe(out, f.avgBytesPerSec, 4);
  putLe(out, f.blockAlign, 2);
  putLe(out, f.bitsPerSample, 2);
  out += "data";
  putLe(out, static_cast<uint32_t>(captured_.size()), 4);
  out += captured_;
  std::ofstream(capturePath_, std::ios::binary | std::ios::trunc).write(out.data(),
                                                                         static_cast<std::streamsize>(out.size()));
}

void VirtualSoundSystem::appendCapture(const WaveFormat& format, const uint8_t* data, size_t bytes) {
  std::lock_guard<std::mutex> lock(captureMutex_);
  if (!captureOn_ || bytes == 0) return;
  // The first chunk after enableCapture fixes the format that the WAV header will carry.
  if (!captureFormat_) captureFormat_ = format;
  if (data) {
    captured_.append(reinterpret_cast<const char*>(data), bytes);
  } else {
    captured_.append(bytes, '\0');  // silence
  }
}

void VirtualSoundSystem::advanceDevices() {
  std::lock_guard<std::mutex> lock(devicesMutex_);
  for (PlayingDevice* d : devices_) d->advanceToNow();
}

void VirtualSoundSystem::addDevice(PlayingDevice* device) {
  std::lock_guard<std::mutex> lock(devicesMutex_);
  devices_.insert(device);
}

void VirtualSoundSystem::removeDevice(PlayingDevice* device) {
  std::lock_guard<std::mutex> lock(devicesMutex_);
  devices_.erase(device);
}

// Shares the lock with deliveries, so the set of clients cannot change while one is walking
// through it.
void VirtualSoundSystem::registerClient(IMMNotificationClient* client) {
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  clients_.insert(client);
}

void VirtualSoundSystem::unregisterClient(IMMNotificationClient* client) {
  // Waits for a delivery in progress: afterwards the client is never called.
  std::lock_guard<std::mutex> lock(deliveryMutex_);
  clients_.erase(client);
}

}  // namespace platform::audio
