#include "apps/player/host/PlayerFrameOutCallback.h"

namespace player_host {

// Called on the SDK's frame-delivery thread; takes no lock.
void PlayerFrameOutCallback::OnVideoFrameOut(IRkPlayer*, IRkVideoFrameBuffer*) { ++m_droppedVideo; }

// The messenger plays the sound itself; audio frames are not passed on.
void PlayerFrameOutCallback::OnAudioFrameOut(IRkPlayer*, IRkAudioFrameBuffer*) {}

}  // namespace player_host
