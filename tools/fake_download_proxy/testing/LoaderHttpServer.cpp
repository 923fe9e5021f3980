/*
 * Serves one play task to a player over loopback HTTP, taking the bytes from the host's loader
 * callback. The constructor opens the socket and starts an accept thread, which waits for the
 * callback and then gives each connection its own thread. That thread reads one request, asks the
 * callback for size and type, and polls it for data until the range is sent. m_mutex guards the
 * callback, the stop flag and the connections; m_wake signals changes to the first two. Threads
 * keep using the callback pointer they fetched, so it must live until the destructor has joined
 * them.
 */
#include "tools/fake_download_proxy/testing/LoaderHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "support/TextConv.h"

namespace fake_dlproxy {

namespace {

constexpr int64_t kPollStep = 64 * 1024;
constexpr size_t kHeaderLimit = 16 * 1024;
// How long the server waits before asking again for bytes not yet downloaded.
constexpr int kRetryMs = 5;

// The data request handed to PollingData: a copy of what the loader responds.
class PollRequest final : public rkdlproxy::IRkProxyLoaderRequest {
 public:
  PollRequest(int64_t offset, int32_t length) : m_offset(offset), m_length(length) {}
  int32_t GetRequestedLength() override { return m_length; }
  void RespondWithData(const uint8_t* data, int32_t length) override {
    // Cut to the requested length, so serve cannot send past the range. A null or empty response
    // leaves the data empty, which serve takes as not there yet.
    if (data && length > 0) m_data.assign(data, data + std::min(length, m_length));
  }
  int64_t GetRequestedOffset() override { return m_offset; }
  const char16_t* GetRequestText() override { return u""; }
  const std::vector<uint8_t>& data() const { return m_data; }

 private:
  int64_t m_offset;
  int32_t m_length;
  std::vector<uint8_t> m_data;
};

bool sendAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a player that hung up into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// The request's head, up to the empty line; empty when the peer went away or sent too much.
std::string readHead(int fd) {
  std::string head;
  char chunk[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kHeaderLimit) return {};
    const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    head.append(chunk, static_cast<size_t>(got));
  }
  return head;
}

// "Range: bytes=S-" or "bytes=S-E": true with the bounds (E = -1 when open).
bool rangeOf(const std::string& head, int64_t& start, int64_t& end) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Searched in a lower-case copy of the same length, so the offset also fits the original. The
  // leading line break makes it match only at the start of a header line.
  const size_t at = lower.find("\r\nrange: bytes=");
  if (at == std::string::npos) return false;
  const char* text = head.c_str() + at + std::strlen("\r\nrange: bytes=");
  start = 0;
  end = -1;
  // "500-999" sets both bounds; "500-" sets only the start, and end keeps its -1.
  if (std::sscanf(text, "%" SCNd64 "-%" SCNd64, &start, &end) < 1) return false;
  return start >= 0;
}

}  // namespace

LoaderHttpServer::LoaderHttpServer(int32_t taskId) : m_taskId(taskId) {
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return;
  // The port stays 0, so the system picks a free one, and getsockname reads it back for url().
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd.get(), 16) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  m_port = ntohs(address.sin_port);
  m_listener = std::move(fd);
  m_acceptor = std::thread(&LoaderHttpServer::acceptLoop, this);
}

LoaderHttpServer::~LoaderHttpServer() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    // Shut down but not closed: this wakes threads blocked on the socket, while serve still owns
    // the descriptor and closes it.
    for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
  }
  m_wake.notify_all();
  if (m_listener) ::shutdown(m_listener.get(), SHUT_RDWR);
  if (m_acceptor.joinable()) m_acceptor.join();
  // No new connection threads once the acceptor is gone.
  for (std::thread& t : m_threads) t.join();
}

std::u16string LoaderHttpServer::url() const {
  return support::utf8ToUtf16("http://127.0.0.1:" + std::to_string(m_port) + "/task/" + std::to_string(m_taskId));
}

void LoaderHttpServer::setCallback(rkdlproxy::RkProxyLoaderBaseCallback* callback) {
  {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
  }
  m_wake.notify_all();
}

rkdlproxy::RkProxyLoaderBaseCallback* LoaderHttpServer::waitForCallback() {
  std::unique_lock lock(m_mutex);
  m_wake.wait(lock, [this] { return m_stopping || m_callback; });
  return m_stopping ? nullptr : m_callback;
}

bool LoaderHttpServer::pause(int ms) {
  // False as soon as the server is stopping, true once the full time has passed.
  std::unique_lock lock(m_mutex);
  return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void LoaderHttpServer::acceptLoop() {
  rkdlproxy::RkProxyLoaderBaseCallback* callback = waitForCallback();
  if (!callback) return;
  callback->OnStartTask(m_taskId);
  for (;;) {
    const int fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    // Locked before the flag is read, so a new connection is either listed in time for the
    // destructor to shut it down or closed here.
    std::lock_guard lock(m_mutex);
    if (fd < 0 || m_stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    m_connections.push_back(fd);
    m_threads.emplace_back(&LoaderHttpServer::serve, this, fd);
  }
}

void LoaderHttpServer::serve(int fd) {
  rkdlproxy::RkProxyLoaderBaseCallback* callback = waitForCallback();
  const std::string head = callback ? readHead(fd) : std::string();
  const int64_t size = head.empty() ? 0 : callback->GetFileSize(m_taskId, 0);
  int64_t start = 0;
  int64_t end = -1;
  const bool ranged = rangeOf(head, start, end);
  // With a size of 1000, "500-" ends at 999 and sends 500 bytes, and "0-4999" is cut to 999. A
  // start of 1000 lies past the end and gets the 416 reply.
  if (end < 0 || end >= size) end = size - 1;
  if (!head.empty() && (size <= 0 || start > end)) {
    const std::string reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    sendAll(fd, reply.data(), reply.size());
  } else if (!head.empty()) {
    callback->OnStartRequest(m_taskId, 0, start, end);
    const std::u16string address = url();
    const std::string type = support::utf16ToUtf8(callback->GetContentType(0, address.c_str()));
    std::string reply = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    if (ranged)
      reply += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
               std::to_string(size) + "\r\n";
    reply += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(end - start + 1) +
             "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n";
    bool open = sendAll(fd, reply.data(), reply.size());
    for (int64_t at = start; open && at <= end;) {
      // For bytes 0 to 99999 the first request asks for 65536 and, if that is filled, the next for
      // 34464. A shorter response moves on by what came.
      PollRequest request(at, static_cast<int32_t>(std::min(kPollStep, end + 1 - at)));
      callback->PollingData(m_taskId, 0, &request);
      if (request.data().empty()) {
        open = pause(kRetryMs);
        continue;
      }
      open = sendAll(fd, request.data().data(), request.data().size());
      at += static_cast<int64_t>(request.data().size());
    }
    callback->OnCloseRequest(m_taskId, 0, 0);
  }
  // Unlisting and closing under one lock keeps the destructor from shutting down a descriptor
  // number already reused elsewhere.
  std::lock_guard lock(m_mutex);
  m_connections.erase(std::find(m_connections.begin(), m_connections.end(), fd));
  ::close(fd);
}

}  // namespace fake_dlproxy
