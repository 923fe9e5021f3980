// Stream parameters, programs, stream selection, options and packet side data
// of the track demuxer; all act on the current clip.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/RkNaluParser.h"
#include "media/core/demuxer/RkProgram.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/demuxer/RkTrackDemuxer.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkSeiInfoClz.h"
#include "media/core/utils/RkSideDataLists.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {


// SEI payload type of user data registered by ITU-T T.35 (HDR Vivid rides in it).
constexpr int32_t kSeiUserDataRegistered = 4;

// Assembles the value byte by byte, so it works at any alignment and on any host byte order: the
// bytes 10 01 00 00 (hex) give 0x110, or 272. The caller must have checked that four bytes can be
// read.
uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The SEI list a packet carries as side data (count, then per entry codec id,
// payload type, payload size, a flag byte and the payload). Null when the
// data is cut short or memory runs out.
RkSeiInfoList* seiListFromSideData(const uint8_t* data, int32_t size) {
  if (!data || size < 4) return nullptr;
  const int32_t count = static_cast<int32_t>(readLe32(data));
  // Each entry needs at least 13 bytes; a larger count is damaged data.
  if (count < 0 || count > (size - 4) / 13) return nullptr;
  RkSeiInfoList* list = rkSeiInfoListAlloc(count);
  if (!list) return nullptr;
  // The offset is 64-bit, so adding the 13-byte header or a payload size to it cannot overflow
  // even when size is close to the 32-bit limit.
  int64_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    // The count check above allows only for headers, but payloads use up space too, so the room is
    // checked again for each entry. With size 40 and count 2 the count passes (36 / 13 = 2), yet a
    // first payload of 20 bytes moves the offset to 37, and 37 + 13 is past 40, so the whole list
    // is dropped.
    if (at + 13 > size) {
      rkSeiInfoListFree(&list);
      return nullptr;
    }
    RkSeiInfo& entry = list->entries[i];
    entry.codecId = static_cast<int32_t>(readLe32(data + at));
    entry.payloadType = static_cast<int32_t>(readLe32(data + at + 4));
    const int32_t payloadSize = static_cast<int32_t>(readLe32(data + at + 8));
    entry.bFlag = data[at + 12];
    at += 13;
    // The size is compared with the bytes that remain, after the offset has moved past the header.
    // A stored value of 0x80000000 or more turns negative in the cast and is refused here, before
    // it could reach calloc or memcpy as a huge size_t.
    if (payloadSize < 0 || payloadSize > size - at) {
      rkSeiInfoListFree(&list);
      return nullptr;
    }
    entry.payloadSize = payloadSize;
    // An entry with an empty payload is valid: it keeps size 0, gets no buffer, and the next entry
    // starts right after its header.
    if (payloadSize > 0) {
      entry.payload = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(payloadSize)));
      if (!entry.payload) {
        rkSeiInfoListFree(&list);
        return nullptr;
      }
      memcpy(entry.payload, data + at, static_cast<size_t>(payloadSize));
    }
    at += payloadSize;
  }
  return list;
}

// Makes a deep copy with its own payload buffers, so source and copy can be freed independently.
// The source must not be null. The caller owns the result, which is null if any allocation fails;
// a half-built copy is freed first.
RkSeiInfoList* copySeiList(const RkSeiInfoList* source) {
  RkSeiInfoList* copy = rkSeiInfoListAlloc(source->count);
  if (!copy) return nullptr;
  for (int32_t i = 0; i < source->count; ++i) {
    const RkSeiInfo& from = source->entries[i];
    RkSeiInfo& to = copy->entries[i];
    to.codecId = from.codecId;
    to.payloadType = from.payloadType;
    to.payloadSize = from.payloadSize;
    to.bFlag = from.bFlag;
    // An entry that has a size but no payload pointer keeps its size in the copy and gets no
    // buffer, so readers of the copy must test the pointer as well as the size.
    if (from.payloadSize > 0 && from.payload) {
      to.payload = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(from.payloadSize)));
      if (!to.payload) {
        rkSeiInfoListFree(&copy);
        return nullptr;
      }
      memcpy(to.payload, from.payload, static_cast<size_t>(from.payloadSize));
    }
  }
  return copy;
}

}  // namespace

