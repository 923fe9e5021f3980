/*
 * Changes the playback speed of decoded audio and cuts the result into output frames. A call
 * either takes one more frame from the generator's buffer or feeds the input through format check,
 * speed change, sonic or the resampler, timestamp scaling and then the generator. A new rate is
 * only noted by setParams and takes effect with the next input that is processed. One mutex guards
 * setParams, flush and processing, and the private helpers rely on their caller holding it.
 */
#include "media/core/renderer/audio/process/RkAudioSpeedEffect.h"

#include <cmath>
#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include <sonic.h>

#include "media/core/renderer/audio/process/RkAudioFrameGenerator.h"
#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/utils/RkAudioSamples.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkPtsScaler.h"

namespace {

// 48000 stereo 16-bit sample frames: one second of typical output per call.
constexpr size_t kWorkBufferBytes = 192000;

}  // namespace

// If the work buffer can't be allocated it stays empty. speedApplyProcess checks for that and
// passes the samples on without stretching or resampling them.
RkAudioSpeedEffect::RkAudioSpeedEffect(bool useSonic, int32_t frameSizeBytes, const std::string& logTag)
    : m_logTag(logTag), m_frameSizeBytes(frameSizeBytes), m_bUseSonic(useSonic) {
  try {
    m_workBuffer.resize(kWorkBufferBytes);
  } catch (const std::bad_alloc&) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "speedApplyProcessSonic ERROR new working buffer!");
  }
  setProcessFunction([this](RkFrameWrapper* wrapper) { return speedApplyProcess(wrapper); });
}

RkAudioSpeedEffect::~RkAudioSpeedEffect() {
  if (m_sonic) sonicDestroyStream(m_sonic);
  swr_free(&m_resampler);
  rkFrameFree(&m_keptFrame);
}

// Only records the request, with m_mutex held by setParams; checkSpeedChangeProcess applies it on
// the processing side. The negated comparison also catches NaN, for which every ordered comparison
// is false.
void RkAudioSpeedEffect::setSpeed(float speed, int32_t speedId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setSpeed:(speed:%f,speedID:%d).", static_cast<double>(speed),
              speedId);
  // A rate that is not a positive number would divide the sample rate by zero
  // or run the stream backwards: it is refused and the current one kept.
  if (!(speed > 0.0f) || !std::isfinite(speed)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "setSpeed: invalid speed %f ignored", static_cast<double>(speed));
    return;
  }
  m_newSpeed = speed;
  m_speedId = speedId;
}

void RkAudioSpeedEffect::setParams(RkAudioPostProcessParams params) {
  // Taken on the player thread while process runs on the decoder thread.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (params.paramType == RK_AUDIO_POSTPROC_PARAM_PLAYBACK_RATE) {
    setSpeed(params.floatValue, params.intValues[0]);
  } else if (params.paramType == RK_AUDIO_POSTPROC_PARAM_SPEED_RESEND) {
    m_bResendPending = params.boolValue;
  }
}

// The noted rate and the known audio format stay, so the next input needs neither a new rate
// command nor new components.
void RkAudioSpeedEffect::flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "flush.");
  if (m_generator) m_generator->flush();
  if (m_ptsScaler) m_ptsScaler->flush();
}

// Replaces the stream on each call, since a sonic stream is created for one sample rate and
// channel count. Audio still inside the old stream is dropped with it. A new stream starts at
// normal speed, so the current speed has to be set again.
int32_t RkAudioSpeedEffect::createSonicProcessorIfNeed() {
  if (m_sonic) sonicDestroyStream(m_sonic);
  m_sonic = sonicCreateStream(m_sampleRate, m_channels);
  if (!m_sonic) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "speedApplyProcess ERROR allocate pSonicProcessor!");
    return RK_ERROR_GENERAL_FAILED;
  }
  sonicSetSpeed(m_sonic, m_currentSpeed);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "speedApplyProcess allocate pSonicProcessor success, %s",
              "sonic version: 0");
  return RK_OK;
}

// Builds a resampler whose output rate differs from the input rate by the speed: 48000 Hz at speed
// 1.5 becomes 32000 Hz, so each second of input gives 32000 samples per channel, which last two
// thirds of a second when played at 48000 Hz. On failure m_resampler is null, which
// speedApplyProcess tests before use.
int32_t RkAudioSpeedEffect::createResampleProcessorIfNeed(float speed) {
  swr_free(&m_resampler);
  AVChannelLayout layout;
  av_channel_layout_from_mask(&layout, static_cast<uint64_t>(m_channelLayout));
  const AVSampleFormat fmt = static_cast<AVSampleFormat>(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(m_sampleFormat));
  // Played at the input rate, audio resampled to rate / speed plays `speed` times as fast.
  const float outRateF = static_cast<float>(m_sampleRate) / speed;
  // Guards the conversion to int: 48000 Hz at speed 0.00001 would ask for 4.8 billion Hz, more
  // than an int holds. Such a rate becomes 0 and takes the failure path.
  const int outRate = outRateF >= 1.0f && outRateF < 2.0e9f ? static_cast<int>(outRateF) : 0;
  int ret = outRate > 0 ? swr_alloc_set_opts2(&m_resampler, &layout, fmt, outRate, &layout, fmt, m_sampleRate, 1, nullptr)
                        : -1;
  if (ret >= 0) ret = swr_init(m_resampler);
  av_channel_layout_uninit(&layout);
  if (ret < 0) {
    swr_free(&m_resampler);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "speedApplyProcess ERROR allocate pResampleProcessor!");
    return RK_ERROR_GENERAL_FAILED;
  }
  return RK_OK;
}

