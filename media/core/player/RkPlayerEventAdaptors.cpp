/*
 * Translates callbacks from the demuxer, decoder, frame mixer, render managers, subtitle code and
 * timer into calls on one player. A callback takes one of three paths: an event is posted on the
 * callback list for the player thread, a track request goes on the normal list, which is served
 * first, and progress figures or state changes are written to the player directly on the calling
 * thread. Interrupt checks only read the player's flags. The adaptors keep nothing but a borrowed
 * player pointer and, in one class, two message types. They live together in one struct, whose
 * addresses are handed out as the stage callbacks.
 */
#include "media/core/player/RkPlayerEventAdaptors.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "media/core/decoder/IRkDecoderEventCallback.h"
#include "media/core/decoder/RkMediaDrmRecord.h"
#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/IRkDemuxerInterruptCallback.h"
#include "media/core/player/IRkFrameMixerEventCallback.h"
#include "media/core/player/IRkPlayerRuntimeParamsCallback.h"
#include "media/core/player/IRkPlayerStateCallback.h"
#include "media/core/player/IRkSubtitleFrameCallback.h"
#include "media/core/player/RkPlayerAPI.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/renderer/IRkAVDataEventCallback.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoRenderManagerEventCallback.h"
#include "media/core/subtitle/IRkSubtitleParserCallback.h"
#include "media/core/subtitle/IRkSubtitleSendTextCallback.h"
#include "media/core/utils/IRkRendererInterruptCallback.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPlayerTimerThread.h"

// Named, not anonymous: the adaptors are members of the player's record.
namespace rk_event_adaptors {

using Block = RkMessageQueue::MessageBlock;

// Track kinds of a demuxer's subtitle track command.
constexpr int32_t kTrackCommandSelect = 0;
constexpr int32_t kTrackCommandDeselect = 1;
constexpr int32_t kTrackCommandDrain = 2;

// Stream types of a demuxer's track record and the track types they become.
int32_t trackTypeOfStream(int32_t mediaType) {
  // An unlisted stream type is not refused: it becomes kUnknown, and addTrackInfo still registers
  // the track.
  switch (mediaType) {
    case RK_MEDIA_TYPE_VIDEO: return RkMediaTrackInfo::kVideo;
    case RK_MEDIA_TYPE_AUDIO: return RkMediaTrackInfo::kAudio;
    case RK_MEDIA_TYPE_SUBTITLE: return RkMediaTrackInfo::kSubtitle;
    default: return RkMediaTrackInfo::kUnknown;
  }
}

// The base of every adaptor: the back pointer and the ways to reach the
// player. The local block is destroyed after the post, which deletes its
// parameter object when the queue did not take it.
class RkPlayerAdaptorBase {
 protected:
  // Only stores the pointer, so an adaptor can be built before the player is ready to take calls.
  // The player owns the adaptors, never the reverse.
  explicit RkPlayerAdaptorBase(RkPlayerAPI* player) : m_player(player) {}

  // The queue's result is dropped: a stage that reports an event never learns whether the post
  // succeeded.
  void postEvent(Block& block) {
    if (m_player) m_player->sendCallbackMessage(block, RkMessageQueue::kAppend);
  }
  // A block of the plain fields: first int, code, second int, first int64.
  void postEvent(int32_t type, int32_t firstInt = 0, int32_t code = 0, int32_t secondInt = 0, int64_t firstLong = 0) {
    // The argument order differs from the field numbers: firstInt fills nParam2 and code fills
    // nParam1. For example, onSeekComplete(1, 7, -5) calls this with 1, -5, 7 and yields nParam2 =
    // 1, nParam1 = -5, nParam3 = 7. A handler must read the fields by this mapping.
    Block block;
    block.msgType = type;
    block.nParam2 = firstInt;
    block.nParam1 = code;
    block.nParam3 = secondInt;
    block.lParam1 = firstLong;
    postEvent(block);
  }
  // Takes over the object, which must come from new, since the block deletes it if the queue does
  // not take it, also when there is no player. The caller must not touch it afterwards. `quiet`
  // sets the block's bNoLog flag.
  void postWithObject(int32_t type, IRkMessageParamsObject* object, bool quiet = false) {
    Block block;
    block.msgType = type;
    block.bNoLog = quiet;
    block.pParamsObject = object;
    postEvent(block);
  }
  // A request for the player thread, ahead of the queued stage events.
  void postRequest(Block& block) {
    // Blocks the calling thread when the block has bSync set. The answer is dropped, so a refusal
    // by sendMessage goes unnoticed by the stage.
    if (m_player) m_player->sendMessage(block, RkMessageQueue::kAppend);
  }
  // Null without a player, so callers test it before use. Updates made through it run on the
  // calling thread and need no message, which suits figures that queries read without the player
  // thread.
  IRkPlayerRuntimeParamsCallback* runtime() { return m_player ? &m_player->runtimeParamsCallback() : nullptr; }