// Appends one entry per stream of the given media type, in stream order, and does not clear the
// list first. The three parameter getters pass their output's track list straight in, so reusing
// an output object adds the tracks to those already there.
void RkTrackDemuxer::fillCDemuxerTrackInfoList(const std::vector<RkStream*>& streams,
                                               std::vector<RkDemuxerTrackInfo>* list, int mediaType) {
  if (!list) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "fillCDemuxerTrackInfoList null infoList.\n");
    return;
  }
  for (const RkStream* stream : streams) {
    if (!stream || stream->mediaType != mediaType) continue;
    RkDemuxerTrackInfo info;
    info.streamIndex = stream->streamIndex;
    info.mediaType = mediaType;
    info.comment = stream->comment;
    info.language = stream->language;
    info.selected = stream->selected;
    // The HLS fields are filled only for streams that carry an HLS tag; attributeKind 1 tells the
    // reader that they were.
    if (const RkStreamHlsTag* hls = stream->hlsTag) {
      info.attributeKind = 1;
      info.hlsComment = hls->comment;
      info.hlsLanguage = hls->language;
      info.hlsGroupId = hls->groupId;
      info.hlsResolution = hls->resolution;
      info.hlsCodecs = hls->codecs;
      info.hlsFrameRate = hls->frameRate;
      info.hlsBandwidth = hls->bandwidth;
    }
    list->push_back(std::move(info));
  }
}

// With an invalid clip index the output is left untouched. Otherwise the codec fields and the
// track list are filled independently: a clip without audio parameters can still list its audio
// tracks, and the codec fields then keep what the caller had in them.
void RkTrackDemuxer::getAudioParams(RkTrackDemuxerAudioParams& out) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getAudioParams enter.\n");
  if (!validClipIndex()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getAudioParams failed, m_curClipIndex(%d) is invalid\n", m_curClipIndex);
    return;
  }
  ClipCtx& ctx = m_clipCtxList[m_curClipIndex];
  if (const RkCodecParameters* p = ctx.audioParams) {
    out.audioCodecID = p->codecId;
    out.audioBitRate = static_cast<int32_t>(p->bitRate);
    out.audioProfile = p->profile;
    out.audioLevel = p->level;
    out.audioSampleRate = p->sampleRate;
    out.audioChannelNum = p->channels;
  }
  if (ctx.pDemuxer) fillCDemuxerTrackInfoList(ctx.pDemuxer->getStreams(), &out.tracks, RK_MEDIA_TYPE_AUDIO);
}

void RkTrackDemuxer::getVideoParams(RkTrackDemuxerVideoParams& out) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getVideoParams enter.\n");
  if (!validClipIndex()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getVideoParams failed, m_curClipIndex(%d) is invalid\n", m_curClipIndex);
    return;
  }
  ClipCtx& ctx = m_clipCtxList[m_curClipIndex];
  if (const RkCodecParameters* p = ctx.videoParams) {
    out.videoCodecID = p->codecId;
    out.videoWidth = p->width;
    out.videoHeight = p->height;
    out.videoProfile = p->profile;
    out.videoLevel = p->level;
    out.videoBitRate = static_cast<int32_t>(p->bitRate);
    // Rotation and frame rate come from the clip context rather than the codec parameters, but are
    // still reported only when video parameters exist.
    out.videoRotate = ctx.rotation;
    // The cast drops any fraction, so a rate of 29.97 is reported as 29.
    out.videoFrameRate = static_cast<int32_t>(ctx.frameRate);
    out.videoAspectNum = p->aspectNum;
    out.videoAspectDen = p->aspectDen;
    out.videoColorSpace = p->colorSpace;
  }
  if (ctx.pDemuxer) fillCDemuxerTrackInfoList(ctx.pDemuxer->getStreams(), &out.tracks, RK_MEDIA_TYPE_VIDEO);
}

void RkTrackDemuxer::getSubtitleParams(RkTrackDemuxerSubtitleParams& out) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getSubtitleParams enter.\n");
  if (!validClipIndex()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getSubtitleParams failed, m_curClipIndex(%d) is invalid\n", m_curClipIndex);
    return;
  }
  ClipCtx& ctx = m_clipCtxList[m_curClipIndex];
  if (ctx.subtitleParams) out.subtitleCodecID = ctx.subtitleParams->codecId;
  if (ctx.pDemuxer) fillCDemuxerTrackInfoList(ctx.pDemuxer->getStreams(), &out.tracks, RK_MEDIA_TYPE_SUBTITLE);
}

