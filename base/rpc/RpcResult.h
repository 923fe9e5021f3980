// The reply record of every RPC call.
#pragma once

#include <cstdint>
#include <string>

#include "base/rpc/Archive.h"

namespace rpc {

// errCode: 0 the operation ran; 1 no handler bound under the name (sent by the
// serving side); -1 no transport, or no reply (made by the calling side); other
// values are the low 16 bits of a transport exception code. `value` is on the
// wire only when errCode is 0.
template <class T>
struct RpcResult {
  int16_t errCode = 0;
  std::string errMsg;
  T value{};
};

// An operation that returns nothing carries one 8-bit 0 as its value.
template <>
struct RpcResult<void> {
  int16_t errCode = 0;
  std::string errMsg;
};

template <class T>
void writeReply(OutputArchive& ar, const RpcResult<T>& r) {
  ar(r.errCode, r.errMsg);
  if (r.errCode != 0) return;
  if constexpr (std::is_void_v<T>)
    ar(int8_t{0});
  else
    ar(r.value);
}

// Throws ArchiveError when the bytes end before the record does.
template <class T>
void readReply(InputArchive& ar, RpcResult<T>& r) {
  ar(r.errCode, r.errMsg);
  if (r.errCode != 0) return;
  if constexpr (std::is_void_v<T>) {
    int8_t unused;
    ar(unused);
  } else {
    ar(r.value);
  }
}

}  // namespace rpc
