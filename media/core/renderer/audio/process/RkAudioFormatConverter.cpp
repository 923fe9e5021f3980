/*
 * Brings audio frames to a target sample format, rate and channel layout through swresample,
 * replacing the wrapper's frame with a newly allocated one. setParams only records the target.
 * convertApplyProcess, registered as the base class's process callback, resolves that target
 * against each incoming frame and asks createResamplerIfNeed for a matching context, which stays
 * alive between frames while both formats hold. Frames that already match, or that lack the fields
 * a conversion needs, pass through untouched with RK_OK.
 */
#include "media/core/renderer/audio/process/RkAudioFormatConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/utils/RkAudioSamples.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"

RkAudioFormatConverter::RkAudioFormatConverter(const std::string& logTag) : m_logTag(logTag) {
  setProcessFunction([this](RkFrameWrapper* wrapper) { return convertApplyProcess(wrapper); });
}

RkAudioFormatConverter::~RkAudioFormatConverter() { swr_free(&m_swr); }

void RkAudioFormatConverter::setParams(RkAudioPostProcessParams params) {
  if (params.paramType != RK_AUDIO_POSTPROC_PARAM_CONVERT_TARGET) return;
  const int64_t format = params.getInt64(2);
  // A format of -1 in the parameters selects S16, whereas a converter that was never given a
  // target keeps m_targetFormat at -1 and so follows the input's format.
  m_targetFormat = format == -1 ? RK_SAMPLE_FMT_S16 : static_cast<int32_t>(format);
  m_targetRate = params.intValues[0];
  const int64_t layout = params.getInt64(4);
  // Zero stands for "no layout given" and lets convertApplyProcess derive one from the channel
  // count or the input.
  m_targetLayout = layout < 0 ? 0 : layout;
  m_targetChannels = params.intValues[1];
}

int32_t RkAudioFormatConverter::createResamplerIfNeed(const AudioFormat& in, const AudioFormat& out) {
  // swresample can hold back samples between calls, so the context is reused while both formats
  // are unchanged; rebuilding it for each frame would drop them.
  if (m_swr && in == m_swrIn && out == m_swrOut) return RK_OK;
  swr_free(&m_swr);
  AVChannelLayout inLayout;
  AVChannelLayout outLayout;
  av_channel_layout_from_mask(&inLayout, static_cast<uint64_t>(in.layout));
  av_channel_layout_from_mask(&outLayout, static_cast<uint64_t>(out.layout));
  const auto inFmt = static_cast<AVSampleFormat>(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(in.format));
  const auto outFmt = static_cast<AVSampleFormat>(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(out.format));
  int ret = swr_alloc_set_opts2(&m_swr, &outLayout, outFmt, out.rate, &inLayout, inFmt, in.rate, 1, nullptr);
  if (ret >= 0) ret = swr_init(m_swr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Audio converter create(in:fmt=%d,cl=%lld,sr=%d)->(out:fmt=%d,cl=%lld,sr=%d)",
              in.format, rkLogInt64(in.layout), in.rate, out.format,
              rkLogInt64(out.layout), out.rate);
  if (ret < 0) {
    // Freeing also nulls m_swr, so the next frame that needs conversion tries the creation again
    // instead of using a half-built context.
    swr_free(&m_swr);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "[ERR]Failed to createResamplerIfNeed()!!");
    return RK_ERROR_GENERAL_FAILED;
  }
  m_swrIn = in;
  m_swrOut = out;
  return RK_OK;
}

