/*
 * Records the streams of one media type as plain entries and settles which one is delivered first.
 * addStream copies index, discard level and a name out of each AVStream, and the first stream
 * FFmpeg does not discard becomes current. release has to run before another source's streams are
 * added, or the old entries and the old current id stay in force.
 */
#include "media/core/demuxer/RkAVStreamContainer.h"

#include <cstdio>

#include "media/core/utils/RkCoreLog.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
const char* const kAVStreamContainerTag = "RkPlayerCore.AVStreamContainer";
const char* const kContainerTag = "RkPlayerCore.RkAVStreamContainer";
}  // namespace

void RkAVStreamContainer::addStream(const AVStream* stream) {
  if (!stream || !stream->codecpar) return;
  const char* format = nullptr;
  switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: format = "video_%d"; break;
    case AVMEDIA_TYPE_AUDIO: format = "audio_%d"; break;
    case AVMEDIA_TYPE_SUBTITLE: format = "subtitle_%d"; break;
    default: return;
  }
  char name[128];
  // The number counts this container's entries, not FFmpeg's index: the second audio stream is
  // "audio_2" even when its index is 5.
  snprintf(name, sizeof(name), format, static_cast<int>(m_entries.size()) + 1);

  RkAVStreamInfo info;
  info.streamId = stream->index;
  info.description = name;
  info.discard = stream->discard;
  if (const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0)) {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kAVStreamContainerTag, "Found one stream!! title=%s\n", title->value);
    info.description = title->value;
  }
  // Follows the stream added last, which need not be the current one.
  m_description = info.description;
  m_entries.push_back(info);

  // Only an unset id is filled, so later streams never displace the current one.
  if (m_currentStreamId == -1 && stream->discard < AVDISCARD_ALL) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAVStreamContainerTag, "set current stream description %s, ID:%d\n", name,
                stream->index);
    m_currentStreamId = stream->index;
  }
}

bool RkAVStreamContainer::containsStream(int32_t streamId) const {
  for (const auto& entry : m_entries) {
    if (entry.streamId == streamId) return true;
  }
  return false;
}

void RkAVStreamContainer::dumpstreaminfo() const {
  if (rkGetCoreLogLevel() < RK_LOG_LEVEL_INFO) return;
  for (const auto& entry : m_entries) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAVStreamContainerTag,
                "current RkAVStreamInfo: description=%s streamid=%d codecid=%d discard=%d\n",
                entry.description.c_str(), entry.streamId, entry.codecId, entry.discard);
  }
}

void RkAVStreamContainer::release() {
  m_currentStreamId = -1;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kContainerTag, "set m_currentStreamId to invalid\n");
  m_entries.clear();
}
