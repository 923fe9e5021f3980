// The transport within one process: a server runtime and clients on other threads,
// plus raw sockets that send frames no well-behaved client would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of bytes allocated now (its runtime exports
// it; GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcServer.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ChildProcess.h"

namespace rpc = platform::rpc;

namespace {

const rpc::InterfaceId kIface{*rpc::Uuid::parse("11111111-2222-3333-4444-555555555555"), 1, 0};

// The routine's behaviour is chosen by the first request byte.
std::mutex g_mu;
std::condition_variable g_cv;
int g_blocked = 0;
bool g_release = false;
std::atomic<int> g_routineCalls{0};

char* dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

char* testRoutine(const unsigned char* data, int32_t len) {
  ++g_routineCalls;
  if (len == 0) return nullptr;
  std::string rest(reinterpret_cast<const char*>(data) + 1, static_cast<size_t>(len - 1));
  switch (data[0]) {
    case 'e':
      return dup(rest);
    case 't':
      throw std::runtime_error("routine failed");
    case 'b': {
      std::unique_lock<std::mutex> lock(g_mu);
      ++g_blocked;
      g_cv.notify_all();
      g_cv.wait(lock, [] { return g_release; });
      --g_blocked;
      return dup("released");
    }
    default:
      return dup("?");
  }
}

const rpc::ServerInterface kServer{kIface, testRoutine};

std::atomic<uint32_t> g_seenPid{0};
std::atomic<uint32_t> g_seenPidCurrent{0};
std::atomic<int32_t> g_verdict{0};

int32_t testCallback(const rpc::ServerInterface*, void* context) {
  rpc::CallAttributes a;
  a.flags = rpc::kQueryClientPid;
  if (rpc::serverInqCallAttributes(context, a) != rpc::kOk) return 87;
  g_seenPid = a.clientPid;
  rpc::CallAttributes b;
  b.flags = rpc::kQueryClientPid;
  if (rpc::serverInqCallAttributes(nullptr, b) == rpc::kOk) g_seenPidCurrent = b.clientPid;
  return g_verdict.load();
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

class RpcTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_verdict = 0;
    g_routineCalls = 0;
    ASSERT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"test_ep"), rpc::kOk);
    ASSERT_EQ(rpc::serverRegisterIfEx(&kServer, nullptr, nullptr, rpc::kIfAllowCallbacksWithNoAuth, 0, testCallback),
              rpc::kOk);
  }
  void TearDown() override {
    // Endpoints stay with the process until a listen ends, so a test that never
    // listened ends one here: the next test's endpoint then lives in its own
    // runtime folder, not in this test's, which is gone.
    if (rpc::mgmtStopServerListening(nullptr) == rpc::kNotListening && rpc::serverListen(1, 1, true) == rpc::kOk)
      rpc::mgmtStopServerListening(nullptr);
    rpc::serverUnregisterIf(nullptr, nullptr, false);
    rpc::setRequestTimeoutMs(10000);
    rpc::setHeaderTimeoutMs(2000);
    rpc::setIdleThreadTimeoutMs(30000);
  }
  void listen(uint32_t maxCalls = 1234) { ASSERT_EQ(rpc::serverListen(1, maxCalls, true), rpc::kOk); }

  static rpc::Binding bind(const std::u16string& endpoint) {
    std::u16string sb;
    EXPECT_EQ(rpc::stringBindingCompose(u"", u"ncalrpc", u"", endpoint, u"", sb), rpc::kOk);
    rpc::Binding b;
    EXPECT_EQ(rpc::bindingFromStringBinding(sb, b), rpc::kOk);
    return b;
  }

  // The call's reply, "<null>" for a null reply, or "status N".
  static std::string call(const rpc::Binding& b, const std::string& req, const rpc::InterfaceId& id = kIface,
                          uint32_t procnum = 0) {
    try {
      char* r = rpc::clientCall(b, id, procnum, reinterpret_cast<const unsigned char*>(req.data()),
                                static_cast<int32_t>(req.size()));
      if (!r) return "<null>";
      std::string s(r);
      std::free(r);
      return s;
    } catch (const rpc::RpcException& e) {
      return "status " + std::to_string(e.status());
    }
  }

  std::string socketPath() const { return rt_.path() + "/ncalrpc/test_ep"; }

  // A listening socket at endpoint "fake_ep" that the test answers by hand; -1
  // when it cannot be made.
  int fakeServer() const {
    const std::string path = rt_.path() + "/ncalrpc/fake_ep";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) {
      ::close(listener);
      return -1;
    }
    return listener;
  }

  // Takes the next call at `listener` and sends a reply header announcing a
  // string of `announced` bytes, followed by `sent` only. The connection, left
  // open, or -1.
  static int acceptAndReply(int listener, uint32_t announced, const std::string& sent) {
    const int peer = ::accept(listener, nullptr, nullptr);
    char request[64];
    if (peer < 0 || ::recv(peer, request, sizeof request, 0) <= 0) return -1;
    const std::string head = le32(9 + announced) + le32(0) + "\x01" + le32(announced) + sent;
    if (::send(peer, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return -1;
    return peer;
  }

  // Sends raw bytes on a fresh connection and returns what comes back until EOF.
  std::string raw(const std::string& bytes, bool closeWrite = true) const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socketPath().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval guard{30, 0};  // against a hang only: a server that never answers reads as ""
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    if (closeWrite) ::shutdown(fd, SHUT_WR);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return got;
  }

  platform::runtime::testing::TempRuntimeDir rt_;
};

