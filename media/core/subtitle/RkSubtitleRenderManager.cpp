/*
 * Runs the thread that decides which subtitles are on screen at the play position and hands a
 * frame to the output when that set changes. Public calls only pack their arguments into a
 * message, which onMessage carries out. Between messages doMyWork polls the position, collects the
 * hits of the selected tracks, and outputs either the painted canvas frame or a blank one.
 * m_currentFrame merely points at one of these two frames for snapshots, so it must not be used
 * after its frame is freed. The wait mutex guards tracks and selection as well as the wake-up
 * flag.
 */
#include "media/core/subtitle/RkSubtitleRenderManager.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "media/core/subtitle/IRkSubtitleSendTextCallback.h"
#include "media/core/subtitle/RkSubtitleDecoder.h"
#include "media/core/subtitle/RkSubtitlePainter.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkPlayerTimerThread.h"
#include "media/core/video_process/RkTemporyFFmpegImageConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const char* const kSubtitleRenderManagerTag = "RkSubtitleRenderMgr";

// Subtitles whose first texts agree in this many bytes count as one.
constexpr size_t kDuplicateTextBytes = 128;

// A result above 1 means somebody besides this manager holds the frame. A frame without a count
// block is taken as unshared. The count is read under its own mutex because other holders may
// change it from their threads.
int frameRefCount(RkFrame* frame) {
  if (!frame || !frame->ownership || !frame->ownership->refCount) return 1;
  RkRefCountBlock* block = frame->ownership->refCount;
  pthread_mutex_lock(&block->mutex);
  const int count = block->count;
  pthread_mutex_unlock(&block->mutex);
  return count;
}

// Returns null when the first rect has no cue or the cue has no node, which keeps such subtitles
// from ever counting as duplicates. The pointer is valid only as long as the subtitle and its text
// stay unchanged.
const char* firstNodeText(const RkSubtitle* subtitle) {
  if (subtitle->extras().empty()) return nullptr;
  const RkSubtitleRectExtra& extra = subtitle->extras()[0];
  if (!extra.hasCue || !extra.cue.firstNode) return nullptr;
  return extra.cue.firstNode->text.c_str();
}

// Both subtitles must have an AVSubtitle, which getHittedSubtitleList checks beforehand. Only the
// first rect and its first node are compared, so subtitles that differ in a later node still count
// as equal if times, rect count and type agree.
bool isDuplicate(const RkSubtitle* previous, const RkSubtitle* current) {
  const AVSubtitle* a = previous->av();
  const AVSubtitle* b = current->av();
  if (a->start_display_time != b->start_display_time || a->end_display_time != b->end_display_time ||
      a->num_rects != b->num_rects || a->num_rects < 1) {
    return false;
  }
  if (a->rects[0]->type != b->rects[0]->type) return false;
  const char* ta = firstNodeText(previous);
  const char* tb = firstNodeText(current);
  // strncmp stops at the terminator, so texts shorter than the limit have to match completely.
  return ta && tb && strncmp(ta, tb, kDuplicateTextBytes) == 0;
}

}  // namespace

IRkSubtitleRenderManager::SubtitleWrapper::SubtitleWrapper(std::unique_ptr<RkSubtitle> s) : subtitle(std::move(s)) {}
IRkSubtitleRenderManager::SubtitleWrapper::~SubtitleWrapper() = default;

const char* RkSubtitleRenderManager::messageName(int32_t type) {
  switch (type) {
    case MSG_PUSH_SUBTITLE: return "MSG_PUSH_SUBTITLE";
    case MSG_START: return "MSG_START";
    case MSG_PAUSE: return "MSG_PAUSE";
    case MSG_STOP: return "MSG_STOP";
    case MSG_FLUSH: return "MSG_FLUSH";
    case MSG_FLUSH_ALL: return "MSG_FLUSH_ALL";
    case MSG_SET_RENDER_TARGET: return "MSG_SET_RENDER_TARGET";
    case MSG_SET_RENDER_PARAMS: return "MSG_SET_RENDER_PARAMS";
    case MSG_SET_GRAVITY: return "MSG_SET_GRAVITY";
    case MSG_SELECT_TRACKASYNC: return "MSG_SELECT_TRACKASYNC";
    case MSG_DESELECT_TRACKASYNC: return "MSG_DESELECT_TRACKASYNC";
    case MSG_SET_INTERRUPT_CALLBACK: return "MSG_SET_INTERRUPT_CALLBACK";
    case MSG_GET_SUBTITLE_SNAPSHOT: return "MSG_GET_SUBTITLE_SNAPSHOT";
    default: return "UNKNOWN";
  }
}