void RkTrackDemuxer::getContainerParams(RkTrackDemuxerContainerParams& out) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getContainerParams enter.\n");
  if (!validClipIndex()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getContainerParams failed, m_curClipIndex(%d) is invalid\n", m_curClipIndex);
    return;
  }
  ClipCtx& ctx = m_clipCtxList[m_curClipIndex];
  // A clip with neither video nor audio parameters leaves the output unchanged, even if it has a
  // demuxer that could name the format.
  if (!ctx.videoParams && !ctx.audioParams) return;
  std::string name = "Unknown";
  bool separate = false;
  if (ctx.pDemuxer) {
    ctx.pDemuxer->getFormatName(name);
    RkDemuxerPropertyValue value;
    ctx.pDemuxer->getProperty(RK_DEMUXER_PROPERTY_HLS_SEPARATE_STREAM, &value);
    separate = value.flag;
  }
  out.containerFormat = name;
  // A substring match, so a combined format name that contains "hls" counts as well; the match is
  // case-sensitive. The separate-stream property matters only on the HLS branch, and a clip
  // without a demuxer keeps the name "Unknown" and is reported as not HLS.
  if (name.find("hls") == std::string::npos) {
    out.containerType = RK_CONTAINER_TYPE_NOT_HLS;
  } else {
    out.containerType = separate ? RK_CONTAINER_TYPE_HLS_SEPARATE_STREAMS : RK_CONTAINER_TYPE_HLS;
  }
}

void RkTrackDemuxer::getProgramInfos(std::vector<RkProgramInfo>& out) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::getProgramInfos enter.\n");
  if (!validClipIndex()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::getProgramInfos failed, m_curClipIndex(%d) is invalid\n",
                m_curClipIndex);
    return;
  }
  // Cleared only after the clip check: an invalid clip index leaves the caller's old list in
  // place, while a valid clip without a demuxer yields an empty one.
  out.clear();
  ClipCtx& ctx = m_clipCtxList[m_curClipIndex];
  if (ctx.pDemuxer) {
    // The local vector holds shared pointers, which keep each program object alive while it is
    // read below.
    const std::vector<std::shared_ptr<RkProgram>> programs = ctx.pDemuxer->getPrograms();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::getProgramInfos program size:%d.\n",
                static_cast<int>(programs.size()));
    for (const auto& program : programs) {
      if (!program) continue;
      RkProgramInfo info;
      info.active = program->active ? 1 : 0;
      info.programId = program->id;
      info.bandwidth = program->bandwidth;
      info.url = program->url;
      info.resolution = program->resolution;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "RkTrackDemuxer::getProgramInfos(programId:%d,url:%s,active:%d,bandwidth:%lld,resolution:%s).\n",
                  info.programId, info.url.c_str(), info.active, rkLogInt64(info.bandwidth),
                  info.resolution.c_str());
      // The move must come after the log call, which still reads the strings in info.
      out.push_back(std::move(info));
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::getProgramInfos leave.\n");
}

void RkTrackDemuxer::selectProgram(int programIndex, int switchId) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::selectProgram enter.\n");
  if (validClipIndex()) {
    // The switch id is stored under the program index before the demuxer is called, so it is
    // already in place while the selection runs. Selecting the same index again replaces the
    // earlier id.
    m_programSwitchIds[programIndex] = switchId;
    ClipCtx& ctx = m_clipCtxList[m_curClipIndex];
    if (ctx.pDemuxer) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::selectProgram program index:%d.\n", programIndex);
      ctx.pDemuxer->selectProgram(programIndex);
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::selectProgram leave.\n");
}

int RkTrackDemuxer::selectTrack(int mediaType, int streamIndex, int switchIndex) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::selectTrack enter, streamIndex=%d, switchIndex=%d.\n", streamIndex,
              switchIndex);
  if (!validClipIndex()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::selectTrack failed, m_curClipIndex(%d) is invalid\n",
                m_curClipIndex);
    return RK_ERROR_GENERAL_FAILED;
  }
  m_trackSwitchIds[streamIndex] = switchIndex;
  IRkDemuxer* demuxer = m_clipCtxList[m_curClipIndex].pDemuxer;
  if (!demuxer) return RK_ERROR_GENERAL_FAILED;
  // Valid indexes run from 0 to the stream count minus 1: with three streams, 3 is refused. The
  // size is cast to int so that the comparison stays signed.
  if (streamIndex < 0 || streamIndex >= static_cast<int>(demuxer->getStreams().size())) {
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  int32_t index = streamIndex;
  return demuxer->selectStream(mediaType, index);
}

