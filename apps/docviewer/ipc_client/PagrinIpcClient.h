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
//
// Such an end is decided on the heartbeat's thread: it asks the viewer to
// close (the window writes its place, the UI loop ends) and waits on the
// client's clock. The UI thread, once its loop is over, asks whether the
// messenger is still there; when it is gone the UI thread says so
// (ViewerClosed) and runs the usual ordered end itself (the channel let go,
// the web runtime shut down, its views and windows removed) and the program
// ends with 3. The heartbeat ends the process itself only when the viewer did
// not close, or did not get through its end, within the close wait each (a
// stuck UI thread cannot keep the process alive).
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
#include "apps/docviewer/ipc_client/PageOpenQueue.h"
#include "apps/docviewer/ipc_client/PipeChannel.h"
#include "base/loop/MessageLoop.h"
#include "support/Clock.h"

namespace docviewer {

class EventServiceCenter;

// What the client does to parts of the viewer that are not its own: the
// document window and the web-view host fill these in; each may be empty.
struct IpcClientHooks {
  std::function<void()> bringWindowToFront;                     // control event 3, on the JS thread
  // Control event 4, on a thread of its own; a newer request replaces one
  // that still waits.
  std::function<void(const std::string& path)> openFileInPage;
  // The messenger is gone: close the viewer (its window, then the UI loop),
  // without waiting for it; the UI thread answers with ViewerClosed.
  std::function<void()> closeViewer;
  // The heartbeat's own end, when the viewer did not close or end within the
  // wait; default: close the log, _exit.
  std::function<void(int status)> endProcess;
};

class PagrinIpcClient : public IpcChannelListener {
 public:
  static constexpr int kExitStatus = 3;
  static constexpr int64_t kHeartbeatPeriodUs = 1000 * 1000;
  static constexpr int kHeartbeatMisses = 3;
  // How long the heartbeat's end waits for the viewer to close.
  static constexpr int64_t kCloseWaitUs = 5 * 1000 * 1000;
  // The longest file text of control event 4 that is carried out: the web
  // runtime takes no longer address. A longer one is refused with a log line.
  static constexpr size_t kOpenFileTextLimit = 2 * 1024 * 1024;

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

  // The UI loop has ended: decides, under the client's lock, who ends the
  // process. True while the messenger is there: the heartbeat stops (a
  // channel failure from now on ends nothing) and the caller shuts down as
  // usual. False when the channel failed or the heartbeat is ending the
  // process: the caller calls ViewerClosed, then shuts down as usual and ends
  // with kExitStatus.
  bool ClaimNormalEnd();
  // The viewer has closed and is ending itself: the heartbeat no longer asks
  // it to close and leaves the end to it, once DetachChannel comes within
  // the close wait; a viewer that does not get that far is ended by the
  // heartbeat.
  void ViewerClosed();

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
  bool ending_ = false;        // the heartbeat ends the process
  bool viewerClosed_ = false;  // the UI thread closed and ends the process itself
  std::map<int32_t, int> pendingTasks_;
  std::vector<std::pair<std::string, std::string>> queued_;  // encrypted body, request name
  int heartbeatAnswers_ = 0;
  std::string channelName_;
  int32_t launchScene_ = 10086;
  std::string appId_;
  IpcClientHooks hooks_;
  std::shared_ptr<PipeChannel> channel_;
  std::thread heartbeat_;
  // Last: its thread calls the hooks above.
  PageOpenQueue pageOpens_;
};

}  // namespace docviewer