RkSubtitleRenderManager::RkSubtitleRenderManager(int32_t playerId, IRkSubtitleSendTextCallback* output,
                                                 support::Clock* clock)
    : RkAVDataProcessThread("SubRend", playerId, -1, -1, -1),
      m_clock(clock ? *clock : rkDefaultTimerClock()),
      m_output(output),
      m_logTag(kSubtitleRenderManagerTag) {
  // The thread starts in the body, after the initialisers above have run. If it fails to start,
  // m_started stays false and post refuses every message except MSG_STOP.
  m_started = startThread() == 0;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api create thread.\n",
              tag().c_str());
}

RkSubtitleRenderManager::~RkSubtitleRenderManager() {
  { std::lock_guard<std::mutex> lock(m_waitMutex); }
  // The thread has to end before the lines below release the tracks, painter and frames that its
  // work loop uses.
  stopThread();
  m_tracks.clear();
  m_painter.reset();
  rkFrameFree(&m_blankFrame);
  rkFrameFree(&m_canvasFrame);
  m_currentFrame = nullptr;
  std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
  m_eventCallbacks.clear();
}

// Callbacks are not owned and not checked for duplicates: one added twice is called twice per
// update and has to be removed twice.
void RkSubtitleRenderManager::addEventCallback(IEventCallback* callback) {
  if (!callback) return;
  std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
  m_eventCallbacks.push_back(callback);
}

// doMyWork holds the same mutex while it calls back, so a removal from another thread waits until
// the running round is over. The mutex is recursive so that a callback can also remove itself.
void RkSubtitleRenderManager::removeEventCallback(IEventCallback* callback) {
  if (!callback) return;
  std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
  auto it = std::find(m_eventCallbacks.begin(), m_eventCallbacks.end(), callback);
  if (it != m_eventCallbacks.end()) m_eventCallbacks.erase(it);
}

// Takes ownership of params in every case: a refused message deletes them here, an accepted one
// carries them in its block. The refusal text is a format string that receives the tag and then
// n1; null keeps a refusal silent.
int RkSubtitleRenderManager::post(int32_t type, bool sync, const char* refusal, int32_t n1, int64_t l1, bool b,
                                  void* p, IRkMessageParamsObject* params, int32_t mode, int32_t n2) {
  RkMessageQueue* queue = messageQueue();
  // MSG_STOP passes even when the thread never started, provided there is a queue.
  if ((!m_started && type != MSG_STOP) || !queue) {
    if (refusal) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleRenderManagerTag, refusal, tag().c_str(), n1);
    delete params;
    return RK_ERROR_GENERAL_NOT_INITIALIZED;
  }
  RkMessageQueue::MessageBlock block;
  block.msgType = type;
  block.bSync = sync;
  block.bNoLog = type == MSG_PUSH_SUBTITLE;
  block.nParam1 = n1;
  block.nParam2 = n2;
  block.lParam1 = l1;
  block.bParam = b;
  block.pParam = p;
  block.pParamsObject = params;
  return queue->postMessage(block, RkMessageQueue::kNormalList, mode);
}

int RkSubtitleRenderManager::setInterruptCallback(void* callback) {
  return post(MSG_SET_INTERRUPT_CALLBACK, false, nullptr, 0, 0, false, callback);
}

int RkSubtitleRenderManager::pushSubtitle(int trackId, std::unique_ptr<RkSubtitle> subtitle, bool sync) {
  // The wrapper owns the subtitle on its way through the queue. onMessage moves it out again; if
  // the post is refused, deleting the wrapper frees the subtitle with it.
  auto* wrapper = new (std::nothrow) SubtitleWrapper(std::move(subtitle));
  if (!wrapper) return RK_ERROR_GENERAL_NO_MEMORY;
  return post(MSG_PUSH_SUBTITLE, sync, "[%s] RkSubtitleRenderManager api pushSubtitle not success, thread not init.\n",
              trackId, 0, false, nullptr, wrapper);
}

