/*
 * Asks the kernel who is at the other end of a connected socket, and compares that user with this
 * process's effective one.
 */
#include "platform/pipe/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace platform::pipe {

bool readPeerCredentials(int fd, PeerCredentials& peer) {
  ucred cred{};
  socklen_t length = sizeof cred;
  // A failure leaves peer untouched.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  peer.pid = cred.pid;
  peer.uid = cred.uid;
  peer.gid = cred.gid;
  return true;
}

bool isSameUser(const PeerCredentials& peer) { return peer.uid == ::geteuid(); }

}  // namespace platform::pipe
