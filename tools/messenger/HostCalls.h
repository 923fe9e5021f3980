// The calls the player host makes to the messenger, as the stand-in serves
// them: each one's arguments decoded with cereal (apart from the RPC library's
// archive), printed as "NAME(arg, ...)" and answered. The events and notices
// get an empty success; "ipc_PollingData" gets the int32 0 (no data yet).
#pragma once

#include <string>

namespace messenger {

enum class HostCallKind { NotAHostCall, Unreadable, Served };

struct ServedHostCall {
  std::string text;        // "ipc_OnInfo(1, \"buffer start\", 0, 0)"
  std::string replyValue;  // the value bytes of the reply record
};

// Decodes the arguments `args` of operation `name`. Unreadable: the bytes are
// too few, too many, or hold a count that does not fit.
HostCallKind serveHostCall(const std::string& name, const std::string& args, ServedHostCall& out);

}  // namespace messenger
