// The worker's switches of what plays without a new prepare: a definition
// (a new source for the single av track), added and selected audio tracks,
// video and subtitle selects, programs, and the program chosen by the
// measured bitrate. Each switch that needs the demuxer is a request to the
// first context's demuxer carrying a switch index; the stream's first packet
// after it carries the same index back, and its arrival at a render manager
// (or the demuxer's own end report) ends the switch.
#include <cstdlib>
#include <string>

#include "media/core/player/IRkPlayerRuntimeParamsCallback.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

using TrackBlock = RkMessageQueue::MessageBlock;

// No adaptive switch while the bitrate stays this close to the last choice.
constexpr int64_t kAdaptiveHysteresis = 10240;

// For the log alone; the demuxer is given the number itself.
const char* switchModeName(int32_t mode) {
  switch (mode) {
    case 0: return "SWITCH_DEF_DEFAULT";
    case 1: return "SWITCH_DEF_IMMEDIATELY";
    case 2: return "SWITCH_DEF_FAST_WITH_KEEP_NO_BUFFERING";
    case 3: return "SWITCH_DEF_AFTER_ALL_RESOURCE_CONSUME";
    default: return "SWITCH_DEF_UNKNOWN";
  }
}

// For the log alone, like the name of the switch mode.
const char* trackTypeName(int32_t type) {
  switch (type) {
    case RkMediaTrackInfo::kVideo: return "TRACK_TYPE_VIDEO";
    case RkMediaTrackInfo::kAudio: return "TRACK_TYPE_AUDIO";
    case RkMediaTrackInfo::kSubtitle: return "TRACK_TYPE_SUBTITLE";
    default: return "TRACK_TYPE_UNKNOWN";
  }
}

// The program an adaptive switch goes to.
struct AdaptiveChoice {
  // -1 means that no program fits. The bandwidth of 0 is the value the first candidate has to
  // beat, and a width or height left at 0 rules the choice out.
  int32_t index = -1;
  int64_t bandwidth = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Width and height of a resolution text "WxH" (split at the last x); a text
// without x gives its number for both; false when the x comes first.
bool parseResolution(const std::string& text, int32_t* width, int32_t* height) {
  // "1280x720" splits at index 4 into 1280 and 720, while "720" gives 720 for both. Text that is
  // not a number becomes 0 through atoi and still returns true, so the caller has to test for 0
  // itself.
  const size_t x = text.rfind('x');
  if (x == std::string::npos) {
    *width = *height = std::atoi(text.c_str());
    return true;
  }
  if (x == 0) return false;
  *width = std::atoi(text.substr(0, x).c_str());
  *height = std::atoi(text.c_str() + x + 1);
  return true;
}

}  // namespace

// The context keeps ownership of the demuxer. Null stands for two cases, no context at all and a
// first context without a demuxer, so a caller that must tell them apart checks the list first.
IRkDemuxerThreadAPI* RkPlayerThreadWorker::firstDemuxer() {
  return m_avThreadCtxList.empty() ? nullptr : m_avThreadCtxList.front().demuxer.get();
}

