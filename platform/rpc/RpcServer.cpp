#include "platform/rpc/RpcServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "support/TextConv.h"
#include "platform/rpc/Wire.h"

namespace platform::rpc {
namespace {

// The peer's process id is read from the socket's credentials when first
// asked for: a call whose interface has no security callback, and whose
// routine does not ask, needs no system call for it.
struct CallContext {
  int fd = -1;
  uint32_t pid = 0;
  bool havePid = false;

  bool readPid() {
    if (havePid) return true;
    ucred cred{};
    socklen_t credLen = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0) return false;
    pid = static_cast<uint32_t>(cred.pid);
    havePid = true;
    return true;
  }
};

// The call this thread is serving, for serverInqCallAttributes(nullptr, ...).
thread_local CallContext* t_currentCall = nullptr;

struct EndpointEntry {
  std::string name;
  std::string path;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

struct InterfaceEntry {
  const ServerInterface* iface = nullptr;
  SecurityCallback callback = nullptr;
};

class Listener;

// The process-wide RPC runtime. Created on first use and never destroyed: call
// threads may outlive every static object.
struct Runtime {
  std::mutex mu;
  std::vector<EndpointEntry> endpoints;
  std::vector<InterfaceEntry> interfaces;
  std::shared_ptr<Listener> listener;
  std::atomic<int> requestTimeoutMs{10000};
  // A caller has this long after connecting to send its request header; far
  // less than the whole request's time, since it costs the caller one write.
  std::atomic<int> headerTimeoutMs{2000};
  // A call thread above the listen minimum that served nothing this long ends.
  std::atomic<int> idleThreadMs{30000};

  // The interface calls with this UUID and major version reach, or end().
  // The caller holds `mu`.
  std::vector<InterfaceEntry>::iterator findInterfaceLocked(const Uuid& uuid, uint16_t major) {
    return std::find_if(interfaces.begin(), interfaces.end(), [&](const InterfaceEntry& e) {
      return e.iface->id.uuid == uuid && e.iface->id.major == major;
    });
  }
};

Runtime& runtime() {
  static Runtime* r = new Runtime;
  return *r;
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

void sendStatus(int fd, Status status) {
  std::string frame = wire::replyFrame(status);
  wire::writeFull(fd, frame.data(), frame.size());
}

// Tags of the watch set. Any other tag is the id of a connection that has not
// yet sent its whole request header.
constexpr uint64_t kWakeTag = uint64_t{1} << 63;

// How long a thread in accept waits for the header of a caller that has just
// connected before it leaves the caller to the watcher. The wait is a receive
// time-out, which the system rounds up to its clock tick (a few milliseconds
// at most): a timer of the tick's kind costs far less per call than a
// precise one.
constexpr int kHeaderGraceMs = 1;
// Connections that wait for their header cost a descriptor and a few bytes, never
// a thread. Beyond this many the oldest is dropped to make room.
constexpr size_t kMaxPendingConnections = 4096;
// A connection whose request header is still on its way.
struct PendingConnection {
  int fd = -1;
  int64_t acceptedMs = 0;
  size_t got = 0;
  unsigned char head[4 + wire::kRequestHeader] = {};
};

// One period of listening. Idle call threads block in accept on an endpoint's
// listening socket, so that the system wakes one of them per caller, and the
// thread that accepts a connection serves its call itself (no hand-off). A
// caller writes its request header right after connecting, so it is in by
// then or a moment later; the accepting thread waits that moment while another
// thread accepts. When it is still not in, the connection joins the watch set:
// one thread at a time, the watcher, waits on it, gathers header bytes without
// blocking and drops headers not in within the header time-out, so that a
// silent or slow caller holds no thread. The watcher serves the first
// connection whose header completes, after leaving the watch to a new thread
// when others still wait. Each endpoint keeps a thread in accept, so that
// callers beyond the call limit hear "busy"; threads above the listen minimum
// that accept nothing for a while end. Call threads are detached and keep the
// listener alive until they end.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  explicit Listener(uint32_t maxCalls) : maxCalls_(maxCalls) {}

  ~Listener() {
    closeFd(watchFd_);
    closeFd(wakeFd_);
    closeFd(spareFd_.load());
    for (auto& [id, pending] : pending_) closeFd(pending.fd);
  }

  // Fails only when no call thread could be started: then nothing runs.
  bool start(uint32_t minThreads, const std::vector<int>& listenFds) {
    watchFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (watchFd_ < 0 || wakeFd_ < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    if (::epoll_ctl(watchFd_, EPOLL_CTL_ADD, wakeFd_, &ev) != 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    minThreads_ = std::max<uint32_t>(minThreads, 1);
    for (int fd : listenFds) addLocked(fd);
    // The first endpoint takes the threads of the minimum beyond one per endpoint.
    for (size_t i = listenFds.size(); i < minThreads_ && !endpoints_.empty(); ++i) spawnLocked(0, false);
    return threads_ > 0;
  }

  void add(int listenFd) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!stopping_) addLocked(listenFd);
  }

  // Returns once no thread waits on the listening sockets or the watch set any
  // more; calls in progress go on and end by themselves. Connections still
  // without a whole header are closed. The listening sockets no longer accept
  // afterwards: they are only good for closing.
  void stop() {
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);  // never read: wakes the watcher for good
    // Wakes every thread in accept; later accepts fail at once.
    for (const Endpoint& ep : endpoints_) ::shutdown(ep.fd, SHUT_RDWR);
    cv_.wait(lock, [this] { return waiting_ == 0; });
    for (auto& [id, pending] : pending_) closeFd(pending.fd);
    pending_.clear();
    cv_.notify_all();
  }

