// One FFmpeg audio filter graph: a buffer source, the filters of a text
// description, and a buffer sink that hands frames back in the source's
// format, rate and layout.
#pragma once

#include <cstdint>
#include <string>

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

class RkFFmpegAudioFilterUtils {
 public:
  struct Params {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int64_t channelLayout = 0;
    int32_t sampleFormat = -1;  // core sample format
  };

  explicit RkFFmpegAudioFilterUtils(const std::string& logTag);
  ~RkFFmpegAudioFilterUtils();
  RkFFmpegAudioFilterUtils(const RkFFmpegAudioFilterUtils&) = delete;
  RkFFmpegAudioFilterUtils& operator=(const RkFFmpegAudioFilterUtils&) = delete;

  // 0, or an FFmpeg error (negative), or RK_ERROR_GENERAL_FAILED for missing
  // arguments.
  int32_t creatAudioFilter(const char* description, const Params* params);

  AVFilterContext* source() const { return m_source; }
  AVFilterContext* sink() const { return m_sink; }

 private:
  void release();

  std::string m_logTag;
  AVFilterContext* m_sink = nullptr;
  AVFilterContext* m_source = nullptr;
  AVFilterGraph* m_graph = nullptr;
};