  RkPlayerAPI* m_player;
};

// The base is inherited privately, here as in the other adaptors, so whoever holds the interface
// cannot reach the posting helpers.
class RkDemuxerEventCallback final : public IRkDemuxerEventCallback, RkPlayerAdaptorBase {
 public:
  explicit RkDemuxerEventCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}

  void onPrepareComplete(int trackIndex, int result) override {
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_PREPARE_COMPLETE, trackIndex, result);
  }
  void onPauseComplete(int trackIndex, int pauseId) override {
    // The 0 fills the code slot, so that pauseId lands in nParam3, the field in which a seek
    // completion carries its seekId.
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_PAUSE_COMPLETE, trackIndex, 0, pauseId);
  }
  void onSeekComplete(int trackIndex, int seekId, int result) override {
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_SEEK_COMPLETE, trackIndex, result, seekId);
  }
  void onBufferingDone(int trackIndex) override { postEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE, trackIndex); }
  void onFirstBufferingDone(int trackIndex) override {
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE, trackIndex);
  }
  void onBufferEmpty(int trackIndex) override { postEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY, trackIndex); }
  void onEofReached(int trackIndex) override { postEvent(RK_PLAYER_MSG_CB_DEMUXER_EOF_REACHED, trackIndex); }
  void onSyncFrameFound(int trackIndex, int64_t sincePrepareStartUs) override {
    // The elapsed time is an int64 and so travels in lParam1; the two zeros keep the int slots
    // before it in place.
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_SYNC_FRAME_FOUND, trackIndex, 0, 0, sincePrepareStartUs);
  }
  void onFileOpened(int trackIndex) override { postEvent(RK_PLAYER_MSG_CB_DEMUXER_FILE_OPENED, trackIndex); }
  void onFirstFrameFound(int trackIndex) override { postEvent(RK_PLAYER_MSG_CB_DEMUXER_FIRST_FRAME_FOUND, trackIndex); }
  void onError(int trackIndex, int errorCode) override {
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_ERROR, trackIndex, errorCode);
  }
  void onBufferedDurationUpdate(int trackIndex, int64_t bufferedUs) override {
    // Stored at once instead of posted, so frequent updates do not fill the callback list.
    if (auto* params = runtime()) params->updateAvailablePlayDurationUs(trackIndex, bufferedUs);
  }
  void onClipOpenTimeCost(int clipIndex, int64_t openTimeUs) override {
    // The log line needs the player's tag, hence the test here although nothing is posted.
    if (!m_player) return;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_player->logTag().c_str(), "clip %d opened in %lld us\n", clipIndex,
                rkLogInt64(openTimeUs));
  }
  void onBufferedBytesUpdate(int trackIndex, int64_t bufferedBytes) override {
    if (auto* params = runtime()) params->updateBufferedSizeBytes(trackIndex, bufferedBytes);
  }
  void onAudioParamsChanged(const RkTrackDemuxerAudioParams& params) override {
    if (!m_player) return;
    // The parameters are copied because the block may be handled long after this call, when the
    // caller's reference can be gone.
    auto* object = new RkPlayerMessageParamsDemuxerAudioParams;
    object->params = params;
    postWithObject(RK_PLAYER_MSG_CB_DEMUXER_AUDIO_PARAMS_CHANGED, object);
  }
  void onVideoParamsChanged(const RkTrackDemuxerVideoParams& params) override {
    if (!m_player) return;
    auto* object = new RkPlayerMessageParamsDemuxerVideoParams;
    object->params = params;
    postWithObject(RK_PLAYER_MSG_CB_DEMUXER_VIDEO_PARAMS_CHANGED, object);
  }
  void onSubtitleTrackCommand(const RkSubtitleTrackCommand& command) override {
    // A track id of -1 stands for no track, so the command is dropped, as removeTrackInfo does
    // with the same value.
    if (!m_player || command.trackId == -1) return;
    Block block;
    block.nParam2 = command.trackId;
    switch (command.kind) {
      case kTrackCommandSelect:
        // Only a selection uses command.value. With trackId 4 and value 250 the block carries
        // nParam2 = 4, lParam2 = 250 and bParam = true; the other two kinds send the id alone.
        block.msgType = RK_PLAYER_MSG_API_SELECT_TRACK_BY_ID;
        block.lParam2 = command.value;
        block.bParam = true;
        break;
      case kTrackCommandDeselect: block.msgType = RK_PLAYER_MSG_API_DESELECT_TRACK_BY_ID; break;
      case kTrackCommandDrain:
        // The demuxer thread waits until the player has drained the track;
        // the player's synchronous post raises the renderer interrupt
        // meanwhile.
        block.msgType = RK_PLAYER_MSG_API_DRAIN_SUBTITLE;
        // Makes sendMessage return only after the player thread has handled the block. If this ran
        // on the player thread itself, sendMessage would answer 11000013 instead of waiting for
        // its own thread.
        block.bSync = true;
        break;
      // Leaves before the post, so a block without a message type never reaches the queue.
      default: return;
    }
    postRequest(block);
  }
  void onContainerParams(const RkTrackDemuxerContainerParams& params) override {
    if (auto* runtimeParams = runtime()) runtimeParams->setContainerFormat(params.containerFormat);
  }
  void onDurationUpdate(int64_t durationUs) override {
    if (auto* params = runtime()) params->updateDurationUs(durationUs);
  }
  void onTrackSwitchEnd(int mediaType, int64_t switchIndex) override {
    // nParam2 holds the media type here, not a track index as in the events above; the switch
    // index goes in lParam1, on success and on failure alike.
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_END, mediaType, 0, 0, switchIndex);
  }
  void onTrackSwitchFail(int mediaType, int64_t switchIndex, int errorCode) override {
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_FAIL, mediaType, errorCode, 0, switchIndex);
  }
  void addTrackInfo(const RkDemuxerTrackInfo& info, int* uniqueId) override {
    auto* params = runtime();
    // Without a place for the id nothing is registered, since the caller could not name the track
    // later to remove it. On this early return *uniqueId keeps its old value, so the caller should
    // set it beforehand.
    if (!params || !uniqueId) return;
    RkMediaTrackRecord record;
    record.demuxerTrackIndex = info.streamIndex;
    RkMediaTrackInfo& track = record.trackInfo;
    track.trackType = trackTypeOfStream(info.mediaType);
    track.name = info.comment;
    track.isSelected = info.selected;
    // Clears the flag for subtitles only; other stream types keep the default of the record.
    if (info.mediaType == RK_MEDIA_TYPE_SUBTITLE) track.isExclusive = false;
    track.isInternal = true;
    track.attributeKind = info.attributeKind;
    // The kind decides which group of fields is copied: 1 takes the hls fields, 2 the secondTexts
    // and secondInts arrays. For any other value both groups stay at their defaults.
    if (info.attributeKind == 1) {
      track.comment = info.hlsComment;
      track.language = info.hlsLanguage;
      track.groupId = info.hlsGroupId;
      track.resolution = info.hlsResolution;
      track.codecs = info.hlsCodecs;
      track.bandwidth = info.hlsBandwidth;
      track.frameRate = info.hlsFrameRate;
    } else if (info.attributeKind == 2) {
      // std::copy does not check the target's size, so the arrays in the track must be at least as
      // long as those in the info; keep them in step when changing either.
      std::copy(std::begin(info.secondTexts), std::end(info.secondTexts), std::begin(track.secondTexts));
      std::copy(std::begin(info.secondInts), std::end(info.secondInts), std::begin(track.secondInts));
    }
    const int id = params->addTrackInfo(record);
    *uniqueId = id;
    // The selection is reported by id, so it can only follow addTrackInfo, which returns that id.
    if (info.selected) params->setTrackSelected(id, true);
  }
  void removeTrackInfo(int uniqueId) override {
    if (!m_player || uniqueId == -1) return;
    // Unlike adding, removal is a request for the player thread. It is not synchronous, so the
    // track may still be listed when this returns.
    Block block;
    block.msgType = RK_PLAYER_MSG_API_REMOVE_TRACK_INFO;
    block.nParam2 = uniqueId;
    postRequest(block);
  }
  void onTrackSelected(int kind, int uniqueId) override {
    auto* params = runtime();
    if (!params) return;
    // Marks the new track first and then clears the others of its kind. In the reverse order there
    // would be a moment with none of them selected.
    params->setTrackSelected(uniqueId, true);
    params->deselectOtherTracks(kind, uniqueId);
  }
  void onProgramInfos(const std::vector<RkProgramInfo>& programs) override {
    auto* params = runtime();
    if (!params) return;
    // Stored before the post, so that whoever is told of the programs by the message finds the
    // list already in the runtime parameters. The message carries its own copy, which a later
    // update does not change.
    params->setProgramInfos(programs);
    auto* object = new RkPlayerMessageParamsProgramInfo;
    object->programs = programs;
    postWithObject(RK_PLAYER_MSG_CB_DEMUXER_PROGRAMINFO, object);
  }
  void onProgramChangeDoneAfterSeek(int64_t switchIndex) override {
    postEvent(RK_PLAYER_MSG_CB_DEMUXER_PROGRAM_CHANGE_DONE_AFTER_SEEK, 0, 0, 0, switchIndex);
  }
  // Differs from onFileOpened above in its message type and in having no track index; nParam2 is
  // left at 0.
  void onFileOpen() override { postEvent(RK_PLAYER_MSG_CB_DEMUXER_FILE_OPEN); }
  void onPrepareStart() override { postEvent(RK_PLAYER_MSG_CB_DEMUXER_PREPARE_START); }
  void onPacketPosition(int64_t position) override {
    if (auto* params = runtime()) params->setLastPacketPosition(position);
  }
};

