// The player manager's events as calls to the messenger, through the RPC
// client of the process's connection (skipped while there is none).
#pragma once

#include <functional>
#include <memory>

#include "apps/player/host/PlayerEventPort.h"

namespace player_host {

class RpcPlayerEvents : public PlayerEventPort {
 public:
  using ListenerMaker = std::function<std::unique_ptr<IRkPlayerListener>(int32_t playerId)>;

  // `makeListener` builds each player's SDK listener.
  explicit RpcPlayerEvents(ListenerMaker makeListener) : m_makeListener(std::move(makeListener)) {}

  std::unique_ptr<IRkPlayerListener> makePlayerListener(int32_t playerId) override { return m_makeListener(playerId); }
  void sendStateChange(int32_t playerId, int32_t state) override;
  std::shared_ptr<LoaderMessenger> loaderMessenger() override;

 private:
  ListenerMaker m_makeListener;
};

}  // namespace player_host
