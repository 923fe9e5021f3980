// Connects a sub-process of the messenger to its parent over local RPC: serves
// the host's interface at "<process name>_<parent pid>_<own pid>", binds to the
// parent's "vantel_<parent pid>", checks the greeting, announces itself with
// "onConnect" and probes the parent with "hi" until the probe fails.
//
// A host derives from it, supplies its interface, handlers and reactions, and a
// server routine that reaches its manager's serveRequest.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/rpc/RpcEntity.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcServer.h"

namespace rpc {

struct InitResult {
  int errCode = 0;
  std::string errMsg;
};

// The greeting "hi" returns on both sides of the connection.
extern const char kGreeting[];

// Interfaces of the protocol, version 1.0, one procedure each.
inline constexpr platform::rpc::InterfaceId kMessengerInterfaceId{  // served by the messenger
    platform::rpc::uuidOf("8d1bcfd5-881d-41ff-b3b2-f03007a72396"), 1, 0};
inline constexpr platform::rpc::InterfaceId kPlayerHostInterfaceId{  // served by the player host
    platform::rpc::uuidOf("56537f52-09a7-4961-b122-a39ef14568b9"), 1, 0};
inline constexpr platform::rpc::InterfaceId kBrowserHostInterfaceId{  // served by the browser host
    platform::rpc::uuidOf("2b25a668-2e9a-41aa-a455-2a4e6200ec31"), 1, 0};

// The parent's process id as text, set by init.
extern std::string g_parentPid;

// The implicit binding handle of the messenger's interface, filled by startClient.
extern platform::rpc::Binding g_messengerBinding;

// Client stub of the messenger's interface: calls it through g_messengerBinding.
char* rpcClientCall(const unsigned char* data, int32_t len);

// Security callback of the host's interface: only the parent may call.
int32_t rpcCheckConnect(const platform::rpc::ServerInterface* iface, void* context);

class SubProcessMgrBase {
 public:
  static constexpr int kDefaultKeepAliveIntervalMs = 2000;

  SubProcessMgrBase(const platform::rpc::ServerInterface* serverIf, platform::rpc::Binding* clientBinding,
                    RpcEntity::CallFunc clientCall);
  virtual ~SubProcessMgrBase();
  SubProcessMgrBase(const SubProcessMgrBase&) = delete;
  SubProcessMgrBase& operator=(const SubProcessMgrBase&) = delete;

  virtual void onConnected() = 0;
  // The parent is gone.
  virtual void onDisconnected() = 0;
  // Binds the host's operations on m_server.
  virtual void registerHandlers() = 0;
  // The built-in operation "exitprocess": does nothing.
  virtual void exitProcess();

  // Connects (server, client, keep-alive, "onConnect"). Once, on the main thread.
  // `timeout` is the synchronous-call time-out in ms; 0 or below keeps the
  // default (3000), as the hosts read --rpc_timeout, so the watchdog always runs.
  InitResult init(int timeout, const std::string& parentPid, const std::string& processName);
  InitResult startServer();
  InitResult startClient();
  void keepAliveLoop();
  // The built-in operation "hi".
  std::string hi();
  // Stops serving, at most once; then waits until the keep-alive thread is done
  // (unless called on it), so a derived destructor may call it first.
  void uninit();

  // The body of the host's server routine: the reply text as a malloc'd copy,
  // or null until the server entity exists with its handlers bound.
  char* serveRequest(const unsigned char* data, int32_t len);

  RpcEntity* server() const { return m_server; }
  RpcEntity* client() const { return m_client; }
  const std::string& endpoint() const { return m_endpoint; }
  bool connected() const { return m_connected; }
  bool keepAliveStarted() const { return m_keepAliveStarted; }
  // Time between keep-alive probes (default 2000 ms). For tests.
  void setKeepAliveIntervalMs(int ms) { m_keepAliveIntervalMs = ms; }

 protected:
  RpcEntity* m_server = nullptr;
  RpcEntity* m_client = nullptr;
  std::atomic<bool> m_connected{false};
  int m_timeout = 0;
  std::string m_processName;
  std::string m_endpoint;
  std::atomic<bool> m_uninitDone{false};
  const platform::rpc::ServerInterface* m_serverIf;
  platform::rpc::Binding* m_clientBinding;
  RpcEntity::CallFunc m_clientCall;

 private:
  // m_server as the transport threads see it: published once every handler is
  // bound, so that dispatch never reads the handler map while it is written.
  std::atomic<RpcEntity*> m_serving{nullptr};
  std::atomic<bool> m_keepAliveStarted{false};
  int m_keepAliveIntervalMs = kDefaultKeepAliveIntervalMs;
  // The keep-alive thread is detached; these let uninit wake it and wait for it.
  std::mutex m_keepAliveMutex;
  std::condition_variable m_keepAliveCv;
  bool m_keepAliveRunning = false;
  std::thread::id m_keepAliveThreadId;
};

}  // namespace rpc