class RkDemuxerInterruptCallback final : public IRkDemuxerInterruptCallback, RkPlayerAdaptorBase {
 public:
  explicit RkDemuxerInterruptCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  // A stage can ask this from its own thread at any time: it reads an atomic flag and does not
  // wait for the player thread. Without a player the answer is false.
  bool isInterrupted() override { return m_player && m_player->isDemuxerInterrupted(); }
};

class RkDecoderEventCallback final : public IRkDecoderEventCallback, RkPlayerAdaptorBase {
 public:
  explicit RkDecoderEventCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}

  void onDecoderError(int trackIndex, int errorCode, int mediaType) override {
    // The media type goes in nParam3 because nParam2 already holds the track and nParam1 the
    // error.
    postEvent(RK_PLAYER_MSG_CB_DECODER_ERROR, trackIndex, errorCode, mediaType);
  }
  void onFirstFrameRendered(int trackIndex, int reserved, int mediaType) override {
    // Only video has a first-frame message; for any other medium a block
    // would reach the player thread without a type that anything handles.
    if (mediaType != RK_MEDIA_TYPE_VIDEO) return;
    // Here the media type travels in lParam1, not in nParam3 as for a decoder error, and
    // `reserved` takes the code slot, nParam1.
    postEvent(RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_FIRST_VIDEO_FRAME_RENDERED, trackIndex, reserved, 0, mediaType);
  }
  void onDecoderFirstCreate(int decoderType) override {
    postEvent(RK_PLAYER_MSG_CB_DECODER_FRIST_CREATE_BEFORE_RENDER, decoderType);
  }
  void onDecoderTypeChanged(int mediaType, int decoderType) override {
    // The decoder type sits in nParam3 because the media type comes first; onDecoderFirstCreate,
    // with a single value, puts it in nParam2.
    postEvent(RK_PLAYER_MSG_CB_DECODER_TYPE_CHANGED, mediaType, 0, decoderType);
  }
  // Posts the same message type as the demuxer's onBufferEmpty, so one handler serves both and
  // cannot tell from the block which stage ran dry.
  void onBufferEmpty(int trackIndex) override { postEvent(RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY, trackIndex); }
  void onBufferedBytes(int trackIndex, int64_t bytes) override {
    // Uses the same runtime call as the demuxer's byte count, keyed by track index; the duration
    // below is shared in the same way.
    if (auto* params = runtime()) params->updateBufferedSizeBytes(trackIndex, bytes);
  }
  void onBufferedDurationUs(int trackIndex, int64_t durationUs) override {
    if (auto* params = runtime()) params->updateAvailablePlayDurationUs(trackIndex, durationUs);
  }
  void onAudioPassThroughEvent(int state) override {
    Block block;
    block.msgType = RK_PLAYER_MSG_CB_DECODER_PASSTHROUGH_STATE_CHANGE;
    // Reduces the state to on or off: 0 gives false, and 1, 2 or a negative value all give true.
    block.bParam = state != 0;
    postEvent(block);
  }
  void onMediaCodecReady(int mediaType, const std::string& info) override {
    postCodecInfo(RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_READY, mediaType, info);
  }
  void onMediaCodecException(int mediaType, const std::string& info) override {
    postCodecInfo(RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_EXCEPTION, mediaType, info);
  }
  void onMediaDrmInfo(int /*mediaType*/, const RkMediaDrmRecord* record) override {
    // The record is only borrowed, so its fields are copied into the message and the flags become
    // 1 or 0. The media type is not passed on.
    if (!m_player || !record) return;
    auto* object = new RkPlayerMessageParamsMediaDrmInfo;
    object->byteValue1 = record->flag1 ? 1 : 0;
    object->byteValue2 = record->flag2 ? 1 : 0;
    object->text = record->text;
    object->value = record->value;
    postWithObject(RK_PLAYER_MSG_CB_DECODER_MEDIA_DRM_INFO, object);
  }

 private:
  void postCodecInfo(int32_t type, int mediaType, const std::string& info) {
    if (!m_player) return;
    auto* object = new RkPlayerMessageParamsMediaCodecInfo;
    // The object's type is the medium; whether the codec became ready or threw an exception is
    // told only by the message type.
    object->type = mediaType;
    object->text = info;
    postWithObject(type, object);
  }
};