// Unpacks the message and hands it on. The return value is 0 for every message, an unknown one
// included; outcomes travel through m_reports.
int32_t RkPlayerThreadWorker::handleTrackMessage(TrackBlock& block) {
  IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams;
  RkMediaTrackRecord track;
  switch (block.msgType) {
    case RK_PLAYER_MSG_API_ADD_AUDIO_TRACK: onAddAudioTrack(block.nParam2); return 0;
    case RK_PLAYER_MSG_API_SELECT_TRACK:
    case RK_PLAYER_MSG_API_SELECT_TRACK_BY_ID: {
      const bool byId = block.msgType == RK_PLAYER_MSG_API_SELECT_TRACK_BY_ID;
      // A select by id carries no opaque, so 0 is reported for it. It brings a start position in
      // lParam2 instead; a select by index passes -1 for that.
      const int64_t opaque = byId ? 0 : block.lParam1;
      // A missing runtime callback is treated like a failed lookup, so both end in the same report
      // to the client.
      const int found = !runtime ? RK_ERROR_GENERAL_INVALID_ARG
                        : byId   ? runtime->getTrackInfoById(block.nParam2, &track)
                                 : runtime->getTrackInfoByIndex(block.nParam2, &track);
      if (found != 0) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "onSelectTrack, no track %d\n", block.nParam2);
        // The client gets RK_ERROR_GENERAL_INVALID_ARG whatever code the lookup returned.
        m_reports.sendASyncCallResult(ASYNC_CALL_SELECT_TRACK, opaque, RK_ERROR_GENERAL_INVALID_ARG);
        return 0;
      }
      dealWithSelectTrackInfo(opaque, track, byId ? block.lParam2 : -1, byId);
      return 0;
    }
    case RK_PLAYER_MSG_API_DESELECT_TRACK:
    case RK_PLAYER_MSG_API_DESELECT_TRACK_BY_ID: {
      const bool byId = block.msgType == RK_PLAYER_MSG_API_DESELECT_TRACK_BY_ID;
      if (runtime) {
        if (byId) {
          runtime->getTrackInfoById(block.nParam2, &track);
        } else {
          runtime->getTrackInfoByIndex(block.nParam2, &track);
        }
      }
      dealWithDeselectTrackInfo(byId ? 0 : block.lParam1, track);
      return 0;
    }
    case RK_PLAYER_MSG_API_SELECT_PROGRAM: onSelectProgram(block.nParam2, block.lParam1); return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_PROGRAMINFO: {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerProgramInfoChanged.");
      // The cast gives null for a missing object or one of another type, and the earlier list then
      // stays. Otherwise the whole list is replaced; onAdaptiveSwitchEvent uses positions in it as
      // program indexes.
      if (auto* object = dynamic_cast<RkPlayerMessageParamsProgramInfo*>(block.pParamsObject))
        m_programInfos = object->programs;
      return 0;
    }
    case RK_PLAYER_MSG_CB_DEMUXER_PROGRAM_CHANGE_DONE_AFTER_SEEK:
      // The flag true marks the demuxer's own report after a seek, as opposed to a packet's
      // arrival at a render manager.
      dealWithRenderProgramChange(block.lParam1, true);
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_FAIL:
      // The media type is in nParam2, the switch index in lParam1 and the error code in nParam1.
      dealWithTrackSwitchFail(block.nParam2, block.lParam1, block.nParam1);
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_END: dealWithTrackSwitchEnd(block.nParam2, block.lParam1); return 0;
    default: return 0;
  }
}

// ---- definitions -----------------------------------------------------------------

void RkPlayerThreadWorker::onSwitchDataSource(TrackBlock& block) {
  const char* tag = m_logTag.c_str();
  auto* params = dynamic_cast<RkPlayerMessageParamsDataSource*>(block.pParamsObject);
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onSwitchDataSource, invalid parameter");
    return;
  }
  RkDataSourceDes des;
  const int32_t parsed = RkDataSourceDes::parseDataSourceDes(params->url.c_str(), des);
  if (parsed != 0) {
    // The address is not logged: it may carry credentials.
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag,
                "onSwitchDataSource, failed to parse data source, hr:%d, maybe some error in xml source\n", parsed);
  }
  // The switch replaces the source of one demuxer, so there must be exactly one context, and the
  // new source must consist of a single av track with no separate audio or video tracks.
  if (m_avThreadCtxList.size() != 1 || des.av.tracks.size() != 1 || !des.audio.tracks.empty() ||
      !des.video.tracks.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "Cannot switch data source for multiple tracks!");
    return;
  }
  IRkDemuxerThreadAPI* demuxer = firstDemuxer();
  if (!demuxer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onSwitchDataSource failed, pDemuxerThread is NULL");
    return;
  }
  // Raised before the request, so that a packet of an earlier switch no longer matches. If a
  // second switch takes the index from 2 to 3 while the first is pending, a packet carrying 2 is
  // ignored and the one carrying 3 ends the switch.
  ++m_definitionSwitch.switchIndex;
  m_definitionSwitch.switching = true;
  m_definitionSwitch.opaque = block.lParam1;
  m_definitionSwitch.mode = block.nParam2;
  // The headers have to be in the clips before the track is handed to the demuxer below.
  RkDataSourceDes::applyHttpHeaderToAllClips(params->httpHeaders, des);
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onSwitchDefinition, switchIndex:%d, opaque:%lld, switchDefMode:%s\n",
              m_definitionSwitch.switchIndex, rkLogInt64(m_definitionSwitch.opaque),
              switchModeName(m_definitionSwitch.mode));
  demuxer->switchDataSourceAsync(des.av.tracks.front(), m_definitionSwitch.switchIndex, m_definitionSwitch.mode);
}

