// The option dictionary the FFmpeg demuxer hands to FFmpeg when it opens a
// source: HTTP headers, HLS start and program preferences, probing and TCP
// settings, and the protocols the source may use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkDemuxer.h"

struct AVDictionary;

class RkFFmpegOptions {
 public:
  // Adds the entries to *dictionary (created by FFmpeg when null).
  void fillOptions(AVDictionary** dictionary) const;

  // The header text with the values of credential headers (Cookie,
  // Set-Cookie, Authorization, Proxy-Authorization, any case) replaced by
  // "***": the form in which the headers may be logged.
  static std::string maskHeaderText(const std::string& text);
  // True for a path or a "file:" URL.
  static bool isLocalSource(const std::string& url);
  // The protocols FFmpeg may use for the source: a local source its files
  // and the network protocols a playlist may name; a network source its own
  // protocol and the HTTP family, never local files.
  static std::string protocolWhitelist(const std::string& url);

  std::vector<IRkDemuxer::HttpHeader> m_headers;
  std::vector<std::string> m_hlsCallbackTags;  // kept, not given to FFmpeg
  std::string m_preferredMixedParams[3];       // video, audio, subtitle
  int64_t m_hlsStartPos = 0;
  int32_t m_hlsStartSeqNum = 0;
  int32_t m_tcpTimeoutMs = 5000;
  int32_t m_tcpReopenCount = 5;
  int64_t m_maxDtsJitterUs = 0;
  int32_t m_programPreferredStartIndex = -1;
  int32_t m_programPreferredResolution = -1;
  int64_t m_programPreferredBandwidth = -1;
  std::string m_url;  // the source, for the protocol rules
};
