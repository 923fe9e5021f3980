/*
 * Builds one list of audio output devices from DirectSound, WASAPI and WaveOut, in that order.
 * Enumerate clears the list and runs the three enumeration methods, which turn what they find into
 * fixed-size records through AddDevice. Callers then read the records by index. The list is
 * guarded by m_lock, which Enumerate holds while AddDevice takes it again, so the lock must be one
 * that its holding thread can take twice.
 */
#include "media/api/RkAudioDeviceEnumerator.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "media/api/RkSdkLog.h"
#include "platform/audio/DirectSound.h"
#include "platform/audio/Wasapi.h"
#include "platform/audio/WaveOut.h"
#include "platform/com/Apartment.h"
#include "support/Clock.h"

namespace {

constexpr const char16_t* kEnumeratorTag = u"RkAudioDeviceEnumerator";
constexpr const char16_t* kDefaultDeviceName = u"默认输出设备";
constexpr int32_t kDirectSoundRenderer = 8;
constexpr int32_t kWasapiRenderer = 9;
constexpr int32_t kWaveOutRenderer = 10;
// An exclusive upper bound: AddDevice drops a record whose type is 99 or more.
constexpr int32_t kNoRendererType = 99;

// The operation is joined to the class prefix by literal concatenation, so it must be a plain
// string literal.
#define ENUM_LOG(level, operation, ...) \
  RK_SDK_LOG(level, kEnumeratorTag, u"RkAudioDeviceEnumerator::" operation, __VA_ARGS__)

// Copies at most `capacity` - 1 units and never splits a surrogate pair; the
// rest of the field stays zero, so the terminator is always there.
void copyText(char16_t* field, size_t capacity, const char16_t* text) {
  // The field must arrive zeroed, because no terminator is written here. With a capacity of 4, a
  // text of 5 units is cut to 3, or to 2 when the third unit is the first half of a surrogate
  // pair.
  size_t length = std::char_traits<char16_t>::length(text);
  if (length > capacity - 1) {
    length = capacity - 1;
    if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  }
  std::memcpy(field, text, length * sizeof(char16_t));
}

std::u16string guidText(const platform::com::GUID* guid) {
  const platform::com::GUID null{};
  const platform::com::GUID& g = guid ? *guid : null;
  char text[40];
  // The text is 38 characters: 32 hex digits, 4 hyphens and 2 braces. The 40-byte buffer has room
  // for them and the terminator, and the next line widens exactly those 38.
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::u16string(text, text + 38);
}

// Owns copies of the driver's texts, so they can be logged and added after the enumeration call
// has returned.
struct DirectSoundDriver {
  bool hasGuid;
  std::u16string guid;
  std::u16string description;
  std::u16string module;
};

// Called once per driver with the vector as its context. Missing texts become "(null)", since a
// string cannot be built from a null pointer, and returning true asks for the next driver.
bool collectDriver(const platform::com::GUID* guid, const char16_t* description, const char16_t* module,
                   void* context) {
  static_cast<std::vector<DirectSoundDriver>*>(context)->push_back(
      {guid != nullptr, guidText(guid), description ? description : u"(null)", module ? module : u"(null)"});
  return true;
}

// Fractions are dropped: 2999 microseconds become 29990 ticks and then 2 ms.
long long elapsedMs(support::Clock& clock, int64_t startUs) {
  // Whole milliseconds, as from 100-ns ticks divided by 10000.
  return static_cast<long long>((clock.nowUs() - startUs) * 10 / 10000);
}

}  // namespace

// A local static is built on first use, and the language makes that safe when several threads
// arrive together.
RkAudioDeviceEnumerator& RkAudioDeviceEnumerator::GetInstance() {
  static RkAudioDeviceEnumerator enumerator;
  return enumerator;
}

// A null clock selects the steady clock. Here the time only feeds the duration log lines.
RkAudioDeviceEnumerator::RkAudioDeviceEnumerator(support::Clock* clock)
    : m_clock(clock ? *clock : support::steadyClock()) {}

// The results of the three steps are ignored, so a failing audio interface does not hide the
// devices of the others, and the answer is 0 either way. The lock is held throughout, so readers
// see no half-built list.
int32_t RkAudioDeviceEnumerator::Enumerate() {
  std::lock_guard lock(m_lock);
  m_devices.clear();
  EnumDSoundDevices();
  EnumWasapiDevices();
  EnumWaveOutDevices();
  return 0;
}

