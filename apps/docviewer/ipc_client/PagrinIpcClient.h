// The viewer's one end of the link to the messenger: it connects to the
// messenger's pipe, sends host requests (encrypted JSON bodies), hands the
// answers to the event center, carries out the messenger's control events
// and keeps a heartbeat that ends the viewer when the link is gone.
//
// Requests made before the link is up wait in the order they were made and
// go out right after the hello. The heartbeat runs once a second (on the
// client's clock) after the link came up: a link that is down, or three
// rounds in a row without a heartbeat answer, end the process with exit code
// 3 after the log is closed.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/docviewer/ipc_client/HostRequest.h"
#include "apps/docviewer/ipc_client/IpcMessage.h"
#include "apps/docviewer/ipc_client/PipeChannel.h"
#include "base/loop/MessageLoop.h"
#include "support/Clock.h"

namespace docviewer {

class EventServiceCenter;

// What the client does to parts of the viewer that are not its own: the
// document window and the web-view host fill these in; each may be empty.
struct IpcClientHooks {
  std::function<void()> bringWindowToFront;                     // control event 3, on the JS thread
  std::function<void(const std::string& path)> openFileInPage;  // control event 4
  std::function<void(int status)> endProcess;                   // the heartbeat's end; default: close log, _exit
};

class PagrinIpcClient : public IpcChannelListener {
 public:
  static constexpr int kExitStatus = 3;
  static constexpr int64_t kHeartbeatPeriodUs = 1000 * 1000;
  static constexpr int kHeartbeatMisses = 3;

  // The process's client, made on first use over the process's event center.
  static PagrinIpcClient& GetInstance();

  PagrinIpcClient(EventServiceCenter& center, support::Clock& clock = support::steadyClock());
  ~PagrinIpcClient() override;
  PagrinIpcClient(const PagrinIpcClient&) = delete;
  PagrinIpcClient& operator=(const PagrinIpcClient&) = delete;

  void SetHooks(IpcClientHooks hooks);
  // The clock the heartbeat waits on; set before Connect.
  void SetClock(support::Clock& clock);
  void SetLaunchScene(int32_t scene);
  int32_t LaunchScene() const;
  void SetAppId(const std::string& appId);
  std::string AppId() const;

  // Opens the channel; an empty name means the default channel name. A name
  // that is no usable pipe name, a pipe nobody serves now and a pipe of
  // another user leave the client without a channel (one log line; no
  // retry, no heartbeat; requests stay queued).
  void Connect(const std::string& name);
  std::string GetChannelName() const;

  // Sends (or, before the link is up, queues) a request; an event id above 0
  // asks for the answer as that event. False, with a log line, for no
  // request, no name or body, or a task id whose answer is still awaited.
  bool SendRequest(const PagrinApiBaseRequest* request, int eventId);
  // Sends a finished message from the send thread; dropped when not connected.
  void SendMessageToServer(IpcMessage message);

  // Forgets the channel so that nothing more is sent or heard; stops the
  // heartbeat.
  void DetachChannel();

  // The send thread's runner: the event center's JS thread.
  std::shared_ptr<base::TaskRunner> SendRunner() const { return sendLoop_->taskRunner(); }

  bool IsConnected() const;
  // True when the channel came up and then failed (the messenger went),
  // as opposed to one this side let go.
  bool ChannelLost() const;
  // Waits until every message handed to the send thread before this call
  // has been written (or dropped); at once when the thread no longer runs.
  void FlushSends();
  bool HeartbeatStarted() const;

  // IpcChannelListener, on the channel's thread.
  void OnMessageReceived(const IpcMessage& message) override;
  void OnChannelConnected(pid_t peer) override;
  void OnChannelError() override;

 private:
  void OnRemoteJsapiResponse(int32_t taskId, const std::string& data);
  void OnControlEvent(const PagrinControlEvent& event);
  void HeartbeatLoop();
  void EndProcess();

  EventServiceCenter& center_;
  support::Clock* clock_;

  std::unique_ptr<base::MessageLoop> sendLoop_;
  std::thread sendThread_;

  mutable std::mutex lock_;
  std::condition_variable heartbeatWake_;
  bool connected_ = false;
  bool hasChannel_ = false;
  bool stopping_ = false;
  bool lost_ = false;
  std::map<int32_t, int> pendingTasks_;
  std::vector<std::pair<std::string, std::string>> queued_;  // encrypted body, request name
  int heartbeatAnswers_ = 0;
  std::string channelName_;
  int32_t launchScene_ = 10086;
  std::string appId_;
  IpcClientHooks hooks_;
  std::shared_ptr<PipeChannel> channel_;
  std::thread heartbeat_;
};

}  // namespace docviewer
