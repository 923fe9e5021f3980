/*
 * Runs one window's procedure on a thread of its own, fed by an in-process queue and by framed
 * messages from socket connections. post and send put messages in the queue and write to an
 * eventfd, which wakes the thread's poll; that thread alone accepts, reads and answers
 * connections. The first setProc starts the thread: messages posted earlier wait for it, while a
 * send before it answers 0. The thread shares ownership of the core, so the state outlives the
 * server object if need be.
 */
#include "platform/window/WindowMessageServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "platform/window/MessageFrame.h"
#include "platform/window/MessageLog.h"
#include "support/UniqueFd.h"

namespace platform::window {
namespace {

// With chunks of 65536 bytes this allows at most 1 MiB from one connection per wake-up.
constexpr int kReadRounds = 16;

// Writes the whole answer; the peer waits for it, so it drains the socket.
bool writeAnswer(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; without it the process would get
    // SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The socket is non-blocking, so a full send buffer is waited out here, without a time limit
      // and with the message thread held meanwhile.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// State shared by the server object and its thread. The mutex guards the procedure, the queue, the
// flags and the thread id.
struct WindowMessageServer::Core {
  struct LocalMessage {
    WindowMessage message;
    std::shared_ptr<std::promise<int64_t>> answer;  // null for a posted one
  };

  struct Connection {
    support::UniqueFd fd;
    std::string buffer;
    bool closed = false;
  };

  WindowId id = 0;
  std::string path;
  support::UniqueFd listenFd;
  support::UniqueFd wakeFd;

  std::mutex mutex;
  WindowProc proc;
  std::deque<LocalMessage> local;
  bool started = false;
  bool stopping = false;
  bool overflowReported = false;
  std::thread::id threadId;

  std::vector<Connection> connections;  // message thread only

  // Writes add to the eventfd's counter, so three posts may cause a single wake-up. The reader
  // must therefore empty the queue rather than take one message.
  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
  }

  bool isStopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // The procedure is copied under the lock and run outside it. It can then call post, send or
  // setProc without deadlocking, and replacing it does not destroy the copy that is running.
  int64_t call(const WindowMessage& message) {
    WindowProc current;
    {
      std::lock_guard lock(mutex);
      current = proc;
    }
    return current ? current(id, message) : 0;
  }

  // Runs the messages of this process queued so far.
  void drainLocal() {
    for (;;) {
      LocalMessage next;
      {
        std::lock_guard lock(mutex);
        if (stopping || local.empty()) return;
        next = std::move(local.front());
        local.pop_front();
      }
      const int64_t result = call(next.message);
      if (next.answer) next.answer->set_value(result);
    }
  }

  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      connections.push_back(Connection{support::UniqueFd(fd), {}, false});
    }
  }

  // Reads what the connection has and handles its complete frames in order.
  void serve(Connection& c) {
    char chunk[65536];
    // A bounded read per wake-up, so that one busy sender cannot hold the
    // thread from the others (poll reports the rest at once).
    for (int round = 0; round < kReadRounds; ++round) {
      const ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
      if (n > 0) {
        c.buffer.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The end of the stream only marks the connection; whole frames already received are still
      // handled below.
      if (n == 0 || errno != EAGAIN) c.closed = true;
      break;
    }
    // Counts the bytes of handled frames. With 300 bytes holding frames of 120 and 130, used ends
    // at 250 and the last 50 stay in the buffer until more arrives.
    size_t used = 0;
    while (!isStopping()) {
      const std::string_view rest = std::string_view(c.buffer).substr(used);
      size_t consumed = 0;
      FrameKind kind{};
      WindowMessage message;
      const ParseResult parsed = parseMessageFrame(rest, &consumed, &kind, &message);
      if (parsed == ParseResult::NeedMore) break;
      if (parsed == ParseResult::Malformed) {
        logMessageProblem("window " + std::to_string(id) + ": unreadable message frame, connection closed");
        c.closed = true;
        break;
      }
      used += consumed;
      message.sent = kind == FrameKind::Send;
      const int64_t result = call(message);
      if (kind == FrameKind::Send && !writeAnswer(c.fd.get(), encodeAnswer(result))) {
        c.closed = true;
        break;
      }
    }
    c.buffer.erase(0, used);
  }

  void run() {
    while (!isStopping()) {
      std::vector<pollfd> fds;
      fds.push_back(pollfd{wakeFd.get(), POLLIN, 0});
      if (listenFd.valid()) fds.push_back(pollfd{listenFd.get(), POLLIN, 0});
      // Connections start at index 2 when listening and at 1 otherwise; the loop below uses this
      // to map a poll entry back to its connection.
      const size_t firstConnection = fds.size();
      for (const Connection& c : connections) fds.push_back(pollfd{c.fd.get(), POLLIN, 0});
      // There is no timeout, so a stop or a queued message is noticed only because wake is called
      // after it.
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        logMessageProblem("window " + std::to_string(id) + ": poll failed: " + std::strerror(errno));
        break;
      }
      if (fds[0].revents) {
        // Reading resets the counter to zero; otherwise poll would return at once every time.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd.get(), &count, sizeof count);
      }
      drainLocal();
      for (size_t i = firstConnection; i < fds.size(); ++i)
        if (fds[i].revents && !isStopping()) serve(connections[i - firstConnection]);
      // New connections are accepted and closed ones erased only after the loop, so the indexes
      // still match the polled entries while it runs.
      if (listenFd.valid() && fds[1].revents) acceptAll();
      std::erase_if(connections, [](const Connection& c) { return c.closed; });
    }
    // Callers of send still waiting get 0.
    std::lock_guard lock(mutex);
    for (LocalMessage& m : local)
      if (m.answer) m.answer->set_value(0);
    local.clear();
  }
};

