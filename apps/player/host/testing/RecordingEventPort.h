// The player manager's event port for tests: each listener it hands out and
// each state notice becomes a line of the SDK journal ("Listener 1",
// "StateChange 1 4"), so that the order against the player calls shows.
#pragma once

#include <memory>
#include <string>

#include "apps/player/host/PlayerEventPort.h"
#include "apps/player/host/testing/RecordingSdk.h"
#include "media/api/IRkPlayerListeners.h"

namespace player_host::testing {

class SilentPlayerListener : public IRkPlayerListener {
 public:
  void OnPrepared(IRkPlayer*) override {}
  void OnCompletion(IRkPlayer*) override {}
  void OnSeekComplete(IRkPlayer*) override {}
  void OnStateChange(IRkPlayer*, int32_t, int32_t) override {}
  void OnStopAsyncComplete(IRkPlayer*) override {}
  void OnVideoSizeChanged(IRkPlayer*, int32_t, int32_t) override {}
  void OnInfo(IRkPlayer*, int32_t, int64_t, int64_t, IRkPlayerMsgParams*) override {}
  void OnError(IRkPlayer*, int32_t, int32_t, int32_t, int32_t) override {}
};

class RecordingEventPort : public PlayerEventPort {
 public:
  explicit RecordingEventPort(Journal& journal) : m_journal(journal) {}
  std::unique_ptr<IRkPlayerListener> makePlayerListener(int32_t playerId) override {
    m_journal.add("Listener " + std::to_string(playerId));
    return std::make_unique<SilentPlayerListener>();
  }
  void sendStateChange(int32_t playerId, int32_t state) override {
    m_journal.add("StateChange " + std::to_string(playerId) + " " + std::to_string(state));
  }

 private:
  Journal& m_journal;
};

}  // namespace player_host::testing
