// The player host's listener of one SDK player: each event becomes one
// asynchronous call to the messenger carrying the player id, sent through the
// RPC client entity's one sender so that the messenger receives the events in
// the order the SDK reported them. Info and error events carry their text
// (PlayerEventTexts.h). Before the RPC client exists the calls are skipped;
// the log lines are written all the same.
#pragma once

#include <cstdint>

#include "media/api/IRkPlayerListeners.h"

namespace rpc {
class SubProcessMgrBase;
}

namespace player {

class PlayerCallback : public IRkPlayerListener {
 public:
  // `ipc` is the host's connection to the messenger; it outlives every listener.
  PlayerCallback(int32_t playerId, const rpc::SubProcessMgrBase& ipc);

  void OnPrepared(IRkPlayer* player) override;
  void OnCompletion(IRkPlayer* player) override;
  void OnSeekComplete(IRkPlayer* player) override;
  // The messenger learns states from the player manager's own notices.
  void OnStateChange(IRkPlayer* player, int32_t previousState, int32_t currentState) override;
  void OnStopAsyncComplete(IRkPlayer* player) override;
  void OnVideoSizeChanged(IRkPlayer* player, int32_t width, int32_t height) override;
  // Info 151 (end of the current loop) is sent as a completion, and only so.
  void OnInfo(IRkPlayer* player, int32_t infoType, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) override;
  void OnError(IRkPlayer* player, int32_t errorType, int32_t errorCode, int32_t extra1, int32_t extra2) override;

  int32_t playerId() const { return m_playerId; }

 private:
  template <class... A>
  void send(const char* name, const A&... args);

  int32_t m_playerId;
  const rpc::SubProcessMgrBase& m_ipc;
};

}  // namespace player
