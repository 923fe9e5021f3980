/*
 * Reads media through FFmpeg's libavformat and hands it on as the player's own packets. The
 * settings are copied in by configure(), which has to run before open(), since the open builds its
 * FFmpeg options from them. Selecting a video or audio stream usually only marks it as next: the
 * switch takes effect in readOnePacket() when a packet of that stream arrives, and until then the
 * old stream keeps flowing. Errors found inside FFmpeg's callbacks are parked in one shared field
 * and replace the result of the call that was running. RK_ERROR_GENERAL_TRY_AGAIN from a read can
 * simply mean that a packet was passed over.
 */
#include "media/core/demuxer/RkFFmpegDemuxer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "media/core/demuxer/IRkDemuxerInterruptCallback.h"
#include "media/core/demuxer/RkFFmpegProgramInfo.h"
#include "media/core/demuxer/RkNaluParser.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkSideDataLists.h"
#include "media/core/utils/RkTimeUtils.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

const char* const kFFmpegDemuxerTag = "RkPlayerCore.FFmpegDemuxer";

// Half a second: a read that takes longer is only logged, not treated as an error.
constexpr int64_t kFFmpegDemuxerSlowReadUs = 500000;
// An audio packet of the stream taking over that lies this far behind the
// last delivered audio is still the old timeline: it is skipped.
constexpr int64_t kAudioSwitchWindowUs = 20000000;
constexpr int kFFmpegDemuxerMicrosecondsPerSecond = 1000000;

// The H.264 and HEVC type numbers share one range, so addSeiSideData() compares a number only
// together with the codec it belongs to.
constexpr int kH264NalSlice = 1;
constexpr int kH264NalIdr = 5;
constexpr int kH264NalSei = 6;
constexpr int kH264NalPps = 8;
constexpr int kHevcNalIdrWRadl = 19;
constexpr int kHevcNalIdrNLp = 20;
constexpr int kHevcNalPrefixSei = 39;
constexpr int kHevcNalSuffixSei = 40;

const char* ffmpegDemuxerMediaTypeWord(int32_t mediaType) {
  switch (mediaType) {
    case RK_MEDIA_TYPE_VIDEO: return "video";
    case RK_MEDIA_TYPE_AUDIO: return "audio";
    case RK_MEDIA_TYPE_DATA: return "data";
    case RK_MEDIA_TYPE_SUBTITLE: return "subtitle";
    case RK_MEDIA_TYPE_ATTACHMENT: return "attachment";
    default: return "unknown";
  }
}

// The seek flags FFmpeg is given: the stock ones pass, anything else seeks
// backwards.
int ffmpegSeekFlags(int32_t flags) {
  // Compared as whole values, not bit by bit: AVSEEK_FLAG_ANY alone passes, but combined with
  // AVSEEK_FLAG_BACKWARD it matches none of the three and becomes a plain backward seek. So does
  // 0.
  return (flags == AVSEEK_FLAG_BYTE || flags == AVSEEK_FLAG_ANY || flags == AVSEEK_FLAG_FRAME) ? flags
                                                                                                : AVSEEK_FLAG_BACKWARD;
}

// This FFmpeg offers no hook through which network errors are reported
// beside the return values; the replacement of results stays ready for one.
void noteMissingMessageCallback() {
  static std::once_flag noted;
  // Logged once per process, however many demuxers are opened.
  std::call_once(noted, [] {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kFFmpegDemuxerTag,
                "FFmpeg message callback not available in this build; skipped\n");
  });
}

}  // namespace

RkFFmpegDemuxer::RkFFmpegDemuxer() = default;

RkFFmpegDemuxer::~RkFFmpegDemuxer() {
  releaseStreams();
  m_programInfos.clear();
  m_programs.clear();
  m_durationCalculator.reset();
  // The owner closes first; a context left open is still released rather
  // than leaked.
  if (m_formatContext) {
    // The context's link to this object is cut before the close, so that it does not ask a demuxer
    // under destruction whether to stop.
    m_formatContext->interrupt_callback.callback = nullptr;
    m_formatContext->interrupt_callback.opaque = nullptr;
    avformat_close_input(&m_formatContext);
  }
}

// FFmpeg polls this during blocking work, and any value but 0 makes it give up. While opening, the
// deadline is tested first; after that an installed callback alone decides, and m_closed counts
// only when there is none.
int RkFFmpegDemuxer::interruptCallback(void* opaque) {
  auto* demuxer = static_cast<RkFFmpegDemuxer*>(opaque);
  if (!demuxer) return 1;
  if (demuxer->m_opening && rkTickCountUs() > demuxer->m_openDeadlineUs) {
    // The first recorded cause is kept: a later poll, or a deadline passing after the load limit
    // was hit, must not overwrite it.
    if (demuxer->m_callbackErrorCode == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "Opening '%s' passed its deadline\n",
                  demuxer->m_openParams.url.c_str());
      demuxer->m_callbackErrorCode = RK_ERROR_FFMPEG_TIMEOUT;
    }
    return 1;
  }
  if (demuxer->m_interruptCallback) return demuxer->m_interruptCallback->isInterrupted() ? 1 : 0;
  return demuxer->m_closed ? 1 : 0;
}

// Stands in for the context's io_open to count the URLs loaded during an open, then passes the
// call to FFmpeg's original function. It bounds playlists that lead to each other endlessly, which
// could otherwise keep an open busy until its deadline.
int RkFFmpegDemuxer::countedIoOpen(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                                   AVDictionary** options) {
  auto* demuxer = static_cast<RkFFmpegDemuxer*>(context->opaque);
  // The counter moves only while opening, so segments loaded during playback are not limited.
  // Exactly kMaxOpenLoads loads pass, and the next one fails.
  if (demuxer && demuxer->m_opening && ++demuxer->m_openLoads > kMaxOpenLoads) {
    if (demuxer->m_callbackErrorCode == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag,
                  "Opening '%s' loaded more than %d URLs (a playlist naming itself or another master?)\n",
                  demuxer->m_openParams.url.c_str(), kMaxOpenLoads);
      demuxer->m_callbackErrorCode = RK_ERROR_FFMPEG_INVALID_DATA;
    }
    return AVERROR_INVALIDDATA;
  }
  return demuxer->m_defaultIoOpen(context, pb, url, flags, options);
}

