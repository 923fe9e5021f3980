#include "media/api/RkPlayerListenersMgr.h"

#include <pplx/pplxtasks.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "media/api/IRkImage.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAssetRequest.h"
#include "media/api/IRkPlayerMsgParams.h"
#include "media/api/RkSdkLog.h"

namespace {

constexpr char16_t kListenersTag[] = u"RkPlayerListenersMgr";

// One reference on a lent object for as long as a copy of the holder lives
// (the queued task and its copies).
template <class T>
std::shared_ptr<T> holdReference(T* object) {
  if (!object) return nullptr;
  object->AddRef();
  return std::shared_ptr<T>(object, [](T* held) { held->Release(); });
}

void logListenerFault(const char16_t* function, const char* what) noexcept {
  try {
    RK_SDK_LOG(ERROR, kListenersTag, function, u"%hs", what);
  } catch (...) {
    // Nothing more can be said; the callback's thread goes on.
  }
}

// Whatever a host callback throws stays here: it would otherwise unwind into
// the core's frame thread, or end the process from a task nobody waits on.
template <class Call>
void callHost(const char16_t* function, Call&& call) noexcept {
  try {
    call();
  } catch (const std::exception& e) {
    logListenerFault(function, e.what());
  } catch (...) {
    logListenerFault(function, "host callback threw an unknown exception");
  }
}

}  // namespace

// What the manager shares with its queued tasks.
struct RkPlayerListenersMgr::State {
  std::atomic<IRkPlayerListener*> m_playerListener{nullptr};
  std::atomic<IRkCaptureVideoListener*> m_captureListener{nullptr};
  std::atomic<IRkMediaAssetExpiredListener*> m_assetExpiredListener{nullptr};
  std::atomic<IRkVideoFrameOutListener*> m_videoFrameOutListener{nullptr};
  std::atomic<IRkAudioFrameOutListener*> m_audioFrameOutListener{nullptr};
  // Set when the manager goes: tasks still queued deliver nothing.
  std::atomic<bool> m_closed{false};
  // Held by an event task from before it reads its listener until its
  // callback returned, so a wait that takes it sees every callback that may
  // have read a listener since replaced. Recursive: a callback may wait.
  std::recursive_mutex m_eventLock;
  // The same for frame callbacks; one lock serialises video and audio frames.
  std::recursive_mutex m_frameLock;
};

RkPlayerListenersMgr::RkPlayerListenersMgr(std::shared_ptr<pplx::scheduler_interface> listenerScheduler)
    : m_listenerScheduler(std::move(listenerScheduler)), m_state(std::make_shared<State>()) {}

RkPlayerListenersMgr::~RkPlayerListenersMgr() {
  // Tasks still queued keep the state and, through pplx's task, a share of
  // the scheduler, so the scheduler runs them (as no-ops that give back their
  // references) even when this was its last other owner: none is dropped
  // unrun with its references.
  m_state->m_closed.store(true);
}

void RkPlayerListenersMgr::SetPlayerListener(IRkPlayerListener* listener) { m_state->m_playerListener.store(listener); }

void RkPlayerListenersMgr::SetCaptureVideoListener(IRkCaptureVideoListener* listener) {
  m_state->m_captureListener.store(listener);
}

void RkPlayerListenersMgr::SetMediaAssetExpiredListener(IRkMediaAssetExpiredListener* listener) {
  m_state->m_assetExpiredListener.store(listener);
}

void RkPlayerListenersMgr::SetVideoFrameOutListener(IRkVideoFrameOutListener* listener) {
  m_state->m_videoFrameOutListener.store(listener);
}

void RkPlayerListenersMgr::SetAudioFrameOutListener(IRkAudioFrameOutListener* listener) {
  m_state->m_audioFrameOutListener.store(listener);
}

void RkPlayerListenersMgr::ClearListeners() {
  m_state->m_playerListener.store(nullptr);
  m_state->m_captureListener.store(nullptr);
  m_state->m_assetExpiredListener.store(nullptr);
  m_state->m_videoFrameOutListener.store(nullptr);
  m_state->m_audioFrameOutListener.store(nullptr);
}

void RkPlayerListenersMgr::WaitForCallbacksInProgress() {
  // Taking each lock once is enough: a callback that starts afterwards reads
  // the listeners as they are now.
  { std::lock_guard lock(m_state->m_eventLock); }
  { std::lock_guard lock(m_state->m_frameLock); }
}

template <class Field, class Call>
void RkPlayerListenersMgr::post(Field State::*field, const char16_t* function, Call call) {
  auto task = [state = m_state, field, function, call = std::move(call)] {
    try {
      std::lock_guard lock(state->m_eventLock);
      if (state->m_closed.load()) return;
      // Read now, not when reported: a listener set or cleared meanwhile counts.
      if (auto* listener = (state.get()->*field).load()) callHost(function, [&] { call(listener); });
    } catch (...) {
      logListenerFault(function, "event lost: its lock failed");
    }
  };
  try {
    pplx::create_task(std::move(task), pplx::task_options(m_listenerScheduler));
  } catch (...) {
    // The reporter never waits for the host, so it is not told either.
    logListenerFault(function, "event lost: no task could be made");
  }
}