int RkTrackDemuxer::deselectTrack(int mediaType, int streamIndex) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::deselectTrack enter, streamIndex=%d.\n", streamIndex);
  if (!validClipIndex()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::deselectTrack failed, m_curClipIndex(%d) is invalid\n",
                m_curClipIndex);
    return RK_ERROR_GENERAL_FAILED;
  }
  IRkDemuxer* demuxer = m_clipCtxList[m_curClipIndex].pDemuxer;
  // Without a demuxer there is nothing to deselect, so this counts as success, whereas selectTrack
  // reports failure in the same situation.
  return demuxer ? demuxer->deselectStream(mediaType, streamIndex) : RK_OK;
}

int RkTrackDemuxer::deselectAllInternalAudioTracks() {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer::deselectAllInternalAudioTracks enter.\n");
  if (!validClipIndex()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "RkTrackDemuxer::deselectAllInternalAudioTracks failed, m_curClipIndex(%d) is invalid\n", m_curClipIndex);
    return RK_ERROR_GENERAL_FAILED;
  }
  IRkDemuxer* demuxer = m_clipCtxList[m_curClipIndex].pDemuxer;
  if (!demuxer) return RK_ERROR_GENERAL_FAILED;
  const int result = demuxer->deselectAllStreams(RK_MEDIA_TYPE_AUDIO);
  // Set whatever the demuxer returned, but not when the clip index is invalid or there is no
  // demuxer. It stays set through a plain selectTrack call; in the code here only
  // selectInternalAudioTrack clears it.
  m_bInternalAudioDeselected = true;
  return result;
}

// Wraps selectTrack and passes its result on; the difference is that it also clears the flag set
// by deselectAllInternalAudioTracks, whether or not the selection succeeded.
int RkTrackDemuxer::selectInternalAudioTrack(int mediaType, int streamIndex, int switchIndex) {
  const int result = selectTrack(mediaType, streamIndex, switchIndex);
  m_bInternalAudioDeselected = false;
  return result;
}

int RkTrackDemuxer::getDuration(int64_t& out) {
  // The helper is used because a plain signed addition near the int64 limit would overflow, which
  // is undefined behaviour in C++.
  out = rkSaturatingAdd(m_insertTimeUs, m_totalDurationUs);
  return RK_OK;
}

// A negative stored duration is reported as 0. For a media type other than audio or video the
// output is not written although RK_OK is returned, so callers should initialise it.
int RkTrackDemuxer::getFrameDurationUs(int64_t& out, int mediaType) {
  if (mediaType == RK_MEDIA_TYPE_AUDIO) {
    out = m_audioState.frameDurationUs < 0 ? 0 : m_audioState.frameDurationUs;
  } else if (mediaType == RK_MEDIA_TYPE_VIDEO) {
    out = m_videoState.frameDurationUs < 0 ? 0 : m_videoState.frameDurationUs;
  }
  return RK_OK;
}

void RkTrackDemuxer::setLoopback(bool enable, int64_t loopStartUs, int64_t loopEndUs) {
  m_bLoopback = enable;
  m_loopStartPosUs = loopStartUs;
  m_loopEndPosUs = loopEndUs;
  // Must follow the three assignments: the call takes no arguments, so it can see the new loop
  // range only through the members. The wrappers are queued after it, once the bounds are up to
  // date.
  updateUpperBoundAndForceEndPts();
  // Without a valid clip the loop settings are still stored; only the queueing is skipped.
  if (validClipIndex()) {
    queuePacketWrappersForCodecParamsUpdate(m_clipCtxList[m_curClipIndex], RkAVDataStartingEvent{},
                                            currentCodecParamsId(), RK_MEDIA_TYPE_UNKNOWN);
  }
}

// Handles the skip-end-time option alone and silently ignores other ids. It follows the same order
// as setLoopback: store the value, recompute the bounds, then queue wrappers for the current clip.
void RkTrackDemuxer::setOptionLong(int optionId, int64_t value, int64_t /*secondValue*/) {
  if (optionId != RK_TRACK_DEMUXER_OPTION_SKIP_END_TIME) return;
  skipEndTimeUs = value;
  updateUpperBoundAndForceEndPts();
  if (validClipIndex()) {
    queuePacketWrappersForCodecParamsUpdate(m_clipCtxList[m_curClipIndex], RkAVDataStartingEvent{},
                                            currentCodecParamsId(), RK_MEDIA_TYPE_UNKNOWN);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkTrackDemuxer get option skipEndTimeUs:%lld\n",
              rkLogInt64(value));
}

