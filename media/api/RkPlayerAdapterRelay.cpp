/*
 * Forwards adapter events and frames to the player, holding a reference on it for the length of
 * each call. Every forwarding method goes through withPlayer, which drops the event when the
 * player is gone. A per-thread depth counter records that the thread is inside such a call, which
 * InsideAdapterCall reports.
 */
#include "media/api/RkPlayerAdapterRelay.h"

#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerWeakLink.h"

namespace {

// A depth and not a flag: when calls nest on one thread, the inner one's end must not clear the
// mark of the outer one.
thread_local int t_adapterCallDepth = 0;

struct AdapterCallScope {
  AdapterCallScope() { ++t_adapterCallDepth; }
  ~AdapterCallScope() { --t_adapterCallDepth; }
  AdapterCallScope(const AdapterCallScope&) = delete;
  AdapterCallScope& operator=(const AdapterCallScope&) = delete;
};

}  // namespace

bool RkPlayerAdapterRelay::InsideAdapterCall() { return t_adapterCallDepth > 0; }

template <class Call>
void RkPlayerAdapterRelay::withPlayer(Call call) {
  // Declared first and so destroyed last: the thread still counts as inside an adapter call while
  // ReleaseTarget ends the player.
  AdapterCallScope scope;
  // Hold takes the reference or returns null when the player can no longer be reached; only a
  // non-null result is released below.
  IRkMediaAssetRequestTarget* target = m_link->Hold();
  if (!target) return;
  // The link holds only players.
  RkPlayer* player = static_cast<RkPlayer*>(target);
  call(*player);
  // May be the last reference: the player then ends here, on this thread.
  player->ReleaseTarget();
}

void RkPlayerAdapterRelay::OnPrepared() {
  withPlayer([](RkPlayer& p) { p.OnPrepared(); });
}
void RkPlayerAdapterRelay::OnCompletion() {
  withPlayer([](RkPlayer& p) { p.OnCompletion(); });
}
void RkPlayerAdapterRelay::OnSeekComplete() {
  withPlayer([](RkPlayer& p) { p.OnSeekComplete(); });
}
void RkPlayerAdapterRelay::OnStateChange(int32_t previousState, int32_t currentState) {
  withPlayer([&](RkPlayer& p) { p.OnStateChange(previousState, currentState); });
}
void RkPlayerAdapterRelay::OnVideoSizeChanged(int32_t width, int32_t height) {
  withPlayer([&](RkPlayer& p) { p.OnVideoSizeChanged(width, height); });
}
void RkPlayerAdapterRelay::OnInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) {
  withPlayer([&](RkPlayer& p) { p.OnInfo(info, param1, param2, params); });
}
void RkPlayerAdapterRelay::OnError(int32_t errorType, int32_t errorCode) {
  withPlayer([&](RkPlayer& p) { p.OnError(errorType, errorCode); });
}
void RkPlayerAdapterRelay::OnAudioFrame(IRkAudioFrameBuffer* frame) {
  withPlayer([&](RkPlayer& p) { p.OnAudioFrame(frame); });
}
void RkPlayerAdapterRelay::OnVideoFrame(IRkVideoFrameBuffer* frame) {
  withPlayer([&](RkPlayer& p) { p.OnVideoFrame(frame); });
}
