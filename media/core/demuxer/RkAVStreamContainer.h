// The streams of one media type of an opened source, and which of them is
// delivered now (current) and which takes over with its first packet (next).
// The FFmpeg demuxer keeps one for video, audio and subtitle; the subtitle
// thread keeps one for external subtitle files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVStream;

struct RkAVStreamInfo {
  int32_t streamId = -1;  // FFmpeg stream index
  std::string description;  // generated name, or the stream's title
  int32_t codecId = 0;      // not filled by addStream
  int32_t discard = 48;     // FFmpeg discard level when added (48: all)
};

class RkAVStreamContainer {
 public:
  RkAVStreamContainer() = default;
  ~RkAVStreamContainer() = default;

  // Adds a video, audio or subtitle stream; other types are ignored. The
  // first stream that FFmpeg does not discard becomes the current one.
  void addStream(const AVStream* stream);
  bool containsStream(int32_t streamId) const;
  void dumpstreaminfo() const;
  // Forgets the entries and the current stream; the next stream id and the
  // description stay.
  void release();

  const std::vector<RkAVStreamInfo>& entries() const { return m_entries; }
  const std::string& description() const { return m_description; }

  int32_t m_currentStreamId = -1;
  int32_t m_nextStreamId = -1;

 private:
  std::string m_description;
  std::vector<RkAVStreamInfo> m_entries;
};