void RkPlayerListenersMgr::OnPrepared(IRkPlayer* player) {
  post(&State::m_playerListener, u"RkPlayerListenersMgr::OnPrepared",
       [player](IRkPlayerListener* listener) { listener->OnPrepared(player); });
}

void RkPlayerListenersMgr::OnCompletion(IRkPlayer* player) {
  post(&State::m_playerListener, u"RkPlayerListenersMgr::OnCompletion",
       [player](IRkPlayerListener* listener) { listener->OnCompletion(player); });
}

void RkPlayerListenersMgr::OnSeekComplete(IRkPlayer* player) {
  post(&State::m_playerListener, u"RkPlayerListenersMgr::OnSeekComplete",
       [player](IRkPlayerListener* listener) { listener->OnSeekComplete(player); });
}

void RkPlayerListenersMgr::OnStateChange(IRkPlayer* player, int32_t previousState, int32_t currentState) {
  post(&State::m_playerListener, u"RkPlayerListenersMgr::OnStateChange",
       [=](IRkPlayerListener* listener) { listener->OnStateChange(player, previousState, currentState); });
}

void RkPlayerListenersMgr::OnStopAsyncComplete(IRkPlayer* player) {
  post(&State::m_playerListener, u"RkPlayerListenersMgr::OnStopAsyncComplete",
       [player](IRkPlayerListener* listener) { listener->OnStopAsyncComplete(player); });
}

void RkPlayerListenersMgr::OnVideoSizeChanged(IRkPlayer* player, int32_t width, int32_t height) {
  post(&State::m_playerListener, u"RkPlayerListenersMgr::OnVideoSizeChanged",
       [=](IRkPlayerListener* listener) { listener->OnVideoSizeChanged(player, width, height); });
}

void RkPlayerListenersMgr::OnInfo(IRkPlayer* player, int32_t infoType, int64_t param1, int64_t param2,
                                  IRkPlayerMsgParams* params) {
  post(&State::m_playerListener, u"RkPlayerListenersMgr::OnInfo",
       [=, held = holdReference(params)](IRkPlayerListener* listener) {
         listener->OnInfo(player, infoType, param1, param2, held.get());
       });
}

void RkPlayerListenersMgr::OnError(IRkPlayer* player, int32_t errorType, int32_t errorCode, int32_t extra1,
                                   int32_t extra2) {
  post(&State::m_playerListener, u"RkPlayerListenersMgr::OnError",
       [=](IRkPlayerListener* listener) { listener->OnError(player, errorType, errorCode, extra1, extra2); });
}

void RkPlayerListenersMgr::OnCaptureVideoSuccess(IRkPlayer* player, IRkImage* image, int64_t opaque) {
  post(&State::m_captureListener, u"RkPlayerListenersMgr::OnCaptureVideoSuccess",
       [=, held = holdReference(image)](IRkCaptureVideoListener* listener) {
         listener->OnCaptureVideoSuccess(player, held.get(), opaque);
       });
}

void RkPlayerListenersMgr::OnCaptureVideoFailed(IRkPlayer* player, int32_t errorCode, int64_t opaque) {
  post(&State::m_captureListener, u"RkPlayerListenersMgr::OnCaptureVideoFailed",
       [=](IRkCaptureVideoListener* listener) { listener->OnCaptureVideoFailed(player, errorCode, opaque); });
}

void RkPlayerListenersMgr::OnMediaAssetExpired(IRkPlayer* player, IRkMap* information, IRkMediaAssetRequest* request) {
  post(&State::m_assetExpiredListener, u"RkPlayerListenersMgr::OnMediaAssetExpired",
       [player, heldInformation = holdReference(information),
        heldRequest = holdReference(request)](IRkMediaAssetExpiredListener* listener) {
         listener->OnMediaAssetExpired(player, heldInformation.get(), heldRequest.get());
       });
}

void RkPlayerListenersMgr::OnVideoFrameOut(IRkPlayer* player, IRkVideoFrameBuffer* frame) {
  std::lock_guard lock(m_state->m_frameLock);
  if (IRkVideoFrameOutListener* listener = m_state->m_videoFrameOutListener.load()) {
    callHost(u"RkPlayerListenersMgr::OnVideoFrameOut", [&] { listener->OnVideoFrameOut(player, frame); });
  }
}

void RkPlayerListenersMgr::OnAudioFrameOut(IRkPlayer* player, IRkAudioFrameBuffer* frame) {
  std::lock_guard lock(m_state->m_frameLock);
  if (IRkAudioFrameOutListener* listener = m_state->m_audioFrameOutListener.load()) {
    callHost(u"RkPlayerListenersMgr::OnAudioFrameOut", [&] { listener->OnAudioFrameOut(player, frame); });
  }
}
