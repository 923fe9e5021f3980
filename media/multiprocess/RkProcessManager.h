// The host half of the multi-process library: it starts the player child (a
// child program, start mode 0, or the library's process service on a thread
// of this process, start mode 1), serves the manager pipe the child's service
// connects to, makes and destroys remote players there and tells their owners
// when the child goes away.
//
// Launches and stops run in order on the manager's own serial scheduler. A
// launch waits for the child's connect message at most kConnectWaitUs on the
// manager's clock, and a child program that exits first ends the wait at
// once: its launch fails with 11090003 and the scheduler is free for the next
// one. Each launch tells the players' owners of the child's end once, whether
// the pipe broke or the exit was seen first. The child's standard error is
// kept whole (its last 102,399 bytes) and classified when it exits.
//
// Only the child of a launch talks on its pipes: the pid this manager
// started, this process in start mode 1, any process of this user when the
// manager only waits for a child started elsewhere (RkLaunchPeer).
//
// The threads a launch leaves running (the exit watcher of a child program,
// the service thread of start mode 1) are detached; the watcher reaches the
// manager only through a link that the destructor cuts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/multiprocess/RkIpcMessage.h"
#include "media/multiprocess/IRkProcessManager.h"
#include "media/multiprocess/RkCommandLine.h"
#include "media/multiprocess/RkRefPtr.h"
#include "support/Clock.h"

class IRkIpcChannel;
class RkIpcStreamMessage;
class RkLaunchPeer;

namespace pplx {
struct scheduler_interface;
}  // namespace pplx

class RkProcessManager final : public IRkProcessManager {
 public:
  static constexpr int64_t kConnectWaitUs = 10 * 1000 * 1000;

  struct Options {
    // The connect wait's clock; null: the steady clock.
    support::Clock* clock = nullptr;
    // Start mode 1 loads libRkMultiProcess.so from here; empty: the folder
    // of this process's executable (the file the host itself uses).
    std::string libraryFolder;
    // Called at the end of each launch with its result (0: connected).
    std::function<void(int32_t)> launchEnded;
  };

  RkProcessManager();
  explicit RkProcessManager(Options options);
  RkProcessManager(const RkProcessManager&) = delete;
  RkProcessManager& operator=(const RkProcessManager&) = delete;
  ~RkProcessManager() override;

  // IRkProcessManager.
  bool IsProcessLaunched() override;
  int32_t StartProcess(const RkProcessStartParams* params) override;
  IRkWindowsPlayer* CreatePlayer(std::shared_ptr<IRkProcessManagerListener> listener) override;
  int32_t DestroyPlayer(int32_t playerId, IRkWindowsPlayer* player) override;
  void SendLogCallbackState() override;
  void SetLogLevel() override;

  // Clears the launched flag and releases the manager pipe (queued behind a
  // running launch). 0.
  int32_t StopProcess();

 private:
  struct StartRecord {
    int32_t launchMode;
    std::u16string path1;
    std::u16string path2;
    RkLaunchTexts texts;
  };
  struct Launch;
  struct Link;
  struct ServiceThread;

  void Post(std::function<void()> task);
  void LaunchTask(const StartRecord& record);
  int32_t StartChildProgram(const StartRecord& record, const std::shared_ptr<Launch>& launch);
  int32_t StartInProcess();
  int32_t WaitForChild(const std::shared_ptr<Launch>& launch);
  void SetConnectResult(const std::shared_ptr<Launch>& launch, int32_t value);
  std::shared_ptr<Launch> CurrentLaunch();
  // The stop of one launch: a later launch keeps its flag and channel.
  void StopLaunch(const std::shared_ptr<Launch>& launch);
  void ReleaseChannel(const std::shared_ptr<Launch>& launch);
  void ChildGone(const std::shared_ptr<Launch>& launch);
  void NotifySubprocessExited();

  RkRefPtr<IRkIpcChannel> Channel();
  int32_t SendMessageForResult(const RkIpcStreamMessage& request);
  void SetMessageNoReturn(const RkIpcStreamMessage& request);
  // The manager pipe's requests: a child's log line (command 5).
  RkIpcMessage OnRequest(const RkIpcMessage& request);

  support::Clock& clock_;
  const Options options_;
  std::shared_ptr<Link> link_;
  std::atomic<uint32_t> playerCounter_{0};

  // The launched flag, the current launch and its channel.
  std::mutex stateMutex_;
  bool launched_ = false;
  bool closing_ = false;
  std::shared_ptr<Launch> launch_;
  std::shared_ptr<ServiceThread> serviceThread_;  // start mode 1's, once started

  std::mutex tableMutex_;
  std::map<int32_t, std::weak_ptr<IRkProcessManagerListener>> players_;

  std::shared_ptr<pplx::scheduler_interface> scheduler_;
};