// Keeps a clone of the input and rebuilds the components when a complete, different format
// arrives. A frame with an unset format field uses the components already present. Any failure
// returned here makes speedApplyProcess pass the frame on unchanged.
int32_t RkAudioSpeedEffect::checkParamsBeforeProcess(RkFrame* frame) {
  if (!frame->data[0] || frame->linesize[0] == 0 || frame->channels == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "speedApplyProcess ERROR RkFrame parameters!(%d,%d,%d)",
                frame->data[0] ? 1 : 0, frame->linesize[0], frame->channels);
    return RK_ERROR_GENERAL_FAILED;
  }
  // The clone holds the samples independently of the wrapper, whose frame the generator may
  // replace while they are being read.
  rkFrameFree(&m_keptFrame);
  m_keptFrame = rkFrameClone(frame);
  if (!m_keptFrame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "checkParamsBeforeProcess duplicate RkFrame failed!");
    return RK_ERROR_GENERAL_FAILED;
  }
  const bool same = frame->format == m_sampleFormat && frame->sampleRate == m_sampleRate &&
                    static_cast<int64_t>(frame->channelLayout) == m_channelLayout && frame->channels == m_channels;
  const bool incomplete =
      frame->format == -1 || frame->channelLayout == 0 || frame->sampleRate == -1 || frame->channels == -1;
  if (!same && !incomplete) {
    m_sampleFormat = frame->format;
    m_sampleRate = frame->sampleRate;
    m_channelLayout = static_cast<int64_t>(frame->channelLayout);
    m_channels = frame->channels;
    const RkSampleFormatInfo* info = rkGetSampleFormatInfo(m_sampleFormat);
    // 16 bits give 2 bytes. An unknown format gives 0, which the last check of this method
    // refuses; speedApplyProcess divides by this value.
    m_bytesPerSample = info ? info->bits / 8 : 0;

    if (m_generator && m_generator->bufferedBytes() > 0) {
      // The generator keeps cutting the audio it holds in the old format.
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Ignore updating audio format, since ring buffer is not empty");
    } else {
      if (!m_generator) m_generator = std::make_unique<RkAudioFrameGenerator>(m_frameSizeBytes, m_logTag);
      m_generator->setAudioFormat(m_channelLayout, m_sampleFormat, m_sampleRate);
    }
    if (!m_ptsScaler) m_ptsScaler = std::make_unique<RkPtsScaler>();
    // Uses the speed in force until now; a newly requested one is applied afterwards by
    // checkSpeedChangeProcess.
    const int32_t ret = m_bUseSonic ? createSonicProcessorIfNeed() : createResampleProcessorIfNeed(m_currentSpeed);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "checkParamsBeforeProcess create components success![fmt:%d,sr:%d,ch_layout:%lld,ch:%d]",
                m_sampleFormat, m_sampleRate, static_cast<long long>(m_channelLayout), m_channels);
    if (ret != RK_OK) return ret;
  }
  // Nothing to cut or time the audio with yet (no complete format seen).
  if (!m_generator || !m_ptsScaler || m_bytesPerSample <= 0) return RK_ERROR_GENERAL_FAILED;
  return RK_OK;
}

// The format check comes first because it creates the generator and the timestamp scaler used
// below. m_currentSpeed is updated last, so if the resampler can't be built the change is tried
// again with the next input.
int32_t RkAudioSpeedEffect::checkSpeedChangeProcess(RkFrame* frame) {
  if (!frame) return RK_ERROR_GENERAL_FAILED;
  int32_t ret = checkParamsBeforeProcess(frame);
  if (ret != RK_OK) return ret;
  if (m_newSpeed != m_currentSpeed) {
    m_generator->setSpeed(m_newSpeed, m_speedId);
    m_ptsScaler->setPlaybackRate(m_newSpeed);
    if (m_sonic) sonicSetSpeed(m_sonic, m_newSpeed);
    if (!m_bUseSonic) {
      ret = createResampleProcessorIfNeed(m_newSpeed);
      if (ret != RK_OK) return ret;
    }
    m_currentSpeed = m_newSpeed;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "checkSpeedChangeProcess apply new speed:%f",
                static_cast<double>(m_currentSpeed));
  }
  return RK_OK;
}

