/*
 * Runs one player's life from queued messages: the handle methods pick a handler by message type,
 * and the handler unpacks the block and drives the demuxers, decoders, render managers, sync
 * manager and subtitle adapter. Client calls and callbacks from the stages take this same path.
 * What a call may do hangs on m_playerWorkerApiState: a source is taken in IDLE, start needs
 * PREPARED or COMPLETED, pause needs STARTED and resume needs PAUSED. The stages of the tracks sit
 * in m_avThreadCtxList, and teardown goes through stopAVThreads first and destroyAVThreads second.
 * Reset builds on a stop that has already taken the stages down.
 */
#include "media/core/player/RkPlayerThreadWorker.h"

#include <bit>
#include <string>
#include <utility>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkPlayerStateCallback.h"
#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerStageFactory.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/avsync/RkAVSyncManager.h"
#include "media/core/renderer/video/IRkVideoRenderManager.h"
#include "media/core/utils/RkPlayerTimerThread.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFlowRecorders.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {

using Block = RkMessageQueue::MessageBlock;

// Zero means video only, not "unset", so a plain non-zero test on the composition would miss
// video-only media.
constexpr int32_t kCompositionVideo = 0;
constexpr int32_t kCompositionAudio = 1;
constexpr int32_t kCompositionAudioVideo = 2;
// Detail-info key of the start of play.
constexpr int32_t kDetailKeyStart = 0;
// The event that carries the buffering part of a new configuration.
constexpr int32_t kEventInitConfig = 701;

// Gives null both for a missing params object and for one of another type, so callers must test
// the result before use. The raw pParam pointers are cast with static_cast instead and get no such
// check: there the message type alone vouches for the pointer.
template <class T>
T* paramsOf(Block& block) {
  return dynamic_cast<T*>(block.pParamsObject);
}

// Writes one line per track, so an empty group logs nothing.
void logClipCounts(const char* tag, const char* kind, const RkDataSourceTrackGroup& group) {
  for (size_t i = 0; i < group.tracks.size(); ++i) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkDataSourceDes::parseDataSourceDes: %s track:%d clip num:%d.\n", kind,
                static_cast<int>(i), static_cast<int>(group.tracks[i].clips.size()));
  }
}

}  // namespace

// Delegates with default options, so both ways of building the worker share one initialiser list.
RkPlayerThreadWorker::RkPlayerThreadWorker(const rk_utils::RkCoreContext& context, RkMessageQueue* queue)
    : RkPlayerThreadWorker(context, queue, Options{}) {}

// The clock in the options is handed to the subtitle renderer, the subtitle tracks, the sync
// manager and the worker's own stage factory, so that they run on one time base. A factory passed
// in is used as it is and not owned; only without one does the worker build and own its own.
// m_stageFactory points to whichever applies, so the rest of the code need not tell them apart.
RkPlayerThreadWorker::RkPlayerThreadWorker(const rk_utils::RkCoreContext& context, RkMessageQueue* queue,
                                           Options options)
    : m_coreContext(context),
      m_queue(queue),
      m_playerId(context.playerId),
      m_logTag("player" + std::to_string(context.playerId) + "#PlayerThread"),
      m_reports(m_playerWorkerApiState, m_logTag),
      m_subtitleAdapter(context.playerId, options.clock, options.clock),
      m_avSyncManager(std::make_unique<RkAVSyncManager>(context.playerId, options.clock)),
      m_clock(options.clock),
      m_ownStageFactory(options.stageFactory ? nullptr : std::make_unique<RkPlayerStageFactory>(options.clock)),
      m_stageFactory(options.stageFactory ? options.stageFactory : m_ownStageFactory.get()) {
  // Gives every later read of the configuration a defined value even if the client never sends
  // one; onReset returns to the same defaults.
  m_initConfig.resetToDefaults();
}