// The pointer is kept but not owned. Passing null makes interruptCallback() fall back on m_closed.
int RkFFmpegDemuxer::setInterruptCallback(IRkDemuxerInterruptCallback* callback) {
  m_interruptCallback = callback;
  return RK_OK;
}

// The output is reset first, so an unknown ID returns RK_OK with default values instead of
// whatever the caller had there.
int RkFFmpegDemuxer::getProperty(int32_t id, RkDemuxerPropertyValue* out) {
  if (!out) return RK_ERROR_GENERAL_FAILED;
  *out = RkDemuxerPropertyValue{};
  switch (id) {
    case RK_DEMUXER_PROPERTY_APPLIED_START_POS: out->value = m_appliedStartPosUs; break;
    case RK_DEMUXER_PROPERTY_TIMELINE_START: out->value = m_timelineStartUs; break;
    case RK_DEMUXER_PROPERTY_HLS_SEPARATE_STREAM: out->flag = m_hlsSeparateStream; break;
    case RK_DEMUXER_PROPERTY_HLS_SEPARATE_START_TIMESTAMP: out->value = m_hlsSeparateStartTimestamp; break;
    // The flag tells whether the value is known at all, because a start of 0 is also a valid
    // answer.
    case RK_DEMUXER_PROPERTY_MEDIA_START: out->flag = mediaStartUs(&out->value); break;
    default: break;
  }
  return RK_OK;
}

// FFmpeg's start time of a stream already counts the samples its first
// packets ask to skip, so it is where the stream's sound or picture begins.
bool RkFFmpegDemuxer::mediaStartUs(int64_t* out) const {
  // Takes the earlier start of the current audio and video streams and leaves *out untouched when
  // neither is known. Audio starting at 1024 in units of 1/48000 s gives 21333 us, video at 7200
  // in 1/90000 s gives 80000 us, so the result is 21333.
  if (!m_formatContext) return false;
  bool known = false;
  for (const int32_t index : {m_audio.m_currentStreamId, m_video.m_currentStreamId}) {
    // Skips a type with no current stream, whose index is -1, and an index the context does not
    // have.
    if (index < 0 || static_cast<unsigned>(index) >= m_formatContext->nb_streams) continue;
    const AVStream* stream = m_formatContext->streams[index];
    if (stream->start_time == AV_NOPTS_VALUE) continue;
    const int64_t start = av_rescale_q(stream->start_time, stream->time_base, AVRational{1, 1000000});
    if (!known || start < *out) *out = start;
    known = true;
  }
  return known;
}

// Copies the settings into the FFmpeg options; nothing here reaches a context that is already
// open. A start position of 0 or less leaves the start options as they were.
int RkFFmpegDemuxer::configure(const Config& config) {
  m_config = config;
  m_options.m_tcpTimeoutMs = config.tcpTimeoutMs;
  m_options.m_tcpReopenCount = config.tcpRetryCount;
  m_options.m_maxDtsJitterUs = config.maxDtsJitterUs;
  if (config.startPosUs > 0) {
    // The start is given either as a playlist sequence number or as a time, never both from one
    // call; the bit in the seek mode chooses which.
    if (config.startPosSeekMode & RK_DEMUXER_START_POS_AS_SEQUENCE) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "configure, startPosUs:%lld, seekMode:%d, sequenceNum=%d.\n",
                  static_cast<long long>(config.startPosUs), config.startPosSeekMode, config.startSeqNum);
      m_options.m_hlsStartSeqNum = config.startSeqNum;
    } else {
      m_options.m_hlsStartPos = config.startPosUs;
    }
  }
  // An empty list keeps the tags already set in the options.
  if (!config.hlsCallbackTags.empty()) m_options.m_hlsCallbackTags = config.hlsCallbackTags;
  for (int i = 0; i < 3; ++i) m_options.m_preferredMixedParams[i] = config.preferredMixedParams[i];
  m_options.m_programPreferredStartIndex = config.programPreferredStartIndex;
  m_options.m_programPreferredResolution = config.programPreferredResolution;
  m_options.m_programPreferredBandwidth = config.programPreferredBandwidth;
  return RK_OK;
}

// An error recorded in a callback says more than FFmpeg's generic return value, so it wins, even
// over a success. Taking it also clears it, which keeps it from being blamed on a later call.
int RkFFmpegDemuxer::replaceWithCallbackError(int result, const char* what) {
  if (m_callbackErrorCode == 0) return result;
  RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerTag,
              "%s, replace the returned FFMPEG error code(%d) with the callback error code(%d)",
              what, result, m_callbackErrorCode);
  const int replaced = m_callbackErrorCode;
  m_callbackErrorCode = 0;
  return replaced;
}

int RkFFmpegDemuxer::open(const OpenParams& params) {
  m_openParams = params;
  m_options.m_headers = params.headers;
  m_options.m_url = params.url;
  // Must be reset before the open: without an interrupt callback, interruptCallback() answers from
  // this flag, and a demuxer closed earlier would abort its own reopening.
  m_closed = false;
  m_timestampCalculator.flush();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "**** RkFFmpegDemuxer::open %s ****\n", av_version_info());
  const int result = openAVFormat();
  if (result != RK_OK) return result;

  const bool hls = isHlsSource();
  const int64_t duration = getDurationUs();
  // Reports how the requested start was met: 0 when none was asked for, the position itself for
  // HLS with a known duration, where the options carry it into the open, and INT64_MIN when it
  // cannot be said to have been applied.
  if (m_config.startPosUs <= 0) {
    m_appliedStartPosUs = 0;
  } else {
    m_appliedStartPosUs = (hls && duration > 0) ? m_config.startPosUs : INT64_MIN;
  }
  m_timelineStartUs = hls ? 0 : INT64_MIN;
  return RK_OK;
}