void RkPlayerThreadWorker::dealWithDefinitionSwitchPoint(int32_t switchIndex) {
  // Ends the switch once. After that the flag is down, so a further packet with the same index, or
  // one that comes after a seek has ended the switch, does nothing.
  if (!m_definitionSwitch.switching || switchIndex != m_definitionSwitch.switchIndex) return;
  finishDefinitionSwitch();
}

// Reached from the switch point in normal play and from flushSwitchDataSourceState during a seek.
// The result goes out first; the selection is then put right if there is a runtime callback.
void RkPlayerThreadWorker::finishDefinitionSwitch() {
  m_definitionSwitch.switching = false;
  m_reports.sendASyncCallResult(ASYNC_CALL_SWITCH_DEFINITION, m_definitionSwitch.opaque, 0);
  // The new definition plays its own audio (the demuxer no longer reads an
  // added track): no added track stays preferred or selected, and the new
  // source's audio is the selected one.
  m_preferredAudioUniqueId = -1;
  m_preferredAudioOpaque = 0;
  IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams;
  if (!runtime) return;
  RkMediaTrackRecord track;
  // Walks the track list until the lookup fails, which marks its end.
  for (int i = 0; runtime->getTrackInfoByIndex(i, &track) == 0; ++i) {
    // An added audio track has an address of its own, the one onAddAudioTrack parses, so an audio
    // track with an empty url belongs to the source itself. The first such track becomes the only
    // selected audio.
    if (track.trackInfo.trackType != RkMediaTrackInfo::kAudio || !track.url.empty()) continue;
    runtime->setTrackSelected(track.trackId, true);
    runtime->deselectOtherTracks(RkMediaTrackInfo::kAudio, track.trackId);
    return;
  }
  // Reached when the list shows no audio of the source's own: there is nothing to select, so the
  // added tracks just lose their mark.
  for (const RkDataSourceTrack& added : m_addedAudioTracks) runtime->setTrackSelected(added.uniqueId, false);
}

// ---- audio tracks -------------------------------------------------------------

void RkPlayerThreadWorker::onAddAudioTrack(int32_t uniqueId) {
  const char* tag = m_logTag.c_str();
  IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams;
  RkMediaTrackRecord record;
  if (!runtime || runtime->getTrackInfoById(uniqueId, &record) != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onAddAudioTrack, no track %d", uniqueId);
    return;
  }
  RkDataSourceDes des;
  // The record's address is turned into a source description of audio type, from which the last
  // audio track is taken.
  const int parsed = RkDataSourceDes::makeDataSourceDesWithLocalUrl(record.url.c_str(), RK_TRACK_TYPE_AUDIO, des);
  if (parsed != 0 || des.audio.tracks.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onAddAudioTrack failed to parser url, hr:%d", parsed);
    return;
  }
  RkDataSourceTrack track = des.audio.tracks.back();
  // The parsed track takes over the id the client knows, since later switches name the track to
  // the demuxer by this id.
  track.uniqueId = uniqueId;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onAddAudioTrack, uniqueid %d, track name:%s", uniqueId,
              record.trackInfo.name.c_str());
  // Before there are contexts the track is only remembered; fillSwitchOpenParams passes the list
  // on when the demuxer is opened. With a demuxer running, the track is remembered and also sent
  // to it at once.
  if (m_avThreadCtxList.empty()) {
    m_addedAudioTracks.push_back(track);
  } else if (firstDemuxer()) {
    m_addedAudioTracks.push_back(track);
    applyAddAudioTrack(track);
  }
}

