// What the stand-in's tests share: where the build's programs are, and a
// call of the stand-in's own interface made as the player host makes it.
#pragma once

#include <cereal/archives/binary.hpp>
#include <sstream>
#include <string>

#include "platform/rpc/RpcClient.h"

namespace messenger_testing {

// A program of the build: in $VANTEL_BIN_DIR, else the current folder.
std::string binPath(const std::string& program);

// The values in one cereal binary archive: a request's or a reply's bytes.
template <class... T>
std::string archived(const T&... v) {
  std::ostringstream os;
  {
    cereal::BinaryOutputArchive ar(os);
    ar(v...);
  }
  return os.str();
}

// The stand-in's own interface, which the host calls.
inline const platform::rpc::InterfaceId kMessengerIf{platform::rpc::uuidOf("8d1bcfd5-881d-41ff-b3b2-f03007a72396"), 1,
                                                     0};

// One call of that interface at `endpoint`: the reply record's bytes, or
// "status N" for a call that failed.
std::string callMessenger(const std::string& endpoint, const std::string& request);

}  // namespace messenger_testing