// A failure to set up the socket is not fatal: listening() then answers false, and messages from
// this process still work.
WindowMessageServer::WindowMessageServer(WindowId id, const std::string& socketPath) : core_(std::make_shared<Core>()) {
  core_->id = id;
  core_->wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (socketPath.empty()) return;
  support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  // The path needs room for its terminating null, so one that fills sun_path exactly is refused.
  if (!fd || socketPath.size() >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // The id is ours (its surface was created exclusively): a file left by an
  // earlier owner that died is stale.
  ::unlink(socketPath.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    logMessageProblem("window " + std::to_string(id) + ": cannot listen on " + socketPath + ": " +
                      std::strerror(errno));
    return;
  }
  ::chmod(socketPath.c_str(), 0600);
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    ::unlink(socketPath.c_str());
    return;
  }
  // Stored only once listening has succeeded, so the destructor removes no path this server does
  // not listen on.
  core_->path = socketPath;
  core_->listenFd = std::move(fd);
}

// Stopping is set before the wake, so the thread sees it when poll returns, and later calls to
// post are refused. A message already being handled is finished first.
WindowMessageServer::~WindowMessageServer() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  if (!core_->path.empty()) ::unlink(core_->path.c_str());
  core_->wake();
  if (!thread_.joinable()) {
    std::lock_guard lock(core_->mutex);
    for (Core::LocalMessage& m : core_->local)
      if (m.answer) m.answer->set_value(0);
    return;
  }
  // The procedure itself may destroy the server, and a thread cannot join itself.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // it holds the core and ends
  else
    thread_.join();
}

bool WindowMessageServer::listening() const { return core_->listenFd.valid(); }

// Replaces the procedure; the first call also starts the thread. A message already running
// finishes with the old one.
void WindowMessageServer::setProc(WindowProc proc) {
  std::lock_guard lock(core_->mutex);
  core_->proc = std::move(proc);
  if (core_->started || core_->stopping) return;
  core_->started = true;
  // The lock is still held here, so the new thread blocks at its first isStopping until threadId
  // is set. The procedure therefore cannot run before send is able to recognise its thread.
  thread_ = std::thread([core = core_] { core->run(); });
  core_->threadId = thread_.get_id();
  core_->wake();  // messages posted before the procedure
}

// Queues without waiting. False means the server is stopping or the queue is full; a full queue is
// logged once, and again only after a post has succeeded in between.
bool WindowMessageServer::post(WindowMessage message) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->stopping) return false;
    if (core_->local.size() >= kMessageQueueCapacity) {
      if (!core_->overflowReported)
        logMessageProblem("window " + std::to_string(core_->id) + ": message queue full (" +
                          std::to_string(kMessageQueueCapacity) + "), messages dropped");
      core_->overflowReported = true;
      return false;
    }
    core_->overflowReported = false;
    core_->local.push_back(Core::LocalMessage{std::move(message), nullptr});
  }
  core_->wake();
  return true;
}

// Blocks until the message thread has handled the message and answers the procedure's result. If
// the thread stops first, run answers the queued message with 0, so the caller is released.
int64_t WindowMessageServer::send(WindowMessage message) {
  message.sent = true;
  auto answer = std::make_shared<std::promise<int64_t>>();
  std::future<int64_t> result = answer->get_future();
  {
    std::unique_lock lock(core_->mutex);
    if (!core_->started || core_->stopping) return 0;
    // Waiting on its own queue would block the message thread forever, so a send from inside the
    // procedure calls it directly, ahead of queued messages. The lock is released first because
    // call takes it again.
    if (core_->threadId == std::this_thread::get_id()) {
      lock.unlock();
      return core_->call(message);
    }
    core_->local.push_back(Core::LocalMessage{std::move(message), answer});
  }
  core_->wake();
  return result.get();
}

}  // namespace platform::window
