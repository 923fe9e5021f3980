/*
 * Runs audio frames through FFmpeg's loudnorm filter, using targets and measured values parsed
 * from a text parameter. setParams only updates fields and marks them changed; the next frame that
 * passes the checks in normVolApplyProcess rebuilds the filter through init, because the graph
 * needs that frame's rate, channels and format. startAudioFilterWithAVFrame then feeds the frame
 * and asks the sink for one result, which replaces the wrapper's frame. While the stage is
 * disabled or its values are unusable, frames pass through unchanged with RK_OK.
 */
#include "media/core/renderer/audio/process/RkAudioNormalizeVolume.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/renderer/audio/process/RkFFmpegAudioFilterUtils.h"
#include "media/core/utils/RkAudioSamples.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkFrameWrapper.h"

namespace {

// Marks a key that is absent or has no usable number, so that take leaves the field as it was.
constexpr float kMissing = -10000.0f;

bool differs(float a, float b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)) >= 1e-6; }

// The number after `key` up to the next ':', or kMissing. A plain key ("I=")
// counts only where it stands before its measured form ("measured_I=").
float readKey(const std::string& text, const std::string& key, const std::string& measuredKey = "") {
  size_t pos = text.find(key);
  if (!measuredKey.empty()) {
    // "I=" also matches inside "measured_I="; take the first occurrence that
    // is not part of the measured key.
    pos = std::string::npos;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      // The length of "measured_", 9 for "I=" against "measured_I=". A hit preceded by that text
      // belongs to the measured key, so the search moves on.
      const size_t prefix = measuredKey.size() - key.size();
      if (at >= prefix && text.compare(at - prefix, measuredKey.size(), measuredKey) == 0) continue;
      pos = at;
      break;
    }
    const size_t measuredPos = text.find(measuredKey);
    // "I=-16:measured_I=-20" gives -16 for the plain key; in the reverse order it gives kMissing.
    if (pos != std::string::npos && measuredPos != std::string::npos && pos > measuredPos) pos = std::string::npos;
  }
  if (pos == std::string::npos) return kMissing;
  const size_t begin = pos + key.size();
  const size_t end = text.find(':', begin);
  const std::string number = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  char* stop = nullptr;
  const double value = strtod(number.c_str(), &stop);
  // Rejects text without a leading number, as well as infinities and NaN. Characters after a valid
  // number are ignored, so "-16 LUFS" reads as -16.
  if (stop == number.c_str() || !std::isfinite(value)) return kMissing;
  return static_cast<float>(value);
}

void take(float& field, float value) {
  if (value != kMissing) field = value;
}

}  // namespace

RkAudioNormalizeVolume::RkAudioNormalizeVolume(const std::string& logTag) : m_logTag(logTag) {
  setProcessFunction([this](RkFrameWrapper* wrapper) { return normVolApplyProcess(wrapper); });
}

RkAudioNormalizeVolume::~RkAudioNormalizeVolume() { av_frame_free(&m_workFrame); }

void RkAudioNormalizeVolume::setParams(RkAudioPostProcessParams params) {
  if (params.paramType != RK_AUDIO_POSTPROC_PARAM_NORMALIZE_VOLUME) return;
  const std::string& text = params.textValue;
  // "enable" wins if both words occur; with neither, the current state stays, so a text can change
  // values alone.
  if (text.find("enable") != std::string::npos) {
    m_enabled = true;
  } else if (text.find("disable") != std::string::npos) {
    m_enabled = false;
  }
  take(m_I, readKey(text, "I=", "measured_I="));
  take(m_TP, readKey(text, "TP=", "measured_TP="));
  take(m_LRA, readKey(text, "LRA=", "measured_LRA="));
  take(m_measuredI, readKey(text, "measured_I="));
  take(m_measuredTP, readKey(text, "measured_TP="));
  take(m_measuredLRA, readKey(text, "measured_LRA="));
  take(m_measuredThresh, readKey(text, "measured_thresh="));
  take(m_offset, readKey(text, "offset="));
  // Set even if no value differs, so every parameter text of this type leads to a new filter.
  m_paramsChanged = true;
}

bool RkAudioNormalizeVolume::paramsUsable() const {
  if (!m_linear) return true;
  return differs(m_measuredTP, 99.0f) && differs(m_measuredThresh, -70.0f) && differs(m_measuredLRA, 0.0f) &&
         differs(m_measuredI, 0.0f) && m_TP >= m_I - m_measuredI + m_measuredTP && m_LRA >= m_measuredLRA;
}