int RkFFmpegDemuxer::openAVFormat() {
  // Allocated by hand rather than by avformat_open_input() so that the callbacks are in place
  // before the first connection is made.
  m_formatContext = avformat_alloc_context();
  if (!m_formatContext) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "Failed to avformat_alloc_context()!!\n");
    return RK_ERROR_GENERAL_NO_MEMORY;
  }
  m_formatContext->interrupt_callback.callback = &RkFFmpegDemuxer::interruptCallback;
  m_formatContext->interrupt_callback.opaque = this;
  m_formatContext->max_analyze_duration = m_config.maxAnalyzeDurationUs;
  m_formatContext->opaque = this;
  // The original function has to be saved before it is replaced, because countedIoOpen() forwards
  // to it.
  m_defaultIoOpen = m_formatContext->io_open;
  m_formatContext->io_open = &RkFFmpegDemuxer::countedIoOpen;
  // The deadline must not cut off retries the configuration allows. A timeout of 10000 ms with 3
  // retries makes 4 attempts, or 40 s; the larger of this and the default is used.
  const int64_t tcpBoundUs = static_cast<int64_t>(m_config.tcpTimeoutMs > 0 ? m_config.tcpTimeoutMs : 0) * 1000 *
                             (m_config.tcpRetryCount > 0 ? static_cast<int64_t>(m_config.tcpRetryCount) + 1 : 1);
  m_openDeadlineUs = rkTickCountUs() + std::max(kDefaultOpenDeadlineUs, tcpBoundUs);
  m_openLoads = 0;
  // Arms both the deadline and the load count. They stay armed through the stream probe, which
  // also reads from the network.
  m_opening = true;
  noteMissingMessageCallback();
  m_callbackErrorCode = 0;

  AVDictionary* dictionary = nullptr;
  m_options.fillOptions(&dictionary);
  int ret = avformat_open_input(&m_formatContext, m_openParams.url.c_str(), nullptr, &dictionary);
  // FFmpeg leaves the options it did not use in the dictionary, so it has to be freed whether the
  // open worked or not.
  av_dict_free(&dictionary);
  int result = RK_OK;
  // avformat_open_input() frees a context it failed to open and sets the pointer to null, so
  // nothing is left to close on this path.
  if (ret < 0) {
    av_strerror(ret, m_errorText, sizeof(m_errorText));
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "Could not open source file '%s'.(FFmpegErr=%s)\n",
                m_openParams.url.c_str(), m_errorText);
    result = RkFFmpegWrapperUtils::AVErrorToRkError(ret);
  } else {
    readHlsSeparateStreamInfo(m_formatContext);
    buildPrograms();
    ret = avformat_find_stream_info(m_formatContext, nullptr);
    if (ret < 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "Could not find stream information!!\n");
      // An interrupted probe is an interrupt, not a source without streams.
      result = ret == AVERROR_EXIT ? RK_ERROR_GENERAL_USER_INTERRUPT : RK_ERROR_FFMPEG_STREAM_NOT_FOUND;
    } else {
      // Built after the probe, when the codec parameters of the streams have been filled in.
      buildAVStreamContainers();
      for (const RkStream* stream : m_streams) {
        if (stream->mediaType == RK_MEDIA_TYPE_SUBTITLE && stream->selected) {
          // A subtitle stream selected from the start is entered as next, so that its first packet
          // is marked as a stream change in updateAVStreamInfo().
          m_subtitle.m_nextStreamId = stream->streamIndex;
        }
      }
      if (rkGetCoreLogLevel() >= RK_LOG_LEVEL_INFO) av_dump_format(m_formatContext, 0, m_openParams.url.c_str(), 0);
      if (m_video.entries().empty() && m_audio.entries().empty() && m_subtitle.entries().empty()) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "No video/audio/subtitle stream found!!\n");
        result = RK_ERROR_FFMPEG_STREAM_NOT_FOUND;
      }
    }
  }
  // Applied last so that it overrides any outcome above, including a plain success. A passed
  // deadline thus surfaces as a timeout rather than as an interrupt.
  if (m_callbackErrorCode != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerTag,
                "Replace the returned FFMPEG error code(%d) with the called back error code(%d)", result,
                m_callbackErrorCode);
    result = m_callbackErrorCode;
    m_callbackErrorCode = 0;
  }
  // A failure after the input was opened leaves the context in place; close() or the destructor
  // releases it.
  m_opening = false;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "Complete openFile...\n");
  return result;
}

// Can be called more than once: closing sets the context pointer to null, and the other steps only
// empty or reset state. The object can be opened again afterwards.
int RkFFmpegDemuxer::close() {
  if (m_formatContext) {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kFFmpegDemuxerTag, "[DBG]unreg FFmpeg interrupt_callback...\n");
    m_formatContext->interrupt_callback.callback = nullptr;
    m_formatContext->interrupt_callback.opaque = nullptr;
    avformat_close_input(&m_formatContext);
  }
  m_programInfos.clear();
  m_programs.clear();
  m_selectedProgramInfo.reset();
  m_closed = true;
  m_seekBeyondDuration = false;
  m_audioDeselectedIntact = -1;
  m_hlsSeparateStream = false;
  m_hlsSeparateStartTimestamp = INT64_MIN;
  releaseStreams();
  m_timestampCalculator.flush();
  m_durationCalculator.reset();
  return RK_OK;
}

// The output is set to a placeholder before the check, so a caller that ignores the result, such
// as isHlsSource(), still gets a usable string.
int RkFFmpegDemuxer::getFormatName(std::string& out) {
  out = "Unknown";
  if (!m_formatContext) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  if (m_formatContext->iformat && m_formatContext->iformat->name) out = m_formatContext->iformat->name;
  return RK_OK;
}

bool RkFFmpegDemuxer::isHlsSource() {
  std::string name;
  getFormatName(name);
  // Searched for rather than compared, because FFmpeg may give a comma-separated list of names for
  // one format.
  return name.find("hls") != std::string::npos;
}

// FFmpeg's marker for an unknown duration is negative, which is why callers test for a value above
// 0.
int64_t RkFFmpegDemuxer::getDurationUs() { return m_formatContext ? m_formatContext->duration : 0; }