int RkTrackDemuxer::setIntPair(int value, const int* secondValue) {
  m_intPairA = value;
  // A null pointer resets the second value to 0 rather than keeping the earlier one.
  m_intPairB = secondValue ? *secondValue : 0;
  return RK_OK;
}

void RkTrackDemuxer::setUseSeparateAudioTrack(bool use) { m_config.bUseSeparateAudioTrack = use; }

// Moves what the packet's side data carries into the wrapper's starting event, in two passes:
// private tags first, then the SEI list. Each finding sets its own bit in typeFlags, so one packet
// can report several. It returns RK_OK on every path, so damaged side data does not fail the
// packet.
int RkTrackDemuxer::handlePacketSideData(RkPacketWrapper& wrapper) {
  const char* tag = m_logTag.c_str();
  RkPacket* packet = wrapper.packet;
  if (!packet) return RK_OK;
  for (int32_t i = 0; i < packet->sideDataCount; ++i) {
    const RkSideDataEntry& entry = packet->sideData[i];
    if (entry.type != RK_PKT_DATA_PRIVATE_TAGS) continue;
    if (entry.data && entry.size >= 1) {
      if (RkPrivateTagInfo* tags = rkPrivateTagInfoFromSideData(entry.data, entry.size)) {
        for (int32_t t = 0; t < tags->count; ++t) {
          // strnlen limits the read to one slot, so text that fills its slot without a terminator
          // does not run on into the next. The string is a copy and outlives the free of tags
          // below.
          const std::string text(tags->tags[t], strnlen(tags->tags[t], RK_PRIVATE_TAG_SLOT_SIZE));
          for (const std::string& callbackTag : m_config.hlsCallbackTags) {
            // A callback tag may match anywhere in the text. The loop stops at the first match, so
            // a text that contains two of the configured tags is still added once.
            if (text.find(callbackTag) == std::string::npos) continue;
            wrapper.startingEvent.typeFlags |= RkAVDataStartingEvent::PRIVATE_TAG;
            wrapper.startingEvent.privateTags.push_back(text);
            RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkTrackDemuxer found privateTag:%s, source callback tag:%s\n",
                        text.c_str(), callbackTag.c_str());
            break;
          }
        }
        free(tags);
      }
    }
    // Only the first private-tag entry is considered, even if it is empty or cannot be parsed.
    break;
  }
  for (int32_t i = 0; i < packet->sideDataCount; ++i) {
    const RkSideDataEntry& entry = packet->sideData[i];
    // Empty SEI entries are passed over and the search goes on, but an entry of 1 to 3 bytes, too
    // short for the count, ends it.
    if (entry.type != RK_PKT_DATA_SEI_LIST || !entry.data || entry.size <= 0) continue;
    if (entry.size < 4) return RK_OK;
    RkSeiInfoList* list = seiListFromSideData(entry.data, entry.size);
    // A damaged list adds nothing to the event, while private tags found in the first pass stay in
    // it.
    if (!list) return RK_OK;
    wrapper.startingEvent.typeFlags |= RkAVDataStartingEvent::VIDEO_SEI_INFO;
    // The event gets a deep copy because the parsed list is still read by the loop below and freed
    // right after it.
    wrapper.startingEvent.seiInfos.push_back(std::make_shared<RkSeiInfoClz>(copySeiList(list)));
    for (int32_t s = 0; s < list->count; ++s) {
      const RkSeiInfo& sei = list->entries[s];
      // Only the first HEVC entry with registered user data is tried; the break below ends the
      // search even if parsing it fails.
      if (sei.codecId != RK_CODEC_ID_HEVC || sei.payloadType != kSeiUserDataRegistered) continue;
      auto* record = static_cast<RkHDRVividDynamicMetadata*>(calloc(1, sizeof(RkHDRVividDynamicMetadata)));
      if (record && parseHdrVividDynamicMetadata(&sei, record) == RK_OK) {
        wrapper.startingEvent.typeFlags |= RkAVDataStartingEvent::HDR_VIVID_DYNAMIC_METADATA;
        // The record comes from calloc, so the shared pointer needs a deleter that calls free; its
        // default delete would not match the allocation.
        wrapper.startingEvent.hdrVividDynamicMetadata =
            std::shared_ptr<RkHDRVividDynamicMetadata>(record, [](RkHDRVividDynamicMetadata* p) { free(p); });
      } else {
        // Reached when parsing fails or when calloc returned null; free accepts a null pointer, so
        // both cases share this line.
        free(record);
      }
      break;
    }
    rkSeiInfoListFree(&list);
    break;
  }
  return RK_OK;
}
