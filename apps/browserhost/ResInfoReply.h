// The value of the messenger's answer to "ipc_GetVantelResInfo": two wide
// texts and a byte string, in this order.
#pragma once

#include <string>

namespace browserhost {

struct ResInfoReply {
  std::u16string first;
  std::u16string second;
  std::string data;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(first, second, data);
  }
};

}  // namespace browserhost
