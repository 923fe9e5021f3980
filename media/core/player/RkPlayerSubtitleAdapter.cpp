/*
 * Runs the subtitle tracks of one player. Each track that is selected gets a subtitle thread, kept
 * in m_tracks by track id, and in the render output mode these threads share one render manager,
 * made when first needed. A select loads the track asynchronously, and OnSubtitleLoadResult
 * completes it and answers the host. The worker callbacks must be set before Init; after that come
 * Start, Pause and Resume, Stop, and Reset, which returns to idle. No lock guards the tracks or
 * the state here, so calls must not overlap.
 */
#include "media/core/player/RkPlayerSubtitleAdapter.h"

#include <new>
#include <utility>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/subtitle/IRkSubtitleRenderManager.h"
#include "media/core/subtitle/IRkSubtitleThreadAPI.h"
#include "media/core/subtitle/RkSubtitleLoadParams.h"
#include "media/core/subtitle/RkSubtitleRenderManager.h"
#include "media/core/subtitle/RkSubtitleThread.h"
#include "media/core/subtitle/RkSubtitleThreadAPI.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// The output mode in which the core draws subtitles itself.
constexpr int32_t kSubtitleOutputRender = 1;
// Gravity 3 keeps the subtitles fixed while the picture fills the window:
// for the subtitles themselves it is plain aspect fit.
constexpr int32_t kGravityAspectFillFixSubtitle = 3;
constexpr int32_t kGravityAspectFit = 0;
// paramFlags bits that say the canvas width and height were given.
constexpr uint64_t kCanvasSizeFlags = 0x3;

}  // namespace

// The render manager's interrupt query: true while the adapter stops it.
class RkPlayerSubtitleAdapter::InterruptCallback {
 public:
  explicit InterruptCallback(const RkPlayerSubtitleAdapter* adapter) : m_adapter(adapter) {}
  bool isInterrupted() const { return m_adapter && m_adapter->isInterrupted(); }

 private:
  // Not owned. The adapter owns this object and outlives it.
  const RkPlayerSubtitleAdapter* m_adapter;
};

// Makes no thread and no render manager; those wait for a select. The two clocks are kept for
// them: one goes to the render manager, the other to the subtitle threads. The interrupt callback
// is made now, so that it exists before a render manager is given it.
RkPlayerSubtitleAdapter::RkPlayerSubtitleAdapter(int32_t playerId, support::Clock* renderClock,
                                                 support::Clock* trackClock)
    : m_logTag("player" + std::to_string(playerId) + "#subtitle"),
      m_playerId(playerId),
      m_renderClock(renderClock),
      m_trackClock(trackClock),
      m_interruptCallback(std::make_unique<InterruptCallback>(this)) {}

RkPlayerSubtitleAdapter::~RkPlayerSubtitleAdapter() {
  // The tracks feed the render manager: they go first.
  m_tracks.clear();
  m_renderManager.reset();
  // The render manager was handed a pointer to this callback, so the callback goes after it.
  m_interruptCallback.reset();
}

// The pointers are not owned. A subtitle thread gets them when it is created, so a later change
// reaches only tracks created after it.
void RkPlayerSubtitleAdapter::SetWorkerCallbacks(IRkSubtitleParserCallback* eventCallback,
                                                 IRkSubtitleSendTextCallback* textCallback) {
  m_eventCallback = eventCallback;
  m_textCallback = textCallback;
}

// The shared refusal for a call made in the wrong state. Start has no return value, so there the
// log line is the sole sign.
int32_t RkPlayerSubtitleAdapter::stateUnmatched() {
  RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(), "api state unmatched\n");
  return RK_ERROR_GENERAL_INVALID_STATE;
}

