// The host listeners of one player and the delivery of its events to them.
//
// Events (OnPrepared .. OnMediaAssetExpired) become tasks on the player's
// listener scheduler and return at once: host callbacks run there one at a
// time, in the order the events were reported, never on the reporting
// thread. Each task reads its listener when it runs, so an event still queued
// when a setter or ClearListeners runs goes to the new listener or is
// dropped. Frames go to their listener at once, on the delivering thread;
// video and audio frames are serialised with each other.
//
// Setters never wait for a callback: a player operation that waited for the
// listener thread would deadlock with a host callback that waits for that
// operation. The wait for callbacks already running belongs to the host's
// thread: WaitForCallbacksInProgress.
//
// Queued tasks share the manager's state, not the manager: once it is
// destroyed they deliver nothing and only give back the references they hold.
#pragma once

#include <cstdint>
#include <memory>

#include "media/api/IRkPlayerListeners.h"

namespace pplx {
struct scheduler_interface;
}

class RkPlayerListenersMgr {
 public:
  explicit RkPlayerListenersMgr(std::shared_ptr<pplx::scheduler_interface> listenerScheduler);
  // Does not wait for callbacks in progress (see WaitForCallbacksInProgress).
  virtual ~RkPlayerListenersMgr();
  RkPlayerListenersMgr(const RkPlayerListenersMgr&) = delete;
  RkPlayerListenersMgr& operator=(const RkPlayerListenersMgr&) = delete;

  // Each takes effect for every callback that starts after it returns.
  virtual void SetPlayerListener(IRkPlayerListener* listener);
  virtual void SetCaptureVideoListener(IRkCaptureVideoListener* listener);
  virtual void SetMediaAssetExpiredListener(IRkMediaAssetExpiredListener* listener);
  virtual void SetVideoFrameOutListener(IRkVideoFrameOutListener* listener);
  virtual void SetAudioFrameOutListener(IRkAudioFrameOutListener* listener);
  virtual void ClearListeners();

  // Queued for the listener thread; object arguments are held until the task is gone.
  virtual void OnPrepared(IRkPlayer* player);
  virtual void OnCompletion(IRkPlayer* player);
  virtual void OnSeekComplete(IRkPlayer* player);
  virtual void OnStateChange(IRkPlayer* player, int32_t previousState, int32_t currentState);
  virtual void OnStopAsyncComplete(IRkPlayer* player);
  virtual void OnVideoSizeChanged(IRkPlayer* player, int32_t width, int32_t height);
  virtual void OnInfo(IRkPlayer* player, int32_t infoType, int64_t param1, int64_t param2, IRkPlayerMsgParams* params);
  virtual void OnError(IRkPlayer* player, int32_t errorType, int32_t errorCode, int32_t extra1, int32_t extra2);
  virtual void OnCaptureVideoSuccess(IRkPlayer* player, IRkImage* image, int64_t opaque);
  virtual void OnCaptureVideoFailed(IRkPlayer* player, int32_t errorCode, int64_t opaque);
  virtual void OnMediaAssetExpired(IRkPlayer* player, IRkMap* information, IRkMediaAssetRequest* request);

  // Direct calls on the delivering thread; nothing is queued or held.
  virtual void OnVideoFrameOut(IRkPlayer* player, IRkVideoFrameBuffer* frame);
  virtual void OnAudioFrameOut(IRkPlayer* player, IRkAudioFrameBuffer* frame);

  // Returns once no callback of this manager that started before the call
  // runs on another thread; one running on the calling thread is not waited
  // for. Together with ClearListeners: no cleared listener runs afterwards.
  // Two callbacks that wait for each other this way block each other.
  virtual void WaitForCallbacksInProgress();

 private:
  struct State;
  // Queues `call` for the listener in `field` as it is when the task runs.
  template <class Field, class Call>
  void post(Field State::*field, const char16_t* function, Call call);

  std::shared_ptr<pplx::scheduler_interface> m_listenerScheduler;
  std::shared_ptr<State> m_state;
};
