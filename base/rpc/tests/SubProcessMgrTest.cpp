// The sub-process manager against a parent served in the same process over the
// real transport (the parent's id is this process's, so its calls pass the
// caller check). The two-process behaviour is tested with the programs in tools/.
#include "base/rpc/SubProcessMgrBase.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/rpc/Base64.h"
#include "base/rpc/testing/RecordingLogger.h"
#include "base/rpc/testing/ServerRoutines.h"
#include "support/TextConv.h"
#include "platform/runtime/testing/TempRuntimeDir.h"

namespace {

namespace pr = platform::rpc;
using rpc::testing::RecordingLogger;
using rpc::testing::echo;
using rpc::testing::mallocCopy;

// ---- the parent ----
rpc::RpcEntity* g_parent = nullptr;
// Held wherever the parent's handlers and onDisconnected touch state that a test body also reads,
// and used for the waits on g_subProcCv.
std::mutex g_subProcMu;
std::condition_variable g_subProcCv;
std::string g_greeting = "hello";
int g_hiCalls = 0;
// With 3, calls 1 to 3 get g_greeting and call 4 gets "nope!"; -1 turns this off.
int g_failHiAfter = -1;  // answer the greeting this many times, then something else
std::string g_onConnect;

// Counts before choosing the answer, so the call that is answered wrongly is included in
// g_hiCalls.
std::string parentHi() {
  std::lock_guard<std::mutex> lock(g_subProcMu);
  ++g_hiCalls;
  g_subProcCv.notify_all();
  if (g_failHiAfter >= 0 && g_hiCalls > g_failHiAfter) return "nope!";
  return g_greeting;
}
void parentOnConnect(std::string name, std::string endpoint) {
  std::lock_guard<std::mutex> lock(g_subProcMu);
  g_onConnect = name + " " + endpoint;
}
// g_parent is looked up for each request, so it has to stay set while the parent can still be
// called; TearDown clears it last.
char* parentRoutine(const unsigned char* d, int32_t n) {
  return mallocCopy(g_parent->dispatch(reinterpret_cast<const char*>(d), static_cast<uint32_t>(n)));
}
const pr::ServerInterface kParentIf{rpc::kMessengerInterfaceId, parentRoutine};

// ---- the child ----
class TestMgr;
// The interface tables hold plain function pointers that carry no object, so childRoutine finds
// its manager here. Only one TestMgr can be served at a time.
TestMgr* g_mgr = nullptr;
char* childRoutine(const unsigned char* d, int32_t n);
const pr::ServerInterface kChildIf{rpc::kPlayerHostInterfaceId, childRoutine};

class TestMgr : public rpc::SubProcessMgrBase {
 public:
  TestMgr() : SubProcessMgrBase(&kChildIf, &rpc::g_messengerBinding, rpc::rpcClientCall) { g_mgr = this; }
  ~TestMgr() override {
    // Has to run in this destructor: once the body ends, the overrides and the members they write
    // are gone. g_mgr is cleared only afterwards, because childRoutine dereferences it without a
    // check.
    uninit();
    g_mgr = nullptr;
  }
  void onConnected() override { ++connectedCalls; }
  void onDisconnected() override {
    std::lock_guard<std::mutex> lock(g_subProcMu);
    disconnected = true;
    g_subProcCv.notify_all();
  }
  void registerHandlers() override { m_server->bind("echo", &echo); }

  std::atomic<int> connectedCalls{0};
  // Unlike connectedCalls this is no atomic; it is written and read under g_subProcMu, which lets
  // it serve as a condition for g_subProcCv.
  bool disconnected = false;
};

char* childRoutine(const unsigned char* d, int32_t n) { return g_mgr->serveRequest(d, n); }

// Runs both ends in one process. A test that needs a parent calls serveParent first and then
// mgr->init, which performs the handshake against it; callChild works only after init has set the
// endpoint.
class SubProcessMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pid = std::to_string(::getpid());
    // These globals outlive the fixture, so values left by an earlier test have to be cleared.
    g_greeting = "hello";
    g_hiCalls = 0;
    g_failHiAfter = -1;
    g_onConnect.clear();
    parent.as_server();
    parent.bind("hi", &parentHi);
    parent.bind("onConnect", &parentOnConnect);
    g_parent = &parent;
  }
  void TearDown() override {
    // The manager goes first, while the parent it calls is still served. Listening then stops and
    // the interfaces are dropped before g_parent becomes null, as parentRoutine would dereference
    // it.
    mgr.reset();
    pr::mgmtStopServerListening(nullptr);
    pr::serverUnregisterIf(nullptr, nullptr, false);
    g_parent = nullptr;
  }
  // The parent's endpoint and interface; the child's init starts listening.
  void serveParent(const std::string& parentPid) {
    // The name must match the one init derives from the parent id it is given: "vantel_" followed
    // by that id.
    ASSERT_EQ(pr::serverUseProtseqEp(u"ncalrpc", 10, u"vantel_" + support::utf8ToUtf16(parentPid)), pr::kOk);
    ASSERT_EQ(pr::serverRegisterIfEx(&kParentIf, nullptr, nullptr, 0, 0, nullptr), pr::kOk);
  }
  // A call from the parent's side to the child; the decoded reply or "status N".
  std::string callChild(const std::string& request) {
    pr::Binding b;
    EXPECT_EQ(pr::bindingFromStringBinding(u"ncalrpc:[" + support::utf8ToUtf16(mgr->endpoint()) + u"]", b), pr::kOk);
    try {
      char* r = pr::clientCall(b, rpc::kPlayerHostInterfaceId, 0, reinterpret_cast<const unsigned char*>(request.data()),
                               static_cast<int32_t>(request.size()));
      // The reply is copied into a string before its malloc'ed buffer is freed; a null reply
      // becomes visible text instead of ending the test.
      std::string text = r ? r : "<null>";
      std::free(r);
      return text;
    } catch (const pr::RpcException& e) {
      return "status " + std::to_string(e.status());
    }
  }
  // Archives the operation name alone, which suits operations without arguments. Arguments follow
  // the name in the same archive, as the echo request in the first test shows.
  static std::string request(const std::string& name) {
    std::string out;
    rpc::OutputArchive ar(out);
    ar(name);
    return out;
  }

  platform::runtime::testing::TempRuntimeDir rt;
  RecordingLogger log;
  rpc::RpcEntity parent;
  // Declared after log because the manager already logs in its constructor, and the first test
  // expects that line.
  std::unique_ptr<TestMgr> mgr = std::make_unique<TestMgr>();
  std::string pid;
};