// Works without a prior STOP message, since it stops and destroys the stages itself. stopAVThreads
// calls into m_avSyncManager, so the sync manager may only go after it. The timer thread is
// optional and loses its timers before it is stopped.
RkPlayerThreadWorker::~RkPlayerThreadWorker() {
  stopAVThreads();
  destroyAVThreads();
  m_avSyncManager.reset();
  if (m_timerThread) {
    m_timerThread->ClearTimers();
    m_timerThread->StopThread();
    m_timerThread.reset();
  }
}

const char* RkPlayerThreadWorker::stateName() const { return getRkPlayerWorkerStateName(m_playerWorkerApiState); }

// Keeps a copy as well as passing the subtitle pair on, because destroyAVThreads resets the
// adapter, which forgets them, and then puts them back from this copy.
void RkPlayerThreadWorker::setStageCallbacks(const RkPlayerStageCallbacks& callbacks) {
  m_stageCallbacks = callbacks;
  m_subtitleAdapter.SetWorkerCallbacks(callbacks.subtitleEvent, callbacks.subtitleText);
}

// Cuts the links to the client but leaves the internal stage callbacks in place. Clearing the
// message callback in m_reports matters beyond this call: destroyAVThreads refills the adapter
// from there, so a later stop puts back null and not the old client.
void RkPlayerThreadWorker::detachClient() {
  m_reports.setMessageCallback(nullptr);
  m_subtitleAdapter.SetMessageCallback(nullptr);
  m_audioFrameCallback = nullptr;
  m_videoFrameCallback = nullptr;
  m_postProcessFrameCallback = nullptr;
  m_demuxerCallback = nullptr;
  // The frame callback lives in a slot outside the worker that m_stageCallbacks only points to,
  // hence the store through the pointer and the test that a slot was given at all.
  if (m_stageCallbacks.subtitleFrameCallback) m_stageCallbacks.subtitleFrameCallback->store(nullptr);
}

// ---- dispatch ---------------------------------------------------------------

int32_t RkPlayerThreadWorker::handleStateMessage(Block& block) {
  // The handler's return value becomes the result of the call. Switching the source has no result
  // of its own and reports 0 at once, and an unknown type is ignored with 0.
  switch (block.msgType) {
    case RK_PLAYER_MSG_API_SET_INIT_CONFIG: return onSetInitConfig(block);
    case RK_PLAYER_MSG_API_SET_DATA_SOURCE: return onSetDataSource(block);
    case RK_PLAYER_MSG_API_PREPARE: return onPrepare(block);
    case RK_PLAYER_MSG_API_START: return onStart();
    case RK_PLAYER_MSG_API_PAUSE: return onPause();
    case RK_PLAYER_MSG_API_RESUME: return onResume();
    case RK_PLAYER_MSG_API_SEEK: return onSeek(block);
    case RK_PLAYER_MSG_API_SWITCH_DATA_SOURCE: onSwitchDataSource(block); return 0;
    case RK_PLAYER_MSG_API_STOP: return onStop();
    case RK_PLAYER_MSG_API_RESET: return onReset();
    case RK_PLAYER_MSG_API_RELEASE: return onRelease();
    default: return 0;
  }
}

