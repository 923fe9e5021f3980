// Endpoint notifications for the virtual audio renderer: a change of the
// default render endpoint is passed to its callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/core/renderer/audio/output/IRkAudioDeviceChangeCallback.h"
#include "platform/audio/VirtualSoundSystem.h"

// Sits between the system's endpoint notifications and one callback, which it holds as a plain
// pointer and does not own. Its lifetime follows a reference count, while a mutex serialises
// default-device notifications.
class RkAudioDeviceMonitor : public platform::audio::IMMNotificationClient {
 public:
  explicit RkAudioDeviceMonitor(IRkAudioDeviceChangeCallback* callback) : m_callback(callback) {}
  ~RkAudioDeviceMonitor() override = default;

  uint32_t AddRef();
  uint32_t Release();
  int32_t OnDeviceStateChanged(const std::u16string& id, uint32_t state) override;
  int32_t OnDeviceAdded(const std::u16string& id) override;
  int32_t OnDeviceRemoved(const std::u16string& id) override;
  int32_t OnDefaultDeviceChanged(int32_t flow, int32_t role, const std::u16string& id) override;
  int32_t OnPropertyValueChanged(const std::u16string& id) override;

 private:
  std::mutex m_mutex;
  // Starts at 1 for the creator, whose own Release() balances it; the object deletes itself at
  // zero, so it must live on the heap.
  std::atomic<uint32_t> m_refCount{1};
  IRkAudioDeviceChangeCallback* m_callback;
};