int32_t RkPlayerSubtitleAdapter::Init(int32_t outputMode) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[Sub]0.2 RkPlayerSubtitleAdapter init\n");
  // Only an idle adapter can be initialised; after Stop, Reset has to come first.
  if (m_state != kIdle) return stateUnmatched();
  // Stored before the pending select runs, because createSubtitleThread chooses the kind of thread
  // by it.
  m_outputMode = outputMode;
  // On this failure the state stays idle and a recorded select is kept, so Init can be tried again
  // once the callbacks are set.
  if (!m_eventCallback || !m_textCallback) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "RkPlayerSubtitleAdapter init failed, invalid arg\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "[Sub]0.3 RkPlayerSubtitleAdapter applySelectingSubtitle, pindingTrackIndex=%d\n",
              m_pendingSelect.uniqueId);
  if (m_pendingSelect.uniqueId != -1) {
    // Taken out and cleared first, so that it runs once. selectCreated is called directly because
    // the state is still idle, and SelectSubtitle would merely record the track again.
    PendingSelect pending = std::move(m_pendingSelect);
    m_pendingSelect = PendingSelect();
    selectCreated(pending.track, pending.opaque, -1, false);
  }
  // Reached whatever became of the recorded select: its outcome goes to the host as an async
  // result and does not fail Init.
  m_state = kInitialised;
  return 0;
}

void RkPlayerSubtitleAdapter::Start() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[Sub]0.7 RkPlayerSubtitleAdapter Start\n");
  if (m_state != kInitialised) {
    stateUnmatched();
    return;
  }
  // A track that is still loading is passed over here. Once the state is started,
  // OnSubtitleLoadResult starts it when its load succeeds.
  startTracks();
  m_state = kStarted;
}

int32_t RkPlayerSubtitleAdapter::Pause() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkPlayerSubtitleAdapter Pause\n");
  if (m_state != kStarted) return stateUnmatched();
  pauseTracks();
  m_state = kPaused;
  return 0;
}

int32_t RkPlayerSubtitleAdapter::Resume() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkPlayerSubtitleAdapter Resume\n");
  if (m_state != kPaused) return stateUnmatched();
  // The same walk as in Start, so a track selected during the pause gets its first start here.
  startTracks();
  m_state = kStarted;
  return 0;
}

// Works in any state. The threads are flushed before the render manager they feed, so that what
// they handed over until then is flushed with it.
void RkPlayerSubtitleAdapter::Flush() {
  for (auto& entry : m_tracks) {
    if (entry.second.selected && entry.second.thread) entry.second.thread->flush();
  }
  if (m_renderManager) m_renderManager->flush();
}

int32_t RkPlayerSubtitleAdapter::Stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkPlayerSubtitleAdapter Stop\n");
  // Allowed once initialised, whether started or not; a second Stop is refused. The threads are
  // stopped but stay in m_tracks until Reset or the destructor frees them.
  if (m_state == kIdle || m_state == kStopped) return stateUnmatched();
  stopTracks();
  m_state = kStopped;
  return 0;
}

// Frees tracks and render manager in the same order as the destructor. The callbacks and the
// packet reader are dropped and must be set again before the next use. The surface, render
// parameters, video size and gravity stay, and the next render manager receives them.
void RkPlayerSubtitleAdapter::Reset() {
  m_tracks.clear();
  m_renderManager.reset();
  m_eventCallback = nullptr;
  m_textCallback = nullptr;
  m_messageCallback = nullptr;
  m_packetReader = nullptr;
  m_state = kIdle;
}

// ---- select, deselect, drain, load ------------------------------------------

void RkPlayerSubtitleAdapter::SelectSubtitle(const RkMediaTrackRecord& track, int64_t opaque, int64_t startPositionUs,
                                             bool internalSelect) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "[Sub]0.1 RkPlayerSubtitleAdapter SelectSubtitle, uniqueId=%d, name=%s,opaque=%lld, "
              "internal_auto_select=%d, url=%s\n",
              track.trackId, track.trackInfo.name.c_str(), rkLogInt64(opaque), internalSelect ? 1 : 0,
              track.url.c_str());
  // Before Init there are no worker callbacks checked and no output mode, so no thread can be made
  // yet. There is one slot: a later select replaces the recorded one.
  if (m_state == kIdle) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "RkPlayerSubtitleAdapter SelectSubtitle, state is idle, record unique_id=%d, opaque=%lld\n",
                track.trackId, rkLogInt64(opaque));
    m_pendingSelect.uniqueId = track.trackId;
    m_pendingSelect.opaque = opaque;
    m_pendingSelect.track = track;
    return;
  }
  selectCreated(track, opaque, startPositionUs, internalSelect);
}

