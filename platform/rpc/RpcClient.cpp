#include "platform/rpc/RpcClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/TextConv.h"
#include "platform/rpc/Wire.h"

namespace platform::rpc {
namespace {

bool isSpecial(char16_t c) { return c == u'\\' || c == u'[' || c == u']' || c == u',' || c == u':' || c == u'@'; }

void appendEscaped(std::u16string& out, std::u16string_view part) {
  for (char16_t c : part) {
    if (isSpecial(c)) out += u'\\';
    out += c;
  }
}

// Reads up to (not including) the first unescaped character of `stops`, unescaping.
// Leaves `pos` on that character (or at the end).
std::u16string takeUntil(std::u16string_view s, size_t& pos, std::u16string_view stops) {
  std::u16string out;
  while (pos < s.size()) {
    char16_t c = s[pos];
    if (c == u'\\' && pos + 1 < s.size()) {
      out += s[pos + 1];
      pos += 2;
      continue;
    }
    if (stops.find(c) != std::u16string_view::npos) break;
    out += c;
    ++pos;
  }
  return out;
}

// The bound of the calling thread's CallTimeoutScope: its time-out and
// deadline (CLOCK_MONOTONIC ms), 0 and -1 outside a scope.
thread_local int t_callTimeoutMs = 0;
thread_local int64_t t_callDeadlineMs = -1;

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

CallTimeoutScope::CallTimeoutScope(int timeoutMs)
    : previousTimeoutMs_(t_callTimeoutMs), previousDeadlineMs_(t_callDeadlineMs) {
  t_callTimeoutMs = timeoutMs > 0 ? timeoutMs : 0;
  t_callDeadlineMs = timeoutMs > 0 ? wire::monotonicMs() + timeoutMs : -1;
}

CallTimeoutScope::~CallTimeoutScope() {
  t_callTimeoutMs = previousTimeoutMs_;
  t_callDeadlineMs = previousDeadlineMs_;
}

int callTimeoutMs() { return t_callTimeoutMs; }

Status stringBindingCompose(std::u16string_view objUuid, std::u16string_view protseq, std::u16string_view netAddr,
                            std::u16string_view endpoint, std::u16string_view options, std::u16string& stringBinding) {
  std::u16string s;
  if (!objUuid.empty()) {
    appendEscaped(s, objUuid);
    s += u'@';
  }
  appendEscaped(s, protseq);
  s += u':';
  appendEscaped(s, netAddr);
  if (!endpoint.empty() || !options.empty()) {
    s += u'[';
    appendEscaped(s, endpoint);
    if (!options.empty()) {
      s += u',';
      appendEscaped(s, options);
    }
    s += u']';
  }
  stringBinding = std::move(s);
  return kOk;
}

Status bindingFromStringBinding(std::u16string_view text, Binding& binding) {
  binding = Binding{};
  size_t pos = 0;
  std::u16string first = takeUntil(text, pos, u"@:");
  std::u16string protseq;
  if (pos < text.size() && text[pos] == u'@') {
    ++pos;
    protseq = takeUntil(text, pos, u":");
  } else {
    protseq = std::move(first);
  }
  if (pos >= text.size() || text[pos] != u':') return kInvalidStringBinding;
  ++pos;
  std::u16string netAddr = takeUntil(text, pos, u"[");
  std::u16string endpoint;
  if (pos < text.size()) {
    ++pos;  // '['
    endpoint = takeUntil(text, pos, u",]");
    if (pos < text.size() && text[pos] == u',') {
      ++pos;
      takeUntil(text, pos, u"]");
    }
    if (pos >= text.size() || text[pos] != u']' || pos + 1 != text.size()) return kInvalidStringBinding;
  }
  if (protseq != u"ncalrpc") return kProtseqNotSupported;
  // The local protocol sequence has no network address beyond this machine.
  if (!netAddr.empty() && netAddr != u"localhost" && netAddr != u".") return kInvalidStringBinding;

  auto name = support::utf16ToUtf8Strict(endpoint);
  if (!name || name->empty()) return kInvalidEndpointFormat;
  std::string path;
  if (Status s = wire::endpointSocketPath(*name, kServerUnavailable, path); s != kOk) return s;
  binding.endpoint = *name;
  binding.socketPath = std::move(path);
  return kOk;
}

Status stringFree(std::u16string& s) {
  std::u16string().swap(s);
  return kOk;
}

Status bindingFree(Binding& binding) {
  binding = Binding{};
  return kOk;
}

char* clientCall(const Binding& binding, const InterfaceId& iface, uint32_t procnum, const unsigned char* data,
                 int32_t len) {
  if (!binding.valid()) throw RpcException(kInvalidBinding);
  if (len < 0 || (len > 0 && !data)) throw RpcException(kInvalidParameter);
  const auto n = static_cast<uint32_t>(len);
  if (n > kMaxPayload) throw RpcException(kCallFailed);

  FdGuard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) throw RpcException(kServerUnavailable);
  sockaddr_un addr = wire::socketAddress(binding.socketPath);
  int r;
  do {
    r = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int err = errno;
    const char* cause = err == ENOENT         ? "no such endpoint"
                        : err == ECONNREFUSED ? "connection refused (no server listens)"
                                              : std::strerror(err);
    throw RpcException(kServerUnavailable, "endpoint " + binding.endpoint + ": " + cause);
  }

  unsigned char head[4 + wire::kRequestHeader];
  wire::storeLe32(head, wire::kRequestHeader + n);
  std::memcpy(head + 4, iface.uuid.bytes.data(), 16);
  wire::storeLe16(head + 20, iface.major);
  wire::storeLe16(head + 22, iface.minor);
  wire::storeLe32(head + 24, procnum);
  wire::storeLe32(head + 28, n);
  // A server that refuses the call may close before reading the body; its reply
  // is still waiting for us, so read on whether or not the write went through.
  wire::writeFull2(fd.get(), head, sizeof head, data, n);

  unsigned char reply[4 + wire::kReplyHeader];
  if (!wire::readFull(fd.get(), reply, sizeof reply, -1))
    throw RpcException(kCallFailed, "endpoint " + binding.endpoint + ": no reply");
  const uint32_t length = wire::loadLe32(reply);
  const auto status = static_cast<Status>(wire::loadLe32(reply + 4));
  const uint8_t flag = reply[8];
  const uint32_t m = wire::loadLe32(reply + 9);
  if (length < wire::kReplyHeader || m != length - wire::kReplyHeader || m > kMaxPayload || flag > 1 ||
      (flag == 0 && m != 0))
    throw RpcException(kCallFailed, "endpoint " + binding.endpoint + ": unreadable reply");
  if (status != kOk) throw RpcException(status);
  if (flag == 0) return nullptr;
  // The body is taken as it arrives, as the server takes a request's: an
  // announced length is only a claim until its bytes come. The server sends it
  // right behind its header, so a body still missing at the call's deadline
  // comes from a peer that stalled; it must not hold this thread.
  const int64_t deadline = t_callDeadlineMs;
  // The body lands in the buffer the caller gets, with room for the NUL.
  wire::ByteBuffer body;
  if (!wire::readGrowing(fd.get(), m, deadline, body, 1)) {
    if (deadline >= 0 && wire::monotonicMs() >= deadline)
      throw RpcException(kCallCancelled,
                         "endpoint " + binding.endpoint + ": reply body stalled past the call's time-out");
    throw RpcException(kCallFailed, "endpoint " + binding.endpoint + ": reply cut short");
  }
  body.data()[m] = '\0';
  return reinterpret_cast<char*>(body.release());
}

}  // namespace platform::rpc
