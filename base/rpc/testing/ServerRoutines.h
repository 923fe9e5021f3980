// Test helpers for the serving side of an RPC entity: the reply buffer a
// transport routine hands back, and a handler to bind that answers with its
// argument.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace rpc::testing {

// The reply as the transport takes it from a server routine: a NUL-terminated
// copy in malloc'd memory, which the transport releases with free().
inline char* mallocCopy(const std::string& s) {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// A handler returning its argument unchanged.
inline std::string echo(const std::string& s) { return s; }

}  // namespace rpc::testing