int RkSubtitleRenderManager::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api flush all.\n",
              tag().c_str());
  return post(MSG_FLUSH_ALL, false, "[%s] RkSubtitleRenderManager api flush all not success, thread not init.\n");
}

int RkSubtitleRenderManager::flush(int trackId, bool release) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api flush.\n", tag().c_str());
  return post(MSG_FLUSH, false, "[%s] RkSubtitleRenderManager api flush not success, thread not init.\n", trackId, 0,
              release);
}

int RkSubtitleRenderManager::start() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api start.\n", tag().c_str());
  return post(MSG_START, false, "[%s] RkSubtitleRenderManager api start not success, thread not init.\n");
}

int RkSubtitleRenderManager::pause() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api pause.\n", tag().c_str());
  return post(MSG_PAUSE, false, "[%s] RkSubtitleRenderManager api pause not success, thread not init.\n");
}

int RkSubtitleRenderManager::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api stop enter.\n",
              tag().c_str());
  const int result = post(MSG_STOP, true, nullptr);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api stop exit.\n",
              tag().c_str());
  return result;
}

int RkSubtitleRenderManager::setSubtitleRenderTarget(void* target) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag,
              "[%s] RkSubtitleRenderManager api setSubtitleRenderTarget:%p.\n",
              tag().c_str(), target);
  return post(MSG_SET_RENDER_TARGET, true,
              "[%s] RkSubtitleRenderManager api setSubtitleRenderTarget not success, thread not init.\n", 0, 0, false,
              target);
}

int RkSubtitleRenderManager::setRenderParams(const RkSubtitleRenderParams& params) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api setRenderParams enter.\n",
              tag().c_str());
  // The parameters are copied into the wrapper, so the message does not depend on the caller's
  // object.
  auto* wrapper = new (std::nothrow) RkSubtitleRenderParamsWrapper(params);
  if (!wrapper) return RK_ERROR_GENERAL_NO_MEMORY;
  const int result = post(MSG_SET_RENDER_PARAMS, true,
                          "[%s] RkSubtitleRenderManager api setRenderParams not success, thread not init.\n", 0, 0,
                          false, nullptr, wrapper);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api setRenderParams exit.\n",
              tag().c_str());
  return result;
}

int RkSubtitleRenderManager::setSubtitleGravity(int gravity) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api setSubtitleGravity:%d.\n",
              tag().c_str(),
              gravity);
  return post(MSG_SET_GRAVITY, false,
              "[%s] RkSubtitleRenderManager api setSubtitleGravity not success, thread not init.\n", gravity);
}

int RkSubtitleRenderManager::getSubtitleSnapshot(RkFrame** out, int format, int width, int height) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag,
              "[%s] RkSubtitleRenderManager api getSubtitleSnapshot: format:%d.\n",
              tag().c_str(), format);
  // Refused before anything is posted, because the handler writes through this pointer. Clearing
  // the target next means that the caller sees null even when the post is refused.
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  *out = nullptr;
  // Width travels in nParam1, height in nParam2 and format in lParam1, and onMessage has to unpack
  // them the same way. The post is synchronous because out may point to a local variable of the
  // caller.
  return post(MSG_GET_SUBTITLE_SNAPSHOT, true,
              "[%s] RkSubtitleRenderManager api getSubtitleSnapshot not success, thread not init.\n", width, format,
              false, out, nullptr, RkMessageQueue::kFront, height);
}

int RkSubtitleRenderManager::selectTrackAsync(int trackId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api selectTrackAsync:%d.\n",
              tag().c_str(),
              trackId);
  return post(MSG_SELECT_TRACKASYNC, false,
              "[%s] RkSubtitleRenderManager api selectTrackAsync not success, thread not init, subtitleID=%d.\n",
              trackId);
}

int RkSubtitleRenderManager::deselectTrackAsync(int trackId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] RkSubtitleRenderManager api deselectTrackAsync:%d.\n",
              tag().c_str(),
              trackId);
  return post(MSG_DESELECT_TRACKASYNC, false,
              "[%s] RkSubtitleRenderManager api deselectTrackAsync not success, thread not init, subtitleID=%d.\n",
              trackId);
}