// Counts the stream being delivered, not one that is merely waiting as next.
bool RkFFmpegDemuxer::hasStream(int32_t mediaType) { return container(mediaType).m_currentStreamId != -1; }

RkStream* RkFFmpegDemuxer::getCurrentStream(int32_t mediaType) {
  const int32_t index = container(mediaType).m_currentStreamId;
  if (index == -1) return nullptr;
  for (RkStream* stream : m_streams) {
    if (stream->streamIndex == index) return stream;
  }
  return nullptr;
}

int RkFFmpegDemuxer::getCurrentStreamIndex(int32_t mediaType) { return container(mediaType).m_currentStreamId; }

// Reads one packet, converts it and passes it through stream selection. *packet is written only
// once a payload has arrived, and it may be set although the result is not RK_OK, for example when
// the packet belongs to a stream not being delivered. Callers therefore have to look at both.
int RkFFmpegDemuxer::readOnePacket(RkPacket** packet) {
  if (!m_formatContext) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  if (!packet) return RK_ERROR_GENERAL_INVALID_ARG;
  // Set by seek() for a target at or past the end, which FFmpeg was never asked to go to. Reads
  // keep returning end of file until another seek or a close clears it.
  if (m_seekBeyondDuration) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerTag,
                "[WARN] readOnePacket return eof, because seek position beyond duration.");
    return RK_ERROR_GENERAL_EOF;
  }
  // Cleared so that an error left by an earlier call does not replace this result.
  m_callbackErrorCode = 0;
  AVPacket* avPacket = av_packet_alloc();
  if (!avPacket) return RK_ERROR_GENERAL_NO_MEMORY;
  const uint64_t start = rkGetTickCountUs();
  const int ret = av_read_frame(m_formatContext, avPacket);
  const int64_t cost = static_cast<int64_t>(rkGetTickCountUs() - start);
  if (cost > kFFmpegDemuxerSlowReadUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerTag, "[WARN] av_read_frame cost beyond %lld, cost:%lld.",
                static_cast<long long>(kFFmpegDemuxerSlowReadUs), static_cast<long long>(cost));
  }
  int result;
  if (ret < 0) {
    result = RkFFmpegWrapperUtils::AVErrorToRkError(ret);
  } else if (avPacket->size <= 0) {
    // A packet without payload (a WebVTT cue with no text) holds nothing to
    // hand on: the core's packet record needs data. It is passed over like
    // a packet of a stream that is not delivered, not taken for a failure.
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "Skip an empty packet of stream %d, pts %lld\n",
                avPacket->stream_index, static_cast<long long>(avPacket->pts));
    result = RK_ERROR_GENERAL_TRY_AGAIN;
  } else {
    // From here on, data has moved past the deselected audio stream, so selecting it again is a
    // real stream change and no longer a seamless continuation.
    m_audioDeselectedIntact = -1;
    result = avPacketToRkPacket(avPacket, packet);
    if (result == RK_OK && *packet) {
      // Done before updateAVStreamInfo(), which may still reject the packet.
      if ((*packet)->mediaType == RK_MEDIA_TYPE_VIDEO) addSeiSideData(*packet);
      result = updateAVStreamInfo(*packet);
    }
  }
  av_packet_free(&avPacket);
  return replaceWithCallbackError(result, "getNextPacket");
}

int RkFFmpegDemuxer::avPacketToRkPacket(const AVPacket* avPacket, RkPacket** out) {
  *out = nullptr;
  // The index comes from the packet and is used to look up the stream, so it is checked against
  // the streams the context has now.
  if (avPacket->stream_index < 0 || static_cast<unsigned>(avPacket->stream_index) >= m_formatContext->nb_streams) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "Failed to convert from AVPacket to RkPacket.");
    return RK_ERROR_FFMPEG_UNKNOWN;
  }
  const AVStream* stream = m_formatContext->streams[avPacket->stream_index];
  RkPacket* packet = RkFFmpegWrapperUtils::AVPacketToRkPacket(avPacket, stream->codecpar->codec_type,
                                                               stream->time_base.num, stream->time_base.den);
  if (!packet) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "Failed to convert from AVPacket to RkPacket.");
    return RK_ERROR_FFMPEG_UNKNOWN;
  }
  *out = packet;
  // The packet is already stored in *out at this point, so it reaches the caller even when adding
  // the encryption data fails.
  const int encryption = m_sampleAesParser.addEncryptionInfo(
      m_openParams.encryptionType, RkFFmpegWrapperUtils::AVCodecIdToRkCodecId(stream->codecpar->codec_id), packet);
  if (encryption != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "Failed to addEncryptionInfo:%d.", encryption);
    return encryption;
  }
  // Discontinuity and program-change events of the HLS demuxer are not
  // reported by this FFmpeg; packets carry neither mark.
  if (packet->mediaType == RK_MEDIA_TYPE_SUBTITLE) return RK_OK;
  // Nor does it report how much of the playlist lies before a packet, so HLS
  // timestamps stay on FFmpeg's own timeline.
  const int64_t passDurationUs = INT64_MIN;
  if (isHlsSource() && getDurationUs() > 0) {
    if (passDurationUs == INT64_MIN) {
      // Noted once per demuxer, as this point is reached for each packet.
      if (!m_passDurationNoted) {
        m_passDurationNoted = true;
        RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kFFmpegDemuxerTag,
                    "no pass duration on HLS packets; timestamps are not rebased\n");
      }
    } else {
      m_timestampCalculator.calculateTimestamp(packet, passDurationUs);
    }
  }
  // Subtitle packets have returned before this and do not enter the duration calculation.
  m_durationCalculator.calculate(packet);
  return RK_OK;
}