int32_t RkPlayerThreadWorker::handleOthersMessage(Block& block) {
  switch (block.msgType) {
    case RK_PLAYER_MSG_API_SET_MESSAGE_CALLBACK: {
      // The adapter sends the results of subtitle selects to the host itself, so it needs the same
      // callback as m_reports; changing only one would split the reports between two receivers.
      auto* callback = static_cast<IRkPlayerMessageCallback*>(block.pParam);
      m_reports.setMessageCallback(callback);
      m_subtitleAdapter.SetMessageCallback(callback);
      return 0;
    }
    case RK_PLAYER_MSG_API_SET_AUDIO_FRAME_CALLBACK:
    case RK_PLAYER_MSG_API_SET_VIDEO_FRAME_CALLBACK:
    case RK_PLAYER_MSG_API_SET_POSTPROCESS_FRAME_CALLBACK: onSetFrameCallback(block); return 0;
    case RK_PLAYER_MSG_API_SET_SUBTITLE_FRAME_CALLBACK:
      // A null pParam is stored like any other value and so clears the callback.
      if (m_stageCallbacks.subtitleFrameCallback)
        m_stageCallbacks.subtitleFrameCallback->store(static_cast<IRkSubtitleFrameCallback*>(block.pParam));
      return 0;
    case RK_PLAYER_MSG_API_SET_DEMUXER_CALLBACK:
      m_demuxerCallback = static_cast<IRkPlayerDemuxerCallback*>(block.pParam);
      return 0;
    case RK_PLAYER_MSG_API_GET_SNAPSHOT: return onGetSnapshot(block);
    case RK_PLAYER_MSG_API_GET_SUBTITLE_SNAPSHOT: return onGetSubtitleSnapshot(block);
    case RK_PLAYER_MSG_API_SET_EXTERNAL_AVSYNC_CLOCK_GETTER:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSetExternalAVSyncClockGetter:%p", block.pParam);
      m_avSyncManager->setClockCallback(static_cast<IRkExternalAVSyncClockGetter*>(block.pParam));
      return 0;
    // Whatever is not a callback, snapshot or clock message is taken to be a setting.
    default: return handleSettingMessage(block);
  }
}

// The frame pointer is written through the address in pParam, so whoever posts the message has to
// keep that address valid until the message has been handled. The wanted size and format travel in
// the integer fields, with lParam1 narrowed to 32 bits.
int32_t RkPlayerThreadWorker::onGetSnapshot(Block& block) {
  auto* answer = static_cast<RkFrame**>(block.pParam);
  const RkVideoParams wanted{static_cast<int32_t>(block.lParam1), block.nParam2, block.nParam3};
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onGetSnapshot, params(width:%d|height:%d|fmt:%s)\n", wanted.width,
              wanted.height, getRkPixelFormatName(wanted.pixelFormat));
  // The render manager is gone again after destroyAVThreads, so a snapshot asked for after a stop
  // ends here with an error.
  if (!m_videoRenderManager) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "onGetSnapshot failed, m_pVideoRenderManager is null.\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  return m_videoRenderManager->getVideoSnapshot(answer, wanted);
}

int32_t RkPlayerThreadWorker::onGetSubtitleSnapshot(Block& block) {
  return m_subtitleAdapter.GetSubtitleSnapshot(static_cast<RkFrame**>(block.pParam),
                                               static_cast<int32_t>(block.lParam1), block.nParam2, block.nParam3);
}

int32_t RkPlayerThreadWorker::handleDemuxerMessage(Block& block) {
  // Completions of prepare, pause and seek have their own handlers; program and track changes go
  // to one shared handler and buffer levels to another. Those two pass their result on, while the
  // completions report 0. Other types are treated as general stage events.
  switch (block.msgType) {
    case RK_PLAYER_MSG_CB_DEMUXER_PREPARE_COMPLETE: onDemuxerPrepareComplete(block); return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_PAUSE_COMPLETE: onDemuxerPauseComplete(block); return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_SEEK_COMPLETE: onDemuxerSeekComplete(block); return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_PROGRAMINFO:
    case RK_PLAYER_MSG_CB_DEMUXER_PROGRAM_CHANGE_DONE_AFTER_SEEK:
    case RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_FAIL:
    case RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_END: return handleTrackMessage(block);
    case RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY:
    case RK_PLAYER_MSG_CB_DEMUXER_EOF_REACHED:
    case RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE:
    case RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE: return handleBufferingEvent(block);
    default: return handleStageEvent(block);
  }
}

int32_t RkPlayerThreadWorker::handleDecoderMessage(Block& block) { return handleStageEvent(block); }

int32_t RkPlayerThreadWorker::handleRenderMessage(Block& block) {
  switch (block.msgType) {
    // Audio and video share one handler here, so it is called for the first frame of either kind.
    case RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH:
    case RK_PLAYER_MSG_CB_RENDER_FIRST_AUDIO_FRAME_AFTER_SYNC_FLUSH:
      dealWithRenderFirstFrameAfterAVSyncManagerFlush();
      return 0;
    default: return handleStageEvent(block);
  }
}