int32_t RkAudioFormatConverter::convertApplyProcess(RkFrameWrapper* wrapper) {
  RkFrame* input = wrapper ? wrapper->frame : nullptr;
  if (!input) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "convertApplyProcess ERROR pRkFrame is NULL!");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  AudioFormat in;
  in.format = input->format;
  in.rate = input->sampleRate;
  in.layout = static_cast<int64_t>(input->channelLayout);
  in.channels = input->channels;
  // The resampler is configured from layout masks, so a frame that carries only a channel count
  // gets the default layout for that count.
  if (in.layout == 0 && in.channels > 0) in.layout = static_cast<int64_t>(rkGetDefaultChannelLayout(in.channels));

  AudioFormat out;
  out.format = m_targetFormat != -1 ? m_targetFormat : in.format;
  out.rate = m_targetRate > 0 ? m_targetRate : in.rate;
  // The layout decides the channel count: a target that names only one of the
  // two gets the other to match, so that the buffers fit the conversion.
  if (m_targetLayout != 0) {
    out.layout = m_targetLayout;
    out.channels = rkGetChannelLayoutChannelCount(static_cast<uint64_t>(m_targetLayout));
  } else if (m_targetChannels > 0 && m_targetChannels != in.channels) {
    // Reached only when the wanted count differs from the input's, for example mono input with a
    // target of 2. An equal count falls to the last branch, which keeps the input's own layout
    // rather than a default one.
    out.channels = m_targetChannels;
    out.layout = static_cast<int64_t>(rkGetDefaultChannelLayout(m_targetChannels));
  } else {
    out.layout = in.layout;
    out.channels = in.channels;
  }
  m_output = out;

  // Evaluated before the target is checked, so an incomplete frame is passed on and not reported
  // as an error. It also keeps in.rate above zero for the division below.
  const bool incomplete = in.format < 0 || in.layout == 0 || in.rate <= 0 || in.channels <= 0 || input->samples <= 0 ||
                          !input->planes;
  if (out == in || incomplete) return RK_OK;
  if (out.layout == 0 || out.channels <= 0 || out.rate <= 0 ||
      RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(out.format) < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "[ERR]converterMainCore input parameter error(%d,%d).",
                out.format, out.channels);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "[ERR]Failed to converterMainCore()!!");
    return RK_ERROR_GENERAL_FAILED;
  }
  if (createResamplerIfNeed(in, out) != RK_OK) return RK_ERROR_GENERAL_FAILED;

  // The product is taken in 64 bits because samples times rate can exceed 32. For 1024 samples
  // from 44100 to 48000 Hz this gives 1114 + 256 = 1370; the extra 256 leaves room for rounding
  // and for samples held back from earlier calls. The bound on the next line keeps the narrowing
  // to 32 bits exact.
  const int64_t capacity64 = static_cast<int64_t>(input->samples) * out.rate / in.rate + 256;
  RkFrame* output = capacity64 < (1 << 28) ? rkFrameAllocAudio(out.format, static_cast<int32_t>(capacity64), out.channels)
                                           : nullptr;
  if (!output) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "[ERR]converterMainCore input parameter error(%d,%d).",
                out.format, out.channels);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "[ERR]Failed to converterMainCore()!!");
    return RK_ERROR_GENERAL_FAILED;
  }
  // The result is the number of samples per channel really written, which can be below the
  // capacity, so the sample count and linesize are set from n.
  const int n = swr_convert(m_swr, output->planes, static_cast<int>(capacity64),
                            const_cast<const uint8_t**>(input->planes), input->samples);
  if (n < 0) {
    rkFrameRelease(output);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "[ERR]Failed to converterMainCore()!!");
    return RK_ERROR_GENERAL_FAILED;
  }
  output->sampleRate = out.rate;
  output->channelLayout = static_cast<uint64_t>(out.layout);
  output->samples = n;
  const RkSampleFormatInfo* info = rkGetSampleFormatInfo(out.format);
  // For n = 1000 and 2-byte stereo, linesize[0] becomes 4000 bytes when interleaved and 2000 when
  // planar.
  const int32_t bytes = rkGetBytesPerSample(out.format);
  // Plane 0 holds every channel of an interleaved format, one of a planar one.
  output->linesize[0] = n * bytes * (info && info->planar ? 1 : out.channels);
  output->reserved0 = input->reserved0;
  output->pts = input->pts;
  output->dts = input->dts;
  output->reserved1 = input->reserved1;
  output->duration = input->duration;
  output->packetSize = input->packetSize;
  // The input is released last, since its planes and timing are read up to here. On every earlier
  // return the wrapper still holds its original frame.
  rkFrameFree(&wrapper->frame);
  wrapper->frame = output;
  return RK_OK;
}
