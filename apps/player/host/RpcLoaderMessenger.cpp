/*
 * Looks the connection's client up on every call instead of keeping it, so a messenger made before
 * the connection begins to work once the client exists. Notices go out without waiting for an
 * answer, while a poll holds its thread until a result or an error returns.
 */
#include "apps/player/host/RpcLoaderMessenger.h"

#include "apps/player/host/PlayerIpc.h"

namespace player_host {

namespace {

rpc::RpcEntity* messengerClient() {
  PlayerIpc* ipc = PlayerIpc::instance();
  return ipc ? ipc->client() : nullptr;
}

}  // namespace

void RpcLoaderMessenger::proxyStart(const std::u16string& mediaId) {
  if (rpc::RpcEntity* client = messengerClient()) client->callAsync<void>("ipc_ProxyStart", {}, mediaId);
}

void RpcLoaderMessenger::pushStartRequest(const std::u16string& mediaId, int64_t start, int64_t end) {
  if (rpc::RpcEntity* client = messengerClient())
    client->callAsync<void>("ipc_PushStartRequestMsg", {}, mediaId, start, end);
}

void RpcLoaderMessenger::pushCloseRequest(const std::u16string& mediaId) {
  if (rpc::RpcEntity* client = messengerClient()) client->callAsync<void>("ipc_PushCloseRequestMsg", {}, mediaId);
}

int32_t RpcLoaderMessenger::pollingData(const std::u16string& mediaId, int64_t offset, int32_t length) {
  rpc::RpcEntity* client = messengerClient();
  if (!client) return 0;
  rpc::RpcResult<int32_t> r = client->call<int32_t>("ipc_PollingData", mediaId, offset, length);
  // The value is used only when the call succeeded.
  return r.errCode == 0 ? r.value : 0;
}

}  // namespace player_host