int32_t RkPlayerThreadWorker::handleMiscMessage(Block& block) {
  switch (block.msgType) {
    case RK_PLAYER_MSG_CB_EX_SUBTITLE_LOAD_RESULT:
      // The message carries the load result in nParam1 and the track id in nParam2, the reverse of
      // the adapter's argument order.
      m_subtitleAdapter.OnSubtitleLoadResult(block.nParam2, block.nParam1);
      return 0;
    case RK_PLAYER_MSG_CB_SUBTITLE_INFO_OBJECT: onSubtitleInfoObject(block); return 0;
    case RK_PLAYER_MSG_CB_PLAYER_TIMER_THREAD_TIMEOUT: onTimerTimeout(block); return 0;
    case RK_PLAYER_MSG_CB_ADAPTIVE_SWITCH_TIMEOUT_EVENT: onAdaptiveSwitchEvent(); return 0;
    case RK_PLAYER_MSG_CB_FRAME_MIXER_ERROR: return handleStageEvent(block);
    default: return 0;
  }
}

// Hands on a pointer to the text inside the message's own params object, not a copy. A block with
// other params is dropped without a report.
void RkPlayerThreadWorker::onSubtitleInfoObject(Block& block) {
  auto* info = paramsOf<RkPlayerMessageParamsSubtitleInfo>(block);
  if (!info) return;
  m_reports.sendInfoObject(info->infoType, &info->text);
}

// ---- configuration and source -------------------------------------------------

int32_t RkPlayerThreadWorker::onSetInitConfig(Block& block) {
  auto* params = paramsOf<RkPlayerMessageParamsInitConfig>(block);
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "onSetInitConfig, invalid parameter");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  // Replaces the whole configuration and does not merge it, so a value set by an earlier message
  // does not survive unless the new one repeats it. The event is posted afterwards and therefore
  // reports the new values.
  m_initConfig = params->initConfig;
  m_initConfig.dump();
  postConfigEvent();
  return 0;
}

// Without an event center there is nobody to tell and the method does nothing.
void RkPlayerThreadWorker::postConfigEvent() {
  if (!m_coreContext.eventCenter) return;
  namespace rkic = rk_init_config;
  // The durations and times go over as longs, the two choices as ints. The speed-up rate is a
  // float copied bit by bit: 1.5 is recorded as 1069547520, not as 1, and a reader has to turn the
  // bits back.
  rk_event_center::RkConfigParams config;
  config.config102 = m_initConfig.getLong(rkic::bufferPacketMinTotalDurationMs);
  config.config117 = m_initConfig.getLong(rkic::bufferPacketMaxTotalDurationMs);
  config.config103 = m_initConfig.getLong(rkic::preloadPacketDurationMs);
  config.config104 = m_initConfig.getLong(rkic::minBufferingPacketDurationMs);
  config.config105 = m_initConfig.getLong(rkic::minBufferingTimeMs);
  config.config106 = m_initConfig.getLong(rkic::maxBufferingTimeMs);
  config.config119 = m_initConfig.getInt(rkic::reduceLiveLatencyAction);
  // The record keeps the rate's 32 bits as they are.
  config.config120First = std::bit_cast<int32_t>(m_initConfig.getFloat(rkic::reduceLatencySpeedUpRate));
  config.config125 = m_initConfig.getInt(rkic::bufferStrategy);
  rk_event_center::postEvent(
      m_coreContext.eventCenter,
      rk_event_center::RkEventValue(std::make_shared<rk_event_center::RkConfigParamsObject>(config)), kEventInitConfig);
}

void RkPlayerThreadWorker::postPlainEvent(int32_t eventType) {
  rk_event_center::postEvent(m_coreContext.eventCenter, rk_event_center::RkEventValue(), eventType);
}

