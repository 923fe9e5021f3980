// What the adapter calls in place of the player: each event or frame takes a
// reference on the player through its weak link for the length of the call,
// so a player whose count reached 0 is never called, and a call in progress
// keeps its player. The adapter keeps the relay alive for as long as it may
// call it (IRkPlayerAdapter::KeepListenersAlive).
#pragma once

#include <memory>

#include "media/api/IRkPlayerAdapterListener.h"

class RkPlayer;
class RkPlayerWeakLink;

class RkPlayerAdapterRelay final : public IRkPlayerAdapterListener,
                                   public IRkPlayerAdapterAudioFrameListener,
                                   public IRkPlayerAdapterVideoFrameListener {
 public:
  explicit RkPlayerAdapterRelay(std::shared_ptr<RkPlayerWeakLink> link) : m_link(std::move(link)) {}

  void OnPrepared() override;
  void OnCompletion() override;
  void OnSeekComplete() override;
  void OnStateChange(int32_t previousState, int32_t currentState) override;
  void OnVideoSizeChanged(int32_t width, int32_t height) override;
  void OnInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) override;
  void OnError(int32_t errorType, int32_t errorCode) override;
  void OnAudioFrame(IRkAudioFrameBuffer* frame) override;
  void OnVideoFrame(IRkVideoFrameBuffer* frame) override;

  // True on a thread that is inside one of the relay's calls: a core thread,
  // or the API thread running an adapter task.
  static bool InsideAdapterCall();

 private:
  template <class Call>
  void withPlayer(Call call);

  std::shared_ptr<RkPlayerWeakLink> m_link;
};
