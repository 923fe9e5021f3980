// The stream and program description of the FFmpeg demuxer: the RkStream
// records, the per-type containers, the program lists and the HLS metadata of
// the opened source.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/core/demuxer/RkCodecParamsCompletion.h"
#include "media/core/demuxer/RkFFmpegDemuxer.h"
#include "media/core/demuxer/RkFFmpegMetadata.h"
#include "media/core/demuxer/RkFFmpegProgramInfo.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/mathematics.h>
}

namespace {
const char* const kFFmpegDemuxerStreamsTag = "RkPlayerCore.FFmpegDemuxer";
constexpr int kFFmpegDemuxerStreamsMicrosecondsPerSecond = 1000000;

// FFmpeg 5.1 no longer sets the "rotate" tag: the angle lies in the stream's
// display matrix, which turns the picture counter-clockwise by what
// av_display_rotation_get answers. The record wants the clockwise turn that
// shows the picture upright (what ffmpeg's own auto-rotation applies), 0 to
// 359 degrees.
int displayMatrixRotation(const AVStream* stream) {
  // The display matrix is nine 32-bit integers, so side data under 36 bytes is not read and counts
  // as no rotation.
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(counterClockwise)) return 0;
  // Negating turns the counter-clockwise angle into a clockwise one, and since % keeps the sign of
  // its left side, a negative rest is lifted by 360. An answer of -90 gives 90; an answer of 90
  // gives -90 and then 270.
  const int clockwise = static_cast<int>(std::lround(-counterClockwise)) % 360;
  return clockwise < 0 ? clockwise + 360 : clockwise;
}
}  // namespace

RkAVStreamContainer& RkFFmpegDemuxer::container(int32_t mediaType) {
  switch (mediaType) {
    case RK_MEDIA_TYPE_VIDEO: return m_video;
    case RK_MEDIA_TYPE_AUDIO: return m_audio;
    case RK_MEDIA_TYPE_SUBTITLE: return m_subtitle;
    default: return m_none;
  }
}

// Builds the tag from the stream's metadata alone; a null stream or one without metadata yields a
// tag of defaults. The tag is a fresh heap object that the caller must take over, or null when
// memory runs out.
RkStreamHlsTag* RkFFmpegDemuxer::getRkStreamHlsTag(const AVStream* stream) {
  auto* tag = new (std::nothrow) RkStreamHlsTag();
  if (!tag) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerStreamsTag, "new RkStreamHlsTag out of memory!!\n");
    return nullptr;
  }
  const AVDictionary* metadata = stream ? stream->metadata : nullptr;
  tag->comment = rkMetadataString(metadata, "comment");
  tag->language = rkMetadataString(metadata, "language");
  tag->groupId = rkMetadataString(metadata, "groupid");
  // Both flags count as set when their key is missing. A key that is present clears its flag when
  // atoi reads 0, which covers "0" as well as text that is no number.
  tag->selectDefault = rkMetadataHas(metadata, "select_default") ? rkMetadataInt32(metadata, "select_default") != 0 : true;
  tag->autoSelect = rkMetadataHas(metadata, "auto_select") ? rkMetadataInt32(metadata, "auto_select") != 0 : true;
  tag->channels = rkMetadataInt32(metadata, "channels");
  // Stock FFmpeg names a variant's bandwidth "variant_bitrate".
  tag->bandwidth = rkMetadataInt32(metadata, rkMetadataHas(metadata, "bandwidth") ? "bandwidth" : "variant_bitrate");
  const char* average = rkMetadataText(metadata, "average_bandwidth");
  tag->averageBandwidth = average ? atoll(average) : -1;
  const char* frameRate = rkMetadataText(metadata, "framerate");
  tag->frameRate = frameRate ? static_cast<float>(atof(frameRate)) : -1.0f;
  tag->resolution = rkMetadataString(metadata, "resolution");
  tag->codecs = rkMetadataString(metadata, "codecs");
  tag->audioSelect = rkMetadataString(metadata, "audio_select");
  tag->subtitleSelect = rkMetadataString(metadata, "subtitle_select");
  return tag;
}