class RkFrameMixerEventCallback final : public IRkFrameMixerEventCallback, RkPlayerAdaptorBase {
 public:
  explicit RkFrameMixerEventCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  void onFrameMixerError(int32_t mediaType, int32_t errorCode) override {
    // A mixer error has no track, so nParam2 carries the media type instead.
    postEvent(RK_PLAYER_MSG_CB_FRAME_MIXER_ERROR, mediaType, errorCode);
  }
};

// Changes the API state directly and not by a message, so the new state does not wait behind
// queued events before client calls are checked against it.
class RkPlayerStateCallback final : public IRkPlayerStateCallback, RkPlayerAdaptorBase {
 public:
  explicit RkPlayerStateCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  // Only a result of 0 gives PREPARED; a failure, say -5, gives PREPARING. The code itself is not
  // kept here.
  void onPrepareResult(int32_t result) override {
    if (m_player)
      m_player->setPlayerApiState(result == 0 ? RK_PLAYER_API_STATE_PREPARED : RK_PLAYER_API_STATE_PREPARING);
  }
  void onStopped(int32_t) override {
    if (m_player) m_player->setPlayerApiState(RK_PLAYER_API_STATE_STOPPED);
  }
  void onCompleted(int32_t) override {
    if (m_player) m_player->setPlayerApiState(RK_PLAYER_API_STATE_COMPLETED);
  }
};