  void waitStopped() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return stopping_ && waiting_ == 0; });
  }

 private:
  struct Endpoint {
    int fd = -1;
    size_t accepting = 0;  // threads in accept on it, or on their way there
  };

  // What a thread does next.
  enum class Next { kAccept, kWatch, kServe, kEnd };
  // How much of a request header is in.
  enum class HeaderState { kWhole, kPartial, kGone };

  // Makes `listenFd`'s accepts block, for at most the idle time so that an
  // idle thread can end, and starts a thread on it.
  void addLocked(int listenFd) {
    const int flags = ::fcntl(listenFd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(listenFd, F_SETFL, flags & ~O_NONBLOCK);
    const int idleMs = std::max(runtime().idleThreadMs.load(), 1);
    timeval tv{idleMs / 1000, (idleMs % 1000) * 1000};
    ::setsockopt(listenFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    endpoints_.push_back({listenFd, 0});
    spawnLocked(endpoints_.size() - 1, false);
  }

  // A new call thread starts in accept on endpoint `ep`, or as the watcher.
  bool spawnLocked(size_t ep, bool watching) {
    ++waiting_;
    ++threads_;
    if (!watching) ++endpoints_[ep].accepting;
    try {
      std::thread(&Listener::callThread, shared_from_this(), ep, endpoints_[ep].fd, watching).detach();
      return true;
    } catch (const std::system_error&) {
      --waiting_;
      --threads_;
      if (!watching) --endpoints_[ep].accepting;
      return false;
    }
  }

  // Leaves the waiting state; the last one out wakes a waiting stop().
  void leaveWaitingLocked() {
    --waiting_;
    if (stopping_ && waiting_ == 0) cv_.notify_all();
  }

  // Ends this thread, which waits in accept on `ep` (or watches, with `ep` past the end).
  Next endLocked(size_t ep) {
    if (ep < endpoints_.size()) --endpoints_[ep].accepting;
    --threads_;
    leaveWaitingLocked();
    return Next::kEnd;
  }

  static void callThread(std::shared_ptr<Listener> self, size_t ep, int listenFd, bool watching) {
    self->run(ep, listenFd, watching);
  }

  void run(size_t ep, int listenFd, bool watching) {
    Next next = watching ? Next::kWatch : Next::kAccept;
    for (;;) {
      PendingConnection call;
      const bool accepting = next == Next::kAccept;
      next = accepting ? acceptCall(ep, listenFd, call) : watch(ep, call);
      if (next == Next::kEnd) return;
      if (next != Next::kServe) continue;
      if (!serveAndRejoin(ep, call, accepting)) return;
      next = Next::kAccept;
    }
  }

  // Waits in accept for the next caller. kServe with `call` filled when its
  // header is in; kWatch when this thread is to watch the late ones.
  Next acceptCall(size_t ep, int listenFd, PendingConnection& call) {
    const int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      const int err = errno;
      if (err == EINTR || err == ECONNABORTED) return Next::kAccept;  // a signal ends nothing
      if (err == EMFILE || err == ENFILE) {
        refuseWithoutDescriptors(listenFd);
        return Next::kAccept;
      }
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return endLocked(ep);
      // Idle for the idle time (or failing): a thread beyond the minimum ends,
      // as long as another one is left in accept here.
      if (endpoints_[ep].accepting > 1 && threads_ > minThreads_) return endLocked(ep);
      if (err != EAGAIN && err != EWOULDBLOCK) ::poll(nullptr, 0, 10);  // never spin on a failing socket
      return Next::kAccept;
    }
    if (active_.load() >= maxCalls_) {
      // The reply is 13 bytes on a fresh socket: it never blocks.
      sendStatus(conn, kServerTooBusy);
      closeFd(conn);
      return Next::kAccept;
    }
    call.fd = conn;
    call.acceptedMs = wire::monotonicMs();
    const HeaderState state = awaitHeader(ep, call);
    if (state == HeaderState::kWhole) return Next::kServe;
    if (state == HeaderState::kGone) return Next::kAccept;
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      closeFd(conn);
      return Next::kAccept;  // the accept fails at once and ends this thread
    }
    addPendingLocked(call);
    if (watcher_) return Next::kAccept;
    // Nobody watches yet: this thread does, and leaves the accept to another.
    watcher_ = true;
    if (--endpoints_[ep].accepting == 0) spawnLocked(ep, false);
    return Next::kWatch;
  }

  // Reads the header of a caller that has just connected. A caller connects
  // and then writes its header, so the accept mostly wakes between the two:
  // the header is a moment away, and handing the connection to the watcher
  // would cost more than that moment. This thread waits that moment for it,
  // but only while another thread is in accept here, so that a caller who
  // never writes delays no other.
  HeaderState awaitHeader(size_t ep, PendingConnection& call) {
    bool mayWait;
    {
      std::lock_guard<std::mutex> lock(mu_);
      mayWait = !stopping_ && endpoints_[ep].accepting >= 2;
      if (mayWait) --endpoints_[ep].accepting;
    }
    if (!mayWait) return readHeader(call);
    timeval grace{0, kHeaderGraceMs * 1000};
    ::setsockopt(call.fd, SOL_SOCKET, SO_RCVTIMEO, &grace, sizeof grace);
    // Later reads of this connection never block: they wait by polling.
    const HeaderState state = readHeader(call, 0);
    std::lock_guard<std::mutex> lock(mu_);
    ++endpoints_[ep].accepting;
    return state;
  }

  // Watches the connections whose header is late. kServe with `call` filled
  // when a header is whole; kAccept once none is left to watch.
  Next watch(size_t ep, PendingConnection& call) {
    for (;;) {
      int timeout;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) {
          watcher_ = false;
          return endLocked(endpoints_.size());
        }
        const int64_t now = wire::monotonicMs();
        dropOverdueLocked(now);
        if (pending_.empty()) {
          watcher_ = false;
          ++endpoints_[ep].accepting;
          return Next::kAccept;
        }
        const int64_t due = pending_.begin()->second.acceptedMs + runtime().headerTimeoutMs.load();
        timeout = static_cast<int>(std::clamp<int64_t>(due - now, 0, 60 * 60 * 1000));
      }
      epoll_event event{};
      // One at a time: this thread serves the first header that completes.
      if (::epoll_wait(watchFd_, &event, 1, timeout) != 1 || event.data.u64 == kWakeTag) continue;
      if (!gatherHeader(event.data.u64, call)) continue;
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) {
        closeFd(call.fd);
        continue;
      }
      if (pending_.empty()) {
        watcher_ = false;
        return Next::kServe;
      }
      // Others still wait: a new thread watches them while this one serves.
      if (spawnLocked(ep, true)) return Next::kServe;
      sendStatus(call.fd, kServerTooBusy);
      closeFd(call.fd);
    }
  }

  // Serves `call` and counts this thread as in accept on `ep` again. False
  // when listening stopped meanwhile: the thread then ends. `accepting`: the
  // thread comes from accept on `ep` (else from watching).
  bool serveAndRejoin(size_t ep, const PendingConnection& call, bool accepting) {
    if (active_.load() >= maxCalls_) {
      sendStatus(call.fd, kServerTooBusy);
      closeFd(call.fd);
      std::lock_guard<std::mutex> lock(mu_);
      if (!accepting) ++endpoints_[ep].accepting;
      if (stopping_) {
        endLocked(ep);
        return false;
      }
      return true;
    }
    ++active_;
    {
      std::lock_guard<std::mutex> lock(mu_);
      leaveWaitingLocked();
      if (accepting) --endpoints_[ep].accepting;
      // Keep a thread in accept, so that callers beyond the limit hear "busy".
      if (endpoints_[ep].accepting == 0 && !stopping_ && threads_ <= maxCalls_ + endpoints_.size())
        spawnLocked(ep, false);
    }
    bool rejoined = false;
    serve(call, ep, rejoined);
    closeFd(call.fd);
    --active_;
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      --threads_;
      if (rejoined) {
        --endpoints_[ep].accepting;
        leaveWaitingLocked();
      }
      return false;
    }
    if (!rejoined) {
      ++waiting_;
      ++endpoints_[ep].accepting;
    }
    return true;
  }

  // Drops the connections whose header is overdue. They are kept in the order
  // they were accepted, so the oldest come first.
  void dropOverdueLocked(int64_t now) {
    const int64_t timeout = runtime().headerTimeoutMs.load();
    while (!pending_.empty() && pending_.begin()->second.acceptedMs + timeout <= now) {
      closeFd(pending_.begin()->second.fd);  // closing also takes it out of the watch set
      pending_.erase(pending_.begin());
    }
  }

  // Watches `conn` until its header is in. Takes ownership of the descriptor.
  void addPendingLocked(const PendingConnection& conn) {
    if (pending_.size() >= kMaxPendingConnections) {
      closeFd(pending_.begin()->second.fd);
      pending_.erase(pending_.begin());
    }
    const uint64_t id = nextPendingId_++;
    watchLocked(id, conn.fd, EPOLL_CTL_ADD);
    pending_.emplace(id, conn);
  }

  // Arms the one-shot watch of a pending connection: it is handled once per
  // arrival of bytes.
  void watchLocked(uint64_t id, int fd, int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = id;
    ::epoll_ctl(watchFd_, op, fd, &ev);
  }

  // Out of descriptors, accept fails at once whether or not a caller waits,
  // and a caller left in the backlog would wait for good. Make room by closing
  // the oldest silent caller; without one, wait for a caller, take it with the
  // spare descriptor, tell it the server is busy, and keep the spare again.
  void refuseWithoutDescriptors(int listenFd) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!pending_.empty()) {
        // Rather the oldest silent caller than a new one.
        closeFd(pending_.begin()->second.fd);
        pending_.erase(pending_.begin());
        return;
      }
    }
    pollfd pfd{listenFd, POLLIN, 0};
    if (::poll(&pfd, 1, 100) != 1) return;  // never spin while no caller waits
    const int spare = spareFd_.exchange(-1);
    if (spare < 0) return;  // another thread uses it
    closeFd(spare);
    const int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) {
      sendStatus(conn, kServerTooBusy);
      closeFd(conn);
    }
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  // Reads what has arrived of `conn`'s header without waiting; with
  // `firstFlags` 0 the first read waits for bytes up to the socket's receive
  // time-out. A connection
  // that ends before its header is in, or whose length word already fails the
  // call, is closed (the latter after its reply) and reported gone.
  static HeaderState readHeader(PendingConnection& conn, int firstFlags = MSG_DONTWAIT) {
    for (int flags = firstFlags;; flags = MSG_DONTWAIT) {
      // The header has a fixed size, so reading all of it at once never
      // takes bytes of the body.
      ssize_t n = ::recv(conn.fd, conn.head + conn.got, sizeof conn.head - conn.got, flags);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HeaderState::kPartial;
      if (n <= 0) {  // gone before its header was in: dropped without a reply
        closeFd(conn.fd);
        return HeaderState::kGone;
      }
      const size_t before = conn.got;
      conn.got += static_cast<size_t>(n);
      if (before < 4 && conn.got >= 4) {
        // The length word alone can already fail the call.
        const uint32_t length = wire::loadLe32(conn.head);
        if (length < wire::kRequestHeader || length - wire::kRequestHeader > kMaxPayload) {
          sendStatus(conn.fd, kCallFailed);
          closeFd(conn.fd);
          return HeaderState::kGone;
        }
      }
      if (conn.got == sizeof conn.head) return HeaderState::kWhole;
    }
  }

  // Reads what has arrived of pending connection `id`'s header. True with `ready`
  // filled when the header is whole; the connection then leaves the pending set.
  bool gatherHeader(uint64_t id, PendingConnection& ready) {
    PendingConnection conn;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = pending_.find(id);
      if (it == pending_.end()) return false;  // dropped meanwhile
      conn = it->second;
      pending_.erase(it);
    }
    const HeaderState state = readHeader(conn);
    if (state == HeaderState::kGone) return false;
    if (state == HeaderState::kWhole) {
      ready = conn;
      return true;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      closeFd(conn.fd);
      return false;
    }
    watchLocked(id, conn.fd, EPOLL_CTL_MOD);
    pending_.emplace(id, conn);
    return false;
  }

  // Counts this thread as in accept again, before its reply goes out: a
  // caller that calls again as soon as it has the reply then finds a thread
  // counted there (this one, about to be back) rather than none, which would
  // start a new thread per overlap.
  void rejoinWaiting(size_t ep, bool& rejoined) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    ++waiting_;
    ++endpoints_[ep].accepting;
    rejoined = true;
  }

  void serve(const PendingConnection& call, size_t ep, bool& rejoined) {
    const int conn = call.fd;
    CallContext ctx;
    ctx.fd = conn;

    const int64_t deadline = call.acceptedMs + runtime().requestTimeoutMs.load();
    const unsigned char* head = call.head;
    const uint32_t length = wire::loadLe32(head);
    Uuid uuid;
    std::memcpy(uuid.bytes.data(), head + 4, 16);
    const uint16_t major = wire::loadLe16(head + 20);
    const uint32_t procnum = wire::loadLe32(head + 24);
    const uint32_t n = wire::loadLe32(head + 28);
    if (n != length - wire::kRequestHeader) {
      sendStatus(conn, kCallFailed);
      return;
    }

    InterfaceEntry entry;
    {
      Runtime& rt = runtime();
      std::lock_guard<std::mutex> lock(rt.mu);
      if (auto it = rt.findInterfaceLocked(uuid, major); it != rt.interfaces.end()) entry = *it;
    }
    if (!entry.iface) {
      sendStatus(conn, kUnknownInterface);
      return;
    }
    if (procnum != 0) {
      sendStatus(conn, kProcnumOutOfRange);
      return;
    }
    if (entry.callback) {
      if (!ctx.readPid()) {
        sendStatus(conn, kCallFailed);
        return;
      }
      int32_t verdict;
      t_currentCall = &ctx;
      try {
        verdict = entry.callback(entry.iface, &ctx);
      } catch (...) {
        verdict = kAccessDenied;
      }
      t_currentCall = nullptr;
      if (verdict != 0) {
        sendStatus(conn, kAccessDenied);
        return;
      }
    }

    static const unsigned char kNoBytes[1] = {0};
    // Each call thread keeps its request buffer for the next call, unless a
    // large request made it large.
    thread_local wire::ByteBuffer body;
    constexpr size_t kKeptBodyBytes = 1024 * 1024;
    struct Trim {
      ~Trim() {
        if (body.capacity() > kKeptBodyBytes) body.clear();
      }
    } trim;
    if (!wire::readGrowing(conn, n, deadline, body)) return;  // gone or too slow: dropped

    char* result = nullptr;
    Status status = kOk;
    t_currentCall = &ctx;
    try {
      result = entry.iface->routine(n > 0 ? body.data() : kNoBytes, static_cast<int32_t>(n));
    } catch (...) {
      // A routine that cannot finish fails this call only.
      status = kCallFailed;
    }
    t_currentCall = nullptr;
    const size_t resultLength = result ? std::strlen(result) : 0;
    if (resultLength > kMaxPayload) status = kCallFailed;  // the caller could not take it
    // The text goes out from where the routine left it.
    unsigned char replyHead[4 + wire::kReplyHeader];
    wire::replyHead(status, result != nullptr, resultLength, replyHead);
    const bool withText = replyHead[8] != 0;
    // A reply to a caller that does not read must not hold a call thread
    // forever. A short one fits in the socket's buffer (the caller has sent
    // its whole request and reads nothing more) and never blocks.
    constexpr size_t kNeverBlocks = 16 * 1024;
    if (withText && resultLength > kNeverBlocks) {
      timeval tv{10, 0};
      ::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    rejoinWaiting(ep, rejoined);
    wire::writeFull2(conn, replyHead, sizeof replyHead, withText ? result : nullptr, withText ? resultLength : 0);
    std::free(result);
  }

  const uint32_t maxCalls_;
  int watchFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<int> spareFd_{-1};  // given up when descriptors run out, to refuse a caller
  std::atomic<uint32_t> active_{0};

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Endpoint> endpoints_;
  size_t waiting_ = 0;  // threads in accept, or watching
  size_t threads_ = 0;
  uint32_t minThreads_ = 1;
  bool watcher_ = false;  // a thread watches the connections whose header is late
  bool stopping_ = false;
  std::map<uint64_t, PendingConnection> pending_;  // by id, in the order accepted
  uint64_t nextPendingId_ = 1;
};

