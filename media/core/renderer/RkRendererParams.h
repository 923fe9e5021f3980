// The records a low-level renderer is configured with: the audio and video
// formats it is to expect and the owner's settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct RkAudioParams {
  int32_t sampleFormat = -1;
  int32_t sampleRate = 0;
  int64_t channelLayout = 0;
  int32_t channels = 0;
  // Describe a stream passed through undecoded (RK_SAMPLE_FMT_AUDIO_RAW).
  int32_t raw1 = -1;
  int32_t raw2 = 0;
  int32_t raw3 = -1;

  // The raw fields do not take part.
  bool operator==(const RkAudioParams& o) const {
    return sampleFormat == o.sampleFormat && sampleRate == o.sampleRate && channelLayout == o.channelLayout &&
           channels == o.channels;
  }
  bool operator!=(const RkAudioParams& o) const { return !(*this == o); }
};

struct RkVideoParams {
  int32_t pixelFormat = -1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t aspectNum = 0;
  int32_t aspectDen = 1;
  int32_t rotation = 0;
  int32_t cropTop = 0;
  int32_t cropBottom = 0;
  int32_t cropLeft = 0;
  int32_t cropRight = 0;
};

struct RkRendererParams {
  int32_t audioRenderThreadPriority = -1;
  RkAudioParams audioParams;
  bool resetRendererWhenFlush = true;
  int64_t audioNonBluetoothMaxLatencyUs = -1;
  std::shared_ptr<void> audioRenderObject;  // opaque; copies share it
  bool enableAudioSyncFreeRun = false;
  std::string audioDeviceGuid;
  RkVideoParams videoParams;
  void* target = nullptr;  // the video device to draw into (not owned)
  bool enableColorManagement = true;
  bool enableViewContentMode = false;
  bool reservedVideoFlag = false;  // read by no renderer
};
