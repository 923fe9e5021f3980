// The worker's seek: a handshake with every demuxer thread (pause them all,
// seek them all while the rest of the pipeline is flushed, resume them) that
// completes when the first frame after the flush reached a render manager
// and, with buffering, buffering has ended. The same path restarts play after
// the end of the media and repositions after a surface switch. Completions
// carry per-context ids so that a stale one is ignored.
#include <set>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkPlayerRuntimeParamsCallback.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/avsync/RkAVSyncManager.h"
#include "media/core/renderer/video/IRkVideoRenderManager.h"
#include "media/core/utils/RkCoreLog.h"

namespace {

using SeekBlock = RkMessageQueue::MessageBlock;

// Queued events that survive a seek's clearing: errors, first-frame and file
// events, decoder type and media-codec events, render errors, frame-parameter
// changes, the audio session id and an external subtitle's load result.
const std::set<int32_t>& keptEventIds() {
  // Built on the first call and shared from then on, so callers get a const reference and must not
  // change it. A queued event that is not listed, such as
  // RK_PLAYER_MSG_CB_DEMUXER_TRACK_SWITCH_END, can be lost to a seek, so a switch waiting for one
  // has to be ended or requested again during the seek.
  static const std::set<int32_t> kept = {
      RK_PLAYER_MSG_CB_DEMUXER_ERROR,
      RK_PLAYER_MSG_CB_DEMUXER_SYNC_FRAME_FOUND,
      RK_PLAYER_MSG_CB_DEMUXER_FIRST_FRAME_FOUND,
      RK_PLAYER_MSG_CB_DEMUXER_FILE_OPENED,
      RK_PLAYER_MSG_CB_DEMUXER_FILE_OPEN,
      RK_PLAYER_MSG_CB_DEMUXER_PREPARE_START,
      RK_PLAYER_MSG_CB_DECODER_ERROR,
      RK_PLAYER_MSG_CB_DECODER_FRIST_CREATE_BEFORE_RENDER,
      RK_PLAYER_MSG_CB_DECODER_TYPE_CHANGED,
      RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_FIRST_VIDEO_FRAME_RENDERED,
      RK_PLAYER_MSG_CB_DECODER_PASSTHROUGH_STATE_CHANGE,
      RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_READY,
      RK_PLAYER_MSG_CB_DECODER_MEDIACODEC_EXCEPTION,
      RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_RENDERED,
      RK_PLAYER_MSG_CB_RENDER_FIRST_AUDIO_FRAME_RENDERED,
      RK_PLAYER_MSG_CB_RENDER_VIDEO_RENDER_ERROR,
      RK_PLAYER_MSG_CB_RENDER_AUDIO_RENDER_ERROR,
      RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_UPDATE_RENDER_TARGET,
      RK_PLAYER_MSG_CB_RENDER_VIDEO_FRAME_PARAMS_CHANGED,
      RK_PLAYER_MSG_CB_RENDER_AUDIO_FRAME_PARAMS_CHANGED,
      RK_PLAYER_MSG_CB_RENDER_AUDIO_SESSION_ID_CHANGED,
      RK_PLAYER_MSG_CB_EX_SUBTITLE_LOAD_RESULT,
  };
  return kept;
}

}  // namespace

// The message carries the mode in nParam2, the position in lParam1 and the client's opaque in
// lParam2. The 0 returned here is not the seek's result; that goes out from sendSeekComplete once
// the demuxers, the first frame and any buffering have reported.
int32_t RkPlayerThreadWorker::onSeek(SeekBlock& block) {
  // A seek after the end of the media plays again, so the state leaves COMPLETED before the seek
  // begins; sendSeekComplete reads this state later.
  if (m_decoderThreadsStarted && m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_COMPLETED) {
    m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_STARTED;
  } else if (!m_decoderThreadsStarted && m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PREPARED) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSeek when PREPARED, need to startAVDecoderThreads.\n");
    // The handshake advances on the demuxers' answers, so the threads are started before doSeek
    // asks for the first pause.
    startAVDecoderThreads();
    if (m_decoderThreadsStarted && m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_COMPLETED)
      m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_STARTED;
  }
  doSeek(kSeekSourceApi, block.nParam2, block.lParam1, block.lParam2);
  return 0;
}

