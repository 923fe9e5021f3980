/*
 * Turns the player's calls on a subtitle track into messages for a worker thread, and the
 * demuxer's and render manager's callbacks into further messages for the same worker. Each player
 * request is checked against the state under m_mutex, the state is moved on, and the message is
 * posted while the lock is still held, so states and messages keep the same order. Demuxer reports
 * come back through small adapter objects and are dropped once a stop has begun. Play positions
 * bypass the mutex: they sit in an atomic that the worker reads for its pacing, and a jump between
 * two of them becomes a seek message. Stopping raises m_stopFlag, after which MSG_STOP is the one
 * message still let through.
 */
#include "media/core/subtitle/RkSubtitleThreadAPI.h"

#include <new>

#include "media/core/demuxer/IRkDemuxerInterruptCallback.h"
#include "media/core/subtitle/IRkSubtitleRenderManager.h"
#include "media/core/subtitle/RkSubtitleThreadImpl.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

using Impl = RkSubtitleThreadImpl;

// The four small callback objects hand each report to the facade.
class RkSubtitleDemuxerCallback : public IRkSubtitleDemuxerThreadAPI::IDemuxerCallback {
 public:
  explicit RkSubtitleDemuxerCallback(RkSubtitleThreadAPI* api) : m_api(api) {}
  void OnPrepareSuccess(int trackIndex, std::vector<RkDemuxerTrackInfo>* tracks) override {
    m_api->OnPrepareSuccess(trackIndex, tracks);
  }
  void OnPrepareFailed(int trackIndex, int errorCode) override { m_api->OnPrepareFailed(trackIndex, errorCode); }
  void OnPauseComplete(int trackIndex) override { m_api->OnPauseComplete(trackIndex); }
  void OnSeekComplete(int trackIndex) override { m_api->OnSeekComplete(trackIndex); }
  void OnDemuxerEofReached(int trackIndex, int errorCode) override {
    m_api->OnDemuxerEofReached(trackIndex, errorCode);
  }

 private:
  RkSubtitleThreadAPI* m_api;
};

class RkSubtitleDemuxerInterruptCallback : public IRkDemuxerInterruptCallback {
 public:
  explicit RkSubtitleDemuxerInterruptCallback(RkSubtitleThreadAPI* api) : m_api(api) {}
  // Answers true from the moment stop() or the destructor raises the flag. Nothing lowers it
  // again, so a stopped facade cannot be loaded a second time.
  bool isInterrupted() override { return m_api && m_api->isStopping(); }

 private:
  RkSubtitleThreadAPI* m_api;
};

class RkSubtitleRenderManagerEventCallback : public IRkSubtitleRenderManager::IEventCallback {
 public:
  explicit RkSubtitleRenderManagerEventCallback(RkSubtitleThreadAPI* api) : m_api(api) {}
  void OnPlayPositionUpdate(int64_t positionMs) override { m_api->OnPlayPositionUpdate(positionMs); }

 private:
  RkSubtitleThreadAPI* m_api;
};

class RkSubtitleThreadCallback : public RkSubtitleThreadImpl::Callback {
 public:
  explicit RkSubtitleThreadCallback(RkSubtitleThreadAPI* api) : m_api(api) {}
  // Gives the last position the render manager reported. It is 0 before the first report and after
  // stop(), and the worker does not pace itself on a position of 0.
  int64_t getPlayPositionMs() override { return m_api ? m_api->lastPositionMs() : 0; }

 private:
  RkSubtitleThreadAPI* m_api;
};

const char* RkSubtitleThreadAPI::stateName(int state) {
  switch (state) {
    case kIdle: return "Idle";
    case kPreparing: return "Preparing";
    case kPrepared: return "Prepared";
    case kStarted: return "Started";
    case kPaused: return "Paused";
    case kStopping: return "Stopping";
    case kStopped: return "Stopped";
    case kError: return "Error";
    default: return "Unknown";
  }
}

