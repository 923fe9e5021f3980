// Told when the default audio output endpoint changes. The virtual renderer
// implements it and owns the endpoint monitor that calls it, so the callback
// stands on its own: the monitor needs only this, and the renderer's header
// needs the monitor no more than by name.
#pragma once

class IRkAudioDeviceChangeCallback {
 public:
  virtual ~IRkAudioDeviceChangeCallback() = default;
  virtual void onDefaultDeviceChanged() = 0;
};