// Added audio works with a single context, whose demuxer then reads the extra track. Each case
// that rules this out is logged and leaves the state as it was.
void RkPlayerThreadWorker::applyAddAudioTrack(const RkDataSourceTrack& track) {
  const char* tag = m_logTag.c_str();
  if (m_avThreadCtxList.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, " applyAddAudioTrack m_avThreadCtxList is empty!");
  } else if (m_avThreadCtxList.size() > 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "applyAddAudioTrack Cannot add audio track for multiple tracks!");
  } else if (!firstDemuxer()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "applyAddAudioTrack, pDemuxerThread is NULL");
  } else {
    firstDemuxer()->addAudioTrackAsync(track);
  }
}

// Used for a client's select and again by a seek that finds a switch pending. The record is
// touched only when the request can really be sent.
void RkPlayerThreadWorker::applySwitchAudioTrack(int32_t uniqueId, int64_t opaque) {
  const char* tag = m_logTag.c_str();
  if (m_avThreadCtxList.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, " applySwitchAudioTrack m_avThreadCtxList is empty!");
  } else if (m_avThreadCtxList.size() > 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "applySwitchAudioTrack Cannot add audio track for multiple tracks!");
  } else if (!firstDemuxer()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "applySwitchAudioTrack, pDemuxerThread is NULL");
  } else {
    // The new index makes the end or failure of an earlier request stale. After two selects with
    // indexes 4 and 5, the report for 4 is dropped by dealWithTrackSwitchEnd and the one for 5 is
    // passed to the client.
    ++m_switchAudioParams.switchIndex;
    m_switchAudioParams.opaque = opaque;
    m_switchAudioParams.switching = true;
    m_switchAudioParams.uniqueId = uniqueId;
    firstDemuxer()->switchAudioTrackAsync(uniqueId, m_switchAudioParams.switchIndex);
  }
}

// Puts choices made earlier into the parameters a demuxer is opened with: the added tracks, the
// preferred audio and the program.
void RkPlayerThreadWorker::fillSwitchOpenParams(IRkTrackDemuxer::Config& open) {
  open.separateAudioTracks = m_addedAudioTracks;
  // -1 means that no audio was preferred. Without added tracks the preference is not passed on.
  if (!m_addedAudioTracks.empty() && m_preferredAudioUniqueId != -1) {
    // Opening with a preferred track counts as a switch like any other: with the index at 3 it
    // becomes 4, the demuxer is opened with 4, and the switch end carrying 4 answers the client's
    // select.
    ++m_switchAudioParams.switchIndex;
    m_switchAudioParams.opaque = m_preferredAudioOpaque;
    m_switchAudioParams.switching = true;
    m_switchAudioParams.uniqueId = m_preferredAudioUniqueId;
    open.startAudioUniqueId = m_preferredAudioUniqueId;
    open.startAudioSwitchIndex = m_switchAudioParams.switchIndex;
  }
  // The index may have been set before a demuxer existed, because applySelectProgram stores it
  // first; -1 leaves the opening parameters as they are.
  if (m_switchProgramParams.programIndex != -1) open.nProgramIdx = m_switchProgramParams.programIndex;
}

// ---- selects ----------------------------------------------------------------------