RkSubtitleThreadAPI::RkSubtitleThreadAPI(int32_t playerId, int32_t trackIndex, const RkSubtitleLoadParams& loadParams,
                                         const RkSubtitleThreadAPIParams& params, support::Clock* clock)
    : m_renderManager(params.renderManager),
      // The word is spelled as the logs have always spelled it.
      m_tag("player" + std::to_string(playerId) + "#subtitleTrack" + std::to_string(trackIndex) +
            "#SubtiteThreadAPI"),
      m_sourceType(loadParams.sourceType) {
  // The callback objects have to exist before the worker, because the worker receives raw pointers
  // to them. A failed allocation leaves a null pointer instead of throwing; SendMessage checks for
  // a missing worker.
  m_renderEventCallback.reset(new (std::nothrow) RkSubtitleRenderManagerEventCallback(this));
  m_demuxerCallback.reset(new (std::nothrow) RkSubtitleDemuxerCallback(this));
  m_interruptCallback.reset(new (std::nothrow) RkSubtitleDemuxerInterruptCallback(this));
  m_positionCallback.reset(new (std::nothrow) RkSubtitleThreadCallback(this));
  Impl::Params workerParams;
  workerParams.parserCallback = params.parserCallback;
  workerParams.positionCallback = m_positionCallback.get();
  workerParams.renderManager = params.renderManager;
  workerParams.demuxerCallback = m_demuxerCallback.get();
  workerParams.interruptCallback = m_interruptCallback.get();
  workerParams.sendTextCallback = params.sendTextCallback;
  workerParams.startPositionUs = params.startPositionUs;
  m_worker.reset(new (std::nothrow) Impl(playerId, trackIndex, loadParams, workerParams, clock));
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "RkSubtitleThreadAPI construct complete.");
}

RkSubtitleThreadAPI::~RkSubtitleThreadAPI() {
  // A facade destroyed without stop must not stay registered with the
  // shared render manager, which would call into freed memory.
  bool registered;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The flag is taken and cleared under the lock but acted on after it, so removeEventCallback
    // runs without m_mutex held.
    registered = m_eventCallbackAdded;
    m_eventCallbackAdded = false;
  }
  if (registered && m_renderManager) m_renderManager->removeEventCallback(m_renderEventCallback.get());
  // Makes the interrupt callback answer true before the worker is torn down, so that demuxer work
  // which polls it can give up early.
  m_stopFlag.store(true);
  // Destroyed by hand, ahead of the other members: m_positionCallback, m_mutex and m_tracks are
  // declared after m_worker, so the implicit order would destroy them while the worker's threads
  // could still use them.
  m_worker.reset();
}

int RkSubtitleThreadAPI::state() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_state;
}

// Packs the arguments into one block for the worker's queue. n2 carries a track or selection
// index, n3 a stream index or error code, and l1 a seek position in milliseconds. After a stop has
// begun, any type but MSG_STOP is refused with an invalid-state error.
int RkSubtitleThreadAPI::SendMessage(int32_t type, bool sync, int32_t n2, int32_t n3, int64_t l1) {
  if (m_stopFlag.load() && type != Impl::MSG_STOP) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_tag.c_str(), "stopping or stopped, not send message");
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  RkMessageQueue* queue = m_worker ? m_worker->messageQueue() : nullptr;
  if (!queue) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  RkMessageQueue::MessageBlock block;
  block.msgType = type;
  block.bSync = sync;
  block.nParam2 = n2;
  block.nParam3 = n3;
  block.lParam1 = l1;
  return queue->postMessage(block, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
}

// Checks the state, changes it and posts within one locked section, so two callers cannot both
// pass on the same old state. A negative newState leaves the state as it is. The result is 0 on a
// mismatch too; the warning in the log is what tells the two apart.
int RkSubtitleThreadAPI::postInStates(const char* name, std::initializer_list<int> allowed, int32_t type, bool sync,
                                      int newState, int32_t n2) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "%s enter\n", name);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  bool ok = false;
  for (int s : allowed) ok = ok || s == m_state;
  if (!ok) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_tag.c_str(), "%s, api state unmatched:%s\n", name, stateName(m_state));
    return 0;
  }
  if (newState >= 0) m_state = newState;
  SendMessage(type, sync, n2);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "%s exit\n", name);
  return 0;
}

