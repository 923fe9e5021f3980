// The worker's handling of the stages' reports: errors, demuxer and decoder
// information, first frames, video parameter changes, and the AV-data events
// the render managers pass on, among them the ends of stream that complete
// the media.
#include <cmath>
#include <utility>

#include "media/core/player/IRkPlayerStateCallback.h"
#include "media/core/player/IRkPlayerRuntimeParamsCallback.h"
#include "media/core/player/RkPlayerInfoObjects.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkSeiInfoClz.h"

namespace {

using EventBlock = RkMessageQueue::MessageBlock;

// Playing-streams and slice states.
constexpr int32_t kStreamsIdle = 0;
constexpr int32_t kStreamsAv = 1;
constexpr int32_t kStreamsAudio = 2;
constexpr int32_t kStreamsVideo = 3;
// Detail-info keys of the stage events.
constexpr int32_t kDetailPrepareStartEvent = 2;
constexpr int32_t kDetailFileOpen = 3;
constexpr int32_t kDetailFileOpened = 4;
constexpr int32_t kDetailVideoDecoderCreate = 7;
constexpr int32_t kDetailAudioDecoderCreate = 8;
constexpr int32_t kDetailFirstVideoFrame = 9;
constexpr int32_t kDetailFirstAudioFrame = 10;
// Events of the DRM information: its text, its value and its two flags.
constexpr int32_t kEventDrmText = 110;
constexpr int32_t kEventDrmValue = 106;
constexpr int32_t kEventDrmFlag1 = 108;
constexpr int32_t kEventDrmFlag2 = 109;

const char* streamsStateName(int32_t state) {
  switch (state) {
    case kStreamsIdle: return "IDLE";
    case kStreamsAv: return "AV_PLAYING";
    case kStreamsAudio: return "AUDIO_PLAYING";
    case kStreamsVideo: return "VIDEO_PLAYING";
    default: return "UNKOWN";
  }
}

const char* eventMediaTypeName(int32_t mediaType) {
  switch (mediaType) {
    case 0: return "video";
    case 1: return "audio";
    case 2: return "data";
    case 3: return "subtitle";
    case 4: return "attachment";
    default: return "unknown";
  }
}

template <class T>
T* eventObject(EventBlock& block) {
  return dynamic_cast<T*>(block.pParamsObject);
}

// One stream ending in a playing-streams state machine: the next state, and
// whether every stream has now ended. False in `legal` for a state that
// cannot take that end.
struct StreamEnd {
  int32_t next;
  bool complete;
  bool legal;
};

StreamEnd endStream(int32_t state, bool audio) {
  switch (state) {
    case kStreamsAv: return {audio ? kStreamsVideo : kStreamsAudio, false, true};
    case kStreamsAudio: return audio ? StreamEnd{kStreamsIdle, true, true} : StreamEnd{state, false, true};
    case kStreamsVideo: return audio ? StreamEnd{state, false, true} : StreamEnd{kStreamsIdle, true, true};
    default: return {state, false, false};
  }
}

// What a client sees of a video-parameters record: the displayed size after
// crop, aspect ratio and rotation, the coded size (swapped for odd quarter
// turns), and the crop turned with the picture.
struct DisplayForm {
  int32_t width = 0;
  int32_t height = 0;
  int32_t codedWidth = 0;
  int32_t codedHeight = 0;
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t left = 0;
  int32_t right = 0;

