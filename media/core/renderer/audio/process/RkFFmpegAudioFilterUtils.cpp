/*
 * Builds an FFmpeg audio filter graph from a textual filter description, placed between a buffer
 * source and a buffer sink. The sink is restricted to the sample format, rate and channel layout
 * given to the source, so the audio leaves in the form it came in. The graph owns both end
 * filters, and the object holds at most one graph, which release frees.
 */
#include "media/core/renderer/audio/process/RkFFmpegAudioFilterUtils.h"

#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"

RkFFmpegAudioFilterUtils::RkFFmpegAudioFilterUtils(const std::string& logTag) : m_logTag(logTag) {}

RkFFmpegAudioFilterUtils::~RkFFmpegAudioFilterUtils() { release(); }

// Freeing the graph also frees the filters in it, so the two pointers must be cleared along with
// it. avfilter_graph_free accepts a null graph, so repeated calls do no harm.
void RkFFmpegAudioFilterUtils::release() {
  avfilter_graph_free(&m_graph);
  m_source = nullptr;
  m_sink = nullptr;
}

// Returns RK_OK, RK_ERROR_GENERAL_FAILED for unusable parameters, or FFmpeg's negative error code.
// A null argument leaves an earlier graph in place; every later failure leaves none.
int32_t RkFFmpegAudioFilterUtils::creatAudioFilter(const char* description, const Params* params) {
  if (!description || !params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "createFilter param is NULL.");
    return RK_ERROR_GENERAL_FAILED;
  }
  release();
  // Unset fields get defaults: format -1 becomes 16-bit, layout 0 stereo and, below, rate 0
  // becomes 44100. A negative rate is refused.
  const int32_t rkFormat = params->sampleFormat == -1 ? RK_SAMPLE_FMT_S16 : params->sampleFormat;
  int64_t layout = params->channelLayout == 0 ? static_cast<int64_t>(RK_CH_LAYOUT_STEREO) : params->channelLayout;
  int32_t rate = params->sampleRate;
  // The sink accepts exactly this graph's rate and layout, so that the audio
  // comes back as it went in (the loudness filter works at its own rate).
  // Each graph builds its own lists: two players at different rates must not
  // share them.
  if (rate == 0) rate = 44100;
  if (layout == 0) layout = static_cast<int64_t>(rkGetDefaultChannelLayout(params->channels));
  const int avFormat = RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(rkFormat);
  const char* formatName = av_get_sample_fmt_name(static_cast<AVSampleFormat>(avFormat));
  if (!formatName || rate <= 0 || layout == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "createFilter param is NULL.");
    return RK_ERROR_GENERAL_FAILED;
  }

  char args[512];
  // For 48000 Hz 16-bit audio with layout mask 3 this gives
  // "time_base=1/48000:sample_rate=48000:sample_fmt=s16:channel_layout=0x3". Timestamps then count
  // samples, so successive frames of 1024 samples are 1024 apart.
  snprintf(args, sizeof args, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=0x%llx", 1, rate, rate,
           formatName, static_cast<unsigned long long>(layout));
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "creatAudioFilter args:%s", args);

  AVChannelLayout sinkLayout;
  av_channel_layout_from_mask(&sinkLayout, static_cast<uint64_t>(layout));
  // The sink's layout option takes text, so the mask is turned into its name; mask 3 becomes
  // "stereo".
  char sinkLayoutText[128] = "";
  av_channel_layout_describe(&sinkLayout, sinkLayoutText, sizeof sinkLayoutText);
  av_channel_layout_uninit(&sinkLayout);

  m_graph = avfilter_graph_alloc();
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  int ret = 0;
  if (!m_graph || !outputs || !inputs) {
    ret = AVERROR(ENOMEM);
  } else if ((ret = avfilter_graph_create_filter(&m_source, avfilter_get_by_name("abuffer"), "in", args, nullptr,
                                                 m_graph)) < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "failed to create buffer source");
  } else if ((ret = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                                 nullptr, m_graph)) < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "failed to create buffer sink");
  } else {
    const int formats[] = {avFormat, -1};
    const int rates[] = {rate, -1};
    // The size covers just the first int, so the closing -1 is not part of the option. These
    // limits must be set before avfilter_graph_config, which negotiates formats and inserts
    // conversions where they are needed.
    if ((ret = av_opt_set_bin(m_sink, "sample_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof(int),
                              AV_OPT_SEARCH_CHILDREN)) < 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Cannot set output sample format:%d", ret);
    } else if ((ret = av_opt_set(m_sink, "ch_layouts", sinkLayoutText, AV_OPT_SEARCH_CHILDREN)) < 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Cannot set output channel layout:%d", ret);
    } else if ((ret = av_opt_set_bin(m_sink, "sample_rates", reinterpret_cast<const uint8_t*>(rates), sizeof(int),
                                     AV_OPT_SEARCH_CHILDREN)) < 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Cannot set output sample rate:%d", ret);
    } else {
      // The names are seen from the description: the source's open output feeds its input "in",
      // and the sink's open input takes its output "out". They are allocated copies because
      // avfilter_inout_free frees them.
      outputs->name = av_strdup("in");
      outputs->filter_ctx = m_source;
      outputs->pad_idx = 0;
      outputs->next = nullptr;
      inputs->name = av_strdup("out");
      inputs->filter_ctx = m_sink;
      inputs->pad_idx = 0;
      inputs->next = nullptr;
      // Parsing takes over both lists and writes back whatever is left unlinked, so the pointers
      // freed below are the updated ones.
      if ((ret = avfilter_graph_parse_ptr(m_graph, description, &inputs, &outputs, nullptr)) < 0) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Cannot parse_ptr:%d", ret);
      } else if ((ret = avfilter_graph_config(m_graph, nullptr)) < 0) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Cannot config:%d", ret);
      } else {
        char outLayout[128] = "";
        AVChannelLayout link;
        av_buffersink_get_ch_layout(m_sink, &link);
        av_channel_layout_describe(&link, outLayout, sizeof outLayout);
        av_channel_layout_uninit(&link);
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Output audio: srate:%dHz fmt:%d chlayout:%s.",
                    av_buffersink_get_sample_rate(m_sink), av_buffersink_get_format(m_sink), outLayout);
      }
    }
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  // One clean-up for every failure above, so a half-built graph is never kept.
  if (ret < 0) release();
  return ret < 0 ? ret : RK_OK;
}
