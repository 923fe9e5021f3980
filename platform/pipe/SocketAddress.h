// The Unix socket address of a pipe's socket path. Internal to platform_pipe.
#pragma once

#include <sys/un.h>

#include <cstring>
#include <string>

namespace platform::pipe {

// `path` comes from pipeSocketPath, so it fits with its terminating NUL.
inline sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace platform::pipe