  bool cropDiffers(const DisplayForm& o) const {
    return codedWidth != o.codedWidth || codedHeight != o.codedHeight || top != o.top || bottom != o.bottom ||
           left != o.left || right != o.right;
  }
};

DisplayForm displayFormOf(const RkVideoParams& p) {
  DisplayForm form;
  form.width = p.width;
  form.height = p.height;
  if (p.cropTop != p.cropBottom && p.cropLeft != p.cropRight) {
    form.width = p.cropRight - p.cropLeft + 1;
    form.height = p.cropBottom - p.cropTop + 1;
  }
  if (p.aspectNum > 0 && p.aspectDen > 0) {
    form.width = static_cast<int32_t>(std::lround(static_cast<float>(p.aspectNum) / static_cast<float>(p.aspectDen) *
                                                  static_cast<float>(form.width)));
  }
  const bool quarter = (p.rotation / 90) % 2 != 0;
  form.codedWidth = p.width;
  form.codedHeight = p.height;
  if (quarter) {
    std::swap(form.width, form.height);
    std::swap(form.codedWidth, form.codedHeight);
  }
  form.top = p.cropTop;
  form.bottom = p.cropBottom;
  form.left = p.cropLeft;
  form.right = p.cropRight;
  switch (((p.rotation % 360) + 360) % 360) {
    case 90: form.top = p.cropLeft, form.bottom = p.cropRight, form.left = p.cropBottom, form.right = p.cropTop; break;
    case 180: form.top = p.cropBottom, form.bottom = p.cropTop, form.left = p.cropRight, form.right = p.cropLeft; break;
    case 270: form.top = p.cropRight, form.bottom = p.cropLeft, form.left = p.cropTop, form.right = p.cropBottom; break;
    default: break;
  }
  return form;
}

}  // namespace

