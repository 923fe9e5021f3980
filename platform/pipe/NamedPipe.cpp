#include "platform/pipe/NamedPipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/pipe/PipeErrors.h"
#include "platform/pipe/PipePath.h"
#include "platform/pipe/SocketAddress.h"

namespace platform::pipe {
namespace {

// Received bytes are gathered in chunks of this size.
constexpr size_t kReceiveChunk = 64 * 1024;
// Peers waiting to be accepted; a pipe has one, the rest are turned away.
constexpr int kBacklog = 16;

// Removes a socket file that nobody serves any more. A live pipe keeps it: its
// owner sees our probe as a connection that closes without a byte, which is
// no peer (see fill()).
int claimSocketPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : windowsErrorFromErrno(errno);
  if (!S_ISSOCK(st.st_mode)) return kErrorAccessDenied;  // never remove what is not a pipe
  support::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe) return windowsErrorFromErrno(errno);
  sockaddr_un address = socketAddress(path);
  const int result = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  if (result == 0 || error == EAGAIN || error == EINPROGRESS) return kErrorAccessDenied;
  if (error == ECONNREFUSED) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : kErrorAccessDenied;
  return error == ENOENT ? 0 : windowsErrorFromErrno(error);
}

}  // namespace

int NamedPipe::create(std::string_view name, std::unique_ptr<NamedPipe>& pipe) {
  std::string path;
  if (int error = pipeSocketPath(name, path); error != 0) return error;
  if (int error = claimSocketPath(path); error != 0) return error;
  support::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener) return windowsErrorFromErrno(errno);
  sockaddr_un address = socketAddress(path);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return windowsErrorFromErrno(errno);  // EADDRINUSE: another owner was quicker
  struct stat st {};
  if (::chmod(path.c_str(), 0600) != 0 || ::stat(path.c_str(), &st) != 0 || ::listen(listener.get(), kBacklog) != 0) {
    const int error = windowsErrorFromErrno(errno);
    ::unlink(path.c_str());
    return error;
  }
  pipe.reset(new NamedPipe(std::move(listener), std::move(path), st.st_dev, st.st_ino));
  return 0;
}

NamedPipe::NamedPipe(support::UniqueFd listener, std::string path, dev_t dev, ino_t ino)
    : listener_(std::move(listener)), path_(std::move(path)), dev_(dev), ino_(ino) {}

NamedPipe::~NamedPipe() {
  // Only our own socket file: a later owner of the name may have replaced it.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

NamedPipe::Status NamedPipe::connect(const StopEvent& stop, const PeerCheck& check) {
  check_ = check;
  if (connection_) return Status::kOk;
  return acceptPeer(stop);
}

NamedPipe::Status NamedPipe::acceptPeer(const StopEvent& stop) {
  for (;;) {
    if (stop.isSet()) return Status::kStopped;
    support::UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer) {
      PeerCredentials credentials;
      if (!readPeerCredentials(peer.get(), credentials) || (check_ && !check_(credentials))) continue;
      connection_ = std::move(peer);
      peer_ = credentials;
      begin_ = end_ = received_ = 0;
      return Status::kOk;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Status::kFailed;
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return Status::kFailed;
  }
}

void NamedPipe::turnAwayLaterPeers() {
  for (;;) {
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ::close(fd);
  }
}

NamedPipe::Status NamedPipe::readExact(void* buffer, size_t size, const StopEvent& stop) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t copied = 0;
  while (copied < size) {
    if (begin_ == end_) {
      if (Status status = fill(stop); status != Status::kOk) return status;
    }
    const size_t n = std::min(size - copied, end_ - begin_);
    std::memcpy(out + copied, buffer_.data() + begin_, n);
    begin_ += n;
    copied += n;
  }
  return Status::kOk;
}

NamedPipe::Status NamedPipe::fill(const StopEvent& stop) {
  if (!connection_) return Status::kFailed;
  if (buffer_.empty()) buffer_.resize(kReceiveChunk);
  for (;;) {
    if (stop.isSet()) return Status::kStopped;
    const ssize_t n = ::recv(connection_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      received_ += end_;
      return Status::kOk;
    }
    if (n == 0) {
      // A connection that ends before its first byte was no conversation (a
      // second owner probing whether the name is served): wait for the peer.
      const bool probe = received_ == 0;
      disconnect();
      if (!probe) return Status::kFailed;
      if (Status status = acceptPeer(stop); status != Status::kOk) return status;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      disconnect();
      return Status::kFailed;
    }
    // Until the connection has sent its first byte it may be a probe, and a
    // peer that connects meanwhile may be the real one: it waits unaccepted
    // (a negative descriptor is not polled) and is turned away only once the
    // conversation has begun, or taken as the peer when the probe closes.
    const bool conversationBegun = received_ > 0;
    pollfd fds[3] = {
        {connection_.get(), POLLIN, 0}, {conversationBegun ? listener_.get() : -1, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
      disconnect();
      return Status::kFailed;
    }
    if (conversationBegun && (fds[1].revents & POLLIN)) turnAwayLaterPeers();
  }
}

void NamedPipe::disconnect() {
  connection_.reset();
  peer_ = PeerCredentials{};
  begin_ = end_ = received_ = 0;
}

}  // namespace platform::pipe
