// The process service of a player child: the client of the host's manager
// pipe. It answers the manager commands (create and destroy a player, the log
// settings, the heartbeat), keeps one RkPlayerStub per remote player, and
// sends the child's log lines to the host. Run serves until the pipe fails
// (the host went away or stopped the child) and then destroys every stub.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "media/multiprocess/IRkIpcListener.h"
#include "media/multiprocess/IRkProcessService.h"
#include "media/multiprocess/RkRefPtr.h"
#include "support/Clock.h"

class IRkIpcChannel;
class IRkStubCore;
class RkIpcStreamMessage;
class RkPlayerStub;

// The manager pipe's base name; the host serves it.
inline constexpr char kRkManagerPipeName[] = "\\\\.\\Pipe\\ManagerService";

// Manager commands (category 1).
enum RkManagerCommand : int32_t {
  RK_MANAGER_CMD_CREATE_PLAYER = 0,
  RK_MANAGER_CMD_DESTROY_PLAYER = 1,
  RK_MANAGER_CMD_LOG_CALLBACK_STATE = 2,
  RK_MANAGER_CMD_LOG_LEVEL = 3,
  RK_MANAGER_CMD_HEARTBEAT = 4,
  RK_MANAGER_CMD_LOG_MESSAGE = 5,
};

// Run's result when the host opened no way back to the child within
// RkProcessService::kHostConnectWaitUs of the connect message (it died or
// hung between the handshake's two pipe opens).
inline constexpr int kRkErrorHostNeverConnected = 11090003;

class RkProcessService final : public IRkIpcListener, public IRkProcessService {
 public:
  // How long Run waits, after its connect message, for the host to open the
  // child's pipe: the host's own wait for that message.
  static constexpr int64_t kHostConnectWaitUs = 10 * 1000 * 1000;

  // Stubs make their core players from `core`; the channel waits on `clock`.
  explicit RkProcessService(IRkStubCore& core, support::Clock& clock = support::steadyClock());
  ~RkProcessService() override;
  RkProcessService(const RkProcessService&) = delete;
  RkProcessService& operator=(const RkProcessService&) = delete;

  // IRkProcessService. Run starts afresh each time, so a later Run in the
  // same process (start mode 1 after a stop) serves again.
  void SendLogMessage(int32_t coreLevel, const char* tag, const char* text) override;
  int Run() override;

  // IRkIpcListener.
  RkIpcMessage OnRequest(const RkIpcMessage& request) override;
  void OnConnected(const RkIpcMessage&) override {}
  void OnError(int code) override;

  // The ids in the stub table, in order.
  std::vector<int32_t> PlayerIds();

 private:
  void CreatePlayerCommand(RkIpcStreamMessage& reply);
  void DestroyPlayerCommand(RkIpcStreamMessage& reply);
  void DeleteAllStubs();

  IRkStubCore& core_;
  support::Clock& clock_;

  std::mutex stubsMutex_;
  std::map<int32_t, std::unique_ptr<RkPlayerStub>> stubs_;

  std::mutex endedMutex_;
  std::condition_variable endedChanged_;
  bool ended_ = false;

  // Set while Run serves; senders of log lines take their own reference.
  std::mutex channelMutex_;
  RkRefPtr<IRkIpcChannel> channel_;
};