TEST_F(SubProcessMgrTest, ConnectsAnnouncesAndServes) {
  serveParent(pid);
  mgr->setKeepAliveIntervalMs(20);
  rpc::InitResult r = mgr->init(0, pid, "player");
  ASSERT_EQ(r.errCode, 0) << r.errMsg;
  // The parts are the given name, the parent's id and the child's own id. The last two are equal
  // here because both ends share a process; AMissingParentIsATransportFailure tells them apart.
  EXPECT_EQ(mgr->endpoint(), "player_" + pid + "_" + pid);
  EXPECT_EQ(rpc::g_messengerBinding.endpoint, "vantel_" + pid);
  EXPECT_TRUE(mgr->connected());
  EXPECT_EQ(mgr->connectedCalls.load(), 1);
  EXPECT_EQ(mgr->client()->timeoutMs(), 3000) << "time-out 0 keeps the default";
  EXPECT_EQ(mgr->client()->name(), "player");
  {
    std::unique_lock<std::mutex> lock(g_subProcMu);
    EXPECT_EQ(g_onConnect, "player player_" + pid + "_" + pid);
    // The handshake, then keep-alive probes.
    EXPECT_TRUE(g_subProcCv.wait_for(lock, std::chrono::seconds(30), [] { return g_hiCalls >= 3; }));
  }
  for (const char* line : {"I SubProcessMgrBase: SubProcessMgrBase()", "I SubProcessMgrBase: Rpc Server Begin Listening...",
                           "I SubProcessMgrBase: RpcServer init OK.", "I SubProcessMgrBase: subProcess connected."})
    EXPECT_TRUE(log.has(line)) << line;
  EXPECT_EQ(log.countPrefix("I RpcEntity: call func[onConnect], is_success=1"), 1u);

  // The parent calls the child's built-in and bound operations.
  EXPECT_EQ(rpc::base64_decode(callChild(request("hi"))).substr(10 + 8), "hello");
  EXPECT_EQ(callChild(request("exitprocess")), "AAAAAAAAAAAAAAA=") << "code 0 and the one-byte value 0";
  std::string echoReq;
  rpc::OutputArchive echoAr(echoReq);
  echoAr(std::string("echo"), std::string("x"));
  // The length is passed explicitly because the literal contains zero bytes: 10 + 8 bytes come
  // before the text, as in the "hi" check, and the one-letter text makes 19.
  EXPECT_EQ(callChild(echoReq), rpc::base64_encode(reinterpret_cast<const unsigned char*>("\0\0\0\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0x"), 19));
  // One line for each of the three callChild calls so far, so this count has to be taken before
  // the parent id is changed.
  EXPECT_EQ(log.countPrefix("I SubProcessMgrBase: rpcCheckConnect OK. processId=" + pid), 3u);

  // Any other caller is refused, and its id is logged.
  rpc::g_parentPid = "1";
  EXPECT_EQ(callChild(request("hi")), "status 5");
  EXPECT_TRUE(log.has("E SubProcessMgrBase: rpcCheckConnect faild. processId=" + pid));
  // The id is a global that would otherwise stay wrong after this test.
  rpc::g_parentPid = pid;
  EXPECT_FALSE(mgr->connectedCalls.load() > 1);
}

