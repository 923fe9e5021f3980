/*
 * Turns the demuxer's settings into entries of an FFmpeg option dictionary, and masks credentials
 * in header text before it is logged. fillOptions reads the public fields, so they must be set
 * before it is called. Among them m_url decides more than one entry: its scheme tells a local
 * source from a network one, and that chooses the protocol list, the extension check, the TLS
 * check and the read/write time-out. An empty m_url counts as local.
 */
#include "media/core/demuxer/RkFFmpegOptions.h"

#include <strings.h>

#include <cctype>

#include "media/core/utils/RkCoreLog.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace {

const char* const kFFmpegOptionsTag = "RkPlayerCore.FFmpegOptions";

// Lower bound for max_dts_jitter: the default field value of 0 is passed on as 1000000.
constexpr int64_t kMinMaxDtsJitterUs = 1000000;

// Protocols an HTTP source (or a playlist naming HTTP segments) needs.
const char* const kHttpProtocols = "http,https,tls,tcp,crypto,data,httpproxy";

bool isCredentialHeader(const std::string& name) {
  static const char* const kNames[] = {"cookie", "set-cookie", "authorization", "proxy-authorization"};
  for (const char* known : kNames) {
    if (strcasecmp(name.c_str(), known) == 0) return true;
  }
  return false;
}

std::string trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// The scheme of a URL ("http" of "http://..."), empty for a plain path.
std::string ffmpegOptionsSchemeOf(const std::string& url) {
  size_t i = 0;
  while (i < url.size() && (isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.')) {
    ++i;
  }
  if (i == 0 || i >= url.size() || url[i] != ':' || !isalpha(static_cast<unsigned char>(url[0]))) return {};
  std::string scheme = url.substr(0, i);
  for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

// A line "Cookie: a=1" comes out as "Cookie: ***", while "Accept: b" is unchanged. Line endings
// are kept as they were.
std::string RkFFmpegOptions::maskHeaderText(const std::string& text) {
  // Line by line, so that a value carrying a line break of its own cannot
  // smuggle a credential past the mask.
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool lastLine = end == std::string::npos;
    // With no further break, end is the text's size, so start = end + 1 passes the size and ends
    // the loop.
    if (lastLine) end = text.size();
    std::string line = text.substr(start, end - start);
    std::string ending = lastLine ? "" : "\n";
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      ending = "\r" + ending;
    }
    const size_t colon = line.find(':');
    // The name is trimmed first, so that blanks around it do not hide a credential header.
    if (colon != std::string::npos && isCredentialHeader(trim(line.substr(0, colon)))) {
      line = line.substr(0, colon + 1) + " ***";
    }
    out += line + ending;
    start = end + 1;
  }
  return out;
}

bool RkFFmpegOptions::isLocalSource(const std::string& url) {
  const std::string scheme = ffmpegOptionsSchemeOf(url);
  return scheme.empty() || scheme == "file";
}

std::string RkFFmpegOptions::protocolWhitelist(const std::string& url) {
  if (isLocalSource(url)) return std::string("file,") + kHttpProtocols;
  const std::string scheme = ffmpegOptionsSchemeOf(url);
  std::string list = kHttpProtocols;
  // Commas on both sides make the search compare whole names, so that a scheme which is only part
  // of a listed one does not match. "rtsp" is missing and goes in front: "rtsp,http,https,...";
  // "http" is found and leaves the list alone.
  const std::string padded = "," + list + ",";
  if (padded.find("," + scheme + ",") == std::string::npos) list = scheme + "," + list;
  return list;
}