// Turns one FFmpeg stream into an RkStream that the caller owns, and also registers the stream
// with its type's container. The checks for codecpar, type and memory come first, so a stream they
// refuse never reaches a container. The caller must set streamIndex, which is not filled in here.
RkStream* RkFFmpegDemuxer::createRkStreamFromAVStream(const AVStream* avStream) {
  if (!avStream || !avStream->codecpar) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerStreamsTag, "avStream codecpar nullptr\n");
    return nullptr;
  }
  const int type = avStream->codecpar->codec_type;
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) {
    const char* name = av_get_media_type_string(static_cast<AVMediaType>(type));
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerStreamsTag, "Unsupported stream type %s\n", name ? name : "unknown");
    return nullptr;
  }
  auto* stream = new (std::nothrow) RkStream();
  if (!stream) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerStreamsTag, "new RkStream out of memory!!\n");
    return nullptr;
  }
  stream->mediaType = RkFFmpegWrapperUtils::AVMediaTypeToRkMediaType(type);
  // A blank set that stays in the record when the conversion below answers null; otherwise the
  // converted set replaces it.
  stream->codecParams = rkCodecParametersAlloc();
  RkAVStreamContainer& chosen = container(stream->mediaType);
  chosen.addStream(avStream);
  stream->description = chosen.description();
  stream->selected = avStream->discard < AVDISCARD_ALL;
  stream->hlsTag = getRkStreamHlsTag(avStream);
  if (!stream->hlsTag) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegDemuxerStreamsTag, "getRkStreamHlsTag fail\n");
    delete stream;
    return nullptr;
  }
  stream->comment = rkMetadataString(avStream->metadata, "comment");
  stream->language = rkMetadataString(avStream->metadata, "language");
  // A tag of 90 is used as it stands. A missing tag reads as -1 and, like 0, sends the choice to
  // the display matrix.
  const int rotation = rkMetadataInt32(avStream->metadata, "rotate");
  stream->rotation = rotation < 1 ? displayMatrixRotation(avStream) : rotation;
  // A rate of 30000/1001 becomes about 29.97. A zero denominator means the rate is unknown, so the
  // division is skipped and the record keeps its default.
  if (avStream->avg_frame_rate.den > 0) {
    stream->frameRate = static_cast<float>(static_cast<double>(avStream->avg_frame_rate.num) /
                                           static_cast<double>(avStream->avg_frame_rate.den));
  }
  // Computes duration * num * 1000000 / den: 180000 ticks of 1/90000 s become 2000000
  // microseconds. FFmpeg's rescale carries the product in more than 64 bits where needed, which a
  // plain multiplication would overflow.
  if (avStream->time_base.den > 0) {
    stream->durationUs = av_rescale_rnd(avStream->duration,
                                        int64_t{avStream->time_base.num} * kFFmpegDemuxerStreamsMicrosecondsPerSecond,
                                        avStream->time_base.den, AV_ROUND_DOWN);
  }
  RkCodecParameters* converted = RkFFmpegWrapperUtils::AVCodecParametersToRkCodecParameters(
      avStream->codecpar, avStream->sample_aspect_ratio.num, avStream->sample_aspect_ratio.den);

  // The Dolby Vision configuration record.
  size_t doviSize = 0;
  const uint8_t* dovi = av_stream_get_side_data(avStream, AV_PKT_DATA_DOVI_CONF, &doviSize);
  // Side data shorter than FFmpeg's record is passed over, because the fields are read straight
  // through the cast pointer.
  if (dovi && doviSize >= sizeof(AVDOVIDecoderConfigurationRecord)) {
    const auto* record = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(dovi);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerStreamsTag,
                "dovi config size:%d, content:(profile:%d level:%d minor:%d major:%d)\n",
                static_cast<int>(doviSize), record->dv_profile, record->dv_level, record->dv_version_minor,
                record->dv_version_major);
    if (converted) {
      converted->doviVersionMajor = record->dv_version_major;
      converted->doviVersionMinor = record->dv_version_minor;
      converted->doviProfile = record->dv_profile;
      converted->doviLevel = record->dv_level;
      converted->doviRpuPresent = record->rpu_present_flag;
      converted->doviElPresent = record->el_present_flag;
      converted->doviBlPresent = record->bl_present_flag;
      converted->doviBlCompatibilityId = record->dv_bl_signal_compatibility_id;
    }
  }
  if (!converted) return stream;
  // The record owns its parameters, so the blank set is freed before the pointer is overwritten;
  // otherwise it would leak.
  rkCodecParametersFree(&stream->codecParams);
  stream->codecParams = converted;
  // These steps take only the stream, so the converted parameters must already be attached to it.
  if (stream->mediaType == RK_MEDIA_TYPE_VIDEO) {
    parseExtradataParameterSets(stream);
    computeMaxReorderDepth(stream);
  }
  return stream;
}

// The records in m_streams are owned here and deleted, so a pointer taken from the list is dead
// after this call. The containers are released along with them to keep both views in step.
void RkFFmpegDemuxer::releaseStreams() {
  for (RkStream* stream : m_streams) delete stream;
  m_streams.clear();
  m_video.release();
  m_audio.release();
  m_subtitle.release();
}

