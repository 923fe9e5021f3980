#include "platform/rpc/RpcTypes.h"

namespace platform::rpc {

RpcException::RpcException(Status status) : status_(status), text_("RPC call failed with status " + std::to_string(status)) {}

}  // namespace platform::rpc
