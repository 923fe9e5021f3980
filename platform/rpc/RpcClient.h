// Client side of the local RPC transport: string bindings, binding handles and
// the call of procedure 0 of an interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rpc/RpcTypes.h"

namespace platform::rpc {

// A binding handle: where calls go. Filled by bindingFromStringBinding.
struct Binding {
  std::string endpoint;    // the endpoint name (UTF-8)
  std::string socketPath;  // its socket in the runtime folder
  bool valid() const { return !socketPath.empty(); }
};

// Builds "[objUuid@]protseq:[netAddr][endpoint[,options]]". Empty parts are
// left out; '\\', '[', ']', ',', ':' and '@' inside a part are escaped with '\\'.
Status stringBindingCompose(std::u16string_view objUuid, std::u16string_view protseq, std::u16string_view netAddr,
                            std::u16string_view endpoint, std::u16string_view options, std::u16string& stringBinding);

// Parses a string binding into a handle. The protocol sequence must be "ncalrpc",
// the network address empty or local, the endpoint present. The runtime folder
// is created and checked here (kServerUnavailable when it is unusable).
Status bindingFromStringBinding(std::u16string_view stringBinding, Binding& binding);

// Releases a string from stringBindingCompose.
Status stringFree(std::u16string& s);

// Releases a binding handle.
Status bindingFree(Binding& binding);

// Calls procedure `procnum` of `iface` at `binding` with the byte array
// (data, len). Returns the reply string allocated with malloc (release it with
// free), or null for a null reply. Throws RpcException with the transport status
// when the call failed: kServerUnavailable when nothing listens at the endpoint,
// kCallFailed when the reply is cut or unreadable, or the server's status.
char* clientCall(const Binding& binding, const InterfaceId& iface, uint32_t procnum, const unsigned char* data,
                 int32_t len);

}  // namespace platform::rpc