// Starts again from the configuration for every source, so the 0 forced by an earlier webrtc
// source does not stick, and m_initConfig itself stays untouched.
void RkPlayerThreadWorker::determineBufferStrategy(const std::string& source) {
  m_bufferStrategy = m_initConfig.getInt(rk_init_config::bufferStrategy);
  // Looks for the scheme anywhere in the text, not just at its start, since a source can also be a
  // description with several addresses in it. One match switches buffering off for the whole
  // source.
  if (source.find("webrtc://") != std::string::npos) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Disable buffering for webrtc URL");
    m_bufferStrategy = 0;
  }
}

int32_t RkPlayerThreadWorker::onSetDataSource(Block& block) {
  // Only an idle player takes a source. After a stop the state is STOPPED, so a client has to
  // reset before setting another one.
  if (m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_IDLE) return RK_ERROR_GENERAL_INVALID_STATE;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSetDataSource enter, state:%s\n", stateName());
  auto* params = paramsOf<RkPlayerMessageParamsDataSource>(block);
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "onSetDataSource, invalid parameter");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  determineBufferStrategy(params->url);
  RkDataSourceDes des;
  const int32_t parsed = RkDataSourceDes::parseDataSourceDes(params->url.c_str(), des);
  if (parsed != 0) {
    // The address is not logged: it may carry credentials.
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(),
                "Failed to parse data source, hr:%d, maybe some error in xml source\n", parsed);
  }
  const char* tag = m_logTag.c_str();
  logClipCounts(tag, "video", des.video);
  logClipCounts(tag, "audio", des.audio);
  logClipCounts(tag, "av", des.av);
  logClipCounts(tag, "image", des.image);
  const bool hasVideo = !des.video.tracks.empty();
  const bool hasAudio = !des.audio.tracks.empty();
  // A combined track counts as both kinds, and so do separate video and audio tracks together. For
  // example, one video track and no others gives 0, one audio track gives 1, and one of each gives
  // 2.
  if (!des.av.tracks.empty() || (hasVideo && hasAudio)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Has both audio and video tracks.\n");
    m_mediaComposition = kCompositionAudioVideo;
  } else if (hasAudio) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Has audio track.\n");
    m_mediaComposition = kCompositionAudio;
  } else if (hasVideo) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Has video track.\n");
    m_mediaComposition = kCompositionVideo;
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "No track in data source");
  }
  // Has to follow the parse, which creates the clips the headers are applied to, and precede the
  // move, after which des must not be used.
  RkDataSourceDes::applyHttpHeaderToAllClips(params->httpHeaders, des);
  m_dataSource = std::move(des);
  m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_INITIALIZED;
  return 0;
}

// ---- life cycle -----------------------------------------------------------------

int32_t RkPlayerThreadWorker::onStart() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onStart enter, state:%s\n", stateName());
  // Starting a finished player means playing again: no stage is rebuilt, a restart seek with zero
  // arguments does the work. The state is already STARTED when the seek begins.
  if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_COMPLETED) {
    m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_STARTED;
    doSeek(kSeekSourceRestart, SEEK_MODE_DEFAULT, 0, 0);
    return 0;
  }
  if (m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_PREPARED) return RK_ERROR_GENERAL_INVALID_STATE;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onStart enter\n");
  // Demuxers that keep buffering through a pause need no resume, and during a seek they are left
  // alone.
  if (!m_continueBufferingOnPause && m_seek.state == kSeekIdle) resumeAllDemuxers();
  const int32_t started = startAVDecoderThreads();
  // A failure here leaves the state at PREPARED, with the sync manager and the subtitles not yet
  // started by this call.
  if (started != 0) return started;
  m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_STARTED;
  // While buffering is still awaited the clock stays halted, or media time would run on with
  // nothing to show.
  if (!m_isWaitingBufferingDone) m_avSyncManager->resume();
  m_subtitleAdapter.Start();
  // The end of the stream is already known at this point, so the player passes through STARTED
  // straight to COMPLETED. Clearing the flag keeps the completion from being reported again by the
  // next start.
  if (m_eosPending) {
    m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_COMPLETED;
    if (m_stageCallbacks.playerState) m_stageCallbacks.playerState->onCompleted(0);
    m_reports.sendInfoLong0(INFO_LONG0_EOS);
    m_eosPending = false;
  }
  m_reports.sendDetailInfo(kDetailKeyStart, rkGetWallClockUs(), 0);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onStart exit\n");
  return 0;
}

