/*
 * Connects to a named pipe's socket and sends bytes over it. Opening turns the name into a socket
 * path, connects and records the peer before a writer is built, so a writer starts with a
 * connected descriptor and known credentials. Writing then loops until both buffers are handed
 * over.
 */
#include "platform/pipe/NamedPipeWriter.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <string>

#include "platform/pipe/PipeErrors.h"
#include "platform/pipe/PipePath.h"
#include "platform/pipe/SocketAddress.h"

namespace platform::pipe {

int NamedPipeWriter::open(std::string_view name, std::unique_ptr<NamedPipeWriter>& writer) {
  std::string path;
  if (int error = pipeSocketPath(name, path); error != 0) return error;
  support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return windowsErrorFromErrno(errno);
  sockaddr_un address = socketAddress(path);
  int result;
  do {
    result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return windowsErrorFromErrno(errno);
  PeerCredentials peer;
  if (!readPeerCredentials(fd.get(), peer)) return windowsErrorFromErrno(errno);
  // Set only on success: an earlier return leaves the caller's pointer as it was, and fd closes
  // itself.
  writer.reset(new NamedPipeWriter(std::move(fd), peer));
  return 0;
}

bool NamedPipeWriter::write(const void* first, size_t firstSize, const void* second, size_t secondSize) {
  iovec parts[2] = {{const_cast<void*>(first), firstSize}, {const_cast<void*>(second), secondSize}};
  iovec* next = parts;
  int count = secondSize > 0 ? 2 : 1;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<size_t>(count);
    const ssize_t n = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Step past what went out; a part may have gone only in part.
    auto sent = static_cast<size_t>(n);
    // With parts of 32 and 200000 bytes and 1032 sent, the first part is passed, 1000 is left
    // over, and the second shrinks to 199000. Using >= also passes an empty part, so the loop
    // ends.
    while (count > 0 && sent >= next->iov_len) {
      sent -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + sent;
      next->iov_len -= sent;
    }
  }
  return true;
}

}  // namespace platform::pipe
