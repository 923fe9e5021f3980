// The browser host's calls to the messenger, through the connection of the
// process's IpcManager: events leave through its one sender in the order
// they are made, questions wait for the answer (at most the call time-out,
// after which the connection ends the process). Without a connection an
// event is dropped and a question has no answer.
#pragma once

#include <optional>

#include "apps/browserhost/IpcManager.h"

namespace browserhost {

template <class... A>
void sendEvent(const char* name, const A&... args) {
  if (rpc::RpcEntity* parent = IpcManager::instance()->parentEntity())
    parent->callAsync<void>(name, rpc::RpcEntity::Completion<void>(), args...);
}

template <class T, class... A>
std::optional<T> askParent(const char* name, const A&... args) {
  rpc::RpcEntity* parent = IpcManager::instance()->parentEntity();
  if (!parent) return std::nullopt;
  rpc::RpcResult<T> r = parent->call<T>(name, args...);
  if (r.errCode != 0) return std::nullopt;
  return r.value;
}

}  // namespace browserhost
