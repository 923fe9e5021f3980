/*
 * Forwards state changes to the messenger as asynchronous calls and supplies the messenger that
 * loader callbacks use.
 */
#include "apps/player/host/RpcPlayerEvents.h"

#include "apps/player/host/PlayerIpc.h"
#include "apps/player/host/RpcLoaderMessenger.h"

namespace player_host {

void RpcPlayerEvents::sendStateChange(int32_t playerId, int32_t state) {
  PlayerIpc* ipc = PlayerIpc::instance();
  if (rpc::RpcEntity* client = ipc ? ipc->client() : nullptr)
    client->callAsync<void>("ipc_OnStateChange", {}, playerId, state);
}

std::shared_ptr<LoaderMessenger> RpcPlayerEvents::loaderMessenger() {
  // Built on the first call and shared afterwards, which works because it holds no per-player
  // state.
  static const auto messenger = std::make_shared<RpcLoaderMessenger>();
  return messenger;
}

}  // namespace player_host