int32_t RkPlayerThreadWorker::handleStageEvent(EventBlock& block) {
  const char* tag = m_logTag.c_str();
  switch (block.msgType) {
    case RK_PLAYER_MSG_CB_DEMUXER_ERROR:
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onDemuxerError, errorCode:%d, trackID:%d\n", block.nParam1, block.nParam2);
      m_reports.sendError(block.nParam1, -1);
      return 0;
    case RK_PLAYER_MSG_CB_DECODER_ERROR:
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onDecoderError, %s errorCode:%d, trackIndex:%d\n",
                  eventMediaTypeName(block.nParam3), block.nParam1, block.nParam2);
      m_reports.sendError(block.nParam1, block.nParam3);
      return 0;
    case RK_PLAYER_MSG_CB_FRAME_MIXER_ERROR:
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "%s FrameMixer error, hr:%d\n", eventMediaTypeName(block.nParam2),
                  block.nParam1);
      m_reports.sendError(block.nParam1, -1);
      return 0;
    case RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_ERROR:
      // A render error is the render manager's to recover from.
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onVideoRenderError.\n");
      return 0;
    case RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_ERROR:
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onAudioRenderError.\n");
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_SYNC_FRAME_FOUND:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "SyncFrameFound, playerWorkerApiState:%s, timecost:%lld us\n", stateName(),
                  rkLogInt64(block.lParam1));
      m_reports.sendInfoLong0(INFO_LONG0_KEY_PACKET_READ);
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_FIRST_FRAME_FOUND:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "FirstFrameFound, playerWorkerApiState:%s\n", stateName());
      m_reports.sendInfoLong0(INFO_LONG0_FIRST_PACKET_READ);
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_FILE_OPENED:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onFileOpened, playerWorkerApiState:%s m_isFirstClipOpened:%d\n", stateName(),
                  m_isFirstClipOpened ? 1 : 0);
      if (!m_isFirstClipOpened) {
        m_isFirstClipOpened = true;
        m_reports.sendInfoLong0(INFO_LONG0_FIRST_CLIP_OPENED);
      }
      m_reports.sendDetailInfo(kDetailFileOpened, block.createTimeUs, 0);
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_FILE_OPEN:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onDemuxerFileOpen");
      m_reports.sendDetailInfo(kDetailFileOpen, block.createTimeUs, 0);
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_PREPARE_START:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onDemuxerPrepareStart");
      m_reports.sendDetailInfo(kDetailPrepareStartEvent, block.createTimeUs, 0);
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_AUDIO_PARAMS_CHANGED: onDemuxerAudioParamsChanged(block); return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_VIDEO_PARAMS_CHANGED: onDemuxerVideoParamsChanged(block); return 0;
    case RK_PLAYER_MSG_CB_DECODER_FRIST_CREATE_BEFORE_RENDER: onSendCreateFirstDecoderEvent(block); return 0;
    case RK_PLAYER_MSG_CB_DECODER_TYPE_CHANGED:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onDecoderTypeChanged, %s DecoderType:%d\n",
                  eventMediaTypeName(block.nParam2), block.nParam3);
      if (block.nParam2 == RK_MEDIA_TYPE_AUDIO) m_reports.sendInfoLong1(INFO_LONG1_AUDIO_DECODER_TYPE, block.nParam3);
      if (block.nParam2 == RK_MEDIA_TYPE_VIDEO) m_reports.sendInfoLong1(INFO_LONG1_VIDEO_DECODER_TYPE, block.nParam3);
      return 0;
    case RK_PLAYER_MSG_CB_DECODER_PASSTHROUGH_STATE_CHANGE:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onAudioPassThroughEvent state:%d.\n", block.bParam ? 1 : 0);
      m_reports.sendInfoLong0(block.bParam ? INFO_LONG0_AUDIO_PASSTHROUGH_START : INFO_LONG0_AUDIO_PASSTHROUGH_STOP);
      return 0;
    case RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_READY:
    case RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_EXCEPTION: onMediaCodecInfo(block); return 0;
    case RK_PLAYER_MSG_CB_DECODER_MEDIA_DRM_INFO: onMediaDrmInfo(block); return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_SUBTITLE_PARAMS_CHANGED: {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onDemuxerSubtitleParamsChanged.");
      auto* object = eventObject<RkPlayerMessageParamsDemuxerSubtitleParams>(block);
      if (object && m_stageCallbacks.runtimeParams)
        m_stageCallbacks.runtimeParams->setSubtitleValue(object->subtitleValue);
      return 0;
    }
    case RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_UPDATE_RENDER_TARGET:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onFirstVideoFrameAfterUpdateRenderTarget.\n");
      m_firstFrameAfterRenderTarget = true;
      m_subtitleAdapter.SetSubtitleSurface(m_videoSurface);
      return 0;
    case RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_FIRST_VIDEO_FRAME_RENDERED:
    case RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onFirstVideoFrameRendered.\n");
      if (!m_firstVideoFrameRendered) {
        m_firstVideoFrameRendered = true;
        m_reports.sendInfoLong0(INFO_LONG0_FIRST_VIDEO_FRAME_RENDERED);
        m_reports.sendDetailInfo(kDetailFirstVideoFrame, block.createTimeUs, 0);
      }
      return 0;
    case RK_PLAYER_MSG_CB_RENDER_FIRST_AUDIO_FRAME_RENDERED:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onFirstAudioFrameRendered.\n");
      if (!m_firstAudioFrameRendered) {
        m_firstAudioFrameRendered = true;
        m_reports.sendInfoLong0(INFO_LONG0_FIRST_AUDIO_FRAME_RENDERED);
        m_reports.sendDetailInfo(kDetailFirstAudioFrame, block.createTimeUs, 0);
      }
      return 0;
    case RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_DROP_FRAME_EVENT:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onVideoRenderDropFrameEvent, dropFrameTimeUnitUs:%lld, dropFrameRate:%f.\n",
                  rkLogInt64(block.lParam1), static_cast<double>(block.fParam));
      m_reports.sendInfoLong2(INFO_LONG2_VIDEO_DROP_FRAME_EVENT,
                              static_cast<int64_t>(static_cast<double>(block.fParam) * 100.0), 100);
      return 0;
    case RK_PLAYER_MSG_CB_RENDER_AUDIO_SESSION_ID_CHANGED:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onAudioRenderAudioSessionIdChanged, audioSessionId:%d\n", block.nParam2);
      m_reports.sendInfoLong1(INFO_LONG1_AUDIO_SESSION_ID_CHANGED, block.nParam2);
      return 0;
    case RK_PLAYER_MSG_CB_RENDER_VIDEO_FRAME_PARAMS_CHANGED: {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onVideoFrameParamsChanged.\n");
      auto* object = eventObject<RkPlayerMessageParamsVideoFrameParams>(block);
      if (!object) {
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag, "onVideoFrameParamsChanged, spObject is nullptr.");
        return 0;
      }
      dealWithRenderVideoParamsChanged(object->params);
      return 0;
    }
    case RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_STARTING_EVENT:
    case RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_STARTING_EVENT:
      onRenderStartingEvent(block, block.msgType == RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_STARTING_EVENT);
      return 0;
    case RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_ENDING_EVENT:
    case RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_ENDING_EVENT:
      onRenderEndingEvent(block, block.msgType == RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_ENDING_EVENT);
      return 0;
    default: return 0;
  }
}

