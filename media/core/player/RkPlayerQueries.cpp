/*
 * Answers questions about a player by reading its runtime parameters at the moment of the call and
 * caching nothing. Numbers are picked by property id or by a getter of their own, and times are
 * turned from the stored microseconds into milliseconds on the way out. The position needs a
 * choice between a pending seek and the two stream positions, and the media-info text is put
 * together from many single reads. Since those reads are separate, one answer can mix values from
 * before and after a change.
 */
#include "media/core/player/RkPlayerQueries.h"

#include <utility>

#include "media/core/player/RkPlayerRuntimeParams.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// C++ division truncates toward zero, as the queries must.
int64_t usToMs(int64_t us) { return us / 1000; }

}  // namespace

RkPlayerQueries::RkPlayerQueries(const RkPlayerRuntimeParams& params, const void* player, std::string logTag)
    : m_params(params), m_player(player), m_logTag(std::move(logTag)) {}

void RkPlayerQueries::setEventRecordCallback(const std::weak_ptr<IRkPlayerEventRecordCallback>& callback) const {
  const std::shared_ptr<IRkPlayerEventRecordCallback> held = callback.lock();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setEventRecordCallback, pEventRecordCallback:%p\n",
              static_cast<const void*>(held.get()));
}

int64_t RkPlayerQueries::getPropertyLong(int32_t id) const {
  switch (id) {
    // The address passes through a signed integer, so on a 32-bit build one with its top bit set
    // comes out negative.
    case RK_PLAYER_PROPERTY_OBJECT_ADDRESS: return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_player));
    case RK_PLAYER_PROPERTY_AUDIO_CODEC_ID: return m_params.getAudioCodecId();
    case RK_PLAYER_PROPERTY_AUDIO_BIT_RATE: return m_params.getAudioBitRate();
    case RK_PLAYER_PROPERTY_AUDIO_PROFILE: return m_params.getAudioProfile();
    case RK_PLAYER_PROPERTY_AUDIO_CHANNELS: return m_params.getAudioChannels();
    case RK_PLAYER_PROPERTY_AUDIO_SESSION_ID: return m_params.getAudioSessionId();
    case RK_PLAYER_PROPERTY_VIDEO_CODEC_ID: return m_params.getVideoCodecId();
    case RK_PLAYER_PROPERTY_VIDEO_BIT_RATE: return m_params.getVideoBitRate();
    case RK_PLAYER_PROPERTY_VIDEO_PROFILE: return m_params.getVideoProfile();
    case RK_PLAYER_PROPERTY_VIDEO_LEVEL: return m_params.getVideoLevel();
    case RK_PLAYER_PROPERTY_VIDEO_ROTATION: return m_params.getVideoRotation();
    case RK_PLAYER_PROPERTY_VIDEO_FRAME_RATE: return m_params.getVideoFrameRate();
    case RK_PLAYER_PROPERTY_VIDEO_FRAMES_RECEIVED: return m_params.getVideoFrameReceivedCount();
    case RK_PLAYER_PROPERTY_VIDEO_FRAMES_RENDERED: return m_params.getVideoFrameRenderedCount();
    case RK_PLAYER_PROPERTY_VIDEO_COLOR_SPACE: return m_params.getVideoColorSpace();
    case RK_PLAYER_PROPERTY_SUBTITLE_VALUE: return m_params.getSubtitleValue();
    // A caller can't tell an unknown id from a property whose value is 0. Id 207, for example,
    // lies between two known ids but has no case and ends here.
    default: return 0;
  }
}

void RkPlayerQueries::getPropertyString(int32_t id, std::string* out) const {
  if (out == nullptr) return;
  if (id == RK_PLAYER_PROPERTY_STRING_MEDIA_INFO) {
    getMediaInfoString(out);
  } else {
    *out = "Unknown";
  }
}

int32_t RkPlayerQueries::getVideoWidth() const { return m_params.getVideoWidth(); }