TEST_F(SubProcessMgrTest, TimeoutsReachTheClientEntity) {
  serveParent(pid);
  ASSERT_EQ(mgr->init(5000, pid, "player").errCode, 0);
  EXPECT_EQ(mgr->client()->timeoutMs(), 5000);
  EXPECT_TRUE(mgr->client()->hasWatchdog());
  // Destroyed before the next manager is built. A plain assignment would construct the new one
  // first, and the old destructor would then set g_mgr to null behind it.
  mgr.reset();
  // Drops the registrations of the first round, since serveParent registers the parent's interface
  // again below.
  pr::serverUnregisterIf(nullptr, nullptr, false);

  mgr = std::make_unique<TestMgr>();
  serveParent(pid);
  ASSERT_EQ(mgr->init(-1, pid, "player").errCode, 0);
  // As the hosts read --rpc_timeout: a negative value keeps the default.
  EXPECT_EQ(mgr->client()->timeoutMs(), 3000);
  EXPECT_TRUE(mgr->client()->hasWatchdog()) << "a negative time-out keeps the default watchdog";
}

TEST_F(SubProcessMgrTest, AWrongGreetingFailsInitAndStartsNoKeepAlive) {
  serveParent(pid);
  // The call itself succeeds and only the text differs, so this covers the greeting check and not
  // a transport error.
  g_greeting = "howdy";
  rpc::InitResult r = mgr->init(0, pid, "player");
  EXPECT_EQ(r.errCode, -1);
  EXPECT_EQ(r.errMsg, "onConnect hi test faild.");
  EXPECT_FALSE(mgr->keepAliveStarted());
  EXPECT_FALSE(mgr->connected());
  EXPECT_EQ(mgr->connectedCalls.load(), 0);
  EXPECT_TRUE(log.has("E SubProcessMgrBase: onConnect hi test faild."));
  EXPECT_TRUE(log.has("E SubProcessMgrBase: start Rpc client error."));
  EXPECT_EQ(g_onConnect, "") << "no announcement after a failed handshake";
  EXPECT_EQ(callChild(request("hi")).empty(), false) << "the server stays listening";
}

TEST_F(SubProcessMgrTest, AMissingParentIsATransportFailure) {
  // No parent serves "vantel_1234": the handshake's transport fails (reported
  // to the host) and init fails.
  rpc::InitResult r = mgr->init(0, "1234", "player");
  EXPECT_EQ(r.errCode, -1);
  EXPECT_EQ(mgr->endpoint(), "player_1234_" + pid);
  EXPECT_EQ(rpc::g_messengerBinding.endpoint, "vantel_1234");
  // Exactly one exception: init gives up at the "hi" handshake, so no onConnect call follows that
  // could fail as well.
  auto ex = log.exceptions();
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].entity, "player");
  EXPECT_EQ(ex[0].key, "hi");
  EXPECT_EQ(ex[0].code, 1722);
  EXPECT_EQ(ex[0].message, "endpoint vantel_1234: no such endpoint");
}

TEST_F(SubProcessMgrTest, AnEndpointNameTooLongForASocketSaysSo) {
  // The id alone is longer than the 108 bytes a Unix socket path may have on Linux. No parent is
  // served, because init fails at its own endpoint before it would call one.
  rpc::InitResult r = mgr->init(0, std::string(120, '7'), "player");
  EXPECT_EQ(r.errCode, 1706);
  EXPECT_EQ(r.errMsg, "RpcServerUseProtseqEp returns: 1706 (name too long)");
}

TEST_F(SubProcessMgrTest, ALostParentEndsTheKeepAlive) {
  serveParent(pid);
  // Set before init, since the handshake is already call 1 of the three good ones.
  g_failHiAfter = 3;
  mgr->setKeepAliveIntervalMs(10);
  ASSERT_EQ(mgr->init(0, pid, "player").errCode, 0);
  {
    std::unique_lock<std::mutex> lock(g_subProcMu);
    ASSERT_TRUE(g_subProcCv.wait_for(lock, std::chrono::seconds(30), [this] { return mgr->disconnected; }));
  }
  // The wait above ends as soon as the flag is set, and nothing here orders this line before that,
  // so it is waited for.
  EXPECT_TRUE(log.waitLine("E SubProcessMgrBase: check alive faild. exit process. "));
  // An exact count also shows that probing stops at the first bad answer.
  EXPECT_EQ(g_hiCalls, 4) << "the handshake, two good probes, one bad";
}

TEST_F(SubProcessMgrTest, AnOccupiedEndpointFailsTheServer) {
  // The socket file the child would create: its endpoint name inside the transport's folder, with
  // this process's id in both places.
  const std::string path = rt.path() + "/ncalrpc/player_" + pid + "_" + pid;
  serveParent(pid);  // also creates the folders
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  // Bound and listening, so the path is held by a live server when init tries to take it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  rpc::InitResult r = mgr->init(0, pid, "player");
  ::close(fd);
  EXPECT_EQ(r.errCode, 1740);
  EXPECT_EQ(r.errMsg, "RpcServerUseProtseqEp returns: 1740");
  EXPECT_TRUE(log.has("E SubProcessMgrBase: start Rpc server error."));
  // The server is started before the client, so a failed server leaves no client entity behind.
  EXPECT_EQ(mgr->client(), nullptr);
  // Nothing listens yet: release the parent's endpoint for the next test.
  ASSERT_EQ(pr::serverListen(1, 0, true), pr::kOk);
}

}  // namespace