void RkPlayerThreadWorker::onMediaCodecInfo(EventBlock& block) {
  const bool ready = block.msgType == RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_READY;
  const char* name = ready ? "onMediaCodecReady" : "onMediaCodecException";
  auto* object = eventObject<RkPlayerMessageParamsMediaCodecInfo>(block);
  if (!object) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(), "%s, spObject is nullptr.", name);
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s, type:%s.", name, eventMediaTypeName(object->type));
  RkPlayerMediaCodecInfo info;
  info.mediaType = object->type;
  info.kind = ready ? 0 : 1;
  info.text = object->text;
  m_reports.sendInfoObject(INFO_OBJECT_MEDIA_CODEC_INFO, &info);
}

void RkPlayerThreadWorker::onMediaDrmInfo(EventBlock& block) {
  auto* object = eventObject<RkPlayerMessageParamsMediaDrmInfo>(block);
  if (!object) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(), "onMediaDrmInfo, spObject is nullptr.");
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onMediaDrmInfo");
  RkPlayerMediaDrmInfo info;
  info.flag1 = object->byteValue1 != 0;
  info.flag2 = object->byteValue2 != 0;
  info.text = object->text;
  info.value = object->value;
  m_reports.sendInfoObject(INFO_OBJECT_MEDIA_DRM_INFO, &info);
  const auto& center = m_coreContext.eventCenter;
  if (!center) return;
  using rk_event_center::RkEventValue;
  rk_event_center::postEvent(center, RkEventValue(info.text), kEventDrmText);
  rk_event_center::postEvent(center, RkEventValue(info.value), kEventDrmValue);
  rk_event_center::postEvent(center, RkEventValue(int32_t{info.flag1 ? 1 : 0}), kEventDrmFlag1);
  rk_event_center::postEvent(center, RkEventValue(int32_t{info.flag2 ? 1 : 0}), kEventDrmFlag2);
}

void RkPlayerThreadWorker::onDemuxerAudioParamsChanged(EventBlock& block) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerAudioParamsChanged.");
  auto* object = eventObject<RkPlayerMessageParamsDemuxerAudioParams>(block);
  IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams;
  if (!object || !runtime) return;
  const RkTrackDemuxerAudioParams& a = object->params;
  runtime->setAudioCodecId(a.audioCodecID);
  runtime->setAudioBitRate(a.audioBitRate);
  runtime->setAudioProfile(a.audioProfile);
  runtime->setAudioLevel(a.audioLevel);
  runtime->setAudioSampleRate(a.audioSampleRate);
  runtime->setAudioChannels(a.audioChannelNum);
}

void RkPlayerThreadWorker::onDemuxerVideoParamsChanged(EventBlock& block) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerVideoParamsChanged.");
  auto* object = eventObject<RkPlayerMessageParamsDemuxerVideoParams>(block);
  if (!object) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "dealWithDemuxVideoParamsChanged.");
  const RkTrackDemuxerVideoParams& v = object->params;
  if (IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams) {
    runtime->setVideoCodecId(v.videoCodecID);
    runtime->setVideoProfile(v.videoProfile);
    runtime->setVideoLevel(v.videoLevel);
    runtime->setVideoBitRate(v.videoBitRate);
    runtime->setVideoFrameRate(v.videoFrameRate);
    runtime->setVideoColorSpace(v.videoColorSpace);
  }
  RkVideoParams record;
  record.width = v.videoWidth;
  record.height = v.videoHeight;
  record.aspectNum = v.videoAspectNum;
  record.aspectDen = v.videoAspectDen;
  record.rotation = v.videoRotate;
  dealWithRenderVideoParamsChanged(record);
}