void RkPlayerThreadWorker::dealWithSelectTrackInfo(int64_t opaque, const RkMediaTrackRecord& track,
                                                   int64_t startPositionUs, bool internalSelect) {
  const int32_t type = track.trackInfo.trackType;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSelectTrack, uniqueId:%d, trackType:%s, name:%s, opaque:%lld\n",
              track.trackId, trackTypeName(type), track.trackInfo.name.c_str(), rkLogInt64(opaque));
  IRkDemuxerThreadAPI* demuxer = firstDemuxer();
  switch (type) {
    case RkMediaTrackInfo::kAudio:
      // Stored before the switch is tried. If there is no context yet, the request below goes no
      // further than the log, but fillSwitchOpenParams still finds the preference when the demuxer
      // is opened.
      m_preferredAudioUniqueId = track.trackId;
      m_preferredAudioOpaque = opaque;
      applySwitchAudioTrack(track.trackId, opaque);
      return;
    case RkMediaTrackInfo::kVideo:
      if (!demuxer) return;
      // Video follows the same index scheme as audio, with a record of its own, so switches of the
      // two can be pending side by side. The selected mark is not moved here but in
      // dealWithTrackSwitchEnd.
      ++m_switchVideoParams.switchIndex;
      m_switchVideoParams.opaque = opaque;
      m_switchVideoParams.switching = true;
      m_switchVideoParams.uniqueId = track.trackId;
      m_switchVideoParams.demuxerTrackIndex = track.demuxerTrackIndex;
      demuxer->selectTrackAsync(RK_MEDIA_TYPE_VIDEO, track.demuxerTrackIndex, m_switchVideoParams.switchIndex);
      return;
    case RkMediaTrackInfo::kSubtitle:
      // An internal subtitle is read by the demuxer, which has to be told. The index is -1 because
      // no switch end is awaited for subtitles; the opaque goes to the subtitle adapter instead.
      if (track.trackInfo.isInternal && demuxer)
        demuxer->selectTrackAsync(RK_MEDIA_TYPE_SUBTITLE, track.demuxerTrackIndex, -1);
      m_subtitleAdapter.SelectSubtitle(track, opaque, startPositionUs, internalSelect);
      // Marked at once, without waiting for a packet. Unlike audio and video, other tracks of the
      // type are not deselected here.
      if (m_stageCallbacks.runtimeParams) m_stageCallbacks.runtimeParams->setTrackSelected(track.trackId, true);
      return;
    default: return;
  }
}

void RkPlayerThreadWorker::dealWithDeselectTrackInfo(int64_t opaque, const RkMediaTrackRecord& track) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "[Sub]onDeselectTrack uniqueId %d, opaque:%lld, type %s, isinternal %d", track.trackId,
              rkLogInt64(opaque), trackTypeName(track.trackInfo.trackType), track.trackInfo.isInternal ? 1 : 0);
  // Only an internal subtitle involves the demuxer; for other tracks the adapter's call and the
  // mark below are all that happens.
  if (track.trackInfo.trackType == RkMediaTrackInfo::kSubtitle && track.trackInfo.isInternal && firstDemuxer())
    firstDemuxer()->deselectTrackAsync(RK_MEDIA_TYPE_SUBTITLE, track.demuxerTrackIndex, -1);
  m_subtitleAdapter.DeselectSubtitle(track.trackId, opaque);
  if (m_stageCallbacks.runtimeParams) m_stageCallbacks.runtimeParams->setTrackSelected(track.trackId, false);
}

void RkPlayerThreadWorker::dealWithTrackSwitchEnd(int32_t mediaType, int64_t switchIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "dealWithTrackSwitchEnd, mediaType:%s, switchIndex:%d.",
              mediaType == RK_MEDIA_TYPE_AUDIO   ? "audio"
              : mediaType == RK_MEDIA_TYPE_VIDEO ? "video"
                                                 : "unknown",
              static_cast<int32_t>(switchIndex));
  // Audio and video share the code below through this pointer. Any other media type gives null and
  // is ignored.
  SwitchRecord* record = mediaType == RK_MEDIA_TYPE_AUDIO   ? &m_switchAudioParams
                         : mediaType == RK_MEDIA_TYPE_VIDEO ? &m_switchVideoParams
                                                            : nullptr;
  // Drops a report for a switch already ended or replaced by a newer one, which would otherwise
  // answer the wrong opaque.
  if (!record || !record->switching || record->switchIndex != switchIndex) return;
  record->switching = false;
  m_reports.sendASyncCallResult(ASYNC_CALL_SELECT_TRACK, record->opaque, 0);
  if (IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams) {
    // The marks change only now, when the new track has really taken over, so until then the old
    // track is shown as selected.
    runtime->setTrackSelected(record->uniqueId, true);
    // The runtime callback counts in track types and the message in media types. Only audio and
    // video get this far, so two cases are enough.
    runtime->deselectOtherTracks(mediaType == RK_MEDIA_TYPE_AUDIO ? RkMediaTrackInfo::kAudio : RkMediaTrackInfo::kVideo,
                                 record->uniqueId);
  }
}