// Handles three cases. A thread that is still loading just takes over the new opaque; a loaded one
// is selected and answered at once; with no thread, one is created and loaded, and the answer
// waits for OnSubtitleLoadResult.
void RkPlayerSubtitleAdapter::selectCreated(const RkMediaTrackRecord& track, int64_t opaque, int64_t startPositionUs,
                                            bool internalSelect) {
  // Adds an entry when the id is new. If creating the thread then fails, the entry stays without a
  // thread, and a later select tries again.
  Track& record = m_tracks[track.trackId];
  record.uniqueId = track.trackId;
  record.internalSelect = internalSelect;
  if (record.thread) {
    if (record.loading) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSelectTrack ex-subtitle#%d is still loading\n",
                  track.trackId);
      // The load under way will answer with this opaque: after selects 5 and 6 during one load,
      // the result carries 6.
      record.selectOpaque = opaque;
      record.selecting = true;
      return;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSelectTrack ex-subtitle#%d is loaded, can select\n",
                track.trackId);
    // The argument picks a stream inside the subtitle source, as after a
    // load: the host's opaque is no stream index.
    record.thread->selectSubtitleTrackAsync(0);
    record.selected = true;
    // In any other state the selected flag is enough, since startTracks starts the thread on Start
    // or Resume.
    if (m_state == kStarted) record.thread->start();
    // No new load runs, so the answer carries the result kept from the earlier one.
    SendASyncCallResult(ASYNC_CALL_SELECT_TRACK, opaque, record.loadResult);
    return;
  }
  const int32_t result = createSubtitleThread(record, track, startPositionUs);
  if (result != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "createSubtitleThreadAPI failed, hr=%d\n", result);
    // An internal select has no host call waiting for an answer.
    if (!internalSelect) SendASyncCallResult(ASYNC_CALL_SELECT_TRACK, opaque, result);
    return;
  }
  // The flags below are set after this call, so the load result must not be delivered from inside
  // it: OnSubtitleLoadResult ignores a result while loading is false.
  record.thread->loadAsync();
  record.selectOpaque = opaque;
  record.loading = true;
  record.selecting = true;
}

int32_t RkPlayerSubtitleAdapter::createSubtitleThread(Track& record, const RkMediaTrackRecord& track,
                                                      int64_t startPositionUs) {
  RkSubtitleLoadParams source;
  // An internal track takes its packets from the player's reader by stream index; an external one
  // is opened from its URL with its own headers.
  if (track.trackInfo.isInternal) {
    source.sourceType = RkSubtitleLoadParams::kEmbedded;
    source.packetSource = m_packetReader;
    source.streamIndex = track.demuxerTrackIndex;
  } else {
    source.sourceType = RkSubtitleLoadParams::kExternal;
    source.url = track.url;
    source.httpHeaders = track.httpHeaders;
  }
  std::unique_ptr<IRkSubtitleThreadAPI> thread;
  if (m_outputMode == kSubtitleOutputRender) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "[Sub]1.0 CreateSubtitleThreadAPI, unique_id=%d, start_pos_us=%lld\n", track.trackId,
                rkLogInt64(startPositionUs));
    // Made with the first track that needs it and shared by those that follow.
    if (!m_renderManager) createRenderManager();
    if (!m_renderManager) return RK_ERROR_GENERAL_NO_MEMORY;
    RkSubtitleThreadAPIParams params;
    params.parserCallback = m_eventCallback;
    params.sendTextCallback = m_textCallback;
    // A bare pointer, which is why a track's thread has to be released before the render manager.
    params.renderManager = m_renderManager.get();
    params.startPositionUs = startPositionUs;
    thread.reset(new (std::nothrow) RkSubtitleThreadAPI(m_playerId, track.trackId, source, params, m_trackClock));
  } else {
    // Outside the render mode only external subtitles are accepted; an embedded track ends here
    // with an error for selectCreated to handle.
    if (source.sourceType == RkSubtitleLoadParams::kEmbedded) return RK_ERROR_GENERAL_INVALID_ARG;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "[Sub]1.0 onSelectTrack, not find, create a subtitle thread context\n");
    thread.reset(new (std::nothrow)
                     RkSubtitleThread(source, track.trackId, m_eventCallback, m_textCallback, m_trackClock));
  }
  if (!thread) return RK_ERROR_GENERAL_NO_MEMORY;
  // The record is filled in only on success, so that a failure leaves it without a thread.
  record.thread = std::move(thread);
  record.uniqueId = track.trackId;
  return 0;
}