// Records the request and asks for the pause; the remaining steps run from the answers as they
// arrive. It may be called while another seek is under way, in which case the newer request simply
// replaces the older one.
void RkPlayerThreadWorker::doSeek(int32_t source, int32_t mode, int64_t positionUs, int64_t opaque) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "doSeek, source:%d, pos:%lld, mode:%s, opaque:%lld\n", source,
              rkLogInt64(positionUs), getSeekModeName(mode), rkLogInt64(opaque));
  // An internal repositioning ends a client's seek still under way: the
  // client hears of it. A client's seek that supersedes another reports once.
  if (source != kSeekSourceApi && m_seek.state != kSeekIdle && m_seek.source == kSeekSourceApi)
    m_reports.sendASyncCallResult(ASYNC_CALL_SEEK, m_seek.opaque, 0);
  m_seek.positionUs = positionUs;
  m_seek.opaque = opaque;
  m_seek.source = source;
  m_seek.mode = mode;
  // Back to the first step, however far an earlier seek had got. Answers still due to that one
  // advance nothing: a late pause answer has the wrong id, and a late seek answer finds the wrong
  // state.
  m_seek.state = kSeekWaitPause;
  pauseAllDemuxers();
  // Subtitles stay paused until onDemuxerSeekComplete resumes them together with the demuxers.
  m_subtitleAdapter.Pause();
  m_subtitleAdapter.Flush();
}

void RkPlayerThreadWorker::pauseAllDemuxers() {
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    // A context without a demuxer is not marked as pausing, so it cannot hold up the wait for the
    // others.
    if (!context.demuxer) continue;
    // The id tells this pause from earlier ones. If it stands at 4 and a second seek comes before
    // the answer, it becomes 5: the answer carrying 4 is ignored and the demuxer counts as pausing
    // until 5 arrives.
    ++context.demuxerPauseId;
    context.demuxerPausing = true;
    context.demuxer->pauseAsync(context.demuxerPauseId);
  }
}

// Nothing waits for a resume to finish, so unlike a pause or a seek it needs no id and no flag.
void RkPlayerThreadWorker::resumeAllDemuxers() {
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (context.demuxer) context.demuxer->resumeAsync();
  }
}

void RkPlayerThreadWorker::onDemuxerPauseComplete(SeekBlock& block) {
  const int32_t index = block.nParam2;
  const int32_t pauseId = block.nParam3;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerPauseComplete enter, trackIndex:%d, pauseID:%d\n", index,
              pauseId);
  // The index comes from the message and is checked before it is used on the list. With no context
  // to read from, the log shows 0 and -1.
  if (index < 0 || index >= static_cast<int32_t>(m_avThreadCtxList.size())) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onDemuxerPauseComplete ignored, bDemuxerPausing:%d, demuxerPauseID:%d\n", 0, -1);
    return;
  }
  RkPlayerTrackContext& context = m_avThreadCtxList[static_cast<size_t>(index)];
  // Both tests are needed: the flag turns away a second answer to a pause already counted, the id
  // an answer to a pause that a newer one has replaced.
  if (!context.demuxerPausing || context.demuxerPauseId != pauseId) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onDemuxerPauseComplete ignored, bDemuxerPausing:%d, demuxerPauseID:%d\n",
                context.demuxerPausing ? 1 : 0, context.demuxerPauseId);
    return;
  }
  context.demuxerPausing = false;
  bool anyPausing = false;
  for (const RkPlayerTrackContext& other : m_avThreadCtxList) anyPausing = anyPausing || other.demuxerPausing;
  // The last answer moves the seek on. The state is tested too because sendSeekComplete also
  // pauses the demuxers, and no seek follows that pause.
  if (m_seek.state == kSeekWaitPause && !anyPausing) onSeekAfterDemuxerPaused();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerPauseComplete exit, trackIndex:%d, pauseID:%d\n", index,
              pauseId);
}