void RkPlayerThreadWorker::dealWithTrackSwitchFail(int32_t mediaType, int64_t switchIndex, int32_t code) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "dealWithTrackSwitchFail bSwitching:%d m_switchAudioParams.switchIndex:%d, opaque:%lld, switchIndex:%d",
              m_switchAudioParams.switching ? 1 : 0, m_switchAudioParams.switchIndex,
              rkLogInt64(m_switchAudioParams.opaque), static_cast<int32_t>(switchIndex));
  // Only an audio switch can fail through this path, and only the pending one; a late failure of a
  // replaced request must not end the newer one.
  if (mediaType != RK_MEDIA_TYPE_AUDIO || !m_switchAudioParams.switching ||
      m_switchAudioParams.switchIndex != switchIndex)
    return;
  m_switchAudioParams.switching = false;
  // The code goes out twice, as the result of the client's select and as an error for the audio
  // stream. The selected marks are not touched.
  m_reports.sendASyncCallResult(ASYNC_CALL_SELECT_TRACK, m_switchAudioParams.opaque, code);
  m_reports.sendError(code, RK_MEDIA_TYPE_AUDIO);
}

// ---- programs -----------------------------------------------------------------------

void RkPlayerThreadWorker::onSelectProgram(int32_t programIndex, int64_t opaque) {
  // While the adaptive switch is on, it alone picks the program. It calls applySelectProgram
  // directly and so is not held back by this test.
  if (m_adaptiveSwitchEnabled) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSelectProgram failed, current is enable adaptive switch.");
    return;
  }
  applySelectProgram(programIndex, opaque);
}

void RkPlayerThreadWorker::applySelectProgram(int32_t programIndex, int64_t opaque) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applySelectProgram, programIndex:%d\n", programIndex);
  // Stored ahead of the demuxer check, so that a program chosen before there is a demuxer is used
  // by fillSwitchOpenParams. The index and the pending flag change only when a request is really
  // sent.
  m_switchProgramParams.opaque = opaque;
  m_switchProgramParams.programIndex = programIndex;
  IRkDemuxerThreadAPI* demuxer = firstDemuxer();
  if (!demuxer) return;
  ++m_switchProgramParams.switchIndex;
  m_switchProgramParams.switching = true;
  demuxer->selectProgramAsync(programIndex, m_switchProgramParams.switchIndex);
}

// A program switch can be ended from two sides, by a packet's arrival at a render manager or by
// the demuxer's report after a seek. Both carry the index that applySelectProgram gave out, and an
// older one is ignored.
void RkPlayerThreadWorker::dealWithRenderProgramChange(int64_t switchIndex, bool afterSeek) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              afterSeek ? "onProgramChangeDoneAfterSeek switchIndex:%d, pending index:%d, bSwitching:%d"
                        : "dealWithRenderProgramChange, switchIndex:%d, pending index:%d, bSwitching:%d",
              static_cast<int32_t>(switchIndex), m_switchProgramParams.switchIndex,
              m_switchProgramParams.switching ? 1 : 0);
  if (switchIndex != m_switchProgramParams.switchIndex) return;
  // The report after a seek counts only while a switch is still pending.
  if (afterSeek && !m_switchProgramParams.switching) return;
  m_switchProgramParams.switching = false;
  // An adaptive switch answers no call of the client, so its end in normal play is sent as an
  // info, matching the one sent at its start.
  if (m_adaptiveSwitchEnabled && !afterSeek) {
    m_reports.sendInfoLong1(INFO_LONG1_ADAPTIVE_SWITCH_DEF_END, switchIndex);
  } else {
    m_reports.sendASyncCallResult(ASYNC_CALL_SELECT_PROGRAM, m_switchProgramParams.opaque, 0);
  }
}

