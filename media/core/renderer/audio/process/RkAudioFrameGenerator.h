// Re-cuts a stream of audio bytes into frames of one fixed byte size and
// keeps two running timestamps for them: the scaled one (what the clock
// sees) and the unscaled position on the play timeline. Bytes that do not
// fill a frame wait in a ring buffer for the next input.
#pragma once

#include <cstdint>
#include <string>

#include "media/core/utils/RkByteRingBuffer.h"
#include "media/core/utils/RkTimeUtils.h"

class RkFrameWrapper;

class RkAudioFrameGenerator {
 public:
  // A frame size <= 0 makes every input one frame of its own size.
  RkAudioFrameGenerator(int32_t frameSizeBytes, const std::string& logTag);
  RkAudioFrameGenerator(const RkAudioFrameGenerator&) = delete;
  RkAudioFrameGenerator& operator=(const RkAudioFrameGenerator&) = delete;

  void setAudioFormat(int64_t channelLayout, int32_t sampleFormat, int32_t sampleRate);
  void setSpeed(float speed, int32_t speedId) {
    m_speed = speed;
    m_speedId = speedId;
  }
  void flush();

  // Puts the next frame into the wrapper (0), or keeps the input for later
  // (RK_ERROR_AUDIO_EFFECT_NO_OUTPUT). `data` may be null (drain the ring).
  int32_t generateOneFilledFrame(const uint8_t* data, int32_t size, int64_t inputPtsUs, int64_t scaledPtsUs,
                                 RkFrameWrapper* wrapper);

  int32_t frameSizeBytes() const { return m_nFrameSizeBytes; }
  int32_t bufferedBytes() const { return m_ring.size(); }
  int32_t channels() const { return m_channels; }

 private:
  std::string m_logTag;
  int64_t m_nextOriginalPtsUs = RK_NOPTS;
  int64_t m_nextPtsUs = RK_NOPTS;
  int64_t m_channelLayout = 3;
  int32_t m_channels = 2;
  int32_t m_sampleFormat = 1;
  int32_t m_sampleRate = 44100;
  int32_t m_nFrameSizeBytes;
  int32_t m_bytesPerSample = 2;
  float m_speed = 1.0f;
  int32_t m_speedId = 0;
  RkByteRingBuffer m_ring;
};
