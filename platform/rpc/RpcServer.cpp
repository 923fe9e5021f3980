#include "platform/rpc/RpcServer.h"

#include <fcntl.h>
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

// Tags of the epoll set. Any other tag is the id of a connection that has not
// yet sent its whole request header.
constexpr uint64_t kWakeTag = uint64_t{1} << 63;
constexpr uint64_t kListenTag = uint64_t{1} << 62;

// Connections that wait for their header cost a descriptor and a few bytes, never
// a thread. Beyond this many the oldest is dropped to make room.
constexpr size_t kMaxPendingConnections = 4096;
// Connections accepted per wake-up, so that one busy endpoint does not hold a
// thread away from connections that are ready.
constexpr int kAcceptBatch = 64;
// A connection whose request header is still on its way.
struct PendingConnection {
  int fd = -1;
  int64_t acceptedMs = 0;
  size_t got = 0;
  unsigned char head[4 + wire::kRequestHeader] = {};
};

// One period of listening. Call threads take turns waiting on the shared epoll
// set, which holds the listening sockets and the accepted connections that have
// not sent their request header yet. A waiting thread accepts connections and
// gathers header bytes without blocking; the one that completes a header serves
// the call itself (no hand-off), after making sure another thread is left
// waiting. A silent or slow caller thus holds no thread until its header is in,
// and a header not in within the header time-out is dropped. Threads above the
// minimum that stay idle end. Call threads are detached and keep the listener
// alive until they end.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  explicit Listener(uint32_t maxCalls) : maxCalls_(maxCalls) {}

  ~Listener() {
    closeFd(epollFd_);
    closeFd(wakeFd_);
    closeFd(spareFd_);
    for (auto& [id, pending] : pending_) closeFd(pending.fd);
  }

  bool start(uint32_t minThreads, const std::vector<int>& listenFds) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (epollFd_ < 0 || wakeFd_ < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev) != 0) return false;
    for (int fd : listenFds)
      if (!add(fd)) return false;
    std::lock_guard<std::mutex> lock(mu_);
    minThreads_ = std::max<uint32_t>(minThreads, 1);
    for (uint32_t i = 0; i < minThreads_; ++i)
      if (!spawnLocked()) return i > 0;
    return true;
  }

  bool add(int listenFd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenTag | static_cast<uint32_t>(listenFd);
    return ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd, &ev) == 0;
  }

  // Returns once no thread waits on the listening sockets any more; calls in
  // progress go on and end by themselves. Connections still without a whole
  // header are closed.
  void stop() {
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);  // never read: wakes every waiter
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
  // A new call thread starts in the waiting state.
  bool spawnLocked() {
    ++waiting_;
    ++threads_;
    try {
      std::thread(&Listener::callThread, shared_from_this()).detach();
      return true;
    } catch (const std::system_error&) {
      --waiting_;
      --threads_;
      return false;
    }
  }

  // Leaves the waiting state; the last one out wakes a waiting stop().
  void leaveWaitingLocked() {
    --waiting_;
    if (stopping_ && waiting_ == 0) cv_.notify_all();
  }

  static void callThread(std::shared_ptr<Listener> self) { self->run(); }

  // How long a waiting thread may sleep: until the oldest header is due, or
  // until this thread has been idle long enough to end; -1 for no limit.
  int waitTimeoutLocked(int64_t now, int64_t idleSince) const {
    Runtime& rt = runtime();
    int64_t due = idleSince + rt.idleThreadMs.load();
    if (!pending_.empty()) due = std::min(due, pending_.begin()->second.acceptedMs + rt.headerTimeoutMs.load());
    return static_cast<int>(std::clamp<int64_t>(due - now, 0, 60 * 60 * 1000));
  }

  // Drops the connections whose header is overdue. They are kept in the order
  // they were accepted, so the oldest come first.
  void dropOverdueLocked(int64_t now) {
    const int64_t timeout = runtime().headerTimeoutMs.load();
    while (!pending_.empty() && pending_.begin()->second.acceptedMs + timeout <= now) {
      closeFd(pending_.begin()->second.fd);  // closing also takes it out of the epoll set
      pending_.erase(pending_.begin());
    }
  }

  // Watches `conn` until its header is in. Takes ownership of the descriptor.
  void addPending(PendingConnection conn) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      closeFd(conn.fd);
      return;
    }
    if (pending_.size() >= kMaxPendingConnections) {
      closeFd(pending_.begin()->second.fd);
      pending_.erase(pending_.begin());
    }
    const uint64_t id = nextPendingId_++;
    watchLocked(id, conn.fd, EPOLL_CTL_ADD);
    pending_.emplace(id, conn);
  }

  // Arms the one-shot watch of a pending connection: one thread at a time
  // handles it.
  void watchLocked(uint64_t id, int fd, int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = id;
    ::epoll_ctl(epollFd_, op, fd, &ev);
  }

  // Accepts what is waiting on `listenFd`. A connection beyond the call limit
  // hears "busy" at once; the others wait for their header without a thread.
  // A caller writes its header right after connecting, so it is often in
  // already: when this thread has no call yet (`haveCall` false), the first
  // such connection becomes its call at once, without a round through the
  // epoll set, and accepting stops there (the backlog wakes another thread).
  void acceptFrom(int listenFd, PendingConnection& call, bool& haveCall) {
    for (int i = 0; i < kAcceptBatch; ++i) {
      int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        if (errno == EINTR) continue;
        if (errno == EMFILE || errno == ENFILE) refuseWithoutDescriptors(listenFd);
        return;
      }
      if (active_.load() >= maxCalls_) {
        // The reply is 13 bytes on a fresh socket: it never blocks.
        sendStatus(conn, kServerTooBusy);
        closeFd(conn);
        continue;
      }
      PendingConnection pending;
      pending.fd = conn;
      pending.acceptedMs = wire::monotonicMs();
      if (!haveCall) {
        const HeaderState state = readHeader(pending);
        if (state == HeaderState::kGone) continue;
        if (state == HeaderState::kWhole) {
          call = pending;
          haveCall = true;
          return;
        }
      }
      addPending(pending);
    }
  }

  // Out of descriptors: a caller left in the backlog would keep the listening
  // socket readable and every waiting thread spinning. Make room with the spare
  // descriptor, tell the caller the server is busy, and keep the spare again.
  void refuseWithoutDescriptors(int listenFd) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!pending_.empty()) {
      // Rather the oldest silent caller than a new one.
      closeFd(pending_.begin()->second.fd);
      pending_.erase(pending_.begin());
      return;
    }
    if (spareFd_ < 0) return;
    closeFd(spareFd_);
    int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) {
      sendStatus(conn, kServerTooBusy);
      closeFd(conn);
    }
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  enum class HeaderState { kWhole, kPartial, kGone };

  // Reads what has arrived of `conn`'s header without waiting. A connection
  // that ends before its header is in, or whose length word already fails the
  // call, is closed (the latter after its reply) and reported gone.
  static HeaderState readHeader(PendingConnection& conn) {
    for (;;) {
      // The header has a fixed size, so reading all of it at once never
      // takes bytes of the body.
      ssize_t n = ::recv(conn.fd, conn.head + conn.got, sizeof conn.head - conn.got, MSG_DONTWAIT);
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

  void run() {
    epoll_event events[8];
    int64_t idleSince = wire::monotonicMs();
    for (;;) {
      int timeout;
      {
        std::lock_guard<std::mutex> lock(mu_);
        timeout = waitTimeoutLocked(wire::monotonicMs(), idleSince);
      }
      int n = ::epoll_wait(epollFd_, events, 8, timeout);
      // A signal interrupts the wait (whatever SA_RESTART says); it ends nothing.
      if (n < 0 && errno != EINTR) break;
      PendingConnection call;
      bool haveCall = false;
      for (int i = 0; i < n; ++i) {
        const uint64_t tag = events[i].data.u64;
        if (tag == kWakeTag) continue;
        if (tag & kListenTag) {
          acceptFrom(static_cast<int>(tag & 0xffffffffu), call, haveCall);
        } else if (haveCall) {
          // This thread serves one call; another thread takes this connection.
          std::lock_guard<std::mutex> lock(mu_);
          if (auto it = pending_.find(tag); it != pending_.end()) watchLocked(tag, it->second.fd, EPOLL_CTL_MOD);
        } else {
          haveCall = gatherHeader(tag, call);
        }
      }
      if (!haveCall) {
        const int64_t now = wire::monotonicMs();
        std::lock_guard<std::mutex> lock(mu_);
        dropOverdueLocked(now);
        if (stopping_) break;
        // A thread beyond the minimum that found nothing to serve for a while
        // ends, as long as another one is left waiting.
        if (now - idleSince >= runtime().idleThreadMs.load() && waiting_ > 1 && threads_ > minThreads_) {
          --threads_;
          leaveWaitingLocked();
          return;
        }
        if (now - idleSince >= runtime().idleThreadMs.load()) idleSince = now;  // stays: start a new period
        continue;
      }
      if (active_.load() >= maxCalls_) {
        sendStatus(call.fd, kServerTooBusy);
        closeFd(call.fd);
        continue;
      }
      ++active_;
      {
        std::lock_guard<std::mutex> lock(mu_);
        leaveWaitingLocked();
        // Keep one thread waiting, so that callers beyond the limit hear "busy".
        if (waiting_ == 0 && !stopping_ && threads_ <= maxCalls_) spawnLocked();
      }
      bool rejoined = false;
      serve(call, rejoined);
      closeFd(call.fd);
      --active_;
      idleSince = wire::monotonicMs();
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) {
        --threads_;
        if (rejoined) leaveWaitingLocked();
        return;
      }
      if (!rejoined) ++waiting_;
    }
    std::lock_guard<std::mutex> lock(mu_);
    --threads_;
    leaveWaitingLocked();
  }

  // Counts this thread as waiting again, before its reply goes out: a caller
  // that calls again as soon as it has the reply then finds a thread counted
  // as waiting (this one, about to be back) rather than none, which would
  // start a new thread per overlap, each one more thread woken per caller.
  void rejoinWaiting(bool& rejoined) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    ++waiting_;
    rejoined = true;
  }

  void serve(const PendingConnection& call, bool& rejoined) {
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
    rejoinWaiting(rejoined);
    wire::writeFull2(conn, replyHead, sizeof replyHead, withText ? result : nullptr, withText ? resultLength : 0);
    std::free(result);
  }

  const uint32_t maxCalls_;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  int spareFd_ = -1;  // given up when descriptors run out, to refuse a caller
  std::atomic<uint32_t> active_{0};

  std::mutex mu_;
  std::condition_variable cv_;
  size_t waiting_ = 0;  // threads waiting for a connection or gathering headers
  size_t threads_ = 0;
  uint32_t minThreads_ = 1;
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
    if (!listener->start(minThreads, fds)) {
      listener->stop();
      return kOutOfResources;
    }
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