class RkAudioRenderMgrEventCallback final : public IRkAudioRenderManagerEventCallback, RkPlayerAdaptorBase {
 public:
  explicit RkAudioRenderMgrEventCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  // The 0 stands in the slot of the track index, which a render manager does not supply; the error
  // code ends up in nParam1 as in the other error events.
  void onRenderError(int32_t code) override { postEvent(RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_ERROR, 0, code); }
  void onFirstFrameRendered() override { postEvent(RK_PLAYER_MSG_CB_RENDER_FIRST_AUDIO_FRAME_RENDERED); }
  void onFirstFrameAfterSyncFlush() override { postEvent(RK_PLAYER_MSG_CB_RENDER_FIRST_AUDIO_FRAME_AFTER_SYNC_FLUSH); }
  void onFrameParamsChanged(RkAudioParams params) override {
    if (!m_player) return;
    auto* object = new RkPlayerMessageParamsAudioFrameParams;
    // The parameters arrive by value, so they can be moved into the message object without a
    // second copy.
    object->params = std::move(params);
    postWithObject(RK_PLAYER_MSG_CB_RENDER_AUDIO_FRAME_PARAMS_CHANGED, object);
  }
  void onRenderPositionUpdate(int64_t positionUs) override {
    if (auto* params = runtime()) params->setAudioPositionUs(positionUs);
  }
  void onAudioSessionIdChanged(int32_t sessionId) override {
    auto* params = runtime();
    if (!params) return;
    // Stored before the post, so the id can already be queried when the player thread handles the
    // event.
    params->setAudioSessionId(sessionId);
    postEvent(RK_PLAYER_MSG_CB_RENDER_AUDIO_SESSION_ID_CHANGED, sessionId);
  }
};