// Removes a socket file left by a server that is gone. A live server keeps it.
Status claimSocketPath(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kOk : kCantCreateEndpoint;
  if (!S_ISSOCK(st.st_mode)) return kCantCreateEndpoint;  // never remove what is not ours to remove
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return kCantCreateEndpoint;
  sockaddr_un addr = wire::socketAddress(path);
  int r = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int err = errno;
  closeFd(probe);
  if (r == 0 || err == EAGAIN || err == EINPROGRESS) return kDuplicateEndpoint;
  if (err == ECONNREFUSED) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? kOk : kCantCreateEndpoint;
  return err == ENOENT ? kOk : kCantCreateEndpoint;
}

}  // namespace

Status serverUseProtseqEp(std::u16string_view protseq, uint32_t maxCalls, std::u16string_view endpoint) {
  if (protseq != u"ncalrpc") return kProtseqNotSupported;
  auto name = support::utf16ToUtf8Strict(endpoint);
  if (!name || name->empty()) return kInvalidEndpointFormat;

  Runtime& rt = runtime();
  std::lock_guard<std::mutex> lock(rt.mu);
  for (const auto& ep : rt.endpoints)
    if (ep.name == *name) return kOk;

  std::string path;
  if (Status s = wire::endpointSocketPath(*name, kCantCreateEndpoint, path); s != kOk) return s;

  if (Status s = claimSocketPath(path); s != kOk) return s;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kCantCreateEndpoint;
  sockaddr_un addr = wire::socketAddress(path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Status s = errno == EADDRINUSE ? kDuplicateEndpoint : kCantCreateEndpoint;
    closeFd(fd);
    return s;
  }
  struct stat st{};
  if (::chmod(path.c_str(), 0600) != 0 || ::stat(path.c_str(), &st) != 0 ||
      ::listen(fd, static_cast<int>(std::max<uint32_t>(maxCalls, SOMAXCONN))) != 0) {
    closeFd(fd);
    ::unlink(path.c_str());
    return kCantCreateEndpoint;
  }
  rt.endpoints.push_back({*name, path, fd, st.st_dev, st.st_ino});
  if (rt.listener) rt.listener->add(fd);
  return kOk;
}