int32_t RkAudioNormalizeVolume::init(const RkFrame* frame) {
  char description[256];
  const int len = snprintf(description, sizeof description,
                           "loudnorm=I=%.1f:TP=%.1f:LRA=%.1f:measured_I=%.1f:measured_TP=%.1f:measured_LRA=%.1f:"
                           "measured_thresh=%.1f:offset=%.1f:linear=true",
                           m_I, m_TP, m_LRA, m_measuredI, m_measuredTP, m_measuredLRA, m_measuredThresh, m_offset);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "filter descr:%s len:%d", description, len);
  // An existing filter is kept, so the caller has to reset m_filter first for new values to take
  // effect.
  if (len > 0 && !m_filter) {
    m_filter = std::make_unique<RkFFmpegAudioFilterUtils>(m_logTag);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "initAudioFilter filters_descr:%s.", description);
    RkFFmpegAudioFilterUtils::Params params;
    params.sampleRate = frame->sampleRate;
    params.channels = frame->channels;
    params.channelLayout = static_cast<int64_t>(frame->channelLayout);
    params.sampleFormat = frame->format;
    if (m_filter->creatAudioFilter(description, &params) != RK_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "creatAudioFilter failed.");
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "m_pFFmpegFilter initialAudioFilter failed.");
      // Dropped on failure so that a non-null m_filter means a graph that was set up completely.
      m_filter.reset();
      return RK_ERROR_GENERAL_FAILED;
    }
  }
  // The work frame does not depend on the filter's settings, so it outlives rebuilds and is freed
  // in the destructor.
  if (!m_workFrame) {
    m_workFrame = av_frame_alloc();
    if (!m_workFrame) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Could not allocate convert m_pTempAudioFrame!!");
      return RK_ERROR_GENERAL_NO_MEMORY;
    }
  }
  return RK_OK;
}

// On RK_OK the caller owns *filtered and must free it; on any other result it is left unset and
// the converted input is freed here.
int32_t RkAudioNormalizeVolume::startAudioFilterWithAVFrame(RkFrameWrapper* wrapper, AVFrame** filtered) {
  AVFrame* in = RkFFmpegWrapperUtils::RkFrameToAVFrame(wrapper->frame);
  if (!in || !m_workFrame) {
    av_frame_free(&in);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "startFilterWithAVFrame failed, frame is no malloc.");
    return RK_ERROR_GENERAL_FAILED;
  }
  // KEEP_REF leaves `in` intact after feeding. Without it the source would take over the reference
  // and reset the frame, losing the timestamps read further down.
  if (av_buffersrc_add_frame_flags(m_filter->source(), in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Error while feeding the audio filtergraph.");
  }
  // The sink overwrites the frame it is given, so the reference from the previous call has to be
  // dropped first or its buffers would leak.
  av_frame_unref(m_workFrame);
  const int ret = av_buffersink_get_frame(m_filter->sink(), m_workFrame);
  // The filter may need more input before it can deliver, so this is reported as "no output yet"
  // and not as a failure.
  if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
    av_frame_free(&in);
    return RK_ERROR_AUDIO_EFFECT_NO_OUTPUT;
  }
  if (ret < 0) {
    av_frame_free(&in);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Error get filter audio frame.");
    return RK_ERROR_GENERAL_FAILED;
  }
  // The output takes the input's timing.
  const int64_t pts = in->pts;
  // Both times are saved first because av_frame_unref resets them and av_frame_ref then copies the
  // filter's own. The AVFrame is reused to carry the filtered data.
  const int64_t pktDts = in->pkt_dts;
  av_frame_unref(in);
  av_frame_ref(in, m_workFrame);
  in->pts = pts;
  in->pkt_dts = pktDts;
  *filtered = in;
  return RK_OK;
}

int32_t RkAudioNormalizeVolume::normVolApplyProcess(RkFrameWrapper* wrapper) {
  if (!m_enabled) return RK_OK;
  if (!paramsUsable()) {
    // Logs the 1st, 301st, 601st such frame and so on, to keep the log from filling at frame rate.
    if (m_notAvailableCount++ % 300 == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkAudioNormalizeVolume params not avaliable.");
    }
    return RK_OK;
  }
  RkFrame* frame = wrapper ? wrapper->frame : nullptr;
  if (!frame || !frame->data[0] || frame->linesize[0] == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "normVolApplyProcess ERROR parameters!");
    return RK_ERROR_GENERAL_FAILED;
  }
  m_sampleRate = frame->sampleRate;
  m_channels = frame->channels;
  if (m_paramsChanged) {
    // Cleared before the attempt, so a failed init is not repeated for each frame. Frames then
    // return an error until setParams is called again with new values.
    m_paramsChanged = false;
    m_filterReady = false;
    m_filter.reset();
    if (init(frame) == RK_OK) m_filterReady = true;
  }
  if (!m_filterReady) return RK_ERROR_GENERAL_FAILED;
  if (!m_filter) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "normVolApplyProcess create ffmpeg filter error!");
    return RK_ERROR_GENERAL_FAILED;
  }
  AVFrame* filtered = nullptr;
  const int32_t result = startAudioFilterWithAVFrame(wrapper, &filtered);
  if (filtered) {
    RkFrame* out = RkFFmpegWrapperUtils::AVFrameToRkFrame(filtered);
    av_frame_free(&filtered);
    // If the conversion fails, the wrapper still holds its input frame, as that is freed only once
    // a replacement exists.
    if (!out) return RK_ERROR_GENERAL_NO_MEMORY;
    // Counts the bytes of all channels together: 4800 stereo samples of 2 bytes give 19200.
    out->linesize[0] = rkGetBytesPerSample(out->format) * out->channels * out->samples;
    rkFrameFree(&wrapper->frame);
    wrapper->frame = out;
  }
  return result;
}