// Walks the NAL units of a video packet, sets the IDR and disposable flags, and collects SEI
// messages into one side-data block. Only H.264 and HEVC are handled. When the units cannot be
// parsed, the packet goes on unchanged.
void RkFFmpegDemuxer::addSeiSideData(RkPacket* packet) {
  const RkStream* stream = getCurrentStream(RK_MEDIA_TYPE_VIDEO);
  if (!stream || !stream->codecParams) return;
  const int32_t codecId = stream->codecParams->codecId;
  const bool avc = codecId == RK_CODEC_ID_H264;
  const bool hevc = codecId == RK_CODEC_ID_HEVC;
  if (!avc && !hevc) return;
  std::vector<RkNaluInfo> units;
  if (RkNaluParser::parserDataToNaluType(packet->data, packet->size, units, stream->codecParams) != RK_OK) return;
  RkSeiInfoList* list = nullptr;
  for (const RkNaluInfo& unit : units) {
    if ((avc && unit.nalType == kH264NalIdr) ||
        (hevc && (unit.nalType == kHevcNalIdrWRadl || unit.nalType == kHevcNalIdrNLp))) {
      packet->flags |= RK_PKT_FLAG_IDR;
    }
    if (unit.disposable) packet->flags |= RK_PKT_FLAG_DISPOSABLE;
    const bool sei = (avc && unit.nalType == kH264NalSei) ||
                     (hevc && (unit.nalType == kHevcNalPrefixSei || unit.nalType == kHevcNalSuffixSei));
    // A broken SEI unit ends the walk, so flags of later units are not set, but the messages
    // gathered so far are still attached.
    if (sei && parseSeiNalu(codecId, packet->data, unit, &list, &stream->avcSps, m_config.specSeiTypes) != RK_OK) {
      break;
    }
  }
  if (list && list->count > 0) {
    int32_t size = 0;
    uint8_t* bytes = rkSeiInfoListToSideData(list, &size);
    // The packet takes over the bytes only when they were added; otherwise they are still owned
    // here and have to be freed.
    if (bytes && addRkPacketSideData(packet, RK_PKT_DATA_SEI_LIST, bytes, size) != 0) free(bytes);
  }
  rkSeiInfoListFree(&list);
}

// False only for a packet that is nothing but a tiny picture parameter set. For 00 00 00 01 68,
// the start code is 4 bytes long and 0x68 & 0x1F is 8, so it is rejected; 0x67 gives 7 and passes.
// Sizes outside 5 to 11 bytes, or data without a start code, are not examined and count as valid.
bool RkFFmpegDemuxer::isValidVideoDataPacket(const RkPacket* packet) {
  if (!packet || !packet->data || packet->size < 5 || packet->size > 11) return true;
  const uint8_t* d = packet->data;
  int header = -1;
  if (d[0] == 0 && d[1] == 0 && d[2] == 1) {
    header = 3;
  } else if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) {
    header = 4;
  }
  if (header < 0 || header >= packet->size) return true;
  return (d[header] & 0x1F) != kH264NalPps;
}

// Decides whether a packet is delivered and completes pending stream switches. RK_OK means
// deliver, RK_ERROR_GENERAL_TRY_AGAIN means drop it and read on. With video 0 current and 2 next,
// packets of 0 pass until the first valid one of 2 arrives; that one is marked as a stream change,
// and 0 is discarded from then on.
int RkFFmpegDemuxer::updateAVStreamInfo(RkPacket* packet) {
  if (!packet) return RK_ERROR_GENERAL_INVALID_ARG;
  m_audioDeselectedIntact = -1;
  const int32_t index = packet->streamIndex;
  switch (packet->mediaType) {
    case RK_MEDIA_TYPE_VIDEO: {
      // A stream that appeared after the containers were built is added, and its first packet is
      // delivered without a selection test.
      if (!m_video.containsStream(index)) {
        apendAVStreamContainer(index);
        return RK_OK;
      }
      const bool valid = isValidVideoDataPacket(packet);
      if (!valid) RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                              "[WARN] try to skip video pps to as one frame to decode!!!");
      const int32_t current = m_video.m_currentStreamId;
      const int32_t next = m_video.m_nextStreamId;
      if (valid && index == current && next != index) return RK_OK;
      if (valid && index == next) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                    "Current video updateAVStreamInfo switch video from %d to %d, flags %x, dts %lld",
                    current, next, packet->flags, static_cast<long long>(packet->dts));
        packet->flags |= RK_PKT_FLAG_HLS_STREAM_CHANGE;
        // Both calculators work from earlier packets, and those belonged to the stream being left.
        m_timestampCalculator.flush();
        m_durationCalculator.reset();
        // Has to come before the new index is stored, because deselectStream() sets the current
        // index to -1 when it matches the stream given.
        if (current != -1 && current != next) deselectStream(RK_MEDIA_TYPE_VIDEO, current);
        m_video.m_currentStreamId = next;
        m_video.m_nextStreamId = -1;
        return RK_OK;
      }
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerTag,
                  "[WARN] try to skip video frame to decode, stream_index %d, curId %d, nextId %d",
                  index, current, next);
      return RK_ERROR_GENERAL_TRY_AGAIN;
    }
    case RK_MEDIA_TYPE_AUDIO: {
      if (!m_audio.containsStream(index)) {
        apendAVStreamContainer(index);
        return RK_OK;
      }
      const int32_t current = m_audio.m_currentStreamId;
      const int32_t next = m_audio.m_nextStreamId;
      const bool eventMarked = packet->flags & (RK_PKT_FLAG_HLS_DISCONTINUITY | RK_PKT_FLAG_HLS_PROGRAM_CHANGE);
      // Audio of a stream neither current nor next is dropped, unless the packet carries one of
      // the two event marks.
      if (!eventMarked && index != current && index != next) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                    "[WARN] try to skip audio frame to decode, flags %x, stream_index %d, curId %d, nextId %d",
                    packet->flags, index, current, next);
        return RK_ERROR_GENERAL_TRY_AGAIN;
      }
      if (index == next) {
        // Keeps audio from being repeated after a switch. With the last delivered dts at 30000000,
        // a packet of the new stream at 28000000 lies 2000000 behind and is skipped; one at
        // 5000000 lies 25000000 behind, beyond the window, and is taken as a new timeline. Without
        // a known dts on both sides, the switch happens at once.
        if (m_lastAudioDts != INT64_MIN && packet->dts != INT64_MIN && packet->dts < m_lastAudioDts &&
            m_lastAudioDts - packet->dts < kAudioSwitchWindowUs) {
          RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                      "Current audio try again dts %lld, lastA:%lld cur:%d next:%d stream:%d",
                      static_cast<long long>(packet->dts), static_cast<long long>(m_lastAudioDts), current, next, index);
          return RK_ERROR_GENERAL_TRY_AGAIN;
        }
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                    "Current audio switch audio index from %d to %d, dts %lld, lastdts %lld",
                    current, next, static_cast<long long>(packet->dts), static_cast<long long>(m_lastAudioDts));
        packet->flags |= RK_PKT_FLAG_HLS_STREAM_CHANGE;
        if (current != -1 && current != next) deselectStream(RK_MEDIA_TYPE_AUDIO, current);
        m_audio.m_currentStreamId = next;
        m_audio.m_nextStreamId = -1;
        return RK_OK;
      }
      // Updated only by packets delivered from the current stream, so it marks where a following
      // stream has to take over.
      m_lastAudioDts = packet->dts;
      return RK_OK;
    }
    case RK_MEDIA_TYPE_SUBTITLE:
      // Subtitles are not filtered by stream here; only the first packet of a newly selected one
      // is marked.
      if (index == m_subtitle.m_nextStreamId) {
        m_subtitle.m_nextStreamId = -1;
        packet->flags |= RK_PKT_FLAG_HLS_STREAM_CHANGE;
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "Current select subtitle stream index %d, dts %lld", index,
                    static_cast<long long>(packet->dts));
      }
      return RK_OK;
    default:
      return RK_OK;
  }
}