void RkPlayerThreadWorker::onSendCreateFirstDecoderEvent(EventBlock& block) {
  const size_t av = m_dataSource.av.tracks.size();
  const size_t video = m_dataSource.video.tracks.size();
  if (!((av == 1 && video == 0) || (video == 1 && av == 0))) return;
  const int32_t decoderType = block.nParam2;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSendCreateFirstDecoderEvent decMode:%d\n", decoderType);
  if (decoderType >= 101 && decoderType <= 198) {
    m_reports.sendInfoLong0(INFO_LONG0_FIRST_VIDEO_DECODER_START);
    m_reports.sendDetailInfo(kDetailVideoDecoderCreate, block.createTimeUs, 0);
  } else if (decoderType >= 1 && decoderType <= 98) {
    m_reports.sendInfoLong0(INFO_LONG0_FIRST_AUDIO_DECODER_START);
    m_reports.sendDetailInfo(kDetailAudioDecoderCreate, block.createTimeUs, 0);
  }
}

void RkPlayerThreadWorker::dealWithRenderVideoParamsChanged(const RkVideoParams& next) {
  const RkVideoParams& old = m_lastVideoParams;
  RK_CORE_LOG(
      RK_LOG_LEVEL_INFO, m_logTag.c_str(),
      "dealWithRenderVideoParamsChanged (width:%d|height:%d|ratio:{%d,%d}|rotation:%d|crop:(t:%d,b:%d,l:%d,r:%d))"
      "=>(width:%d|height:%d|ratio:{%d,%d}|rotation:%d|crop:(t:%d,b:%d,l:%d,r:%d)).",
      old.width, old.height, old.aspectNum, old.aspectDen, old.rotation, old.cropTop, old.cropBottom, old.cropLeft,
      old.cropRight, next.width, next.height, next.aspectNum, next.aspectDen, next.rotation, next.cropTop,
      next.cropBottom, next.cropLeft, next.cropRight);
  const DisplayForm before = displayFormOf(old);
  const DisplayForm after = displayFormOf(next);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "dealWithRenderVideoParamsChanged, resolution changed(%dx%d)=>(%dx%d).", before.width, before.height,
              after.width, after.height);
  if (IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams) {
    runtime->setVideoWidth(after.width);
    runtime->setVideoHeight(after.height);
    runtime->setVideoRotation(next.rotation);
    runtime->setVideoAspectRatio(next.aspectNum, next.aspectDen);
  }
  if (after.cropDiffers(before)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "dealWithRenderVideoParamsChanged, video crop info changed(w:%d,h:%d,t:%d,b:%d,l:%d,r:%d)=>"
                "(w:%d,h:%d,t:%d,b:%d,l:%d,r:%d).",
                before.codedWidth, before.codedHeight, before.top, before.bottom, before.left, before.right,
                after.codedWidth, after.codedHeight, after.top, after.bottom, after.left, after.right);
    int32_t crop[6] = {after.codedWidth, after.codedHeight, after.left, after.right, after.top, after.bottom};
    m_reports.sendInfoObject(INFO_OBJECT_VIDEO_CROP, crop);
  }
  if (after.width != before.width || after.height != before.height)
    m_reports.sendInfoLong2(INFO_LONG2_VIDEO_RESOLUTION_CHANGE, after.width, after.height);
  m_lastVideoParams = next;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[Sub]1.0 RkPlayerSubtitleAdapter setVideoSize, size=(%d, %d)\n",
              after.width, after.height);
  m_subtitleAdapter.SetVideoSize(after.width, after.height);
}

