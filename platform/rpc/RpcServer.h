// Server side of the local RPC transport: the process-wide runtime that owns the
// endpoints, the registered interfaces and the call threads.
//
// Each registered interface has one procedure (number 0). Its routine receives
// the `[in]` byte array and returns a NUL-terminated string allocated with malloc
// (or null); the runtime sends it and frees it. A routine that throws fails the
// call with kCallFailed; the server goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rpc/RpcTypes.h"

namespace platform::rpc {

using ServerRoutine = char* (*)(const unsigned char* data, int32_t len);

// What a generated server stub would hand the runtime: identity and procedure 0.
struct ServerInterface {
  InterfaceId id;
  ServerRoutine routine = nullptr;
};

// Security callback: runs on the call's thread before the request body is read.
// `context` identifies the call (for serverInqCallAttributes). Non-zero refuses
// the call; the caller then sees kAccessDenied.
using SecurityCallback = int32_t (*)(const ServerInterface* iface, void* context);

// Interface registration flag: callbacks run for unauthenticated callers. Every
// local caller is unauthenticated here; the flag is accepted and has no effect.
inline constexpr uint32_t kIfAllowCallbacksWithNoAuth = 0x10;

// Default concurrent-call limit of serverListen when 0 is given.
inline constexpr uint32_t kDefaultMaxCalls = 1234;

// Registers endpoint `endpoint` of protocol sequence `protseq` ("ncalrpc" only):
// binds <runtime>/ncalrpc/<endpoint> (mode 0600), removing a stale socket file that
// refuses connections. `maxCalls` is only a backlog hint. Registering an endpoint
// this process already owns succeeds.
Status serverUseProtseqEp(std::u16string_view protseq, uint32_t maxCalls, std::u16string_view endpoint);

// Registers (or re-registers) an interface. There is one manager per interface:
// `mgrType` and `mgrEpv` are ignored, and so is `maxCalls` (no auto-listen).
Status serverRegisterIfEx(const ServerInterface* iface, const Uuid* mgrType, const void* mgrEpv, uint32_t flags,
                          uint32_t maxCalls, SecurityCallback callback);

// Starts serving every registered endpoint with at least `minThreads` call threads
// and at most `maxCalls` calls at once (0 = kDefaultMaxCalls); further callers get
// kServerTooBusy. With `dontWait` false, returns only after listening stopped.
Status serverListen(uint32_t minThreads, uint32_t maxCalls, bool dontWait);

// Stops accepting calls (calls in progress complete), closes and removes the
// endpoint sockets and forgets the endpoints. `binding` must be null (this process).
Status mgmtStopServerListening(const void* binding);

// Unregisters `iface`, or every interface when it is null. Calls that arrive
// afterwards get kUnknownInterface. Calls in progress are never waited for.
Status serverUnregisterIf(const ServerInterface* iface, const Uuid* mgrType, bool waitForCallsToComplete);

// Caller attributes of the current call.
inline constexpr uint32_t kQueryClientPid = 0x10;
struct CallAttributes {
  uint32_t version = 2;   // only 2 is known
  uint32_t flags = 0;     // kQueryClientPid
  uint32_t clientPid = 0;  // filled when asked for
};

// `context` is the security callback's context, or null for the call running on
// this thread. kNoCallActive outside a call; kInvalidParameter for an unknown version.
Status serverInqCallAttributes(void* context, CallAttributes& attributes);

// Milliseconds a caller has to deliver its whole request frame before the server
// drops the connection (default 10000). For tests.
void setRequestTimeoutMs(int ms);

// Milliseconds a caller has after connecting to send its request header (default
// 2000); until then the connection holds no call thread beyond a moment. For tests.
void setHeaderTimeoutMs(int ms);

// Milliseconds after which an idle call thread above the listen minimum ends
// (default 30000). For tests.
void setIdleThreadTimeoutMs(int ms);

}  // namespace platform::rpc
