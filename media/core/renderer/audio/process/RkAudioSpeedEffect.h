// The speed stage of the audio post-processing chain: plays decoded audio
// faster or slower than recorded, either time-stretched with sonic (the pitch
// stays) or resampled (the pitch follows the speed); the mode is fixed at
// creation. Timestamps are rescaled, and the output is re-cut into frames
// of a fixed byte size, so one input may give zero, one or several outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/renderer/audio/process/RkAudioPostProcBase.h"
#include "media/core/utils/RkMediaRecords.h"

class RkAudioFrameGenerator;
class RkPtsScaler;
struct SwrContext;
struct sonicStreamStruct;

class RkAudioSpeedEffect : public RkAudioPostProcBase {
 public:
  RkAudioSpeedEffect(bool useSonic, int32_t frameSizeBytes, const std::string& logTag = "AudioSpeedEffect");
  ~RkAudioSpeedEffect() override;
  RkAudioSpeedEffect(const RkAudioSpeedEffect&) = delete;
  RkAudioSpeedEffect& operator=(const RkAudioSpeedEffect&) = delete;

  // Playback rate (takes effect at the next process) and the re-send flag.
  void setParams(RkAudioPostProcessParams params) override;
  // Seek: buffered output and the timestamp segment are dropped.
  void flush() override;

 private:
  int32_t speedApplyProcess(RkFrameWrapper* wrapper);
  int32_t checkSpeedChangeProcess(RkFrame* frame);
  int32_t checkParamsBeforeProcess(RkFrame* frame);
  int32_t createSonicProcessorIfNeed();
  int32_t createResampleProcessorIfNeed(float speed);
  void setSpeed(float speed, int32_t speedId);

  std::string m_logTag;
  int32_t m_sampleFormat = -1;
  int32_t m_sampleRate = -1;
  int64_t m_channelLayout = 0;
  int32_t m_channels = -1;
  int32_t m_frameSizeBytes;
  float m_currentSpeed = 1.0f;
  float m_newSpeed = 1.0f;
  int32_t m_speedId = 0;
  bool m_bUseSonic;
  int32_t m_bytesPerSample = 2;
  SwrContext* m_resampler = nullptr;
  sonicStreamStruct* m_sonic = nullptr;
  std::vector<uint8_t> m_workBuffer;
  RkFrame* m_keptFrame = nullptr;
  std::unique_ptr<RkAudioFrameGenerator> m_generator;
  std::unique_ptr<RkPtsScaler> m_ptsScaler;
  std::mutex m_mutex;
  bool m_bResendPending = false;
};