void RkPlayerThreadWorker::onRenderStartingEvent(EventBlock& block, bool audio) {
  auto* object = eventObject<RkPlayerMessageParamsAVDataStartingEvent>(block);
  const char* name = audio ? "onAudioRenderGotAVDataStartingEvent" : "onVideoRenderGotAVDataStartingEvent";
  if (!object) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(), "%s, spObject is nullptr.", name);
    return;
  }
  const RkAVDataStartingEvent& event = object->event;
  RK_CORE_LOG(event.containsOnlyMetadata() ? RK_LOG_LEVEL_DEBUG : RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s, %s.", name,
              event.toString().c_str());
  const int32_t mediaType = audio ? RK_MEDIA_TYPE_AUDIO : RK_MEDIA_TYPE_VIDEO;
  const uint32_t flags = event.typeFlags;
  if (flags & RkAVDataStartingEvent::PRIVATE_TAG) dealWithRenderPrivateTagInfo(mediaType, event.privateTags);
  if (!audio && (flags & RkAVDataStartingEvent::DEF_SWITCH_POINT)) dealWithDefinitionSwitchPoint(event.defSwitchPoint);
  if (audio && (flags & RkAVDataStartingEvent::AUDIO_SWITCH_POINT))
    dealWithTrackSwitchEnd(RK_MEDIA_TYPE_AUDIO, event.audioSwitchPoint);
  if (flags & RkAVDataStartingEvent::SLICE_START) dealWithRenderSliceStart(mediaType, event.sliceStart);
  if (flags & RkAVDataStartingEvent::LOOPBACK_START) dealWithLoopback(mediaType, true);
  if (!audio && (flags & RkAVDataStartingEvent::VIDEO_SEI_INFO)) dealWithRenderVideoSeiInfo(event.seiInfos);
  if (!audio && (flags & RkAVDataStartingEvent::CHANGE_PLAYBACK_RATE)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "dealWithRenderVideoChangeRate:%f, user set rate:%f.",
                static_cast<double>(event.playbackRate), static_cast<double>(m_playRate));
    applyPlayRate(m_playRate * event.playbackRate);
  }
  if (flags & RkAVDataStartingEvent::PRG_CHANGE_POINT) dealWithRenderProgramChange(event.prgChangePoint, false);
  if (flags & RkAVDataStartingEvent::TRACK_SWITCH_POINT) dealWithTrackSwitchEnd(mediaType, event.trackSwitchPoint);
}

void RkPlayerThreadWorker::dealWithRenderPrivateTagInfo(int32_t mediaType, const std::deque<std::string>& tags) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "dealWithRenderPrivateTagInfo, mediaType:%s, count:%d.",
              eventMediaTypeName(mediaType), static_cast<int32_t>(tags.size()));
  for (const std::string& tag : tags) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "send private tag, len:%d.", static_cast<int32_t>(tag.size()));
    m_reports.sendInfoObject(INFO_OBJECT_PRIVATE_HLS_TAG, const_cast<char*>(tag.c_str()));
  }
}

void RkPlayerThreadWorker::dealWithRenderVideoSeiInfo(const std::deque<std::shared_ptr<RkSeiInfoClz>>& queue) {
  if (queue.empty()) return;
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, m_logTag.c_str(), "dealWithRenderVideoSeiInfo, mediaType:%s, queue size:%d.",
              eventMediaTypeName(RK_MEDIA_TYPE_VIDEO), static_cast<int32_t>(queue.size()));
  for (const auto& list : queue) {
    if (!list || list->count() == 0) continue;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "send video sei info, count:%d.", list->count());
    for (int32_t i = 0; i < list->count(); ++i)
      m_reports.sendInfoObject(INFO_OBJECT_VIDEO_SEI_INFO, &list->seiInfoList->entries[i]);
  }
}

void RkPlayerThreadWorker::onRenderEndingEvent(EventBlock& block, bool audio) {
  auto* object = eventObject<RkPlayerMessageParamsAVDataEndingEvent>(block);
  const char* name = audio ? "onAudioRenderGotAVDataEndingEvent" : "onVideoRenderGotAVDataEndingEvent";
  if (!object) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(), "%s, spObject is nullptr.", name);
    return;
  }
  const RkAVDataEndingEvent& event = object->event;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s, %s.", name, event.toString().c_str());
  const int32_t mediaType = audio ? RK_MEDIA_TYPE_AUDIO : RK_MEDIA_TYPE_VIDEO;
  if (event.typeFlags & RkAVDataEndingEvent::SLICE_EOS) dealWithRenderSliceEOF(mediaType, event.sliceEos);
  if (event.typeFlags & RkAVDataEndingEvent::EOS) dealWithRenderEOS(mediaType);
  if (event.typeFlags & RkAVDataEndingEvent::LOOPBACK_END) dealWithLoopback(mediaType, false);
}