// Rebuilds the records from the open format context. Refused streams are skipped, so a position in
// m_streams is not an FFmpeg index: with video, data and audio at 0, 1 and 2, m_streams[1] is the
// audio with streamIndex 2. Use streamIndex to get back to FFmpeg.
void RkFFmpegDemuxer::buildAVStreamContainers() {
  if (!m_formatContext) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerStreamsTag, "No format context!!\n");
    return;
  }
  releaseStreams();
  for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
    const AVStream* avStream = m_formatContext->streams[i];
    if (!avStream) continue;
    RkStream* stream = createRkStreamFromAVStream(avStream);
    if (!stream) continue;
    stream->streamIndex = static_cast<int32_t>(i);
    m_streams.push_back(stream);
  }
  if (rkGetCoreLogLevel() < RK_LOG_LEVEL_INFO) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerStreamsTag, "StreamCount: video(%d), audio(%d), subtitle(%d)\n",
              static_cast<int>(m_video.entries().size()), static_cast<int>(m_audio.entries().size()),
              static_cast<int>(m_subtitle.entries().size()));
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerStreamsTag, "video infos:\n");
  m_video.dumpstreaminfo();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerStreamsTag, "audio infos:\n");
  m_audio.dumpstreaminfo();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerStreamsTag, "subtitle infos:\n");
  m_subtitle.dumpstreaminfo();
}

// Describes a single stream and keeps the records already there, where buildAVStreamContainers
// starts afresh. It does not look for an earlier record, so passing the same index twice leaves
// two.
void RkFFmpegDemuxer::apendAVStreamContainer(int32_t streamIndex) {
  if (!m_formatContext) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerStreamsTag, "No format context!!\n");
    return;
  }
  if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= m_formatContext->nb_streams) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerStreamsTag, "Invalid streamId\n");
    return;
  }
  const AVStream* avStream = m_formatContext->streams[streamIndex];
  if (!avStream) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerStreamsTag, "No avStream context!!\n");
    return;
  }
  RkStream* stream = createRkStreamFromAVStream(avStream);
  if (!stream) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kFFmpegDemuxerStreamsTag, "createRkStreamFromAVStream fail\n");
    return;
  }
  stream->streamIndex = streamIndex;
  m_streams.push_back(stream);
}

// Fills two lists in step: entry i of m_programInfos and of m_programs both describe FFmpeg
// program i. With no context or no programs it fails before clearing, so the earlier lists remain.
int RkFFmpegDemuxer::buildPrograms() {
  if (!m_formatContext || m_formatContext->nb_programs == 0) return RK_ERROR_GENERAL_FAILED;
  m_programInfos.clear();
  m_programs.clear();
  for (unsigned i = 0; i < m_formatContext->nb_programs; ++i) {
    const AVProgram* avProgram = m_formatContext->programs[i];
    auto info = std::make_shared<RkFFmpegProgramInfo>();
    // A null program still gets an entry, with id -1 and not active, so that positions keep
    // matching FFmpeg's.
    info->programId = avProgram ? avProgram->id : -1;
    info->fillProgram(avProgram);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegDemuxerStreamsTag,
                "RkFFmpegDemuxer:ProgramId(%d),bitrate:%lld,resolution:%s,url:%s.\n",
                info->programId, static_cast<long long>(info->bandwidth), info->resolution.c_str(),
                info->url.c_str());
    m_programInfos.push_back(info);
    auto program = std::make_shared<RkProgram>();
    program->id = info->programId;
    program->bandwidth = info->bandwidth;
    program->url = info->url;
    program->resolution = info->resolution;
    program->active = avProgram && avProgram->discard < AVDISCARD_ALL;
    m_programs.push_back(program);
  }
  return RK_OK;
}

// Without metadata both members keep their values. Otherwise the flag is set only by a value of 1,
// as a missing key reads as -1.
void RkFFmpegDemuxer::readHlsSeparateStreamInfo(const AVFormatContext* context) {
  if (!context || !context->metadata) return;
  m_hlsSeparateStream = rkMetadataInt32(context->metadata, "hls_stream_seperate") == 1;
  const char* start = rkMetadataText(context->metadata, "hls_stream_seperate_start_timestamp");
  // Missing, -1 and INT64_MIN all end as INT64_MIN, the one mark for no start time; a start of 0
  // stays 0.
  const int64_t value = start ? atoll(start) : INT64_MIN;
  m_hlsSeparateStartTimestamp = (value == -1 || value == INT64_MIN) ? INT64_MIN : value;
}