Status serverRegisterIfEx(const ServerInterface* iface, const Uuid* /*mgrType*/, const void* /*mgrEpv*/,
                          uint32_t /*flags*/, uint32_t /*maxCalls*/, SecurityCallback callback) {
  if (!iface || !iface->routine) return kInvalidParameter;
  Runtime& rt = runtime();
  std::lock_guard<std::mutex> lock(rt.mu);
  if (auto it = rt.findInterfaceLocked(iface->id.uuid, iface->id.major); it != rt.interfaces.end())
    *it = {iface, callback};
  else
    rt.interfaces.push_back({iface, callback});
  return kOk;
}

Status serverListen(uint32_t minThreads, uint32_t maxCalls, bool dontWait) {
  Runtime& rt = runtime();
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> lock(rt.mu);
    if (rt.listener) return kAlreadyListening;
    if (rt.endpoints.empty()) return kNoProtseqsRegistered;
    listener = std::make_shared<Listener>(maxCalls ? maxCalls : kDefaultMaxCalls);
    std::vector<int> fds;
    for (const auto& ep : rt.endpoints) fds.push_back(ep.fd);
    if (!listener->start(minThreads, fds)) return kOutOfResources;
    rt.listener = listener;
  }
  if (!dontWait) listener->waitStopped();
  return kOk;
}