std::string requestFrame(uint32_t declaredLength, uint32_t n, const std::string& body) {
  std::string f = le32(declaredLength);
  f.append(reinterpret_cast<const char*>(kIface.uuid.bytes.data()), 16);
  f += std::string("\x01\x00\x00\x00", 4);  // major 1, minor 0
  f += le32(0);
  f += le32(n);
  return f + body;
}

std::string statusFrame(uint32_t status) { return le32(9) + le32(status) + std::string(5, '\0'); }

TEST_F(RpcTransportTest, CallsCarryBytesAndStringsBothWays) {
  listen();
  auto b = bind(u"test_ep");
  EXPECT_EQ(call(b, "ehello"), "hello");
  EXPECT_EQ(call(b, "e"), "");
  EXPECT_EQ(call(b, ""), "<null>");
  std::string big(3 * 1024 * 1024, 'x');
  big[0] = 'e';
  EXPECT_EQ(call(b, big), big.substr(1));
  // Bytes the string form cannot hold still reach the routine unchanged.
  EXPECT_EQ(call(b, std::string("e\x01\xff\x80z", 5)), std::string("\x01\xff\x80z", 4));
}

TEST_F(RpcTransportTest, FailedCallsReportTheirStatus) {
  listen();
  auto b = bind(u"test_ep");
  rpc::InterfaceId otherUuid = kIface;
  otherUuid.uuid.bytes[15] ^= 1;
  rpc::InterfaceId otherMajor = kIface;
  otherMajor.major = 2;
  rpc::InterfaceId otherMinor = kIface;
  otherMinor.minor = 7;
  struct Case {
    const char* what;
    rpc::InterfaceId id;
    uint32_t procnum;
    std::string request;
    std::string expected;
  } cases[] = {
      {"unknown interface", otherUuid, 0, "eA", "status 1717"},
      {"other major version", otherMajor, 0, "eA", "status 1717"},
      {"other minor version is served", otherMinor, 0, "eA", "A"},
      {"procedure other than 0", kIface, 1, "eA", "status 1745"},
      {"routine throws", kIface, 0, "t", "status 1726"},
      {"after all that, the server still serves", kIface, 0, "eok", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(b, c.request, c.id, c.procnum), c.expected) << c.what;

  EXPECT_EQ(call(bind(u"nobody_here"), "eA"), "status 1722");
  EXPECT_EQ(call(rpc::Binding{}, "eA"), "status 1702");
}

// A caller that cannot reach a server learns which endpoint it called and why.
TEST_F(RpcTransportTest, UnreachableEndpointsAreNamedWithTheCause) {
  // A socket file no server listens on any more.
  const std::string stale = rt_.path() + "/ncalrpc/gone_ep";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, stale.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  const struct {
    const char16_t* endpoint;
    const char* detail;
  } cases[] = {
      {u"nobody_here", "endpoint nobody_here: no such endpoint"},
      {u"gone_ep", "endpoint gone_ep: connection refused (no server listens)"},
  };
  for (const auto& c : cases) {
    try {
      std::free(rpc::clientCall(bind(c.endpoint), kIface, 0, nullptr, 0));
      ADD_FAILURE() << c.detail;
    } catch (const rpc::RpcException& e) {
      EXPECT_EQ(e.status(), rpc::kServerUnavailable);
      EXPECT_EQ(e.detail(), c.detail);
    }
  }
  EXPECT_EQ(rpc::endpointFormatProblem(std::u16string(120, u'x')), "name too long");
  EXPECT_EQ(rpc::endpointFormatProblem(u""), "empty name");
  EXPECT_EQ(rpc::endpointFormatProblem(u"fine"), "");
}

TEST_F(RpcTransportTest, SecurityCallbackSeesTheCallerAndMayRefuse) {
  listen();
  auto b = bind(u"test_ep");
  EXPECT_EQ(call(b, "eA"), "A");
  EXPECT_EQ(g_seenPid.load(), static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(g_seenPidCurrent.load(), static_cast<uint32_t>(::getpid()));

  g_verdict = 87;
  g_routineCalls = 0;
  EXPECT_EQ(call(b, "eA"), "status 5");
  EXPECT_EQ(g_routineCalls.load(), 0) << "a refused call must not reach the routine";

  rpc::CallAttributes a;
  EXPECT_EQ(rpc::serverInqCallAttributes(nullptr, a), rpc::kNoCallActive);
}

TEST_F(RpcTransportTest, CallsBeyondTheLimitAreRefusedAsBusy) {
  listen(2);
  auto b = bind(u"test_ep");
  g_release = false;
  auto first = vantel::testing::asyncCall([&] { return call(b, "b"); });
  auto second = vantel::testing::asyncCall([&] { return call(b, "b"); });
  {
    std::unique_lock<std::mutex> lock(g_mu);
    ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(30), [] { return g_blocked == 2; }));
  }
  EXPECT_EQ(call(b, "eA"), "status 1723");
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_release = true;
  }
  g_cv.notify_all();
  EXPECT_EQ(first.get(), "released");
  EXPECT_EQ(second.get(), "released");
  EXPECT_EQ(call(b, "eA"), "A");
}

