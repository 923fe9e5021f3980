/*
 * Runs both ends of a sub-process's link to its parent. init starts the server first, because the
 * client's "onConnect" message carries the endpoint that startServer makes. It then starts a
 * detached thread that repeats the greeting call and reports a failure through onDisconnected.
 * Incoming requests take the other path, through serveRequest to the server entity. uninit stops
 * the listening and waits for the probe thread, and the destructor then parks both entities in a
 * process-wide list instead of deleting them.
 */
#include "base/rpc/SubProcessMgrBase.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/rpc/RpcLogger.h"
#include "support/TextConv.h"

namespace rpc {

namespace pr = platform::rpc;

namespace {

constexpr const char* kSubProcessTag = "SubProcessMgrBase";

// Entities outlive their manager: the transport and asynchronous calls may still
// reach them. They stay here, reachable, until the process ends.
std::mutex g_retiredMutex;
// Held through a pointer that is not deleted, so static destruction at exit does not free entities
// that other threads may still be using.
std::vector<std::unique_ptr<RpcEntity>>* g_retired = new std::vector<std::unique_ptr<RpcEntity>>;

void retire(RpcEntity* e) {
  if (!e) return;
  std::lock_guard<std::mutex> lock(g_retiredMutex);
  g_retired->emplace_back(e);
}

InitResult failure(const char* format, int status, std::u16string_view endpoint = {}) {
  char text[256];
  std::snprintf(text, sizeof text, format, status);
  // 1706 alone does not say that the name is at fault, nor how.
  if (status == pr::kInvalidEndpointFormat) {
    if (const std::string problem = pr::endpointFormatProblem(endpoint); !problem.empty()) {
      // text is terminated within its 256 bytes, so used is at most 255 and the size passed on is
      // at least 1; a long explanation is cut, not overrun.
      const size_t used = std::strlen(text);
      std::snprintf(text + used, sizeof text - used, " (%s)", problem.c_str());
    }
  }
  logE(kSubProcessTag, text);
  return {status, text};
}

// The parent id read as a decimal number, as the C library reads it (leading
// blanks and sign, stops at the first non-digit, 0 without digits); never a pid
// when it is out of range.
int64_t parentPidNumber() {
  const char* s = g_parentPid.c_str();
  // strtoll sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise be taken for this call's. "42x" gives 42; a number beyond 64 bits gives -1.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  if (errno == ERANGE) return -1;
  return v;
}

}  // namespace

// Both what hi() answers and what startClient and the probe compare with. A parent that answers
// anything else makes startClient fail with -1 and makes the probe report a loss.
const char kGreeting[] = "hello";

std::string g_parentPid;
pr::Binding g_messengerBinding;

char* rpcClientCall(const unsigned char* data, int32_t len) {
  return pr::clientCall(g_messengerBinding, kMessengerInterfaceId, 0, data, len);
}

int32_t rpcCheckConnect(const pr::ServerInterface* /*iface*/, void* context) {
  pr::CallAttributes attributes;
  attributes.version = 2;
  attributes.flags = pr::kQueryClientPid;
  pr::Status status = pr::serverInqCallAttributes(context, attributes);
  if (status != pr::kOk) {
    logFormatE(kSubProcessTag, "rpcCheckConnect RpcServerInqCallAttributes faild. ret=%d", status);
    return pr::kInvalidParameter;
  }
  const auto pid = static_cast<int>(attributes.clientPid);
  // Compared in 64 bits: a parent text of 4294967297 stays different from pid 1, which it would
  // equal if cut to 32 bits.
  if (static_cast<int64_t>(attributes.clientPid) == parentPidNumber()) {
    logFormatI(kSubProcessTag, "rpcCheckConnect OK. processId=%d", pid);
    return 0;
  }
  logFormatE(kSubProcessTag, "rpcCheckConnect faild. processId=%d", pid);
  return pr::kInvalidParameter;
}

SubProcessMgrBase::SubProcessMgrBase(const pr::ServerInterface* serverIf, pr::Binding* clientBinding,
                                     RpcEntity::CallFunc clientCall)
    : m_serverIf(serverIf), m_clientBinding(clientBinding), m_clientCall(clientCall) {
  logI(kSubProcessTag, "SubProcessMgrBase()");
}

SubProcessMgrBase::~SubProcessMgrBase() {
  logI(kSubProcessTag, "~SubProcessMgrBase()");
  // Comes first because the probe thread uses m_client until it ends. The derived part is already
  // destroyed here, and its onDisconnected with it, so a derived class needs to call uninit in its
  // own destructor.
  uninit();
  retire(m_server);
  retire(m_client);
}

void SubProcessMgrBase::exitProcess() {}

std::string SubProcessMgrBase::hi() { return kGreeting; }

InitResult SubProcessMgrBase::init(int timeout, const std::string& parentPid, const std::string& processName) {
  // One rule with the hosts' switch: a negative time-out is no time-out of its
  // own, not a way to turn the watchdog off.
  m_timeout = timeout > 0 ? timeout : 0;
  // Set before startServer, which puts it into the endpoint name and registers the callback that
  // compares callers with it.
  g_parentPid = parentPid;
  m_processName = processName;

  InitResult r = startServer();
  if (r.errCode != 0) {
    logE(kSubProcessTag, "start Rpc server error.");
    return r;
  }
  // When this fails the server is left listening; uninit, at the latest from the destructor, stops
  // it.
  r = startClient();
  if (r.errCode != 0) {
    logE(kSubProcessTag, "start Rpc client error.");
    return r;
  }
  // The exchange lets a repeated init go through without starting a second probe thread.
  if (!m_keepAliveStarted.exchange(true)) {
    {
      std::lock_guard<std::mutex> lock(m_keepAliveMutex);
      // Set before the thread exists, so an uninit that comes before the thread has run still
      // waits for it.
      m_keepAliveRunning = true;
    }
    std::thread(&SubProcessMgrBase::keepAliveLoop, this).detach();
  }
  m_client->call<void>("onConnect", m_processName, m_endpoint);
  // The probe thread is already running, so onDisconnected can arrive on that thread before
  // onConnected has returned.
  onConnected();
  return {};
}

InitResult SubProcessMgrBase::startServer() {
  char endpoint[512];
  // Process name "player", parent 100 and own pid 200 give "player_100_200". The own pid keeps
  // apart two children of one parent that share a process name.
  std::snprintf(endpoint, sizeof endpoint, "%s_%s_%d", m_processName.c_str(), g_parentPid.c_str(),
                static_cast<int>(::getpid()));
  m_endpoint = endpoint;
  const std::u16string wideEndpoint = support::utf8ToUtf16(m_endpoint);

  pr::Status s = pr::serverUseProtseqEp(u"ncalrpc", 10, wideEndpoint);
  if (s != pr::kOk) return failure("RpcServerUseProtseqEp returns: %d", s, wideEndpoint);
  s = pr::serverRegisterIfEx(m_serverIf, nullptr, nullptr, pr::kIfAllowCallbacksWithNoAuth, 0, rpcCheckConnect);
  if (s != pr::kOk) return failure("RpcServerRegisterIfEx returns: %d", s);
  logI(kSubProcessTag, "Rpc Server Begin Listening...");
  s = pr::serverListen(1, pr::kDefaultMaxCalls, true);
  if (s != pr::kOk) return failure("RpcServerListen returns: %d", s);

  if (!m_server) {
    auto* server = new RpcEntity;
    server->as_server();
    server->bind("hi", &SubProcessMgrBase::hi, this);
    server->bind("exitprocess", &SubProcessMgrBase::exitProcess, this);
    // registerHandlers binds through m_server, so this is set first, while serveRequest still
    // finds null in m_serving and answers null.
    m_server = server;
    registerHandlers();
    m_serving = server;
  }
  logI(kSubProcessTag, "RpcServer init OK.");
  return {};
}

InitResult SubProcessMgrBase::startClient() {
  if (!m_client) {
    m_client = new RpcEntity;
    if (m_timeout != 0) m_client->setTimeoutMs(m_timeout);
    m_client->as_client(m_processName, m_clientCall);
  }
  const std::u16string parentEndpoint = support::utf8ToUtf16("vantel_" + g_parentPid);
  std::u16string stringBinding;
  pr::Status s = pr::stringBindingCompose(u"", u"ncalrpc", u"", parentEndpoint, u"", stringBinding);
  if (s != pr::kOk) return failure("RpcStringBindingCompose returns: %d", s);
  s = pr::bindingFromStringBinding(stringBinding, *m_clientBinding);
  if (s != pr::kOk) return failure("RpcBindingFromStringBinding returns: %d", s, parentEndpoint);
  pr::stringFree(stringBinding);

  RpcResult<std::string> greeting = m_client->call<std::string>("hi");
  if (greeting.errCode != 0 || greeting.value != kGreeting) {
    logE(kSubProcessTag, "onConnect hi test faild.");
    return {-1, "onConnect hi test faild."};
  }
  logI(kSubProcessTag, "subProcess connected.");
  // The probe loop tests this before its first call, so it has to be true before init starts the
  // thread.
  m_connected = true;
  return {};
}

void SubProcessMgrBase::keepAliveLoop() {
  {
    std::lock_guard<std::mutex> lock(m_keepAliveMutex);
    m_keepAliveThreadId = std::this_thread::get_id();
  }
  bool lost = false;
  while (!m_uninitDone && m_connected && m_client) {
    RpcResult<std::string> r = m_client->call<std::string>("hi");
    if (r.errCode != 0 || r.value != kGreeting) {
      lost = true;
      break;
    }
    std::unique_lock<std::mutex> lock(m_keepAliveMutex);
    // The predicate makes uninit end the wait at once instead of after the whole interval, and a
    // spurious wake-up does not bring the next probe forward.
    m_keepAliveCv.wait_for(lock, std::chrono::milliseconds(m_keepAliveIntervalMs), [this] { return m_uninitDone.load(); });
  }
  // A probe that fails because uninit is under way does not count as a lost parent.
  if (lost && !m_uninitDone) {
    logE(kSubProcessTag, "check alive faild. exit process. ");
    // Called without the mutex, so the reaction may call uninit, which does not wait on this
    // thread. The manager has to outlive the call, since the lines below still use its members.
    onDisconnected();
  }
  std::lock_guard<std::mutex> lock(m_keepAliveMutex);
  m_keepAliveRunning = false;
  // Notified under the lock: uninit cannot return, and the condition variable cannot be destroyed,
  // before this call is through.
  m_keepAliveCv.notify_all();
}

void SubProcessMgrBase::uninit() {
  if (!m_uninitDone.exchange(true)) {
    logI(kSubProcessTag, "uninit()");
    pr::Status s = pr::mgmtStopServerListening(nullptr);
    if (s != pr::kOk) logFormatE(kSubProcessTag, "RpcMgmtStopServerListening returns: %d", s);
    s = pr::serverUnregisterIf(nullptr, nullptr, false);
    if (s != pr::kOk) logFormatE(kSubProcessTag, "RpcServerUnregisterIf faild returns: %d", s);
  }
  // Outside the once-only part, so a second caller also waits for the thread. m_uninitDone is set
  // without the mutex; taking it before notifying means the loop is either already asleep or will
  // still see the flag, so the wake-up is not lost.
  std::unique_lock<std::mutex> lock(m_keepAliveMutex);
  m_keepAliveCv.notify_all();
  if (std::this_thread::get_id() != m_keepAliveThreadId)
    m_keepAliveCv.wait(lock, [this] { return !m_keepAliveRunning; });
}

char* SubProcessMgrBase::serveRequest(const unsigned char* data, int32_t len) {
  RpcEntity* server = m_serving.load();
  if (!server) return nullptr;
  const std::string reply = server->dispatch(reinterpret_cast<const char*>(data), static_cast<uint32_t>(len));
  // The extra zeroed byte ends the text: a reply of 16 characters takes 17 bytes. A failed
  // allocation is returned as null.
  auto* copy = static_cast<char*>(std::calloc(reply.size() + 1, 1));
  if (copy) std::memcpy(copy, reply.data(), reply.size());
  return copy;
}

}  // namespace rpc