// The order matters here. Demuxer reports are cleared before seekAsync, since clearing them
// afterwards could drop the answers to the new seek and leave it stuck in kSeekWaitSeek. The
// second clear spares the demuxer range for the same reason.
void RkPlayerThreadWorker::onSeekAfterDemuxerPaused() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSeekAfterDemuxerPaused enter");
  // The demuxers' reports of the old position go before they seek.
  if (m_queue)
    m_queue->clearCallbackMsgsRange(RK_PLAYER_MSG_CB_DEMUXER_MIN, RK_PLAYER_MSG_CB_DEMUXER_MAX, keptEventIds());
  m_seek.state = kSeekWaitSeek;
  // In this mode the position field holds a clip index and not a time, which is why the runtime
  // positions are left alone further down.
  if (m_seek.mode == SEEK_MODE_NEXT_CLIP) m_seek.positionUs = m_lastClipIndex;
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (!context.demuxer) continue;
    // Numbered and marked before the request goes out, so that onDemuxerSeekComplete can match the
    // answer and ignore one that belongs to an older seek.
    ++context.demuxerSeekId;
    context.demuxerSeeking = true;
    context.demuxer->seekAsync(m_seek.positionUs, m_seek.mode, context.demuxerSeekId);
  }
  // Each stage is optional for a context, but those present must all be emptied: a packet or frame
  // left behind could reach a render manager after the sync manager's flush and pass for the first
  // frame of the new position.
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (context.packetQueue) context.packetQueue->flush();
    if (context.audioDecoder) context.audioDecoder->flush();
    if (context.audioPostProcess) context.audioPostProcess->flush();
    if (context.videoDecoder) context.videoDecoder->flush();
  }
  if (m_audioRenderManager) m_audioRenderManager->flush();
  if (m_videoRenderManager) m_videoRenderManager->flush();
  m_avSyncManager->flush();
  // Again after the pause's flush: cues the external subtitle threads and
  // the render manager took in meanwhile belong to the old position.
  m_subtitleAdapter.Flush();
  // The rest of the old position's reports go once nothing makes more.
  if (m_queue)
    m_queue->clearCallbackMsgsExceptRange(RK_PLAYER_MSG_CB_DEMUXER_MIN, RK_PLAYER_MSG_CB_DEMUXER_MAX, keptEventIds());
  // The packet that would have ended a definition switch may just have been flushed, so a pending
  // switch is ended here.
  flushSwitchDataSourceState();
  m_allEof = false;
  // The same test picks the state in onDemuxerSeekComplete. The two must agree, because a seek
  // that waits for buffering completes through onSeekBufferingEnded.
  if (m_bufferStrategy != 0) startBuffering(true);
  // Pending audio and program switches go again with a new index.
  if (m_switchAudioParams.switching) applySwitchAudioTrack(m_switchAudioParams.uniqueId, m_switchAudioParams.opaque);
  if (m_switchProgramParams.switching)
    applySelectProgram(m_switchProgramParams.programIndex, m_switchProgramParams.opaque);
  if (m_seek.mode != SEEK_MODE_NEXT_CLIP) {
    // The positions move to the target now and not with the first frame, so that a reader such as
    // startSurfaceSwitchSeek gets the new position while the seek is still under way.
    if (IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams) {
      runtime->setVideoPositionUs(m_seek.positionUs);
      runtime->setAudioPositionUs(m_seek.positionUs);
    }
  }
  if (IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams)
    runtime->clearPendingSeek(m_seek.opaque);
  updatePlayingStreamsState();
  initAvSyncParams();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSeekAfterDemuxerPaused exit");
}

void RkPlayerThreadWorker::flushSwitchDataSourceState() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "flushSwitchDefinitionState bSwitching:%d, switchIndex:%d, opaque:%lld, switchDefMode:%d\n",
              m_definitionSwitch.switching ? 1 : 0, m_definitionSwitch.switchIndex,
              rkLogInt64(m_definitionSwitch.opaque), m_definitionSwitch.mode);
  // The switch is reported with result 0. Its flag is cleared as well, so
  // dealWithDefinitionSwitchPoint ignores a packet that still turns up with its index.
  if (m_definitionSwitch.switching) finishDefinitionSwitch();
}