class RkVideoRenderMgrEventCallback final : public IRkVideoRenderManagerEventCallback, RkPlayerAdaptorBase {
 public:
  explicit RkVideoRenderMgrEventCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  void onRenderError(int32_t code) override { postEvent(RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_ERROR, 0, code); }
  void onFirstFrameRendered() override { postEvent(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED); }
  void onFirstFrameAfterSyncFlush() override { postEvent(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH); }
  void onFirstFrameAfterUpdateRenderTarget() override {
    postEvent(RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_UPDATE_RENDER_TARGET);
  }
  void onFrameParamsChanged(RkVideoParams params) override {
    if (!m_player) return;
    auto* object = new RkPlayerMessageParamsVideoFrameParams;
    object->params = std::move(params);
    postWithObject(RK_PLAYER_MSG_CB_RENDER_VIDEO_FRAME_PARAMS_CHANGED, object);
  }
  void onRenderPositionUpdate(int64_t positionUs) override {
    if (auto* params = runtime()) params->setVideoPositionUs(positionUs);
  }
  void onDropFrameReport(int64_t timeUnitUs, float dropRate) override {
    // Filled by hand because the plain helper has no slot for a float. A report of 1000000 and
    // 0.25 travels as lParam1 = 1000000 and fParam = 0.25.
    Block block;
    block.msgType = RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_DROP_FRAME_EVENT;
    block.lParam1 = timeUnitUs;
    block.fParam = dropRate;
    postEvent(block);
  }
  void onSyncedFrameCountUpdate(int32_t count) override {
    // The synced count is what the player keeps as its received count; it is written directly,
    // without a message.
    if (m_player) m_player->setVideoFrameReceivedCount(count);
  }
  void onRenderedFrameCountUpdate(int32_t count) override {
    if (m_player) m_player->setVideoFrameRenderedCount(count);
  }
};