// Leaves Idle at once, before the worker has done anything, so a second call finds Preparing and
// posts nothing.
int RkSubtitleThreadAPI::loadAsync() {
  return postInStates("loadAsync", {kIdle}, Impl::MSG_PREPARE, false, kPreparing);
}

std::vector<RkMediaTrackInfo> RkSubtitleThreadAPI::getTrackInfoList() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tracks;
}

// Gives empty text for any position, since this kind of track hands its decoded subtitles to the
// render manager.
std::string RkSubtitleThreadAPI::getSubtitleTrackText(int64_t) { return {}; }

std::string RkSubtitleThreadAPI::getSubtitleTrackTextFromUser(int64_t positionMs) {
  return getSubtitleTrackText(positionMs);
}

// The index does not choose the track: the worker selects its own track and passes the index back
// in the select result.
int RkSubtitleThreadAPI::selectSubtitleTrackAsync(int index) {
  return postInStates("selectSubtitleTrackAsync", {kPrepared, kStarted, kPaused}, Impl::MSG_SELECT_TRACKASYNC, false,
                      -1, index);
}

int RkSubtitleThreadAPI::deselectSubtitleTrackAsync() {
  return postInStates("deselectSubtitleTrackAsync", {kPrepared, kStarted, kPaused}, Impl::MSG_DESELECT_TRACKASYNC,
                      false);
}

int RkSubtitleThreadAPI::flush() {
  return postInStates("flush", {kPrepared, kStarted, kPaused}, Impl::MSG_FLUSH, false);
}

// The one request here that is posted as synchronous.
void RkSubtitleThreadAPI::drain() { postInStates("drain", {kPrepared, kStarted, kPaused}, Impl::MSG_DRAIN, true); }

// The state says Started as soon as the message is queued, so a pause() right after it is accepted
// and reaches the worker second.
int RkSubtitleThreadAPI::start() {
  return postInStates("start", {kPrepared, kPaused}, Impl::MSG_START, false, kStarted);
}

int RkSubtitleThreadAPI::pause() { return postInStates("pause", {kStarted}, Impl::MSG_PAUSE, false, kPaused); }

// Works in three steps: mark the state Stopping under the lock, unregister and send MSG_STOP
// without the lock, then mark it Stopped. Idle, Error and an earlier stop are refused, so of two
// concurrent calls just one goes on.
int RkSubtitleThreadAPI::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "stop enter\n");
  bool registered;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != kPreparing && m_state != kPrepared && m_state != kStarted && m_state != kPaused) {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_tag.c_str(), "stop, api state unmatched:%s\n", stateName(m_state));
      return 0;
    }
    m_state = kStopping;
    m_tracks.clear();
    registered = m_eventCallbackAdded;
    m_eventCallbackAdded = false;
  }
  // Outside the lock: the render manager may be inside OnPlayPositionUpdate,
  // which takes it.
  if (registered && m_renderManager) m_renderManager->removeEventCallback(m_renderEventCallback.get());
  m_lastPositionMs.store(0);
  // Raised before the message is posted, so that interruptible demuxer work ends and later posts
  // are refused.
  m_stopFlag.store(true);
  // Sent without m_mutex held, so a demuxer report waiting for the mutex can get in, see Stopping
  // and return while the worker shuts the demuxer down.
  SendMessage(Impl::MSG_STOP, true);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_state = kStopped;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "stop exit");
  return 0;
}

// Refuses just Stopping and Stopped; in other states the worker receives the seek. The position
// stays in milliseconds.
void RkSubtitleThreadAPI::DoSeek(int64_t positionMs) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_state == kStopping || m_state == kStopped) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_tag.c_str(), "DoSeek, api state unmatched:%s\n", stateName(m_state));
    return;
  }
  SendMessage(Impl::MSG_SEEK, false, 0, 0, positionMs);
}

