// Who is at the other end of a pipe connection, as the kernel recorded it when
// the connection was made (SO_PEERCRED): for the pipe's owner the process that
// opened it, for a writer the process that created the pipe.
#pragma once

#include <sys/types.h>

#include <functional>

namespace platform::pipe {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};

// Decides whether a peer may talk on a pipe; a refused connection is closed.
using PeerCheck = std::function<bool(const PeerCredentials&)>;

// The credentials of the peer of connected socket `fd`; false when the system
// cannot tell.
bool readPeerCredentials(int fd, PeerCredentials& peer);

// The default check: the peer runs as the same user as this process.
bool isSameUser(const PeerCredentials& peer);

}  // namespace platform::pipe