int32_t RkPlayerThreadWorker::onPause() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onPause enter, state:%s\n", stateName());
  if (m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_STARTED) return RK_ERROR_GENERAL_INVALID_STATE;
  m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_PAUSED;
  // During a surface switch only the state changes and the pipeline is not touched; onResume looks
  // at the same switch state to decide how to go on.
  if (m_surfaceSwitchState == kSurfaceSwitchNone) pausePipeline();
  return 0;
}

void RkPlayerThreadWorker::pausePipeline() {
  // The buffering timer stops together with the demuxers, because no packets arrive to end the
  // wait while they are paused. If buffering goes on during a pause, or a seek is running, both
  // are left going.
  if (!m_continueBufferingOnPause && m_seek.state == kSeekIdle) {
    stopTimer(m_bufferingTimerId);
    pauseAllDemuxers();
  }
  m_avSyncManager->pause();
  if (m_audioRenderManager) m_audioRenderManager->pause();
  m_subtitleAdapter.Pause();
}

int32_t RkPlayerThreadWorker::onResume() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onResume enter, state:%s\n", stateName());
  if (m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_PAUSED) return RK_ERROR_GENERAL_INVALID_STATE;
  m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_STARTED;
  // The pipeline is not resumed directly in this case. With a surface at hand a seek starts to
  // bring the new surface into use; without one the switch is marked as waiting for it. The call
  // succeeds either way, with the state already STARTED.
  if (m_surfaceSwitchState == kSurfaceSwitchPaused) {
    if (m_videoSurface) {
      startSurfaceSwitchSeek();
    } else {
      m_surfaceSwitchState = kSurfaceSwitchWaitSurface;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onResume, set m_surfaceSwitchState to:%d\n",
                m_surfaceSwitchState);
    return 0;
  }
  resumePipeline();
  return 0;
}

void RkPlayerThreadWorker::resumePipeline() {
  if (!m_continueBufferingOnPause && m_seek.state == kSeekIdle) resumeAllDemuxers();
  // Audio and clock stay halted together until buffering is done, so neither runs ahead of the
  // other. The subtitle adapter is resumed regardless.
  if (!m_isWaitingBufferingDone) {
    if (m_audioRenderManager) m_audioRenderManager->play();
    m_avSyncManager->resume();
  }
  m_subtitleAdapter.Resume();
}

// Only stops things and frees nothing: the contexts and their objects stay in the list until
// destroyAVThreads, which must come second.
void RkPlayerThreadWorker::stopAVThreads() {
  // The packet queues stop first: every reader blocked in one (decoders, and
  // a render-mode subtitle thread reading the first queue) returns.
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (context.packetQueue) context.packetQueue->stop();
  }
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (context.demuxer) context.demuxer->stop();
    if (context.videoDecoder) context.videoDecoder->stopAsync();
    if (context.audioDecoder) context.audioDecoder->stopAsync();
  }
  m_decoderThreadsStarted = false;
  m_avSyncManager->stop();
}

// The subtitle adapter goes before the packet queues, since one of its threads may read the first
// of them. Called on an empty list it does no harm, so the destructor can run it after a stop has
// already done so.
void RkPlayerThreadWorker::destroyAVThreads() {
  // A stopped adapter cannot be initialised again: the next prepare would
  // fail its Init and leave subtitles off until a reset. Resetting it here
  // lets a prepare after STOP start from idle; the callbacks go back in.
  m_subtitleAdapter.Reset();
  m_subtitleAdapter.SetWorkerCallbacks(m_stageCallbacks.subtitleEvent, m_stageCallbacks.subtitleText);
  m_subtitleAdapter.SetMessageCallback(m_reports.messageCallback());
  // Writers go before what they write into: decoders and post-processing
  // before the render managers, and the demuxers with their queues last.
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    context.audioDecoder.reset();
    context.audioPostProcess.reset();
  }
  if (m_audioRenderManager) {
    m_audioRenderManager->unInit();
    m_audioRenderManager.reset();
  }
  for (RkPlayerTrackContext& context : m_avThreadCtxList) context.videoDecoder.reset();
  if (m_videoRenderManager) {
    m_videoRenderManager->unInit();
    m_videoRenderManager.reset();
  }
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    context.demuxer.reset();
    context.packetQueue.reset();
  }
  m_avThreadCtxList.clear();
}