void RkPlayerSubtitleAdapter::createRenderManager() {
  m_renderManager.reset(new (std::nothrow) RkSubtitleRenderManager(m_playerId, m_textCallback, m_renderClock));
  if (!m_renderManager) return;
  // The setters reach a render manager only if one exists, so everything set before now is
  // replayed here from the stored fields.
  m_renderManager->setInterruptCallback(m_interruptCallback.get());
  applySubtitleSurface();
  applySubtitleRenderParams();
  m_renderManager->setSubtitleGravity(m_videoGravity);
  // Made during playback, it has missed the start in startTracks. In the other states, Start or
  // Resume will start it.
  if (m_state == kStarted) m_renderManager->start();
}

void RkPlayerSubtitleAdapter::OnSubtitleLoadResult(int32_t uniqueId, int32_t result) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "OnSubtitleLoadResult subtitleID:%d, result:%d\n", uniqueId, result);
  const auto found = m_tracks.find(uniqueId);
  // The track may have been deselected or drained while its load was running, and its entry is
  // then gone.
  if (found == m_tracks.end()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onExternalSubtitleLoadResult invalid unique_id %d\n", uniqueId);
    return;
  }
  Track& record = found->second;
  // A load is settled once; a repeated result for the same track is ignored.
  if (!record.loading) return;
  record.loading = false;
  record.loadResult = result;
  if (!record.selecting) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "OnSubtitleLoadResult, subtitle is selecting\n");
  record.selecting = false;
  // Only a good load marks the track as selected. After a failed one it stays unselected, so
  // startTracks passes over it, and the host gets the error below.
  if (result == 0 && record.thread) {
    record.selected = true;
    record.thread->selectSubtitleTrackAsync(0);
    // If playback has not started or is paused, startTracks picks the track up later.
    if (m_state == kStarted) record.thread->start();
  }
  if (record.internalSelect) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "OnSubtitleLoadResult %d, no need to callback select_track_done\n",
                uniqueId);
    return;
  }
  SendASyncCallResult(ASYNC_CALL_SELECT_TRACK, record.selectOpaque, result);
}

void RkPlayerSubtitleAdapter::DeselectSubtitle(int32_t uniqueId, int64_t opaque) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "[Sub]4.x RkPlayerSubtitleAdapter DeselectSubtitle, unique_id=%d,opaque=%lld\n", uniqueId,
              rkLogInt64(opaque));
  // An id of -1 marks the empty slot, so it must not count as a match.
  if (m_pendingSelect.uniqueId != -1 && uniqueId == m_pendingSelect.uniqueId) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "[Sub]4.x RkPlayerSubtitleAdapter DeselectSubtitle, deselecting track is select-pending,unique_id=%d, "
                "opaque=%d\n",
                uniqueId, static_cast<int>(opaque));
    // The recorded select is still owed an answer. It gets one with code 0 before it is dropped,
    // and the deselect gets its own at the end.
    SendASyncCallResult(ASYNC_CALL_SELECT_TRACK, m_pendingSelect.opaque, 0);
    m_pendingSelect = PendingSelect();
  } else if (const auto found = m_tracks.find(uniqueId); found != m_tracks.end()) {
    Track& record = found->second;
    if (!record.thread) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDeselectTrack, unique_id %d null subtitle thread\n",
                  uniqueId);
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDeselectTrack, deselect unique_id %d subtitle thread\n",
                  uniqueId);
      if (record.selecting) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                    "onDeselectTrack, the deselecting subtitle is selecting, post ASYNC_CALL_SELECT_TRACK\n");
        // The load result can no longer answer this select, since the entry is about to go, so the
        // host is answered here.
        record.selecting = false;
        SendASyncCallResult(ASYNC_CALL_SELECT_TRACK, record.selectOpaque, 0);
      }
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                  "DeselectSubtitle, stop and release subtitle thread unique_id %d\n", uniqueId);
      // The thread is halted before the render manager is told to drop the track, so that it does
      // not feed the track again afterwards. The thread object is freed last.
      record.thread->pause();
      record.thread->deselectSubtitleTrackAsync();
      record.thread->stop();
      if (m_renderManager) m_renderManager->deselectTrackAsync(uniqueId);
      record.thread.reset();
      // This ends the life of `record`, which refers into the map, so nothing below may use it.
      m_tracks.erase(found);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                  "DeselectSubtitle, stop and release subtitle thread completed unique_id %d\n", uniqueId);
    }
  }
  // Sent with code 0 on each path, also for an id that is not known: a track that isn't there
  // counts as deselected.
  SendASyncCallResult(ASYNC_CALL_DESELECT_TRACK, opaque, 0);
}