// The caller must hold m_mutex, as m_state is read here without locking.
bool RkSubtitleThreadAPI::demuxerReportAllowed(const char* name) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "%s enter", name);
  if (m_state == kStopping || m_state == kStopped) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_tag.c_str(), "%s, api state unmatched:%s\n", name, stateName(m_state));
    return false;
  }
  return true;
}

// Publishes the tracks under their comment as name and registers for play positions, once at most
// thanks to m_eventCallbackAdded. The stream index sent on is that of the last track: indexes 2, 3
// and 5 send 5, and a null or empty list sends -1.
void RkSubtitleThreadAPI::OnPrepareSuccess(int trackIndex, std::vector<RkDemuxerTrackInfo>* tracks) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!demuxerReportAllowed("OnPrepareSuccess")) return;
  m_state = kPrepared;
  int streamIndex = -1;
  if (tracks) {
    for (const RkDemuxerTrackInfo& track : *tracks) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "OnPrepareSuccess, trackName=%s, stream_index=%d\n",
                  track.comment.c_str(), track.streamIndex);
      RkMediaTrackInfo info;
      info.trackType = RkMediaTrackInfo::kSubtitle;
      info.name = track.comment;
      m_tracks.push_back(info);
      streamIndex = track.streamIndex;
    }
  }
  if (m_renderManager && !m_eventCallbackAdded) {
    m_renderManager->addEventCallback(m_renderEventCallback.get());
    m_eventCallbackAdded = true;
  }
  SendMessage(Impl::MSG_DEMUXER_PREPARE_SUCCESS, false, trackIndex, streamIndex);
}

// None of the player's requests accepts Error, stop() included, so the track is then ended by
// destroying the facade.
void RkSubtitleThreadAPI::OnPrepareFailed(int trackIndex, int errorCode) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!demuxerReportAllowed("OnPrepareFailed")) return;
  m_state = kError;
  SendMessage(Impl::MSG_DEMUXER_PREPARE_FAILED, false, trackIndex, errorCode);
}

// Leaves the state alone: pause() has already recorded Paused, and the worker also pauses the
// demuxer as the first step of a seek.
void RkSubtitleThreadAPI::OnPauseComplete(int trackIndex) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!demuxerReportAllowed("OnPauseComplete")) return;
  SendMessage(Impl::MSG_DEMUXER_PAUSE_COMPLETE, false, trackIndex);
}

void RkSubtitleThreadAPI::OnSeekComplete(int trackIndex) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!demuxerReportAllowed("OnSeekComplete")) return;
  SendMessage(Impl::MSG_DEMUXER_SEEK_COMPLETE, false, trackIndex);
}

void RkSubtitleThreadAPI::OnDemuxerEofReached(int trackIndex, int errorCode) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!demuxerReportAllowed("OnDemuxerEofReached")) return;
  SendMessage(Impl::MSG_DEMUXER_EOF_REACHED, false, trackIndex, errorCode);
}

// Compares each position with the previous one to find seeks. With a last position of 5000 ms,
// 4900 to 5400 counts as playback, while 4899 or 5401 posts a seek. As the last position starts at
// 0, a first report above 400 ms is a seek as well. Embedded tracks post none, and negative
// positions are ignored without being stored.
void RkSubtitleThreadAPI::OnPlayPositionUpdate(int64_t positionMs) {
  if (positionMs < 0) return;
  const int64_t last = m_lastPositionMs.load();
  if ((positionMs < last - kSeekBackwardToleranceMs || positionMs > last + kSeekForwardToleranceMs) &&
      m_sourceType != RkSubtitleLoadParams::kEmbedded) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "[Sub]3.0 seek is detected, last_pos=%lldms,cur_pos=%lldms",
                static_cast<long long>(last), static_cast<long long>(positionMs));
    DoSeek(positionMs);
  }
  m_lastPositionMs.store(positionMs);
}