void RkPlayerThreadWorker::clearOnceFlags() {
  m_isFirstClipOpened = false;
  m_firstVideoFrameRendered = false;
  m_firstAudioFrameRendered = false;
  m_firstFrameAfterRenderTarget = false;
}

int32_t RkPlayerThreadWorker::onStop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onStop enter, state:%s\n", stateName());
  // Nothing is built in IDLE and nothing may change after RELEASED, so a stop there succeeds and
  // leaves the state as it is.
  if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_IDLE ||
      m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_RELEASED)
    return 0;
  // The order matters: stopped queues release a subtitle thread blocked on a read before the
  // adapter is stopped, and the timers end before the objects they concern are destroyed.
  stopAVThreads();
  m_subtitleAdapter.Stop();
  stopTimer(m_prepareTimerId);
  stopTimer(m_preloadTimerId);
  stopTimer(m_bufferingTimerId);
  destroyAVThreads();
  m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_STOPPED;
  clearOnceFlags();
  // -1 lies outside the valid indexes, whereas 0 would name the first entry.
  m_loopbackVideoStartIndex = m_loopbackAudioStartIndex = -1;
  m_loopbackVideoEndIndex = m_loopbackAudioEndIndex = -1;
  m_lastVideoParams = RkVideoParams();
  m_lastClipIndex = -1;
  m_lastSentSliceStartIndex = -1;
  // Left set, this would make the next onStart keep the sync manager halted.
  m_isWaitingBufferingDone = false;
  m_firstBuffering = false;
  m_firstBufferingStartUs = 0;
  m_prepareStartUs = 0;
  m_prepareCostUs = 0;
  resetBufferingCounters();
  m_allEof = false;
  // Left set, this would make the next start report completion at once.
  m_eosPending = false;
  // onStart, pausePipeline and resumePipeline act on the demuxers only while no seek is running,
  // so a record left from the old run would block them in the next one.
  m_seek = SeekRecord();
  // A leftover switch state would make onPause change the state without pausing anything.
  m_surfaceSwitchState = kSurfaceSwitchNone;
  m_lastAdaptiveBitrate = 0;
  m_lastAdaptiveProgramIndex = -1;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "Player thread, Current is stop msg, need clear all callback msg queue.\n");
  // Comes after the stages are destroyed, so that callbacks they posted while shutting down are
  // dropped too and are not taken for events of the next run.
  if (m_queue) m_queue->clearAllCBMsgs();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onStop exit\n");
  return 0;
}

int32_t RkPlayerThreadWorker::onReset() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onReset enter, state:%s\n", stateName());
  // RELEASED is final: a reset succeeds but does not lead back to IDLE.
  if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_RELEASED) return 0;
  m_initConfig.resetToDefaults();
  // The stages that drew with the device went at STOP.
  if (m_videoDevice && m_videoSurface == m_videoDevice.get()) m_videoSurface = nullptr;
  // The surface pointer is cleared beforehand only if it refers to this device, so it cannot
  // dangle, while a surface that came from elsewhere outlives the reset.
  m_videoDevice.reset();
  clearOnceFlags();
  // From here onSetDataSource accepts a source again.
  m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_IDLE;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onReset exit\n");
  return 0;
}

// Marks the end and frees no stage; what is still alive goes in the destructor. Later stops and
// resets then return 0 without effect, while start, pause, resume and a new source are refused as
// invalid.
int32_t RkPlayerThreadWorker::onRelease() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onRelease enter\n");
  clearOnceFlags();
  m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_RELEASED;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onRelease exit\n");
  return 0;
}