void RkPlayerThreadWorker::onAdaptiveSwitchEvent() {
  const int64_t current = m_adaptiveSupportBitrate;
  // A maximum of 0 turns off both limits. Otherwise the minimum is excluded and the maximum
  // included: with 500000 and 2000000, a bitrate of 500000 is out of range and 2000000 is in.
  const bool inRange = m_adaptiveMaxBitrate == 0 || (m_adaptiveMinBitrate < current && current <= m_adaptiveMaxBitrate);
  if (!m_adaptiveSwitchEnabled || m_programInfos.empty() || !inRange) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "onAdaptiveSwitchEvent last(programIndex:%d, bitrate:%lld), limit bitrate(min:%lld, max:%lld), "
              "curBitrate:%lld.",
              m_lastAdaptiveProgramIndex, rkLogInt64(m_lastAdaptiveBitrate), rkLogInt64(m_adaptiveMinBitrate),
              rkLogInt64(m_adaptiveMaxBitrate), rkLogInt64(current));
  // The comparison is with the bandwidth of the program last chosen, not with the last measured
  // bitrate. After a choice of 1000000, measurements from 989760 to 1010240 change nothing, and
  // 1010241 goes on to the search.
  if (m_lastAdaptiveBitrate >= current - kAdaptiveHysteresis && m_lastAdaptiveBitrate <= current + kAdaptiveHysteresis)
    return;
  AdaptiveChoice choice;
  for (size_t i = 0; i < m_programInfos.size(); ++i) {
    const RkProgramInfo& program = m_programInfos[i];
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "chooseAdaptiveSwitchProgram chooseProgramIndex:%d, bandwidth:%lld, resolution:%s.",
                static_cast<int32_t>(i), rkLogInt64(program.bandwidth), program.resolution.c_str());
    // Finds the largest bandwidth that the bitrate can carry. With programs of 800000, 1500000 and
    // 3000000 and a bitrate of 2000000, index 1 wins. Programs without a bandwidth are passed
    // over, and of equal ones the first is kept.
    if (program.bandwidth > 0 && program.bandwidth <= current && program.bandwidth > choice.bandwidth) {
      choice.index = static_cast<int32_t>(i);
      choice.bandwidth = program.bandwidth;
    }
  }
  // Nothing is requested when even the smallest program is too large, or when the search lands on
  // the program already chosen. This and the returns below leave the last choice as it was, so a
  // later event searches afresh.
  if (choice.index == -1 || choice.index == m_lastAdaptiveProgramIndex) return;
  if (!parseResolution(m_programInfos[static_cast<size_t>(choice.index)].resolution, &choice.width, &choice.height))
    return;
  // 0 comes from text that atoi could not read, which gives no size to ask the decoder about.
  if (choice.width == 0 || choice.height == 0) return;
  IRkDecoderThreadAPI* decoder = m_avThreadCtxList.empty() ? nullptr : m_avThreadCtxList.front().videoDecoder.get();
  // Without a video decoder in the first context the size counts as unsupported, and no switch is
  // made.
  const bool supported = decoder && decoder->bDecoderSupportWithResolution(choice.width, choice.height);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "onAdaptiveSwitchEvent index:%d, Bandwidth:%lld, width:%d, height:%d, bDecoderSupport:%d", choice.index,
              rkLogInt64(choice.bandwidth), choice.width, choice.height, supported ? 1 : 0);
  // The search is not repeated for a smaller program; the current one stays until a later event.
  if (!supported) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(),
                "Current (width:%d, height:%d), decoder not support, do not need switch.", choice.width, choice.height);
    return;
  }
  // The opaque is 0 because no client call is waiting for this switch.
  applySelectProgram(choice.index, 0);
  // Kept for the next event: the bandwidth for the hysteresis test, the index for the test against
  // the same program. Both are recorded when the switch is requested, not when it has ended.
  m_lastAdaptiveBitrate = choice.bandwidth;
  m_lastAdaptiveProgramIndex = choice.index;
  m_reports.sendInfoLong1(INFO_LONG1_ADAPTIVE_SWITCH_DEF_START, choice.index);
}
