/*
 * Cuts incoming audio bytes into frames of a fixed size, holding the remainder in a ring buffer,
 * and stamps each frame with a scaled and an unscaled time. setAudioFormat and setSpeed set the
 * values that generateOneFilledFrame uses to turn bytes into durations. Each call to that method
 * yields at most one frame, taking ring bytes before new input so that order is kept. The two
 * running timestamps describe the first byte of the next frame to be produced.
 */
#include "media/core/renderer/audio/process/RkAudioFrameGenerator.h"

#include <cstring>

#include "media/core/utils/RkAudioSamples.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// Also bounds the tenfold sizing in the constructor: a 4096-byte frame gives a ring limit of
// 40960, while a frame size above a tenth of this value, or not positive, gets this limit itself,
// so the multiplication cannot overflow.
constexpr int32_t kMaxRingBytesWithoutFrameSize = 104857600;

// RK_NOPTS must stay as it is; adding to it would yield a number that passes for a real time.
int64_t advanced(int64_t pts, int64_t byUs) { return pts == RK_NOPTS ? pts : pts + byUs; }

}  // namespace

RkAudioFrameGenerator::RkAudioFrameGenerator(int32_t frameSizeBytes, const std::string& logTag)
    : m_logTag(logTag),
      m_nFrameSizeBytes(frameSizeBytes),
      m_ring(0, frameSizeBytes > 0 && frameSizeBytes <= kMaxRingBytesWithoutFrameSize / 10 ? frameSizeBytes * 10
                                                                                           : kMaxRingBytesWithoutFrameSize) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "ByteRingBuf: m_nBufSize:%d, m_nMaxBufSize:%d", m_ring.bufferSize(),
              m_ring.maxBufferSize());
}

// Unusable values are replaced so that channel count, bytes per sample and rate are all at least
// 1, which the divisions in generateOneFilledFrame depend on.
void RkAudioFrameGenerator::setAudioFormat(int64_t channelLayout, int32_t sampleFormat, int32_t sampleRate) {
  if (channelLayout != 0) {
    m_channels = rkGetChannelLayoutChannelCount(static_cast<uint64_t>(channelLayout));
    m_channelLayout = channelLayout;
    if (m_channels < 1) {
      m_channels = 2;
      m_channelLayout = 3;
    }
  } else {
    m_channels = 1;
    m_channelLayout = 4;
  }
  m_sampleFormat = sampleFormat;
  m_bytesPerSample = rkGetBytesPerSample(sampleFormat);
  if (m_bytesPerSample < 1) {
    m_sampleFormat = 1;
    m_bytesPerSample = 2;
  }
  m_sampleRate = sampleRate < 1 ? 44100 : sampleRate;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "setAudioFormat channelLayout:%s, sampleFormat:%s, sampleRate:%d. m_nFrameSizeBytes:%d, ringBufSize:%d",
              getRkChannelLayoutName(static_cast<uint64_t>(m_channelLayout)), getRkSampleFormatName(m_sampleFormat),
              m_sampleRate, m_nFrameSizeBytes, m_ring.bufferSize());
}

void RkAudioFrameGenerator::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkAudioFrameGenerator flush");
  // With both times cleared and the ring emptied, the next input that carries both timestamps sets
  // the new starting point.
  m_nextOriginalPtsUs = RK_NOPTS;
  m_nextPtsUs = RK_NOPTS;
  uint8_t sink[4096];
  while (m_ring.read(sink, sizeof sink) > 0) {
  }
}