// The flag is set under the mutex that doMyWork waits with. A message posted just before the wait
// begins is therefore still noticed; a bare notify at that moment would be lost and the message
// would sit until the interval ends.
void RkSubtitleRenderManager::onMessagePosted() {
  std::lock_guard<std::mutex> lock(m_waitMutex);
  m_messagePosted = true;
  m_waitCond.notify_all();
}

int32_t RkSubtitleRenderManager::onMessage(RkMessageQueue::MessageBlock& block) {
  if (block.msgType != MSG_PUSH_SUBTITLE) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] got message(%s), bSync:%d\n", tag().c_str(),
                messageName(block.msgType), block.bSync ? 1 : 0);
  }
  switch (block.msgType) {
    case MSG_PUSH_SUBTITLE: {
      // Moving the subtitle out leaves the wrapper empty, so freeing the message does not free the
      // subtitle. Missing or foreign parameters lead to a null subtitle, which is queued and later
      // skipped by the lookup.
      auto* wrapper = dynamic_cast<SubtitleWrapper*>(block.pParamsObject);
      onPushSubtitle(block.nParam1, wrapper ? std::move(wrapper->subtitle) : nullptr);
      break;
    }
    case MSG_START:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] onStart\n", tag().c_str());
      setThreadState(kRunning);
      break;
    case MSG_PAUSE:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] onPause\n", tag().c_str());
      setThreadState(kIdle);
      break;
    case MSG_STOP:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] onStop\n", tag().c_str());
      m_interruptCallback = nullptr;
      setThreadState(kExit);
      break;
    case MSG_FLUSH: onFlush(block.nParam1, block.bParam); break;
    case MSG_FLUSH_ALL: onFlushAll(); break;
    case MSG_SET_RENDER_TARGET:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] onSetSubtitleRenderTarget:%p\n", tag().c_str(),
                  block.pParam);
      m_renderTarget = block.pParam;
      break;
    case MSG_SET_RENDER_PARAMS:
      if (auto* wrapper = dynamic_cast<RkSubtitleRenderParamsWrapper*>(block.pParamsObject)) {
        onSetRenderParams(wrapper->params);
      }
      break;
    case MSG_SET_GRAVITY:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] onSetSubtitleGravity:%d\n", tag().c_str(),
                  block.nParam1);
      m_gravity = block.nParam1;
      break;
    case MSG_SELECT_TRACKASYNC: onSelectTrack(block.nParam1); break;
    case MSG_DESELECT_TRACKASYNC: onDeselectTrack(block.nParam1); break;
    case MSG_SET_INTERRUPT_CALLBACK: m_interruptCallback = block.pParam; break;
    // The one message whose handler result is returned; all others end in 0.
    case MSG_GET_SUBTITLE_SNAPSHOT:
      return onGetSubtitleSnapshot(static_cast<RkFrame**>(block.pParam), static_cast<int>(block.lParam1),
                                   block.nParam1, block.nParam2);
    default: break;
  }
  return 0;
}

// Appends in order of arrival without sorting. The track need not be selected: its entry is
// created on the first push, and its subtitles wait there until the track is selected.
void RkSubtitleRenderManager::onPushSubtitle(int trackId, std::unique_ptr<RkSubtitle> subtitle) {
  std::lock_guard<std::mutex> lock(m_waitMutex);
  auto it = m_tracks.find(trackId);
  if (it == m_tracks.end()) {
    m_tracks[trackId].subtitles.push_back(std::move(subtitle));
    return;
  }
  if (subtitle && subtitle->av()) {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kSubtitleRenderManagerTag,
                "[Sub]2.3 onPushSubtitle, subtitleID=%d, startTime=%d, endTime=%d\n", trackId,
                static_cast<int>(subtitle->av()->start_display_time), static_cast<int>(subtitle->av()->end_display_time));
  }
  it->second.subtitles.push_back(std::move(subtitle));
}

// Without release nothing is removed. The entry itself survives with its lastHits, so on a
// selected track the next evaluation finds a different set and replaces the old picture.
void RkSubtitleRenderManager::onFlush(int trackId, bool release) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[%s] onFlush\n", tag().c_str());
  if (!release) return;
  auto it = m_tracks.find(trackId);
  if (it == m_tracks.end()) return;
  it->second.subtitles.clear();
  // An index left at 40, for example, would make the lookup pass over the next 40 subtitles pushed
  // into the emptied list.
  it->second.startIndex = 0;
}