int32_t RkAudioDeviceEnumerator::GetDeviceCount() {
  std::lock_guard lock(m_lock);
  return static_cast<int32_t>(m_devices.size());
}

// The index is checked under the lock because an Enumerate on another thread may have changed the
// list since GetDeviceCount. A bad index leaves the caller's record as it was, with no error
// reported.
void RkAudioDeviceEnumerator::GetDeviceInfo(uint32_t index, RkAudioDeviceInfo* info) {
  std::lock_guard lock(m_lock);
  if (!info || index >= m_devices.size()) return;
  *info = m_devices[index];
}

void RkAudioDeviceEnumerator::AddDevice(int32_t type, const char16_t* id, const char16_t* name) {
  if (!id || !name || type >= kNoRendererType) return;
  // Zeroing the record gives copyText the terminators it relies on.
  RkAudioDeviceInfo record{};
  record.deviceType = type;
  copyText(record.deviceId, sizeof(record.deviceId) / sizeof(char16_t), id);
  copyText(record.deviceName, sizeof(record.deviceName) / sizeof(char16_t), name);
  std::lock_guard lock(m_lock);
  m_devices.push_back(record);
}

int32_t RkAudioDeviceEnumerator::EnumDSoundDevices() {
  const int64_t startUs = m_clock.nowUs();
  std::vector<DirectSoundDriver> drivers;
  // Drivers are collected first and added afterwards, so a failed enumeration adds no DirectSound
  // device.
  const int32_t hr = platform::audio::directSoundEnumerate(collectDriver, &drivers);
  if (hr < 0) {
    ENUM_LOG(ERROR, "EnumDSoundDevices", u"DirectSoundEnumerate failed: 0x%.8X", static_cast<unsigned>(hr));
    return hr;
  }
  if (drivers.empty()) {
    ENUM_LOG(ERROR, "EnumDSoundDevices", u"No DirectSound device found.");
    return 1;
  }
  for (size_t index = 0; index < drivers.size(); ++index) {
    const DirectSoundDriver& driver = drivers[index];
    // A driver reported without a GUID is logged by description alone, but it is still added, with
    // the text guidText makes for a null pointer.
    if (driver.hasGuid) {
      ENUM_LOG(ERROR, "EnumDSoundDevices", u"DirectSound device %d: %ls, %ls, %ls", static_cast<int>(index),
               driver.guid.c_str(), driver.description.c_str(), driver.module.c_str());
    } else {
      ENUM_LOG(ERROR, "EnumDSoundDevices", u"DirectSound device %d: %ls", static_cast<int>(index),
               driver.description.c_str());
    }
    AddDevice(kDirectSoundRenderer, driver.guid.c_str(), driver.description.c_str());
  }
  ENUM_LOG(ERROR, "EnumDSoundDevices", u"Enum DirectSound audio devices spend %lld ms.\n", elapsedMs(m_clock, startUs));
  return 0;
}