// The AV-data events of one render manager; `startingType` and `endingType`
// are the messages of its medium.
class RkRenderMgrAVDataEventCallback final : public IRkAVDataEventCallback, RkPlayerAdaptorBase {
 public:
  // Both types are plain ints, so swapped arguments would still compile and would exchange the
  // start and end events. The starting type comes first.
  RkRenderMgrAVDataEventCallback(RkPlayerAPI* player, int32_t startingType, int32_t endingType)
      : RkPlayerAdaptorBase(player), m_startingType(startingType), m_endingType(endingType) {}
  void onGotAVDataEndingEvent(const RkAVDataEndingEvent* event) override {
    if (!m_player || !event) return;
    auto* object = new RkPlayerMessageParamsAVDataEndingEvent;
    object->event = *event;
    // Posted quietly, with bNoLog set, as is the starting event below. The event is copied because
    // the caller's pointer is good only for this call.
    postWithObject(m_endingType, object, true);
  }
  void onGotAVDataStartingEvent(const RkAVDataStartingEvent* event) override {
    if (!m_player || !event) return;
    auto* object = new RkPlayerMessageParamsAVDataStartingEvent;
    object->event = *event;
    postWithObject(m_startingType, object, true);
  }

 private:
  int32_t m_startingType;
  int32_t m_endingType;
};

class RkRendererInterruptCallback final : public IRkRendererInterruptCallback, RkPlayerAdaptorBase {
 public:
  explicit RkRendererInterruptCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  // True while at least one synchronous post is waiting. It rests on a counter: with two waiting
  // posts, the end of the first lowers it from 2 to 1 and the interrupt stays up until the second
  // ends.
  bool isInterrupted() override { return m_player && m_player->isRendererInterrupted(); }
};

class RkSubtitleEventCallback final : public IRkSubtitleParserCallback, RkPlayerAdaptorBase {
 public:
  explicit RkSubtitleEventCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  void onSubtitleLoadResult(int trackIndex, int errorCode) override {
    // The load result is passed on whether it succeeded or not; the handler must read nParam1 to
    // tell.
    postEvent(RK_PLAYER_MSG_CB_EX_SUBTITLE_LOAD_RESULT, trackIndex, errorCode);
  }
  // Selection results are ignored: no message is posted and no state changes.
  void onSubtitleSelectResult(int, int, int64_t) override {}
};

// Texts and notes go to the client on the player thread, with its other
// reports: they travel as a copy on the callback list.
class RkSubtitleTextCallback final : public IRkSubtitleSendTextCallback, RkPlayerAdaptorBase {
 public:
  explicit RkSubtitleTextCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  // Answered on the calling thread; -1 means that there is no player to ask.
  int64_t getCurrentPositionMs() override { return m_player ? m_player->getCurrentPositionMs() : -1; }
  void onSubtitleText(const std::string& text) override { postInfo(INFO_OBJECT_SUBTITLE_TEXT, text); }
  // Every rendered subtitle goes to the host's subtitle frame callback.
  void onSubtitleFrame(RkFrame* frame, int flags) override {
    if (!m_player) return;
    // Loads the pointer once, so the callback tested is the one called even if the host replaces
    // it meanwhile. The call runs on the calling thread, not through the queue, and the frame is
    // passed without a copy.
    if (IRkSubtitleFrameCallback* callback = m_player->subtitleFrameCallback().load())
      callback->onSubtitleRkFrame(frame, 0, flags);
  }
  void onSubtitleNote(const std::string& note) override { postInfo(INFO_OBJECT_SUBTITLE_NOTE, note); }

 private:
  void postInfo(int32_t infoType, const std::string& text) {
    // Without a message callback the text is dropped before anything is allocated. The test holds
    // only for this moment: the callback may have changed by the time the player thread serves the
    // message.
    if (!m_player || !m_player->hasMessageCallback()) return;
    auto* object = new RkPlayerMessageParamsSubtitleInfo;
    object->infoType = infoType;
    object->text = text;
    postWithObject(RK_PLAYER_MSG_CB_SUBTITLE_INFO_OBJECT, object);
  }
};