void RkSubtitleRenderManager::onFlushAll() {
  // Drops the lastHits along with the tracks, so a later evaluation would see no change; that is
  // why the blank frame is sent from here. The selection stays, and new subtitles pushed for the
  // same ids show up again.
  m_tracks.clear();
  // The painter is created just before the first paint, so without one there is no picture to
  // wipe.
  if (!m_painter) return;
  if (!m_blankFrame) m_blankFrame = allocFrame(1, 1);
  if (m_blankFrame) output(m_blankFrame);
}

void RkSubtitleRenderManager::onSelectTrack(int trackId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[Sub]0.6 [%s] onSelectTrackAsync:%d(uniqueId)\n",
              tag().c_str(), trackId);
  // A second entry for the same id would make its subtitles appear twice. The order of this list
  // is also the order of painting: tracks selected later are stacked above earlier ones when their
  // boxes collide.
  if (std::find(m_selectedTracks.begin(), m_selectedTracks.end(), trackId) != m_selectedTracks.end()) return;
  std::lock_guard<std::mutex> lock(m_waitMutex);
  m_selectedTracks.push_back(trackId);
}

void RkSubtitleRenderManager::onDeselectTrack(int trackId) {
  {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "[Sub]5.x [%s] onDeselectTrackAsync:%d(uniqueId)\n",
                tag().c_str(), trackId);
    auto it = std::find(m_selectedTracks.begin(), m_selectedTracks.end(), trackId);
    if (it != m_selectedTracks.end()) {
      m_selectedTracks.erase(it);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag,
                  "[Sub]5.x [%s] erase rendermanager list %d(uniqueId), size %d\n",
                  tag().c_str(), trackId, static_cast<int>(m_selectedTracks.size()));
    }
    auto entry = m_tracks.find(trackId);
    if (entry != m_tracks.end()) {
      entry->second.startIndex = 0;
      entry->second.lastHits.clear();
    }
  }
  // Deselecting also frees the track's subtitles, so they have to be pushed again before the track
  // can show anything after a new selection. Called outside the block above, once its lock is
  // released.
  onFlush(trackId, true);
  // renderAtPosition no longer looks at this track, so its disappearance would not register as a
  // change; the flag forces the repaint.
  m_needsRedraw = true;
}

void RkSubtitleRenderManager::onSetRenderParams(const RkSubtitleRenderParams& params) {
  m_renderParams = params;
  // Without a painter the stored parameters are enough, since renderAtPosition applies them when
  // it creates one.
  if (m_painter) {
    m_painter->setRenderParams(m_renderParams);
    // The canvas frame is dropped because its size may no longer fit. The alias goes first, so
    // until the next output a snapshot reports failure instead of reading a freed frame.
    if (m_currentFrame == m_canvasFrame) m_currentFrame = nullptr;
    rkFrameFree(&m_canvasFrame);
  }
  if (threadState() == kRunning) {
    // Left to the next doMyWork pass, which repaints even if the position has not moved.
    m_needsRedraw = true;
  } else {
    // Outside the running state the picture is redrawn right away at the last known position, so
    // new parameters take effect without waiting for playback.
    renderAtPosition(m_lastPosition, true);
  }
}

