/*
 * Scales interleaved signed 16-bit samples in place by the product of two stored factors, or by
 * zero when muted. The constructor registers the per-frame work as the base class's process
 * callback. setParams only stores values, so a change shows at the next frame processed.
 */
#include "media/core/renderer/audio/process/RkAudioFixedVolume.h"

#include <cstring>

#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"

RkAudioFixedVolume::RkAudioFixedVolume(const std::string& logTag) : m_logTag(logTag) {
  setProcessFunction([this](RkFrameWrapper* wrapper) { return gainApplyProcess(wrapper); });
}

void RkAudioFixedVolume::setParams(RkAudioPostProcessParams params) {
  switch (params.paramType) {
    case RK_AUDIO_POSTPROC_PARAM_GAIN: m_gain = params.floatValue; break;
    case RK_AUDIO_POSTPROC_PARAM_VOLUME: m_volume = params.floatValue; break;
    case RK_AUDIO_POSTPROC_PARAM_MUTE: m_mute = params.boolValue; break;
    default: break;
  }
}

int32_t RkAudioFixedVolume::gainApplyProcess(RkFrameWrapper* wrapper) {
  RkFrame* frame = wrapper ? wrapper->frame : nullptr;
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "gainApplyProcess ERROR pRkFrame is NULL!");
    return RK_ERROR_GENERAL_FAILED;
  }
  // Mute overrides the factors without altering them, so unmuting brings back the earlier level.
  const float gain = m_mute ? 0.0f : m_volume * m_gain;
  if (gain < 0.0f || rkFloatEqual(gain, 1.0f)) return RK_OK;
  if (!frame->data[0] || frame->linesize[0] <= 0 || frame->channels == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "gainApplyProcess ERROR AVFrame parameters!(%d,%d,%d)",
                frame->data[0] ? 1 : 0, frame->linesize[0], frame->channels);
    return RK_ERROR_GENERAL_FAILED;
  }
  // linesize[0] is in bytes, two per sample; channels share one gain, so they need no separate
  // handling.
  const int count = frame->linesize[0] / 2;
  uint8_t* p = frame->data[0];
  for (int i = 0; i < count; ++i, p += 2) {
    int16_t s;
    memcpy(&s, p, 2);
    float v = static_cast<float>(s) * gain;
    // The cast below truncates toward zero, so adding half rounds to nearest: 3 at gain 0.5 gives
    // 2, -3 gives -2.
    v = s >= 0 ? v + 0.5f : v - 0.5f;
    int32_t r;
    // Clamping before the cast stops wrap-around: 30000 at gain 2 becomes 32767.
    if (v >= 32767.0f) {
      r = 32767;
    } else if (v <= -32768.0f) {
      r = -32768;
    } else {
      r = static_cast<int32_t>(v);
    }
    s = static_cast<int16_t>(r);
    memcpy(p, &s, 2);
  }
  return RK_OK;
}
