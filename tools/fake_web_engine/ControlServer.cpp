/*
 * Listens on a Unix stream socket and passes each non-empty line it receives to runCommand,
 * sending the answer back on the same connection. One accepting thread polls the listener together
 * with a wake pipe and starts a thread per connection; Control holds them all. Stopping has a
 * fixed order: wake and join the acceptor, shut the connections down, join their threads, and only
 * then close the descriptors and free Control.
 */
#include "tools/fake_web_engine/ControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "support/UniqueFd.h"

namespace fake_web_engine {

namespace {

struct Control {
  std::mutex mutex;
  support::UniqueFd listener;
  support::UniqueFd wakeRead, wakeWrite;  // tells the accepting thread to stop
  std::thread acceptor;
  std::list<std::pair<int, std::thread>> connections;  // descriptor, its engine thread
  std::string path;
};

Control* g_control = nullptr;

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a vanished client into a
// false return instead of a SIGPIPE, which by default would end the whole host process.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void serveConnection(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buf, static_cast<size_t>(n));
    size_t end;
    // One read may hold several lines or only part of one. If it holds A, a newline and B, then A
    // runs now and B stays in pending until its own newline arrives.
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.empty()) continue;
      if (!writeAll(fd, runCommand(line) + "\n")) return;
    }
  }
}

void acceptLoop(Control* c) {
  for (;;) {
    pollfd fds[2] = {{c->listener.get(), POLLIN, 0}, {c->wakeRead.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so a stop wins over a client that is waiting to be accepted.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(c->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(c->mutex);
    c->connections.emplace_back(fd, std::thread(serveConnection, fd));
  }
}

}  // namespace

bool startControl(const std::string& path) {
  if (g_control) return true;
  auto c = std::make_unique<Control>();
  sockaddr_un addr{};
  // The path must be strictly shorter than the field, so that the zeroed address keeps a closing
  // NUL after the copy.
  if (path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "fake web engine: control path too long: %s\n", path.c_str());
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  c->listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::unlink(path.c_str());
  if (!c->listener || ::bind(c->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(c->listener.get(), 16) != 0) {
    std::fprintf(stderr, "fake web engine: cannot serve %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return false;
  c->wakeRead.reset(wake[0]);
  c->wakeWrite.reset(wake[1]);
  c->path = path;
  c->acceptor = std::thread(acceptLoop, c.get());
  g_control = c.release();
  return true;
}

void stopControl() {
  Control* c = g_control;
  if (!c) return;
  g_control = nullptr;
  const char stop = 1;
  (void)!::write(c->wakeWrite.get(), &stop, 1);
  c->acceptor.join();
  {
    // With the acceptor joined the list can no longer grow. The shutdown makes a blocked recv
    // return, without which the joins below would wait on idle clients.
    std::lock_guard<std::mutex> lock(c->mutex);
    for (auto& [fd, thread] : c->connections) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& [fd, thread] : c->connections) {
    // Join before close: a descriptor number freed earlier could be reused while the thread still
    // reads from it.
    thread.join();
    ::close(fd);
  }
  ::unlink(c->path.c_str());
  delete c;
}

}  // namespace fake_web_engine