int RkSubtitleRenderManager::onGetSubtitleSnapshot(RkFrame** out, int format, int width, int height) {
  // A caller must never mistake what it held before for a snapshot.
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  *out = nullptr;
  int result = 0;
  // After a blank output this is the 1 x 1 frame, so a snapshot without a requested size then has
  // that size as well.
  RkFrame* frame = m_currentFrame;
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleRenderManagerTag, "onGetSubtitleSnapshot failed, current frame is null.");
    result = RK_ERROR_GENERAL_FAILED;
  } else {
    if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag,
                  "onGetSubtitleSnapshot, output params(width:%d|height:%d|fmt:%s), current frame "
                  "params(width:%d|height:%d|fmt:%s|ratio:{%d,%d}).",
                  width, height, getRkPixelFormatName(format), frame->width, frame->height,
                  getRkPixelFormatName(frame->format), frame->aspectNum, frame->aspectDen);
    }
    // A width or height of 0 and a format of -1 mean "as in the frame"; if nothing differs, the
    // frame is cloned without conversion.
    const bool convert = (width != 0 && width != frame->width) || (height != 0 && height != frame->height) ||
                         (format != -1 && format != frame->format);
    if (convert) {
      std::unique_ptr<RkTemporyFFmpegImageConverter> converter(new (std::nothrow) RkTemporyFFmpegImageConverter());
      if (!converter) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSubtitleRenderManagerTag,
                    "onGetSubtitleSnapshot failed, failed to create image converter.");
        result = RK_ERROR_GENERAL_NO_MEMORY;
      } else {
        RkImageConvertTarget target;
        // Each side falls back on its own, without keeping the aspect ratio: from a 1920 x 1080
        // frame, width 1280 and height 0 give 1280 x 1080.
        target.width = width > 0 ? width : frame->width;
        target.height = height > 0 ? height : frame->height;
        target.pixelFormat = format == -1 ? frame->format : format;
        result = converter->convert(frame, out, target);
        // Keeps the promise that the caller gets either a frame or null, whatever a failed
        // conversion stored there.
        if (result != 0) *out = nullptr;
      }
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "onGetSubtitleSnapshot, do not need to convert image.");
      *out = rkFrameClone(frame);
      if (!*out) result = RK_ERROR_GENERAL_NO_MEMORY;
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSubtitleRenderManagerTag, "onGetSubtitleSnapshot done, ret:%d.", result);
  return result;
}

// One pass: evaluate the position if it moved or a redraw is pending, then sleep until the
// interval ends or a message arrives. Without an output only the sleep remains.
void RkSubtitleRenderManager::doMyWork() {
  if (m_output) {
    const int64_t position = m_output->getCurrentPositionMs();
    if (position != m_lastPosition || m_needsRedraw) {
      {
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        // A callback may remove itself (or others) while it runs.
        const std::vector<IEventCallback*> callbacks = m_eventCallbacks;
        for (IEventCallback* callback : callbacks) {
          // The loop runs over a copy, so a callback removed by an earlier one in the same round
          // is still in it; looking it up in the live list keeps it from being called.
          if (std::find(m_eventCallbacks.begin(), m_eventCallbacks.end(), callback) != m_eventCallbacks.end()) {
            callback->OnPlayPositionUpdate(position);
          }
        }
      }
      m_lastPosition = position;
      renderAtPosition(position, m_needsRedraw);
      m_needsRedraw = false;
    }
  }
  std::unique_lock<std::mutex> lock(m_waitMutex);
  // The deadline is fixed once before the loop, so a wake-up without a message resumes the wait
  // for the remaining time and does not start a full interval again.
  const int64_t deadline = m_clock.nowUs() + kEvaluationIntervalUs;
  while (!m_messagePosted) {
    if (m_clock.waitUntil(m_waitCond, lock, deadline)) break;
  }
  // Cleared while the lock is still held; any message posted after that sets it again and cuts the
  // next wait short.
  m_messagePosted = false;
}

// Collects the subtitles of one track that are visible at the position, together with their
// indices for the change check. The caller holds m_waitMutex. The search resumes at the first hit
// of an earlier lookup, which relies on subtitles being pushed in order of start time: a later one
// standing before that index would be passed over until the position moves back.
void RkSubtitleRenderManager::getHittedSubtitleList(int64_t positionMs, TrackEntry& entry,
                                                    std::vector<const RkSubtitle*>& hits,
                                                    std::vector<uint32_t>& hitIndices) {
  if (entry.subtitles.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kSubtitleRenderManagerTag, "[Sub]2.4 getHittedSubtitleList no subtitle...\n");
    return;
  }
  uint32_t start = entry.startIndex;
  // After a jump backwards, subtitles before the remembered index may be due again, so the search
  // begins at 0.
  if (positionMs < entry.lastPosition) {
    entry.startIndex = 0;
    start = 0;
  }
  entry.lastPosition = positionMs;
  // Positions outside 0 to 2^32 - 1 ms can never match a 32-bit display time.
  if (positionMs < 0 || positionMs > static_cast<int64_t>(UINT32_MAX)) return;
  const uint32_t position = static_cast<uint32_t>(positionMs);
  const RkSubtitle* previous = nullptr;
  bool first = true;
  for (uint32_t i = start; i < entry.subtitles.size(); ++i) {
    const RkSubtitle* subtitle = entry.subtitles[i].get();
    if (!subtitle || !subtitle->av()) continue;
    const AVSubtitle* av = subtitle->av();
    // The start is included and the end is not: with times 1000 and 3000 it shows at 1000 and 2999
    // but not at 3000. Back-to-back subtitles therefore never overlap for a moment.
    if (!(av->start_display_time <= position && position < av->end_display_time)) continue;
    if (first) {
      // Moves only on a hit, so during a gap between subtitles the search keeps starting from the
      // last one shown.
      entry.startIndex = i;
      first = false;
    } else if (previous && isDuplicate(previous, subtitle)) {
      // previous stays on the one that was kept, so a run of equal subtitles collapses to its
      // first. Equal ones with a different hit between them are both kept.
      continue;
    }
    hits.push_back(subtitle);
    hitIndices.push_back(i);
    previous = subtitle;
  }
}

