/*
 * Connects to a named pipe's Unix socket and exchanges bytes with its owner. open() reads the
 * peer's credentials and applies the caller's check before a client object exists, so a refused
 * peer never yields one. Reads wait in poll rather than in recv, so that a stop event can end
 * them; writes block and are serialized by a mutex.
 */
#include "platform/pipe/NamedPipeClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/pipe/PipeErrors.h"
#include "platform/pipe/PipePath.h"
#include "platform/pipe/SocketAddress.h"

namespace platform::pipe {

struct NamedPipeClient::WriteLock {
  std::mutex mutex;
};

NamedPipeClient::NamedPipeClient(support::UniqueFd fd, const PeerCredentials& peer)
    : fd_(std::move(fd)), peer_(peer), writeLock_(std::make_unique<WriteLock>()) {}

// Defined here, where WriteLock is complete; the unique_ptr holding it needs that to delete it.
NamedPipeClient::~NamedPipeClient() = default;

int NamedPipeClient::open(std::string_view name, std::unique_ptr<NamedPipeClient>& client, const PeerCheck& check) {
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
  // Returning closes the socket unused, which a NamedPipe owner takes for a probe and goes on
  // waiting.
  if (check && !check(peer)) return kErrorAccessDenied;
  client.reset(new NamedPipeClient(std::move(fd), peer));
  return 0;
}

NamedPipeClient::Status NamedPipeClient::readExact(void* buffer, size_t size, const StopEvent& stop) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < size) {
    // Tested before each receive, so a set stop event wins even over bytes already waiting.
    if (stop.isSet()) return Status::kStopped;
    const ssize_t n = ::recv(fd_.get(), out + got, size - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return Status::kFailed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Status::kFailed;
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return Status::kFailed;
  }
  return Status::kOk;
}

bool NamedPipeClient::write(const void* first, size_t firstSize, const void* second, size_t secondSize) {
  // Held for both parts, so that messages from two threads cannot mix even when a send is partial.
  std::lock_guard<std::mutex> lock(writeLock_->mutex);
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
    auto sent = static_cast<size_t>(n);
    // Skips the parts sent in full. With parts of 8 and 100 bytes and 50 sent, the first is done
    // and the second goes on at byte 42 with 58 left.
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

// Ends both directions but keeps the descriptor open: a waiting readExact() wakes and returns
// kFailed once received bytes are used up, and write() returns false.
void NamedPipeClient::shutdown() { ::shutdown(fd_.get(), SHUT_RDWR); }

}  // namespace platform::pipe