// Checks the index, then leaves the choice to doSelectStream(). The index is passed by reference
// because an audio selection may write back the one FFmpeg settled on.
int RkFFmpegDemuxer::selectStream(int32_t mediaType, int32_t& streamIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "RkFFmpegDemuxer::selectStream func in\n");
  if (!m_formatContext) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= m_formatContext->nb_streams) {
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  const int result = doSelectStream(mediaType, streamIndex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "RkFFmpegDemuxer::selectStream func out hr=%d\n", result);
  return result;
}

// Opens the requested stream for reading and marks it as next, while the current one stays open,
// so there is no gap before the first packet of the new stream. updateAVStreamInfo() finishes the
// change.
int RkFFmpegDemuxer::doSelectStream(int32_t mediaType, int32_t& streamIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "doSelectStream mediaType %s, streamIndex %d\n",
              ffmpegDemuxerMediaTypeWord(mediaType),
              streamIndex);
  switch (mediaType) {
    case RK_MEDIA_TYPE_VIDEO: {
      if (streamIndex == m_video.m_currentStreamId) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                    "doSelectStream The same selection as current video stream index\n");
        return RK_ERROR_GENERAL_FAILED;
      }
      // Given a wanted index, FFmpeg considers only that stream, so this serves as a test that it
      // exists and is video.
      const int found = av_find_best_stream(m_formatContext, AVMEDIA_TYPE_VIDEO, streamIndex, -1, nullptr, 0);
      if (found < 0) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "doSelectStream video av_find_best_stream fail %d, index:%d",
                    found,
                    streamIndex);
        return RkFFmpegWrapperUtils::AVErrorToRkError(found);
      }
      if (m_video.containsStream(streamIndex)) {
        // An earlier choice that never took effect is discarded again, so that at most the current
        // and the newly wanted stream are read.
        if (m_video.m_nextStreamId != -1) {
          updateFFmpegDiscardFlag(RK_MEDIA_TYPE_VIDEO, m_video.m_nextStreamId, AVDISCARD_ALL);
        }
        m_video.m_nextStreamId = streamIndex;
        updateFFmpegDiscardFlag(RK_MEDIA_TYPE_VIDEO, streamIndex, AVDISCARD_DEFAULT);
      }
      return RK_OK;
    }
    case RK_MEDIA_TYPE_AUDIO: {
      int result = RK_OK;
      const int found = av_find_best_stream(m_formatContext, AVMEDIA_TYPE_AUDIO, streamIndex, -1, nullptr, 0);
      if (found >= 0) {
        streamIndex = found;
      } else {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "av_find_best_stream fail return %d, *streamIndex:%d", found,
                    streamIndex);
        result = RkFFmpegWrapperUtils::AVErrorToRkError(found);
        m_audio.dumpstreaminfo();
        // FFmpeg's refusal is final only for a stream the container does not know. A known one is
        // still selected, and the error code goes back to the caller along with it.
        if (!m_audio.containsStream(streamIndex)) {
          RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag,
                      "av_find_best_stream is not contained stream, break it.\n");
          return result;
        }
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag,
                    "WARNING: av_find_best_stream can't support some codec(like eac3) now,for some codec(like eac3) "
                    "decoder not enabled,avoid to break for such case.\n");
      }
      // Comes before the special cases below because a deselected stream was set to be discarded
      // and has to flow again even when it simply continues.
      updateFFmpegDiscardFlag(RK_MEDIA_TYPE_AUDIO, streamIndex, AVDISCARD_DEFAULT);
      if (m_audio.m_currentStreamId == -1 && streamIndex == m_audioDeselectedIntact) {
        // Deselected and selected again with nothing read in between (as the
        // prepare does with the default track): the stream goes on where it
        // was, so its next packet is no stream change.
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "doSelectStream audio stream %d continues as current\n",
                    streamIndex);
        m_audio.m_currentStreamId = streamIndex;
        m_audio.m_nextStreamId = -1;
        m_audioDeselectedIntact = -1;
        return result;
      }
      if (streamIndex == m_audio.m_currentStreamId) {
        // The stream being delivered is selected again (the prepare does so
        // with the default track when no video sets the pace): no stream
        // change, and a switch to another stream still pending is called off.
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "doSelectStream audio stream %d is already current\n",
                    streamIndex);
        m_audio.m_nextStreamId = -1;
        return result;
      }
      // The regular case: the old stream goes on until a packet of this one is accepted.
      m_audio.m_nextStreamId = streamIndex;
      return result;
    }
    case RK_MEDIA_TYPE_SUBTITLE: {
      const int found = av_find_best_stream(m_formatContext, AVMEDIA_TYPE_SUBTITLE, streamIndex, -1, nullptr, 0);
      if (found < 0) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "doSelectStream av_find_best_stream return %d\n", found);
        return RkFFmpegWrapperUtils::AVErrorToRkError(found);
      }
      if (m_subtitle.containsStream(streamIndex)) {
        updateFFmpegDiscardFlag(RK_MEDIA_TYPE_SUBTITLE, streamIndex, AVDISCARD_DEFAULT);
        m_subtitle.m_nextStreamId = streamIndex;
      }
      return RK_OK;
    }
    default:
      return RK_OK;
  }
}