TEST_F(RpcTransportTest, ManyConcurrentCallersAllGetThrough) {
  listen();
  auto b = bind(u"test_ep");
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 10; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string v = std::to_string(t) + ":" + std::to_string(i);
        if (call(b, "e" + v) != v) ++bad;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(RpcTransportTest, EndpointSocketIsPrivateAndGoesAwayOnStop) {
  listen();
  struct stat st{};
  ASSERT_EQ(::lstat(socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(rpc::serverListen(1, 0, true), rpc::kAlreadyListening);
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"test_ep"), rpc::kOk) << "an endpoint we own is reused";
  EXPECT_EQ(rpc::mgmtStopServerListening(nullptr), rpc::kOk);
  EXPECT_NE(::lstat(socketPath().c_str(), &st), 0);
  EXPECT_EQ(call(bind(u"test_ep"), "eA"), "status 1722");
  EXPECT_EQ(rpc::mgmtStopServerListening(nullptr), rpc::kNotListening);
  EXPECT_EQ(rpc::serverListen(1, 0, true), rpc::kNoProtseqsRegistered);

  // Serving again needs the endpoint again.
  ASSERT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"test_ep"), rpc::kOk);
  listen();
  EXPECT_EQ(call(bind(u"test_ep"), "eB"), "B");
}

TEST_F(RpcTransportTest, EndpointsAddedWhileListeningAreServed) {
  listen();
  ASSERT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"second_ep"), rpc::kOk);
  EXPECT_EQ(call(bind(u"second_ep"), "eB"), "B");
  EXPECT_EQ(call(bind(u"test_ep"), "eA"), "A");
}

