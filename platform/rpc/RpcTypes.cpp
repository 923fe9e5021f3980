#include "platform/rpc/RpcTypes.h"

namespace platform::rpc {

std::string Uuid::toString() const {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 15];
  }
  return s;
}

RpcException::RpcException(Status status) : status_(status), text_("RPC call failed with status " + std::to_string(status)) {}

}  // namespace platform::rpc