// Changes the flag only when a known stream has both the index and the media type; a mismatch is
// passed over and still returns RK_OK. deselectAllStreams() relies on that when it offers the
// index of every stream. Discarding also clears the selected mark, but enabling does not set it.
int RkFFmpegDemuxer::updateFFmpegDiscardFlag(int32_t mediaType, int32_t streamIndex, int discard) {
  const int count = m_formatContext ? static_cast<int>(m_formatContext->nb_streams) : 0;
  if (streamIndex < 0 || streamIndex >= count) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag,
                "updateFFmpegDiscardFlag type %s, invalid streamIndex %d [0 , %d)\n",
                ffmpegDemuxerMediaTypeWord(mediaType), streamIndex, count);
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  for (RkStream* stream : m_streams) {
    if (stream->streamIndex != streamIndex || stream->mediaType != mediaType) continue;
    m_formatContext->streams[streamIndex]->discard = static_cast<AVDiscard>(discard);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "updateFFmpegDiscardFlag type %s, streamIndex %d discard %x\n",
                ffmpegDemuxerMediaTypeWord(mediaType), streamIndex, discard);
    if (discard == AVDISCARD_ALL) stream->selected = false;
    break;
  }
  return RK_OK;
}

// Stops a stream at once. A pending next stream of that type is left alone, so a switch in
// progress still completes.
int RkFFmpegDemuxer::deselectStream(int32_t mediaType, int32_t streamIndex) {
  updateFFmpegDiscardFlag(mediaType, streamIndex, AVDISCARD_ALL);
  if (mediaType == RK_MEDIA_TYPE_VIDEO || mediaType == RK_MEDIA_TYPE_AUDIO) {
    RkAVStreamContainer& owner = container(mediaType);
    if (owner.m_currentStreamId == streamIndex) {
      // Remembered so that selecting the same stream again before anything is read lets it
      // continue without a stream-change mark.
      if (mediaType == RK_MEDIA_TYPE_AUDIO) m_audioDeselectedIntact = streamIndex;
      owner.m_currentStreamId = -1;
    }
  } else if (mediaType == RK_MEDIA_TYPE_SUBTITLE) {
    for (RkStream* stream : m_streams) {
      if (stream->streamIndex == streamIndex && stream->mediaType == RK_MEDIA_TYPE_SUBTITLE) stream->selected = false;
    }
  }
  return RK_OK;
}

int RkFFmpegDemuxer::deselectAllStreams(int32_t mediaType) {
  for (const RkStream* stream : m_streams) updateFFmpegDiscardFlag(mediaType, stream->streamIndex, AVDISCARD_ALL);
  // Has to run before the current index is cleared below, as it saves that index.
  if (mediaType == RK_MEDIA_TYPE_AUDIO && m_audio.m_currentStreamId != -1) {
    m_audioDeselectedIntact = m_audio.m_currentStreamId;
  }
  container(mediaType).m_currentStreamId = -1;
  return RK_OK;
}

// Prepares a seek while switches are pending: the streams being left are discarded now, so that
// after the seek only the new ones are read. The indexes stay as they are until
// updateAVStreamInfo() sees the first packet.
void RkFFmpegDemuxer::checkAndHandleSelectingStream() {
  if (m_video.m_nextStreamId != -1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                "checkAndHandleSelectingStream deselect videoCurId %d, videoNextId %d\n",
                m_video.m_currentStreamId, m_video.m_nextStreamId);
    if (m_video.m_currentStreamId != -1 && m_video.m_currentStreamId != m_video.m_nextStreamId) {
      updateFFmpegDiscardFlag(RK_MEDIA_TYPE_VIDEO, m_video.m_currentStreamId, AVDISCARD_ALL);
    }
  }
  if (m_audio.m_nextStreamId != -1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                "checkAndHandleSelectingStream deselect audioCurId %d, audioNextId %d\n",
                m_audio.m_currentStreamId, m_audio.m_nextStreamId);
    if (m_audio.m_currentStreamId != -1 && m_audio.m_currentStreamId != m_audio.m_nextStreamId) {
      updateFFmpegDiscardFlag(RK_MEDIA_TYPE_AUDIO, m_audio.m_currentStreamId, AVDISCARD_ALL);
    }
  }
}