// Ends a track by draining its thread instead of cutting it off. Unlike DeselectSubtitle, it
// leaves the render manager alone and sends no async result.
void RkPlayerSubtitleAdapter::DrainSubtitle(int32_t uniqueId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[Sub]4.x RkPlayerSubtitleAdapter DrainSubtitle, unique_id=%d\n",
              uniqueId);
  const auto found = m_tracks.find(uniqueId);
  if (found == m_tracks.end()) return;
  if (!found->second.thread) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "DrainSubtitle, unique_id %d null subtitle thread\n", uniqueId);
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "DrainSubtitle, drain & stop subtitle thread, uniqueId %d\n",
              uniqueId);
  found->second.thread->drain();
  found->second.thread->stop();
  found->second.thread.reset();
  m_tracks.erase(found);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "DrainSubtitle, drain & stop subtitle thread completed, uniqueId %d\n", uniqueId);
}

// ---- start, pause, stop ------------------------------------------------------

void RkPlayerSubtitleAdapter::startTracks() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "StartSubtitleTracks enter, total ext subtitles:%u\n",
              static_cast<unsigned>(m_tracks.size()));
  for (auto& [id, record] : m_tracks) {
    if (!record.thread) continue;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[Sub]0.8 StartSubtitleTracks#%d, isSelected:%d, isLoading:%d\n",
                id, record.selected ? 1 : 0, record.loading ? 1 : 0);
    // A loading track is left to OnSubtitleLoadResult, which picks the stream before it starts the
    // thread.
    if (record.selected && !record.loading) record.thread->start();
  }
  // Started even when no track is selected, because a later select reuses this manager without
  // starting it.
  if (m_renderManager) m_renderManager->start();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "StartSubtitleTracks exit\n");
}

void RkPlayerSubtitleAdapter::pauseTracks() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "PauseSubtitleTracks enter, total ext subtitles:%u\n",
              static_cast<unsigned>(m_tracks.size()));
  for (auto& entry : m_tracks) {
    // Takes in each thread, selected or not, unlike startTracks.
    if (entry.second.thread) entry.second.thread->pause();
  }
  if (m_renderManager) m_renderManager->pause();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "PauseSubtitleTracks exit\n");
}

void RkPlayerSubtitleAdapter::stopTracks() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "StopSubtitleTracks enter, total ext subtitles:%u\n",
              static_cast<unsigned>(m_tracks.size()));
  for (auto& entry : m_tracks) {
    if (entry.second.thread) entry.second.thread->stop();
  }
  // Raised just around the render manager's stop, so that its interrupt query can cut short work
  // in progress. It is lowered afterwards, or a later run would look interrupted from the outset.
  m_interruptFlag.exchange(1);
  if (m_renderManager) m_renderManager->stop();
  m_interruptFlag.exchange(0);
}

// ---- render target, parameters, results --------------------------------------

void RkPlayerSubtitleAdapter::SetSubtitleSurface(void* surface) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkPlayerSubtitleAdapter setSubtitleSurface , surface=%p\n",
              surface);
  // Kept even when there is no render manager yet; createRenderManager hands it over later.
  m_subtitleSurface = surface;
  applySubtitleSurface();
}

void RkPlayerSubtitleAdapter::applySubtitleSurface() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applySubtitleSurface, pSurface:%p\n", m_subtitleSurface);
  if (m_renderManager) m_renderManager->setSubtitleRenderTarget(m_subtitleSurface);
}