void RkFFmpegOptions::fillOptions(AVDictionary** dictionary) const {
  if (!m_headers.empty()) {
    std::string text;
    // FFmpeg's HTTP code takes the headers as one text, each line closed by CRLF.
    for (const auto& header : m_headers) text += header.name + ": " + header.value + "\r\n";
    if (rkGetCoreLogLevel() >= RK_LOG_LEVEL_INFO) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegOptionsTag, "av_dict_set <headers: %s>)\n", maskHeaderText(text).c_str());
    }
    av_dict_set(dictionary, "headers", text.c_str(), 0);
  }
  if (m_hlsStartPos > 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegOptionsTag, "openFile set m_hlsStartPos:%lld\n",
                static_cast<long long>(m_hlsStartPos));
    av_dict_set_int(dictionary, "vod_start_timestamp", m_hlsStartPos, 0);
  }
  if (m_hlsStartSeqNum > 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegOptionsTag, "openFile set m_hlsStartSeqNum:%d\n", m_hlsStartSeqNum);
    av_dict_set_int(dictionary, "vod_start_index", m_hlsStartSeqNum, 0);
  }
  av_dict_set_int(dictionary, "live_start_index", 0, 0);
  av_dict_set_int(dictionary, "fpsprobesize", 5, 0);
  av_dict_set_int(dictionary, "http_multiple", 0, 0);
  // Any segment extension is accepted only for local playlists; a playlist
  // from the network keeps FFmpeg's check, and may never reach local files.
  const bool local = isLocalSource(m_url);
  if (local) av_dict_set(dictionary, "allowed_extensions", "ALL", 0);
  av_dict_set(dictionary, "protocol_whitelist", protocolWhitelist(m_url).c_str(), 0);
  // FFmpeg accepts any TLS peer unless asked to check it: a network source
  // must come from the server it names.
  if (!local) av_dict_set(dictionary, "tls_verify", "1", 0);

  av_dict_set_int(dictionary, "max_dts_jitter",
                  m_maxDtsJitterUs > kMinMaxDtsJitterUs ? m_maxDtsJitterUs : kMinMaxDtsJitterUs, 0);
  // Needs both a time-out and a reopen count of at least 1. For a network source it also decides
  // whether rw_timeout is set below.
  const bool tcpTimeoutOn = m_tcpTimeoutMs >= 1 && m_tcpReopenCount >= 1;
  av_dict_set_int(dictionary, "set_tcp_timeout_enable", tcpTimeoutOn ? 1 : 0, 0);
  // Milliseconds to microseconds: 5000 becomes 5000000. The product is taken unsigned because
  // signed overflow is undefined.
  av_dict_set_int(dictionary, "set_tcp_open_timeout",
                  static_cast<int32_t>(static_cast<uint32_t>(m_tcpTimeoutMs) * 1000u), 0);
  av_dict_set_int(dictionary, "set_tcp_reopen_times", m_tcpReopenCount, 0);
  // Stock FFmpeg knows none of the keys above; its read/write time-out ends a
  // blocking read from a stalled peer instead of holding the thread until stop.
  if (tcpTimeoutOn && !local) av_dict_set_int(dictionary, "rw_timeout", int64_t{m_tcpTimeoutMs} * 1000, 0);

  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegOptionsTag,
              "Hls program play option:startIdx:%d,resolution:%d,bandwidth:%lld.\n",
              m_programPreferredStartIndex, m_programPreferredResolution,
              static_cast<long long>(m_programPreferredBandwidth));
  // A start index wins over the other two preferences, which are then not passed at all. -1 means
  // not set, so index 0 is a real choice.
  if (m_programPreferredStartIndex >= 0) {
    av_dict_set_int(dictionary, "program_preferred_start_index", m_programPreferredStartIndex, 0);
  } else {
    if (m_programPreferredResolution >= 0) {
      av_dict_set_int(dictionary, "program_preferred_resolution", m_programPreferredResolution, 0);
    }
    if (m_programPreferredBandwidth >= 0) {
      av_dict_set_int(dictionary, "program_preferred_bandwidth", m_programPreferredBandwidth, 0);
    }
  }
  // The order must match m_preferredMixedParams: video, audio, subtitle.
  static const char* const kMixedKeys[3] = {"stream_preferred_video_mixed_params",
                                            "stream_preferred_audio_mixed_params",
                                            "stream_preferred_subtitle_mixed_params"};
  for (int i = 0; i < 3; ++i) {
    if (m_preferredMixedParams[i].empty()) continue;
    av_dict_set(dictionary, kMixedKeys[i], m_preferredMixedParams[i].c_str(), 0);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegOptionsTag, "set preferredMedia %s = %s\n", kMixedKeys[i],
                m_preferredMixedParams[i].c_str());
  }
}
