/*
 * Moves length-prefixed frames over a stream socket, lays out reply frames and finds the socket
 * path for an endpoint name. Reading builds up in layers: readGrowing enlarges a ByteBuffer step
 * by step and fills each step through readFull, which keeps to one absolute deadline. Writing goes
 * through writeFull2, with writeFull as its one-buffer case. Failed reads and writes return false
 * with part of the data perhaps already moved, so the stream can't be resumed at a frame boundary.
 */
#include "platform/rpc/Wire.h"

#include "platform/runtime/RuntimeDir.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::rpc::wire {

int64_t monotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool readFull(int fd, void* buf, size_t n, int64_t deadlineMs) {
  auto* p = static_cast<unsigned char*>(buf);
  // With a deadline, recv must not block, because the waiting is left to poll below, which can be
  // bounded. Without one, recv itself blocks.
  const int flags = deadlineMs >= 0 ? MSG_DONTWAIT : 0;
  while (n > 0) {
    ssize_t got = ::recv(fd, p, n, flags);
    if (got > 0) {
      p += got;
      n -= static_cast<size_t>(got);
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Nothing there yet: wait for more, but not past the deadline.
    int64_t left = deadlineMs - monotonicMs();
    if (left <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    // poll takes an int, so a long wait is cut into pieces of at most 1,000,000 ms; the loop then
    // works out the time left afresh.
    int r = ::poll(&pfd, 1, static_cast<int>(left > 1000000 ? 1000000 : left));
    if (r < 0 && errno != EINTR) return false;
  }
  return true;
}

bool ByteBuffer::reserve(size_t n) {
  if (n <= capacity_) return true;
  auto* grown = static_cast<unsigned char*>(std::realloc(data_, n));
  // A failed realloc leaves the old block valid, so data_ and capacity_ stay as they were.
  if (!grown) return false;
  data_ = grown;
  capacity_ = n;
  return true;
}

unsigned char* ByteBuffer::release() {
  unsigned char* p = data_;
  data_ = nullptr;
  capacity_ = 0;
  return p;
}

void ByteBuffer::clear() { std::free(release()); }

bool readGrowing(int fd, uint32_t n, int64_t deadlineMs, ByteBuffer& body, size_t spare) {
  constexpr size_t kFirstStep = 64 * 1024;
  size_t got = 0;
  // A body of up to 64 KiB gets its spare room at once. For n = 0 this is the only reservation, as
  // the loop doesn't run.
  if (!body.reserve(std::min<size_t>(n, kFirstStep) + (n <= kFirstStep ? spare : 0))) return false;
  while (got < n) {
    // For n = 200 KiB the steps end at 64, 128 and 200 KiB.
    const size_t next = std::min<size_t>(n, std::max(got * 2, got + kFirstStep));
    if (!body.reserve(next + (next == n ? spare : 0))) return false;
    if (!readFull(fd, body.data() + got, next - got, deadlineMs)) return false;
    got = next;
  }
  return true;
}

bool writeFull(int fd, const void* buf, size_t n) { return writeFull2(fd, buf, n, nullptr, 0); }

bool writeFull2(int fd, const void* a, size_t na, const void* b, size_t nb) {
  iovec iov[2] = {{const_cast<void*>(a), na}, {const_cast<void*>(b), nb}};
  int first = 0;
  int count = nb > 0 ? 2 : 1;
  while (first < count) {
    // An empty buffer is skipped, since a send of 0 bytes would return 0 and count as a failure
    // below.
    if (iov[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = iov + first;
    msg.msg_iovlen = static_cast<size_t>(count - first);
    ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    auto left = static_cast<size_t>(sent);
    // A short send may end inside either buffer. With 13 and 100 bytes and 20 sent, the first is
    // used up and the second moves on by 7, leaving 93.
    while (first < count && left >= iov[first].iov_len) {
      left -= iov[first].iov_len;
      ++first;
    }
    if (first < count) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  return true;
}

void replyHead(Status status, bool hasText, size_t textLength, unsigned char head[4 + kReplyHeader]) {
  // Text goes only with kOk; otherwise flag and m are both 0 and the length word is 9.
  hasText = hasText && status == kOk;
  const size_t m = hasText ? textLength : 0;
  storeLe32(head, static_cast<uint32_t>(kReplyHeader + m));
  storeLe32(head + 4, static_cast<uint32_t>(status));
  head[8] = hasText ? 1 : 0;
  storeLe32(head + 9, static_cast<uint32_t>(m));
}

std::string replyFrame(Status status, const char* text, size_t textLength) {
  const bool hasText = status == kOk && text != nullptr;
  const size_t m = hasText ? textLength : 0;
  std::string frame(4 + kReplyHeader + m, '\0');
  auto* p = reinterpret_cast<unsigned char*>(frame.data());
  replyHead(status, hasText, m, p);
  if (m) std::memcpy(p + 13, text, m);
  return frame;
}

sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating NUL comes from the zeroed addr, as the copy leaves it out.
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

Status endpointSocketPath(const std::string& name, Status folderUnusable, std::string& path) {
  std::string escaped, dir;
  try {
    escaped = platform::runtime::escapeName(name);
  } catch (const platform::runtime::RuntimeError&) {
    return kInvalidEndpointFormat;
  }
  try {
    dir = platform::runtime::kindDir(kEndpointKind);
  } catch (const platform::runtime::RuntimeError&) {
    return folderUnusable;
  }
  // Built apart from `path`, which is thus written only on kOk.
  std::string full = dir + "/" + escaped;
  if (full.size() > platform::runtime::kMaxSocketPath) return kInvalidEndpointFormat;
  path = std::move(full);
  return kOk;
}

}  // namespace platform::rpc::wire