TEST_F(RpcTransportTest, StaleSocketsAreReplacedLiveOnesAndFilesAreNot) {
  const std::string dir = rt_.path() + "/ncalrpc/";
  auto makeSocket = [](const std::string& path, bool keepListening) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (keepListening) {
      ::listen(fd, 4);
      return fd;
    }
    ::close(fd);  // the file stays, nothing listens: stale
    return -1;
  };
  makeSocket(dir + "stale_ep", false);
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"stale_ep"), rpc::kOk);

  int live = makeSocket(dir + "live_ep", true);
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"live_ep"), rpc::kDuplicateEndpoint);
  ::close(live);

  FILE* f = std::fopen((dir + "file_ep").c_str(), "w");
  std::fclose(f);
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"file_ep"), rpc::kCantCreateEndpoint);
  struct stat st{};
  EXPECT_EQ(::lstat((dir + "file_ep").c_str(), &st), 0) << "a file that is no socket must stay";

  listen();
  EXPECT_EQ(call(bind(u"stale_ep"), "eS"), "S");
}

TEST_F(RpcTransportTest, BadEndpointRegistrations) {
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncacn_ip_tcp", 10, u"x"), rpc::kProtseqNotSupported);
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u""), rpc::kInvalidEndpointFormat);
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, std::u16string(120, u'n')), rpc::kInvalidEndpointFormat);
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, std::u16string(1, char16_t(0xD800))),
            rpc::kInvalidEndpointFormat);
  // A slash in a name stays in the name, escaped, never a sub-folder.
  EXPECT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"a/b"), rpc::kOk);
  listen();
  struct stat st{};
  EXPECT_EQ(::lstat((rt_.path() + "/ncalrpc/a%2Fb").c_str(), &st), 0);
  EXPECT_EQ(call(bind(u"a/b"), "eC"), "C");

  EXPECT_EQ(rpc::serverRegisterIfEx(nullptr, nullptr, nullptr, 0, 0, nullptr), rpc::kInvalidParameter);
  EXPECT_EQ(rpc::serverUnregisterIf(&kServer, nullptr, false), rpc::kOk);
  EXPECT_EQ(call(bind(u"test_ep"), "eA"), "status 1717") << "an unregistered interface is unknown";
  EXPECT_EQ(rpc::serverUnregisterIf(&kServer, nullptr, false), rpc::kUnknownInterface);
}

TEST_F(RpcTransportTest, MalformedFramesFailTheCallNotTheServer) {
  listen();
  const std::string failed = statusFrame(1726);
  struct Case {
    const char* what;
    std::string bytes;
    std::string reply;
  } cases[] = {
      {"length below the header", le32(27) + std::string(27, '\0'), failed},
      {"length over 64 MiB", requestFrame(28 + 64 * 1024 * 1024 + 1, 64 * 1024 * 1024 + 1, ""), failed},
      {"n disagrees with the length", requestFrame(28 + 4, 5, "eAAA"), failed},
      {"cut inside the length", std::string("\x20\x00", 2), ""},
      {"cut inside the header", le32(28 + 2) + std::string(10, '\0'), ""},
      {"cut inside the body", requestFrame(28 + 10, 10, "eABC"), ""},
      {"nothing at all", "", ""},
      {"a whole frame", requestFrame(28 + 3, 3, "eok"), le32(9 + 2) + le32(0) + "\x01" + le32(2) + "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(raw(c.bytes), c.reply) << c.what;
  EXPECT_EQ(call(bind(u"test_ep"), "estill"), "still");
}

// The other threads of this process.
std::vector<pid_t> otherThreads() {
  std::vector<pid_t> tids;
  const pid_t self = ::gettid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const auto tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    if (tid != self) tids.push_back(tid);
  }
  return tids;
}

// True when no other thread is running: call threads waiting for a connection
// sleep, and so does everything else the process has between calls.
bool otherThreadsAsleep() {
  for (pid_t tid : otherThreads()) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(") ");
    if (close != std::string::npos && stat[close + 2] == 'R') return false;
  }
  return true;
}

// Interrupts every other thread, once all of them wait, with a signal whose
// handler does nothing, as a profiler, a child's end or a stop and continue would.
void interruptOtherThreads() {
  while (!otherThreadsAsleep()) std::this_thread::yield();
  for (pid_t tid : otherThreads()) ::tgkill(::getpid(), tid, SIGUSR1);
}