// Collects hits under the lock and paints after releasing it, so that a slow paint does not block
// posters in onMessagePosted. The hits are raw pointers, so subtitles must not be erased while
// this method runs.
void RkSubtitleRenderManager::renderAtPosition(int64_t positionMs, bool force) {
  std::unique_lock<std::mutex> lock(m_waitMutex);
  std::vector<const RkSubtitle*> hits;
  bool unchanged = true;
  for (int32_t id : m_selectedTracks) {
    auto it = m_tracks.find(id);
    if (it == m_tracks.end()) continue;
    std::vector<uint32_t> indices;
    getHittedSubtitleList(positionMs, it->second, hits, indices);
    // Indices stand for the visible set of each track: going from {4} to {4, 5} repaints, staying
    // at {5} does not. All selected tracks are visited even after a change is found, since each
    // needs its lastHits updated and its hits collected.
    if (indices != it->second.lastHits) {
      it->second.lastHits = indices;
      unchanged = false;
    }
  }
  lock.unlock();
  if (unchanged && !force) return;
  if (!m_blankFrame) m_blankFrame = allocFrame(1, 1);
  // With nothing to show, the 1 x 1 transparent frame replaces the picture; neither painter nor
  // canvas is needed for that.
  if (hits.empty()) {
    if (m_blankFrame) output(m_blankFrame);
    return;
  }
  // The result can be ignored: paintSubtitle rejects a null frame with an error, and then nothing
  // is output.
  ensureCanvasFrame();
  if (!m_painter) {
    m_painter.reset(new (std::nothrow) RkSubtitlePainter());
    if (!m_painter) return;
    m_painter->setLogTag(tag());
    m_painter->setRenderParams(m_renderParams);
  }
  const int result = m_painter->paintSubtitle(hits, m_canvasFrame);
  // After a failed paint nothing is sent, and m_currentFrame still points at the frame output
  // before, if there is one.
  if (result == 0 && m_canvasFrame) output(m_canvasFrame);
}

bool RkSubtitleRenderManager::ensureCanvasFrame() {
  // The player may still hold the frame handed out last; painting into it
  // would change a picture it keeps. Such a frame is left to the player.
  if (m_canvasFrame && frameRefCount(m_canvasFrame) > 1) {
    if (m_currentFrame == m_canvasFrame) m_currentFrame = nullptr;
    rkFrameFree(&m_canvasFrame);
  }
  // The reused frame is not cleared here, because the painter overwrites the whole canvas area row
  // by row.
  if (!m_canvasFrame) m_canvasFrame = allocFrame(m_renderParams.canvasWidth, m_renderParams.canvasHeight);
  return m_canvasFrame != nullptr;
}

RkFrame* RkSubtitleRenderManager::allocFrame(int width, int height) {
  RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_RGBA, width, height);
  if (!frame) return nullptr;
  frame->mediaType = RK_MEDIA_TYPE_SUBTITLE;
  // Zero bytes are transparent black in RGBA. linesize covers padding too: 7680 bytes by 1080 rows
  // clears 8294400 bytes.
  memset(frame->data[0], 0, static_cast<size_t>(frame->linesize[0]) * static_cast<size_t>(height));
  return frame;
}

// Ownership stays with this class. A receiver that keeps the frame needs its own reference, which
// ensureCanvasFrame recognises by a count above 1. The frame is remembered even without an output,
// so snapshots work either way.
void RkSubtitleRenderManager::output(RkFrame* frame) {
  if (m_output) m_output->onSubtitleFrame(frame, 0);
  m_currentFrame = frame;
}