void RkPlayerThreadWorker::onDemuxerSeekComplete(SeekBlock& block) {
  const int32_t index = block.nParam2;
  const int32_t seekId = block.nParam3;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerSeekComplete enter, trackIndex:%d, seekID:%d\n", index,
              seekId);
  if (index < 0 || index >= static_cast<int32_t>(m_avThreadCtxList.size())) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onDemuxerSeekComplete ignored, bDemuxerSeeking:%d, demuxerSeekID:%d\n", 0, -1);
    return;
  }
  RkPlayerTrackContext& context = m_avThreadCtxList[static_cast<size_t>(index)];
  if (!context.demuxerSeeking || context.demuxerSeekId != seekId) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onDemuxerSeekComplete ignored, bDemuxerSeeking:%d, demuxerSeekID:%d\n", context.demuxerSeeking ? 1 : 0,
                context.demuxerSeekId);
    return;
  }
  context.demuxerSeeking = false;
  bool anySeeking = false;
  for (const RkPlayerTrackContext& other : m_avThreadCtxList) anySeeking = anySeeking || other.demuxerSeeking;
  // An answer can match and still not advance the seek: if doSeek has started over meanwhile, the
  // state is kSeekWaitPause, and the demuxers must stay paused for the newer seek.
  if (m_seek.state == kSeekWaitSeek && !anySeeking) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSeekAfterDemuxerSeeked enter");
    // Without buffering only the first frame is awaited. With it, frame and buffering end may come
    // in either order: a frame first leads to kSeekWaitBuffering, a buffering end first to
    // kSeekWaitFirstFrame, and the second of the two completes the seek.
    m_seek.state = m_bufferStrategy == 0 ? kSeekWaitFirstFrame : kSeekWaitFrameAndBuffering;
    resumeAllDemuxers();
    m_subtitleAdapter.Resume();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSeekAfterDemuxerSeeked exit");
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerSeekComplete exit, trackIndex:%d, seekID:%d\n", index,
              seekId);
}

// A frame that arrives in another state, such as kSeekWaitPause of a newer seek, is logged and
// changes nothing.
void RkPlayerThreadWorker::dealWithRenderFirstFrameAfterAVSyncManagerFlush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "dealWithRenderFirstFrameAfterAVSyncManagerFlush, seekState:%d.\n",
              m_seek.state);
  if (m_seek.state == kSeekWaitFirstFrame) {
    sendSeekComplete();
  } else if (m_seek.state == kSeekWaitFrameAndBuffering) {
    m_seek.state = kSeekWaitBuffering;
  }
}

// The other half of the wait. Outside the two states tested here, the end of buffering has no
// bearing on a seek.
void RkPlayerThreadWorker::onSeekBufferingEnded() {
  if (m_seek.state == kSeekWaitFrameAndBuffering) {
    m_seek.state = kSeekWaitFirstFrame;
  } else if (m_seek.state == kSeekWaitBuffering) {
    sendSeekComplete();
  }
}

void RkPlayerThreadWorker::sendSeekComplete() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "sendSeekComplete, posUs:%lld,opaque:%lld\n",
              rkLogInt64(m_seek.positionUs), rkLogInt64(m_seek.opaque));
  // The demuxers were resumed to fetch a frame although the player is paused. Unless buffering
  // goes on during a pause, they are stopped again here; their answers start nothing, because the
  // seek is not in kSeekWaitPause.
  if (!m_continueBufferingOnPause && m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PAUSED) {
    stopTimer(m_bufferingTimerId);
    pauseAllDemuxers();
  }
  // After a surface switch, completion brings the pipeline in line with the player's state, paused
  // or running, in place of sending a call result.
  if (m_surfaceSwitchState == kSurfaceSwitchRepositioning) {
    m_surfaceSwitchState = kSurfaceSwitchNone;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "sendSeekComplete, set m_surfaceSwitchState to:%d, m_playerWorkerApiState:%s\n", m_surfaceSwitchState,
                stateName());
    if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PAUSED) pausePipeline();
    if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_STARTED) resumePipeline();
  } else {
    m_reports.sendASyncCallResult(ASYNC_CALL_SEEK, m_seek.opaque, 0);
  }
  // Reset last, since the log and the report above still read the position and the opaque.
  m_seek = SeekRecord();
}

void RkPlayerThreadWorker::startSurfaceSwitchSeek() {
  const int64_t positionUs = m_stageCallbacks.runtimeParams ? m_stageCallbacks.runtimeParams->getVideoPositionUs() : 0;
  doSeek(kSeekSourceSurfaceSwitch, SEEK_MODE_ACCURATE_POSITION, positionUs, 0);
  // Can be set after doSeek because that call only starts the seek; completion depends on messages
  // handled later.
  m_surfaceSwitchState = kSurfaceSwitchRepositioning;
}