int32_t RkAudioFrameGenerator::generateOneFilledFrame(const uint8_t* data, int32_t size, int64_t inputPtsUs,
                                                      int64_t scaledPtsUs, RkFrameWrapper* wrapper) {
  if (!data || size < 0) size = 0;
  const int32_t sampleFrameBytes = m_channels * m_bytesPerSample;
  // Without a fixed size the frame follows the input, so a call without data ends in the error
  // below. With 4-byte sample frames, a size of 1023 is cut to 1020.
  int32_t frameSize = m_nFrameSizeBytes >= 1 ? m_nFrameSizeBytes : size;
  // Frames hold whole sample frames: a size between two would make the frame
  // buffer shorter than the bytes copied into it.
  frameSize -= frameSize % sampleFrameBytes;
  if (frameSize <= 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "nFrameSizeBytes is 0, cannot generate one audio frame");
    return RK_ERROR_GENERAL_FAILED;
  }
  // Only with an empty ring does the next frame begin at this input's first byte. Otherwise it
  // begins with older bytes, whose times are already in the two members.
  if (m_ring.size() == 0 && inputPtsUs != RK_NOPTS && scaledPtsUs != RK_NOPTS) {
    m_nextOriginalPtsUs = inputPtsUs;
    m_nextPtsUs = scaledPtsUs;
  }
  // Too little for a frame: with a size of 4096, 1000 bytes waiting and 2000 arriving are just
  // stored, and the wrapper is left alone.
  if (static_cast<int64_t>(m_ring.size()) + size < frameSize) {
    if (size > 0) m_ring.write(data, size);
    return RK_ERROR_AUDIO_EFFECT_NO_OUTPUT;
  }

  const int32_t samples = frameSize / sampleFrameBytes;
  RkFrame* frame = rkFrameAllocAudio(m_sampleFormat, samples, m_channels);
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(),
                "Failed to allocate audio AVFrame, (fmt:%d layout:%lld channels:%d samplerate:%d nbsamples:%d)",
                m_sampleFormat, static_cast<long long>(m_channelLayout), m_channels, m_sampleRate, samples);
    return RK_ERROR_GENERAL_NO_MEMORY;
  }
  if (wrapper->frame) rkFrameFree(&wrapper->frame);
  wrapper->frame = frame;
  frame->format = m_sampleFormat;
  frame->channelLayout = static_cast<uint64_t>(m_channelLayout);
  frame->channels = m_channels;
  frame->sampleRate = m_sampleRate;
  frame->samples = samples;
  // In microseconds, rounded down: 1024 samples at 44100 Hz last 23219.
  frame->duration = static_cast<int64_t>(samples) * 1000000 / m_sampleRate;
  frame->pts = m_nextPtsUs;
  frame->dts = m_nextOriginalPtsUs;
  wrapper->unscaledPtsUs = m_nextOriginalPtsUs;
  wrapper->playingRate = m_speed;
  wrapper->playingRateId = m_speedId;

  const int32_t bytesRead = m_ring.read(frame->data[0], frameSize);
  if (bytesRead < frameSize) {
    const int32_t n = frameSize - bytesRead;
    // The ring ran out, so the start of the input completes the frame. The size check above
    // ensures that the input holds these n bytes.
    memcpy(frame->data[0] + bytesRead, data, n);
    if (size > n) m_ring.write(data + n, size - n);
    // The next frame starts n bytes into this input, so its times are taken from the input's own
    // timestamps, which keeps rounding errors from adding up. With 4-byte sample frames at 48000
    // Hz, n = 1920 is 10000 us of scaled time, or 20000 us on the unscaled timeline at speed 2.
    const int64_t consumedUs = static_cast<int64_t>(n) * 1000000 / (static_cast<int64_t>(sampleFrameBytes) * m_sampleRate);
    m_nextPtsUs = scaledPtsUs != RK_NOPTS ? scaledPtsUs + consumedUs : advanced(m_nextPtsUs, frame->duration);
    m_nextOriginalPtsUs = inputPtsUs != RK_NOPTS
                              ? inputPtsUs + static_cast<int64_t>(static_cast<float>(consumedUs) * m_speed)
                              : advanced(m_nextOriginalPtsUs, static_cast<int64_t>(static_cast<float>(frame->duration) * m_speed));
  } else {
    if (size > 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(),
                  "Input frame is not NULL while the audio ring buffer has at least one frame!!!(nInputFrameSize=%d,"
                  "nBytesRead=%d,nFrameSizeBytes=%d)",
                  size, bytesRead, frameSize);
      // The frame came wholly from the ring, so new input queues behind what is left and its
      // timestamps are not used; the running times advance by one frame instead.
      m_ring.write(data, size);
    }
    m_nextPtsUs = advanced(m_nextPtsUs, frame->duration);
    m_nextOriginalPtsUs =
        advanced(m_nextOriginalPtsUs, static_cast<int64_t>(static_cast<float>(frame->duration) * m_speed));
  }
  frame->linesize[0] = frameSize;
  return RK_OK;
}