int32_t RkPlayerQueries::getVideoHeight() const { return m_params.getVideoHeight(); }

// Anything from -999 to 999 us comes out as 0, and 1999 us as 1.
int64_t RkPlayerQueries::getDurationMs() const { return usToMs(m_params.getDurationUs()); }

int64_t RkPlayerQueries::getCurrentPositionMs() const {
  // Tested before the seek, so without a known duration even a pending seek's target is not shown.
  if (m_params.getDurationUs() <= 0) return 0;
  // Starts at -1 to mean no seek. The test below accepts 0, since a seek to the very start is a
  // real target. A target of 12345678 us is reported as 12345 ms, whatever the stream positions
  // say.
  int64_t pendingSeekUs = -1;
  m_params.getPendingSeek(&pendingSeekUs, nullptr);
  if (pendingSeekUs >= 0) return usToMs(pendingSeekUs);
  // The later position wins; the chosen one is read again, so a report that
  // came in meanwhile counts.
  const bool video = m_params.getVideoPositionUs() > m_params.getAudioPositionUs();
  // With video at 4040000 us and audio at 4000500 us the answer is 4040. If audio overtakes video
  // between the two reads, the video position is still the one returned.
  return usToMs(video ? m_params.getVideoPositionUs() : m_params.getAudioPositionUs());
}

int64_t RkPlayerQueries::getAvailablePlayDurationMs() const { return usToMs(m_params.getAvailablePlayDurationUs()); }

int64_t RkPlayerQueries::getBufferedSizeBytes() const { return m_params.getBufferedSizeBytes(); }

int32_t RkPlayerQueries::getPlayerId() const { return m_params.getPlayerId(); }

int64_t RkPlayerQueries::getLastPacketPosition() const { return m_params.getLastPacketPosition(); }

RkPlayerReportParams RkPlayerQueries::getReportParams() const { return RkPlayerReportParams(); }

RkPlayerReportCounters RkPlayerQueries::getReportCounters() const { return RkPlayerReportCounters(); }

RkPlayerReportCounters RkPlayerQueries::takeReportCounters() const { return RkPlayerReportCounters(); }

// The text is built in a local string and moved out at the end, so the caller's string is replaced
// as a whole and its old content is lost.
void RkPlayerQueries::getMediaInfoString(std::string* out) const {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "getMediaInfoString enter\n");
  if (out == nullptr) return;
  std::string container = m_params.getContainerFormat();
  if (container.empty()) container = "Unknown";
  // Each codec id is read once and used twice, because a profile number is named with the help of
  // its codec. Reading it again could print the name of one codec beside a profile looked up for
  // another.
  const int videoCodec = m_params.getVideoCodecId();
  const int audioCodec = m_params.getAudioCodecId();
  std::string text = "########################\n### MediaInfo           \n########################\n";
  text += "# Container\nContainerFormat=" + container;
  text += "\n# Video codec\nVideoCodec=";
  text += getRkCodecIdName(videoCodec);
  text += "\nVideoProfile=";
  text += getRkProfileName(videoCodec, m_params.getVideoProfile());
  // From the second heading on, each piece begins with the line end that closes the one before it.
  // A new value added in the same way keeps the text free of a trailing line end.
  text += "\nWidth=" + std::to_string(m_params.getVideoWidth());
  text += "\nHeight=" + std::to_string(m_params.getVideoHeight());
  text += "\nVideoBitRate=" + std::to_string(m_params.getVideoBitRate());
  text += "\n# Audio codec\nAudioCodec=";
  text += getRkCodecIdName(audioCodec);
  text += "\nAudioProfile=";
  text += getRkProfileName(audioCodec, m_params.getAudioProfile());
  text += "\nAudioBitRate=" + std::to_string(m_params.getAudioBitRate());
  text += "\nChannels=" + std::to_string(m_params.getAudioChannels());
  text += "\nSampleRate=" + std::to_string(m_params.getAudioSampleRate());
  *out = std::move(text);
}
