/*
 * Reference counting and event filtering for the endpoint monitor: a default-device change on the
 * render flow reaches the callback, and the other notifications just return S_OK.
 */
#include "media/core/renderer/audio/output/RkAudioDeviceMonitor.h"

uint32_t RkAudioDeviceMonitor::AddRef() { return ++m_refCount; }

uint32_t RkAudioDeviceMonitor::Release() {
  // The count is kept in a local because no member may be read after the delete.
  const uint32_t count = --m_refCount;
  if (count == 0) delete this;
  return count;
}

int32_t RkAudioDeviceMonitor::OnDeviceStateChanged(const std::u16string&, uint32_t) { return platform::audio::S_OK; }
int32_t RkAudioDeviceMonitor::OnDeviceAdded(const std::u16string&) { return platform::audio::S_OK; }
int32_t RkAudioDeviceMonitor::OnDeviceRemoved(const std::u16string&) { return platform::audio::S_OK; }
int32_t RkAudioDeviceMonitor::OnPropertyValueChanged(const std::u16string&) { return platform::audio::S_OK; }

int32_t RkAudioDeviceMonitor::OnDefaultDeviceChanged(int32_t flow, int32_t, const std::u16string&) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The role is ignored, so a change reported once per role calls back each time, with m_mutex
  // held.
  if (m_callback && flow == platform::audio::eRender) m_callback->onDefaultDeviceChanged();
  return platform::audio::S_OK;
}