int RkFFmpegDemuxer::seek(int64_t positionUs, int32_t flags) {
  if (!m_formatContext) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  const int seekFlags = ffmpegSeekFlags(flags);
  m_callbackErrorCode = 0;
  const int64_t duration = getDurationUs();
  // The end itself counts as beyond: FFmpeg is not called, RK_OK is returned and the next read
  // reports end of file. An unknown duration is not above 0 and skips this test.
  if (duration > 0 && positionUs >= duration) {
    m_seekBeyondDuration = true;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                "RkFFmpegDemuxer::seek:%lld is beyond duration:%lld, need return eof after readOnePacket.\n",
                static_cast<long long>(positionUs), static_cast<long long>(duration));
    return RK_OK;
  }
  m_seekBeyondDuration = false;
  m_timestampCalculator.flush();
  m_durationCalculator.reset();
  // Without this, a seek back by less than the audio switch window would make a pending audio
  // stream look as if it lagged behind, and its packets would be skipped.
  m_lastAudioDts = INT64_MIN;
  m_audioDeselectedIntact = -1;
  const int seekingIndex = av_find_default_stream_index(m_formatContext);
  checkAndHandleSelectingStream();

  int64_t position = positionUs;
  const bool hls = isHlsSource();
  // Callers count positions from 0, but a stream may start later on its own clock. With start_time
  // 126000 in units of 1/90000 s, the offset is 1400000 us, so a seek to 10 s becomes 11.4 s. HLS
  // positions are passed on without this offset.
  if (!hls && seekingIndex >= 0) {
    const AVStream* stream = m_formatContext->streams[seekingIndex];
    if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0 &&
        stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
      const int64_t startUs =
          av_rescale(stream->start_time, int64_t{stream->time_base.num} * kFFmpegDemuxerMicrosecondsPerSecond,
                     stream->time_base.den);
      position += startUs;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "Actual seeking pos:%lld (start_time=%lld)\n",
                  static_cast<long long>(position), static_cast<long long>(startUs));
    }
  }
  std::string name;
  getFormatName(name);
  if (name.find("mp3") != std::string::npos) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
                "current file maybe mp3(name:%s), so should seek frame with seeking_stream_index that equal to "
                "default stream index.\n",
                name.c_str());
  }
  // av_seek_frame() expects the time base of the given stream, so 11.4 s at 1/90000 becomes
  // 1026000. With index -1 it expects microseconds, and the position is left as it is.
  if (seekingIndex != -1) {
    const AVStream* stream = m_formatContext->streams[seekingIndex];
    position = av_rescale_rnd(position, stream->time_base.den,
                              int64_t{stream->time_base.num} * kFFmpegDemuxerMicrosecondsPerSecond,
                              AV_ROUND_NEAR_INF);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag,
              "Actual seeking pos:%lld ffmpegSeekFlags:%d, seekingStreamIndex %d\n",
              static_cast<long long>(position), seekFlags, seekingIndex);
  int result = RK_OK;
  const int ret = av_seek_frame(m_formatContext, seekingIndex, position, seekFlags);
  if (ret < 0) {
    av_strerror(ret, m_errorText, sizeof(m_errorText));
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerTag, "[ERR]Failed to seekTo(pos=%lld). ErrCode=%d('%s').\n",
                static_cast<long long>(position), ret, m_errorText);
    result = RkFFmpegWrapperUtils::AVErrorToRkError(ret);
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerTag, "[INFO]Successfully avformat_seek_file. ret=%d.\n", ret);
  }
  result = replaceWithCallbackError(result, "seekFile");
  // Entered as next again so that the first subtitle packet after the seek carries the
  // stream-change mark.
  if (m_subtitle.m_currentStreamId != -1) m_subtitle.m_nextStreamId = m_subtitle.m_currentStreamId;
  return result;
}

int RkFFmpegDemuxer::updateStreams() {
  buildAVStreamContainers();
  return RK_OK;
}

// Returns the first program FFmpeg is not discarding, or -1 when there is none or nothing is open.
// With several active programs, as before any selection, the lowest index wins.
int RkFFmpegDemuxer::getCurrentProgramIndex() {
  if (!m_formatContext) return -1;
  for (unsigned i = 0; i < m_formatContext->nb_programs; ++i) {
    if (m_formatContext->programs[i] && m_formatContext->programs[i]->discard == AVDISCARD_DEFAULT) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {

// Sets a program's discard level and that of its streams: deselecting
// discards them all; selecting keeps the first video, audio and subtitle
// stream and discards the further ones of those types.
int setProgramDiscard(AVProgram* program, AVStream** streams, unsigned streamCount, AVDiscard discard) {
  if (!program || !streams) return RK_ERROR_GENERAL_FAILED;
  program->discard = discard;
  bool seen[3] = {false, false, false};
  for (unsigned i = 0; i < program->nb_stream_indexes; ++i) {
    const unsigned index = program->stream_index[i];
    // Entries that point to no existing stream are passed over and do not make the call fail.
    if (index >= streamCount || !streams[index]) continue;
    AVStream* stream = streams[index];
    if (discard == AVDISCARD_ALL) {
      stream->discard = AVDISCARD_ALL;
      continue;
    }
    int slot = -1;
    switch (stream->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO: slot = 0; break;
      case AVMEDIA_TYPE_AUDIO: slot = 1; break;
      case AVMEDIA_TYPE_SUBTITLE: slot = 2; break;
      default: break;
    }
    // Streams of other types keep their discard level when a program is selected; only deselecting
    // touches them.
    if (slot < 0) continue;
    stream->discard = seen[slot] ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    seen[slot] = true;
  }
  return RK_OK;
}

}  // namespace

// Discards all other programs first and enables the chosen one last. The order matters when
// programs share a stream: it is switched off along with the others and then on again. A context
// without programs needs no choice and counts as success.
int RkFFmpegDemuxer::doSelectProgram(int32_t programIndex) {
  if (!m_formatContext || m_formatContext->nb_programs == 0) return RK_OK;
  const int count = static_cast<int>(m_formatContext->nb_programs);
  // An index out of range selects program 0. With 3 programs and index 7, the loop discards all
  // three, and program 0 is then enabled again.
  const bool outside = programIndex < 0 || programIndex >= count;
  for (int i = 0; i < count; ++i) {
    if (!outside && i == programIndex) continue;
    if (setProgramDiscard(m_formatContext->programs[i], m_formatContext->streams, m_formatContext->nb_streams,
                          AVDISCARD_ALL) != RK_OK) {
      return RK_ERROR_GENERAL_FAILED;
    }
    // Programs FFmpeg added after the lists were built have no entry.
    if (i < static_cast<int>(m_programs.size())) m_programs[i]->active = false;
  }
  const int chosen = outside ? 0 : programIndex;
  if (setProgramDiscard(m_formatContext->programs[chosen], m_formatContext->streams, m_formatContext->nb_streams,
                        AVDISCARD_DEFAULT) != RK_OK) {
    return RK_ERROR_GENERAL_FAILED;
  }
  if (chosen < static_cast<int>(m_programs.size())) m_programs[chosen]->active = true;
  // The selected info is replaced only when the list has an entry for the program; otherwise the
  // former one stays.
  if (chosen < static_cast<int>(m_programInfos.size())) m_selectedProgramInfo = m_programInfos[chosen];
  return RK_OK;
}