void RkPlayerThreadWorker::dealWithRenderEOS(int32_t mediaType) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "dealWithRenderEOS, mediaType:%s.", eventMediaTypeName(mediaType));
  const StreamEnd end = endStream(m_playingStreamsState, mediaType == RK_MEDIA_TYPE_AUDIO);
  if (!end.legal) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Illegal state, ignore playing complete message.");
    return;
  }
  m_playingStreamsState = end.next;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Playing state changed to:%s.", streamsStateName(end.next));
  if (!end.complete) return;
  if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PREPARING ||
      m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PREPARED) {
    m_eosPending = true;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "All play completed, but state is %s, pending INFO_LONG0_EOS callback.", stateName());
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "All play completed.");
  // A fatal error stays: the end of the media does not hide it.
  if (m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_ERROR) m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_COMPLETED;
  if (m_stageCallbacks.playerState) m_stageCallbacks.playerState->onCompleted(0);
  m_reports.sendInfoLong0(INFO_LONG0_EOS);
}

void RkPlayerThreadWorker::dealWithRenderSliceEOF(int32_t mediaType, int32_t sliceIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "dealWithRenderSliceEOF.");
  const StreamEnd end = endStream(m_slicePlayingState, mediaType == RK_MEDIA_TYPE_AUDIO);
  if (!end.legal) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Illegal state, ignore SLICEEOF message.");
    return;
  }
  m_slicePlayingState = end.next;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "SLICEEOF state changed to:%d.", end.next);
  if (!end.complete) return;
  const size_t tracks =
      m_dataSource.video.tracks.size() + m_dataSource.audio.tracks.size() + m_dataSource.av.tracks.size();
  if (tracks == 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSendSliceEofEvent sliceIndex:%d\n", sliceIndex);
    m_reports.sendInfoLong1(INFO_LONG1_CLIP_EOS, sliceIndex);
  }
  m_slicePlayingState = playingStateOfComposition();
}

void RkPlayerThreadWorker::dealWithRenderSliceStart(int32_t mediaType, int32_t index) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "dealWithRenderSliceStart, last clip index:%d, update to index:%d, lastSendSliceStartIndex:%d, "
              "mediaType:%d.\n",
              m_lastClipIndex, index, m_lastSentSliceStartIndex, mediaType);
  m_lastClipIndex = index;
  const bool playing = m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_STARTED ||
                       m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PAUSED;
  if (!playing || index == m_lastSentSliceStartIndex) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "dealWithRenderSliceStart Send Slice Start Event, sliceIndex:%d\n",
              index);
  m_lastSentSliceStartIndex = index;
  m_reports.sendInfoLong1(INFO_LONG1_CLIP_START, index);
}

void RkPlayerThreadWorker::dealWithLoopback(int32_t mediaType, bool start) {
  const bool audio = mediaType == RK_MEDIA_TYPE_AUDIO;
  int32_t& audioIndex = start ? m_loopbackAudioStartIndex : m_loopbackAudioEndIndex;
  int32_t& videoIndex = start ? m_loopbackVideoStartIndex : m_loopbackVideoEndIndex;
  int32_t& own = audio ? audioIndex : videoIndex;
  const int32_t other = audio ? videoIndex : audioIndex;
  ++own;
  bool report = false;
  switch (m_mediaComposition) {
    case RK_TRACK_TYPE_VIDEO: report = !audio; break;
    case RK_TRACK_TYPE_AUDIO: report = audio; break;
    case RK_TRACK_TYPE_AV: report = other >= own; break;
    default: break;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              start ? "Got LOOPBACK_START for %s, startIndex(a:%d,v:%d), sendLoopbackStart:%s"
                    : "Got LOOPBACK_END for %s, endIndex(a:%d,v:%d), sendLoopbackEnd:%s",
              eventMediaTypeName(mediaType), audioIndex, videoIndex, report ? "true" : "false");
  if (report) m_reports.sendInfoLong0(start ? INFO_LONG0_CURRENT_LOOP_START : INFO_LONG0_CURRENT_LOOP_END);
}

int32_t RkPlayerThreadWorker::playingStateOfComposition() const {
  switch (m_mediaComposition) {
    case RK_TRACK_TYPE_AUDIO: return kStreamsAudio;
    case RK_TRACK_TYPE_VIDEO: return kStreamsVideo;
    default: return kStreamsAv;
  }
}