TEST_F(RpcTransportTest, InterruptedCallThreadsKeepServing) {
  // The handler stays: a signal may still be on its way when the test ends.
  struct sigaction ignore{};
  ignore.sa_handler = [](int) {};
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, nullptr), 0);
  listen();
  const std::string reply = le32(9 + 1) + le32(0) + "\x01" + le32(1) + "A";
  for (int round = 0; round < 20; ++round) {
    interruptOtherThreads();
    // Raw, for its guard: a server left without call threads fails the test, not hangs it.
    ASSERT_EQ(raw(requestFrame(28 + 2, 2, "eA")), reply) << "round " << round;
  }
}

TEST_F(RpcTransportTest, SlowRequestsAreDropped) {
  rpc::setHeaderTimeoutMs(200);
  rpc::setRequestTimeoutMs(400);
  listen();
  // Half a header and then silence: the server drops the connection, no reply.
  EXPECT_EQ(raw(le32(28 + 3) + std::string(4, '\0'), /*closeWrite=*/false), "");
  // Nothing at all, and a whole header whose body never comes: dropped too.
  EXPECT_EQ(raw("", /*closeWrite=*/false), "");
  EXPECT_EQ(raw(requestFrame(28 + 10, 10, "eA"), /*closeWrite=*/false), "");
  EXPECT_EQ(call(bind(u"test_ep"), "eA"), "A");
}

// Resident memory of this process in bytes.
long long residentBytes() {
  std::ifstream in("/proc/self/statm");
  long long size = 0, resident = 0;
  in >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

size_t threadCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

// Another process of the same user holds more silent or half-sent connections
// than the server may run calls, and a few whose header announces the largest
// body and then sends almost nothing of it. A valid call still gets through,
// the silent ones hold no thread, and the announced bodies take no memory.
TEST_F(RpcTransportTest, AFloodOfSilentAndHalfSentCallersStarvesNoCall) {
  listen();
  auto b = bind(u"test_ep");
  ASSERT_EQ(call(b, "ewarm"), "warm");
  const long long residentBefore = residentBytes();
  const size_t threadsBefore = threadCount();
  vantel::testing::ChildProcess flood(
      {"/usr/bin/python3", VANTEL_RPC_FLOOD_SCRIPT, "test_ep", "1300", "200", "16"});
  ASSERT_EQ(flood.readLine(), "ready");
  EXPECT_EQ(call(b, "evalid"), "valid");
  EXPECT_EQ(raw(requestFrame(28 + 3, 3, "eok")), le32(9 + 2) + le32(0) + "\x01" + le32(2) + "ok");
  // Sixteen calls wait for their bodies; nothing else holds a thread.
  EXPECT_LT(threadCount(), threadsBefore + 64);
  // 16 x 64 MiB announced; only what was sent may be held.
  EXPECT_LT(residentBytes() - residentBefore, 64LL * 1024 * 1024);
  flood.closeStdin();
  EXPECT_TRUE(flood.wait());
  EXPECT_EQ(call(b, "eafter"), "after");
}

// A peer whose reply header announces the largest body and then sends ten
// bytes of it: while the caller waits for the rest, it holds a buffer of what
// came, not of what was announced; when the peer goes, the call fails.
TEST_F(RpcTransportTest, AnAnnouncedReplyBodyCostsNothingUntilItArrives) {
  listen();  // tear-down then forgets the fixture's endpoint
  const int listener = fakeServer();
  ASSERT_GE(listener, 0);
#if defined(__SANITIZE_ADDRESS__)
  const long long allocatedBefore = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#endif
  auto b = bind(u"fake_ep");
  auto reply = vantel::testing::asyncCall([&] { return call(b, "x"); });
  const int peer = acceptAndReply(listener, rpc::kMaxPayload, "0123456789");
  ASSERT_GE(peer, 0);
  // Once the caller has taken every byte sent, it has sized its buffer. The
  // wait is on the socket, not on time: ctest's own time-out catches a hang.
  int queued = 1;
  while (queued > 0) {
    ASSERT_EQ(::ioctl(peer, TIOCOUTQ, &queued), 0);
    std::this_thread::yield();
  }
  EXPECT_EQ(queued, 0);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(static_cast<long long>(__sanitizer_get_current_allocated_bytes()) - allocatedBefore, 16LL * 1024 * 1024);
#endif
  ::close(peer);
  ::close(listener);
  EXPECT_EQ(reply.get(), "status " + std::to_string(rpc::kCallFailed));
}

// A peer that sends its reply header and the start of the body, then stalls
// without closing: the call ends at the deadline of its time-out scope with the
// transport's time-out status, whatever part of the body had come. Outside a
// scope (an asynchronous call) it would wait for the peer as before.
TEST_F(RpcTransportTest, AStalledReplyBodyEndsAtTheCallsDeadline) {
  listen();  // tear-down then forgets the fixture's endpoint
  struct Case {
    const char* name;
    uint32_t announced;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing of the body", 10, ""},
      {"part of the body", 10, "0123"},
      {"all but one byte", 10, "012345678"},
      {"part of the largest body", rpc::kMaxPayload, "0123456789"},
  };
  const int listener = fakeServer();
  ASSERT_GE(listener, 0);
  auto b = bind(u"fake_ep");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = vantel::testing::asyncCall([&] {
      rpc::CallTimeoutScope bound(100);
      return call(b, "x");
    });
    const int peer = acceptAndReply(listener, c.announced, c.sent);
    ASSERT_GE(peer, 0);
    // The peer stays open and silent until the call has ended by itself.
    EXPECT_EQ(reply.get(), "status " + std::to_string(rpc::kCallCancelled));
    ::close(peer);
  }
  ::close(listener);
}