int32_t RkAudioSpeedEffect::speedApplyProcess(RkFrameWrapper* wrapper) {
  std::lock_guard<std::mutex> lock(m_mutex);
  int32_t result = RK_OK;
  int64_t size = 0;
  bool keptInput = false;  // the input's audio is now held by sonic, the resampler or the ring
  // While the ring holds a full frame, the wrapper is taken to carry the previous output, not new
  // input, and one more frame is cut. After a re-send the wrapper does bring new input, so the
  // flag forces the other branch.
  if (m_generator && m_generator->frameSizeBytes() > 0 && m_generator->bufferedBytes() >= m_generator->frameSizeBytes() &&
      !m_bResendPending) {
    result = m_generator->generateOneFilledFrame(nullptr, 0, RK_NOPTS, RK_NOPTS, wrapper);
    size = wrapper->frame ? wrapper->frame->linesize[0] : 0;
  } else {
    if (checkSpeedChangeProcess(wrapper->frame) != RK_OK) {
      m_bResendPending = false;
      return RK_OK;  // the frame passes as it is
    }
    RkFrame* kept = m_keptFrame;
    const int64_t scaledPts = m_ptsScaler->scalePtsUs(kept->pts);
    size = rkSamplesGetBufferSize(nullptr, kept->channels, kept->samples, kept->format);
    const uint8_t* data = kept->data[0];
    // At normal speed the samples go straight to the generator.
    if (!rkFloatEqual(m_currentSpeed, 1.0f) && !m_workBuffer.empty()) {
      // Counted in samples per channel, the unit of both sonic and swr_convert: with six channels
      // of 16 bits, 192000 / 2 / 6 = 16000.
      const int32_t capacity = static_cast<int32_t>(m_workBuffer.size()) / m_bytesPerSample / m_channels;
      if (m_bUseSonic) {
        if (m_sonic) {
          // A 4096-byte stereo 16-bit input is written as 4096 / 2 / 2 = 1024 samples per channel.
          // An input without samples flushes sonic instead, so that the audio it still holds can
          // be read.
          if (size > 0) {
            sonicWriteShortToStream(m_sonic, reinterpret_cast<short*>(const_cast<uint8_t*>(data)),
                                    static_cast<int>(size / m_bytesPerSample / m_channels));
          } else {
            sonicFlushStream(m_sonic);
          }
          // May return 0 while sonic gathers enough input, which ends as NO_OUTPUT below. Output
          // beyond the capacity stays in sonic for a later read.
          const int n = sonicReadShortFromStream(m_sonic, reinterpret_cast<short*>(m_workBuffer.data()), capacity);
          size = static_cast<int64_t>(n) * m_channels * m_bytesPerSample;
          data = m_workBuffer.data();
          keptInput = true;
        } else {
          RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "speedApplyProcessSonic sonic context is NULL.");
        }
      } else {
        if (m_resampler) {
          uint8_t* out = m_workBuffer.data();
          const uint8_t* in = data;
          const int n = swr_convert(m_resampler, &out, capacity, &in, kept->samples);
          // A negative count is an error from swr_convert and is treated like no output.
          size = n > 0 ? static_cast<int64_t>(n) * m_channels * m_bytesPerSample : 0;
          data = m_workBuffer.data();
          keptInput = true;
        } else {
          RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "speedApplyProcess resample context is NULL.");
        }
      }
    }
    if (size <= 0) {
      result = RK_ERROR_AUDIO_EFFECT_NO_OUTPUT;
    } else {
      result = m_generator->generateOneFilledFrame(data, static_cast<int32_t>(size), kept->pts, scaledPts, wrapper);
      if (result == RK_ERROR_AUDIO_EFFECT_NO_OUTPUT) keptInput = true;
    }
  }
  // When the input went into a buffer and nothing came out, the wrapper must
  // not carry the input on: a wrapper delivered for its events alone would
  // otherwise play that audio twice.
  if (size <= 0 || (result == RK_ERROR_AUDIO_EFFECT_NO_OUTPUT && keptInput)) rkFrameFree(&wrapper->frame);
  // Looks at what is left after this call: with 4096-byte frames and 9000 bytes still buffered,
  // the chain is asked to call again. With a frame size of 0 this answer is never given.
  if (m_generator && m_generator->frameSizeBytes() > 0 && m_generator->bufferedBytes() >= m_generator->frameSizeBytes()) {
    result = RK_ERROR_AUDIO_EFFECT_MORE_OUTPUT;
  }
  // The flag counts for one call only; left set, it would keep the ring from being drained on the
  // following passes.
  m_bResendPending = false;
  return result;
}