void RkPlayerSubtitleAdapter::SetSubtitleRenderParams(const RkSubtitleRenderParams& params) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "[Sub]1.0 RkPlayerSubtitleAdapter setSubtitleRenderParams, width=%d, height=%d,paramFlags=%llu, "
              "fontSize=%f, fontColor=%u, fontStyleFlags=%ldoutlineWidth=%f, outlineColor=%u, lineSpace=%f, "
              "startMargin=%f, endMargin=%f, verticlaMargin=%f\n",
              params.canvasWidth, params.canvasHeight, static_cast<unsigned long long>(params.paramFlags),
              static_cast<double>(params.fontSize), params.fontColor, static_cast<long>(params.fontStyleFlags),
              static_cast<double>(params.outlineWidth), params.outlineColor, static_cast<double>(params.lineSpace),
              static_cast<double>(params.startMargin), static_cast<double>(params.endMargin),
              static_cast<double>(params.verticalMargin));
  m_renderParams = params;
  applySubtitleRenderParams();
}

void RkPlayerSubtitleAdapter::SetVideoSize(int32_t width, int32_t height) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[Sub]1.0 RkPlayerSubtitleAdapter setVideoSize, size=(%d, %d)\n",
              width, height);
  m_videoWidth = width;
  m_videoHeight = height;
  // The video size stands in for a canvas size the host has not given, so a change can alter the
  // parameters in use.
  applySubtitleRenderParams();
}

void RkPlayerSubtitleAdapter::applySubtitleRenderParams() {
  if (!m_renderManager) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "[Sub]1.1 applySubtitleRenderParams, renderParams canvas size=(%d, %d),video size=(%d, %d)\n",
              m_renderParams.canvasWidth, m_renderParams.canvasHeight, m_videoWidth, m_videoHeight);
  // Changes a copy, so that m_renderParams keeps what the host set and a later video size can take
  // effect in its turn.
  RkSubtitleRenderParams params = m_renderParams;
  // The host's canvas counts only if both sides are positive and both flag bits are set. With a
  // 1920x1080 video, a canvas of 1280x720 with flags 0x1 gives 0x1 & 0x3 = 0x1, not 0x3, so
  // 1920x1080 is used and the flags become 0x3.
  if (params.canvasWidth <= 0 || params.canvasHeight <= 0 ||
      (params.paramFlags & kCanvasSizeFlags) != kCanvasSizeFlags) {
    params.canvasWidth = m_videoWidth;
    params.canvasHeight = m_videoHeight;
    params.paramFlags |= kCanvasSizeFlags;
  }
  // With neither canvas nor video size known, nothing is sent; SetVideoSize comes back here once
  // there is one.
  if (params.canvasWidth > 0 && params.canvasHeight > 0) m_renderManager->setRenderParams(params);
}

void RkPlayerSubtitleAdapter::SetVideoGravity(int32_t gravity) {
  // Mapped before it is stored, so that a render manager made later gets the mapped value too.
  if (gravity == kGravityAspectFillFixSubtitle) gravity = kGravityAspectFit;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkPlayerSubtitleAdapter setVideoGravity, gravity=%s\n",
              getRkScaleModeName(gravity));
  m_videoGravity = gravity;
  if (m_renderManager) m_renderManager->setSubtitleGravity(gravity);
}

void RkPlayerSubtitleAdapter::SendASyncCallResult(int32_t callId, int64_t opaque, int32_t errorCode) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "SendASyncCallResult:%s, opaque:%lld, errCode:%d.",
              asyncCallTypeToString(callId), rkLogInt64(opaque), errorCode);
  // Without a message callback, as after Reset, the result is logged and goes no further.
  if (m_messageCallback)
    m_messageCallback->onASyncCallResult(callId, opaque, convertErrorCodeToErrorType(errorCode, -1), errorCode);
}

int32_t RkPlayerSubtitleAdapter::GetSubtitleSnapshot(RkFrame** out, int32_t pixelFormat, int32_t width,
                                                     int32_t height) {
  // There is no render manager before the first select or outside the render output mode. The call
  // then fails and leaves `out` untouched.
  if (!m_renderManager) return RK_ERROR_GENERAL_FAILED;
  return m_renderManager->getSubtitleSnapshot(out, pixelFormat, width, height);
}