// A reply whose body is whole is taken under a time-out scope as without one;
// scopes nest, and a scope of 0 bounds nothing.
TEST_F(RpcTransportTest, CallsWithinATimeoutScopeGetTheirWholeReply) {
  listen();
  auto b = bind(u"test_ep");
  const std::string big(300 * 1024, 'z');  // more than a socket buffer holds
  EXPECT_EQ(rpc::callTimeoutMs(), 0);
  {
    rpc::CallTimeoutScope outer(60000);
    EXPECT_EQ(rpc::callTimeoutMs(), 60000);
    EXPECT_EQ(call(b, "eok"), "ok");
    EXPECT_EQ(call(b, "e" + big), big);
    {
      rpc::CallTimeoutScope none(0);
      EXPECT_EQ(rpc::callTimeoutMs(), 0);
      EXPECT_EQ(call(b, "eok"), "ok");
    }
    EXPECT_EQ(rpc::callTimeoutMs(), 60000);
  }
  EXPECT_EQ(rpc::callTimeoutMs(), 0);
}

// Threads started for a burst of calls end once idle; the listen minimum stays
// and a later burst is served as the first was. The count to return to is taken
// with the listener running: a sanitizer may start a thread of its own with the
// first thread the process creates.
TEST_F(RpcTransportTest, ThreadsOfABurstEndWhenIdle) {
  rpc::setIdleThreadTimeoutMs(50);
  listen();
  const size_t threadsListening = threadCount();
  auto b = bind(u"test_ep");
  for (int burst = 0; burst < 2; ++burst) {
    g_release = false;
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 20; ++i) calls.push_back(vantel::testing::asyncCall([&] { return call(b, "b"); }));
    {
      std::unique_lock<std::mutex> lock(g_mu);
      ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(30), [] { return g_blocked == 20; }));
      g_release = true;
    }
    g_cv.notify_all();
    for (auto& c : calls) EXPECT_EQ(c.get(), "released");
    // The server's idle wait runs on its own clock, so this waits for what the
    // test means, the burst's threads gone, not for a time. Threads that never
    // end keep it here until the test program's time-out reports them. The
    // count may also fall below the one taken after listen(): a thread an
    // earlier test left can still have been on its way out then.
    while (threadCount() > threadsListening) std::this_thread::yield();
    EXPECT_LE(threadCount(), threadsListening) << "burst " << burst;
  }
}

}  // namespace