class RkPlayerTimerThreadCallback final : public IRkPlayerTimerThreadCallback, RkPlayerAdaptorBase {
 public:
  explicit RkPlayerTimerThreadCallback(RkPlayerAPI* player) : RkPlayerAdaptorBase(player) {}
  int32_t onTimeout(RkPlayerTimerThread* timerThread, int32_t timerId) override {
    Block block;
    block.msgType = RK_PLAYER_MSG_CB_PLAYER_TIMER_THREAD_TIMEOUT;
    // Only the raw pointer travels, so the timer thread object must outlive the handling of this
    // block.
    block.pParam = timerThread;
    block.nParam2 = timerId;
    postEvent(block);
    return 0;
  }
};

}  // namespace rk_event_adaptors

// Holds the adaptors by value, so they share one lifetime and their addresses stay fixed while the
// struct exists.
struct RkPlayerEventAdaptors::Adaptors {
  // The player may still be under construction here; that works because the adaptors' constructors
  // only store the pointer and do not call it.
  explicit Adaptors(RkPlayerAPI* player)
      : demuxerEvent(player),
        demuxerInterrupt(player),
        decoderEvent(player),
        frameMixerEvent(player),
        playerState(player),
        audioRenderManagerEvent(player),
        videoRenderManagerEvent(player),
        audioAVDataEvent(player, RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_STARTING_EVENT,
                         RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_GOT_AVDATA_ENDING_EVENT),
        videoAVDataEvent(player, RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_STARTING_EVENT,
                         RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_GOT_AVDATA_ENDING_EVENT),
        rendererInterrupt(player),
        subtitleEvent(player),
        subtitleText(player),
        timerThread(player) {}

  rk_event_adaptors::RkDemuxerEventCallback demuxerEvent;
  rk_event_adaptors::RkDemuxerInterruptCallback demuxerInterrupt;
  rk_event_adaptors::RkDecoderEventCallback decoderEvent;
  rk_event_adaptors::RkFrameMixerEventCallback frameMixerEvent;
  rk_event_adaptors::RkPlayerStateCallback playerState;
  rk_event_adaptors::RkAudioRenderMgrEventCallback audioRenderManagerEvent;
  rk_event_adaptors::RkVideoRenderMgrEventCallback videoRenderManagerEvent;
  rk_event_adaptors::RkRenderMgrAVDataEventCallback audioAVDataEvent;
  rk_event_adaptors::RkRenderMgrAVDataEventCallback videoAVDataEvent;
  rk_event_adaptors::RkRendererInterruptCallback rendererInterrupt;
  rk_event_adaptors::RkSubtitleEventCallback subtitleEvent;
  rk_event_adaptors::RkSubtitleTextCallback subtitleText;
  rk_event_adaptors::RkPlayerTimerThreadCallback timerThread;
};

RkPlayerEventAdaptors::RkPlayerEventAdaptors(RkPlayerAPI* player) : m_adaptors(std::make_unique<Adaptors>(player)) {}

// Defined here because the unique_ptr can delete Adaptors only where that struct is complete.
RkPlayerEventAdaptors::~RkPlayerEventAdaptors() = default;

// Hands out borrowed pointers into m_adaptors, so a stage must not use them once this object is
// gone. An adaptor added to the struct reaches the stages only if it is also assigned here.
RkPlayerStageCallbacks RkPlayerEventAdaptors::callbacks() const {
  RkPlayerStageCallbacks out;
  Adaptors& a = *m_adaptors;
  out.demuxerEvent = &a.demuxerEvent;
  out.demuxerInterrupt = &a.demuxerInterrupt;
  out.decoderEvent = &a.decoderEvent;
  out.frameMixerEvent = &a.frameMixerEvent;
  out.playerState = &a.playerState;
  out.audioRenderManagerEvent = &a.audioRenderManagerEvent;
  out.videoRenderManagerEvent = &a.videoRenderManagerEvent;
  out.audioAVDataEvent = &a.audioAVDataEvent;
  out.videoAVDataEvent = &a.videoAVDataEvent;
  out.rendererInterrupt = &a.rendererInterrupt;
  out.subtitleEvent = &a.subtitleEvent;
  out.subtitleText = &a.subtitleText;
  out.timerThread = &a.timerThread;
  return out;
}
