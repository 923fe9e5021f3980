/*
 * Sends WM_COPYDATA to a window and waits for the answer against a deadline. A window of this
 * process goes through sendCopyData; for another, the call connects to the socket named after the
 * window id, writes one frame and reads one fixed-size answer. Writing and reading share a single
 * deadline, so time spent on the first is lost to the second.
 */
#include "platform/window/SendMessageTimeout.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/runtime/RuntimeDir.h"
#include "platform/window/LocalWindows.h"
#include "platform/window/MessageFrame.h"
#include "platform/window/WindowMessages.h"
#include "support/UniqueFd.h"

namespace platform::window {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for `events` or the deadline passes.
bool waitReady(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out anew each round, so a signal does not restart the wait. Rounding
  // up turns 0.4 ms into 1; rounding down would give up early.
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready > 0) return true;  // readiness, or an error the next call reports
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool writeAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part of the frame, hence the running offset. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE, which by default ends the process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!waitReady(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool readAnswer(int fd, Clock::time_point deadline, int64_t* result) {
  unsigned char bytes[kAnswerSize];
  size_t done = 0;
  while (done < sizeof bytes) {
    // The answer may arrive in pieces; it is decoded only once kAnswerSize bytes are there.
    const ssize_t n = ::recv(fd, bytes + done, sizeof bytes - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!waitReady(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // the owner closed the connection, or it failed
    }
  }
  return decodeAnswer(bytes, result);
}

}  // namespace

bool sendCopyDataTimeout(WindowId id, uint64_t wParam, uint64_t tag, const std::string& data, uint32_t timeoutMs,
                         int64_t* result) {
  if (!result || id == 0 || id == kDesktopWindow || data.size() > kMaxFrameRest - 64) return false;
  if (localMessageServer(id)) return sendCopyData(id, wParam, tag, data, result);
  // With a limit of 500 ms, a write that took 200 leaves 300 for the answer.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

  std::string path;
  try {
    path = runtime::socketPath("windows", std::to_string(id));
  } catch (const runtime::RuntimeError&) {
    return false;
  }
  // Non-blocking throughout: an owner whose backlog is full refuses at once,
  // and one that stops reading holds the sender no longer than the limit.
  support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;

  WindowMessage message;
  message.message = WM_COPYDATA;
  message.wParam = wParam;
  message.copyDataTag = tag;
  message.copyData = data;
  // Decoded into a local, so a failure leaves the caller's *result alone. False does not prove the
  // message went unhandled: the owner may have received it and answered late.
  int64_t answer = 0;
  if (!writeAll(fd.get(), encodeMessageFrame(FrameKind::Send, message), deadline) ||
      !readAnswer(fd.get(), deadline, &answer))
    return false;
  *result = answer;
  return true;
}

}  // namespace platform::window
