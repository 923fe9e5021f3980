// What the player manager sends towards the messenger: one SDK player
// listener per player, which turns the SDK's events into event calls, and
// the state notices of its own start, pause, resume and stop.
#pragma once

#include <cstdint>
#include <memory>

#include "apps/player/host/LoaderMessenger.h"
#include "media/api/IRkPlayerListeners.h"

namespace player_host {

class PlayerEventPort {
 public:
  virtual ~PlayerEventPort() = default;
  // The listener to register with player `playerId`; the manager owns it
  // until the player is destroyed.
  virtual std::unique_ptr<IRkPlayerListener> makePlayerListener(int32_t playerId) = 0;
  // "ipc_OnStateChange" (player id, state).
  virtual void sendStateChange(int32_t playerId, int32_t state) = 0;
  // Where the download-proxy loader callbacks reach the messenger; null:
  // nowhere (no notices, nothing downloaded).
  virtual std::shared_ptr<LoaderMessenger> loaderMessenger() { return nullptr; }
};

}  // namespace player_host