Status mgmtStopServerListening(const void* binding) {
  if (binding) return kInvalidBinding;
  Runtime& rt = runtime();
  std::shared_ptr<Listener> listener;
  std::vector<EndpointEntry> endpoints;
  {
    std::lock_guard<std::mutex> lock(rt.mu);
    if (!rt.listener) return kNotListening;
    listener = std::move(rt.listener);
  }
  listener->stop();
  {
    std::lock_guard<std::mutex> lock(rt.mu);
    endpoints = std::move(rt.endpoints);
    rt.endpoints.clear();
  }
  for (const auto& ep : endpoints) {
    closeFd(ep.fd);
    struct stat st{};
    // Only remove the file when it is still the socket we bound.
    if (::lstat(ep.path.c_str(), &st) == 0 && st.st_dev == ep.dev && st.st_ino == ep.ino) ::unlink(ep.path.c_str());
  }
  return kOk;
}

Status serverUnregisterIf(const ServerInterface* iface, const Uuid* /*mgrType*/, bool /*waitForCallsToComplete*/) {
  Runtime& rt = runtime();
  std::lock_guard<std::mutex> lock(rt.mu);
  if (!iface) {
    rt.interfaces.clear();
    return kOk;
  }
  auto it = rt.findInterfaceLocked(iface->id.uuid, iface->id.major);
  if (it == rt.interfaces.end()) return kUnknownInterface;
  rt.interfaces.erase(it);
  return kOk;
}

Status serverInqCallAttributes(void* context, CallAttributes& attributes) {
  auto* call = context ? static_cast<CallContext*>(context) : t_currentCall;
  if (!call) return kNoCallActive;
  if (attributes.version != 2) return kInvalidParameter;
  if (attributes.flags & kQueryClientPid) {
    if (!call->readPid()) return kCallFailed;
    attributes.clientPid = call->pid;
  }
  return kOk;
}

void setRequestTimeoutMs(int ms) { runtime().requestTimeoutMs = ms; }

void setHeaderTimeoutMs(int ms) { runtime().headerTimeoutMs = ms; }

void setIdleThreadTimeoutMs(int ms) { runtime().idleThreadMs = ms; }

}  // namespace platform::rpc