int32_t RkAudioDeviceEnumerator::EnumWasapiDevices() {
  namespace audio = platform::audio;
  const int64_t startUs = m_clock.nowUs();
  int32_t hr = platform::com::CoInitializeEx(nullptr, platform::com::COINIT_MULTITHREADED);
  // Only negative values are failures. COM answers a positive S_FALSE when the thread had already
  // joined, and that call also needs its matching CoUninitialize. A thread already in a
  // single-threaded apartment fails here, so WASAPI adds nothing.
  if (hr < 0) {
    ENUM_LOG(ERROR, "EnumWasapiDevices", u"CoInitializeEx failed: hr = 0x%.8X", static_cast<unsigned>(hr));
    return hr;
  }
  // Joined above: leave the apartment on every way out.
  struct ApartmentExit {
    // Declared before the interface pointers below and so destroyed after them. They must be
    // released while COM is still initialised on this thread.
    ~ApartmentExit() { platform::com::CoUninitialize(); }
  } apartmentExit;

  std::unique_ptr<audio::MMDeviceEnumerator> enumerator;
  if ((hr = audio::createDeviceEnumerator(&enumerator)) < 0) {
    ENUM_LOG(ERROR, "EnumWasapiDevices", u"Create IMMDeviceEnumerator failed: 0x%.8X", static_cast<unsigned>(hr));
    return hr;
  }
  std::unique_ptr<audio::MMDeviceCollection> endpoints;
  if ((hr = enumerator->EnumAudioEndpoints(audio::eRender, audio::DEVICE_STATE_ACTIVE, &endpoints)) < 0) {
    ENUM_LOG(ERROR, "EnumWasapiDevices", u"WASAPI EnumAudioEndpoints failed: 0x%.8X", static_cast<unsigned>(hr));
    return hr;
  }
  uint32_t count = 0;
  if ((hr = endpoints->GetCount(&count)) < 0) {
    ENUM_LOG(ERROR, "EnumWasapiDevices", u"WASAPI GetCount failed: 0x%.8X", static_cast<unsigned>(hr));
    return hr;
  }
  // Returns before the default entry is added, so a machine without active endpoints gets no
  // WASAPI record at all.
  if (count == 0) {
    ENUM_LOG(WARNING, "EnumWasapiDevices", u"No WASAPI endpoints found.");
    return 1;
  }
  // Only checks that a default endpoint exists.
  std::unique_ptr<audio::MMDevice> defaultEndpoint;
  // Without a default endpoint the method stops here, and the individual endpoints are not listed
  // either.
  if ((hr = enumerator->GetDefaultAudioEndpoint(audio::eRender, audio::eConsole, &defaultEndpoint)) < 0) {
    ENUM_LOG(ERROR, "EnumWasapiDevices", u"WASAPI GetDefaultAudioEndpoint failed: 0x%.8X", static_cast<unsigned>(hr));
    return hr;
  }
  // Added ahead of the loop, so the default entry heads the WASAPI group: 2 endpoints give 3
  // records.
  AddDevice(kWasapiRenderer, u"", kDefaultDeviceName);
  for (uint32_t index = 0; index < count; ++index) {
    std::unique_ptr<audio::MMDevice> endpoint;
    if ((hr = endpoints->Item(index, &endpoint)) < 0) {
      ENUM_LOG(ERROR, "EnumWasapiDevices", u"WASAPI Item failed: 0x%.8X", static_cast<unsigned>(hr));
      // Ends the loop but not the method: endpoints already added stay in the list, later ones are
      // not tried, and the result is still 0. The other breaks below act the same way.
      break;
    }
    std::u16string id;
    if ((hr = endpoint->GetId(&id)) < 0) {
      ENUM_LOG(ERROR, "EnumWasapiDevices", u"WASAPI GetId failed: 0x%.8X", static_cast<unsigned>(hr));
      break;
    }
    std::unique_ptr<audio::PropertyStore> store;
    if ((hr = endpoint->OpenPropertyStore(&store)) < 0) {
      ENUM_LOG(ERROR, "EnumWasapiDevices", u"WASAPI OpenPropertyStore failed: 0x%.8X", static_cast<unsigned>(hr));
      break;
    }
    std::u16string name;
    if ((hr = store->GetFriendlyName(&name)) < 0) {
      ENUM_LOG(ERROR, "EnumWasapiDevices", u"WASAPI GetValue failed: 0x%.8X", static_cast<unsigned>(hr));
      break;
    }
    ENUM_LOG(ERROR, "EnumWasapiDevices", u"WASAPI endpoint %d: \"%ls\" (%ls)", static_cast<int>(index), name.c_str(),
             id.c_str());
    AddDevice(kWasapiRenderer, id.c_str(), name.c_str());
  }
  ENUM_LOG(ERROR, "EnumWasapiDevices", u"Enum WASAPI audio devices spend %lld ms.", elapsedMs(m_clock, startUs));
  return 0;
}

int32_t RkAudioDeviceEnumerator::EnumWaveOutDevices() {
  const uint32_t count = platform::audio::waveOutGetNumDevs();
  // The default entry depends only on the device count, so it stays even if every capability query
  // below fails.
  if (count > 0) AddDevice(kWaveOutRenderer, u"", kDefaultDeviceName);
  for (uint32_t device = 0; device < count; ++device) {
    platform::audio::WaveOutCaps caps;
    const uint32_t error = platform::audio::waveOutGetDevCaps(device, &caps);
    if (error != platform::audio::MMSYSERR_NOERROR) {
      ENUM_LOG(ERROR, "EnumWaveOutDevices", u"waveOutGetDevCaps failed: error_code = %d", static_cast<int>(error));
      // One unreadable device is skipped and the rest are still tried, unlike in the WASAPI loop.
      continue;
    }
    ENUM_LOG(ERROR, "EnumWaveOutDevices", u"WaveOut device %d: \"%ls\"", static_cast<int>(device),
             caps.productName.c_str());
    // The product name serves as both id and name, so two devices with the same product name get
    // equal records.
    AddDevice(kWaveOutRenderer, caps.productName.c_str(), caps.productName.c_str());
  }
  return 0;
}

#undef ENUM_LOG
