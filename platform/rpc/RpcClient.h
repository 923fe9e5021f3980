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

// Bounds the replies of the calls this thread makes while the scope lives, by
// the deadline `timeoutMs` after the scope began (none for 0 or below). A call
// still waits for its reply header as long as the routine runs (a slow routine
// is its caller's watchdog's business), but the body, which the server sends
// right behind the header, must be in by the deadline: one that stalls ends the
// call with kCallCancelled instead of holding the calling thread. (A header
// that comes after the deadline is still taken with what of its body has
// already arrived.) Scopes nest; the inner one holds until it ends.
class CallTimeoutScope {
 public:
  explicit CallTimeoutScope(int timeoutMs);
  ~CallTimeoutScope();
  CallTimeoutScope(const CallTimeoutScope&) = delete;
  CallTimeoutScope& operator=(const CallTimeoutScope&) = delete;

 private:
  int previousTimeoutMs_;
  int64_t previousDeadlineMs_;
};

// The time-out of the scope this thread is in, in ms; 0 outside a scope.
int callTimeoutMs();

// Calls procedure `procnum` of `iface` at `binding` with the byte array
// (data, len). Returns the reply string allocated with malloc (release it with
// free), or null for a null reply. Throws RpcException with the transport status
// when the call failed: kServerUnavailable when nothing listens at the endpoint,
// kCallFailed when the reply is cut or unreadable, kCallCancelled when its body
// stalls past the deadline of the thread's CallTimeoutScope, or the server's
// status.
char* clientCall(const Binding& binding, const InterfaceId& iface, uint32_t procnum, const unsigned char* data,
                 int32_t len);

}  // namespace platform::rpc
