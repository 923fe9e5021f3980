/*
 * Moves requests, answers and control events between the viewer and one pipe channel; the state
 * its threads share is kept under lock_. Callers encrypt requests and post or queue them, the send
 * thread writes them, the channel's reader delivers what comes in, and the heartbeat thread
 * watches the link. After Connect, OnChannelConnected sends the queue and starts the heartbeat.
 * Once the UI loop is over, ClaimNormalEnd settles who ends the process, and DetachChannel stops
 * the heartbeat, the reader and the page opener. Hooks and pipe writes run with lock_ released.
 */
#include "apps/docviewer/ipc_client/PagrinIpcClient.h"

#include <pthread.h>
#include <unistd.h>

#include <future>

#include "apps/docviewer/event_center/EventServiceCenter.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/ipc_client/PayloadCrypto.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "platform/pipe/PipeErrors.h"

namespace docviewer {

namespace {

constexpr const char* kTag = "PagrinIpcClient";
constexpr const char* kHelloText = "client say hello ...";
constexpr const char* kHeartbeatText = "server say hello ...";

}  // namespace

PagrinIpcClient& PagrinIpcClient::GetInstance() {
  static PagrinIpcClient client(EventServiceCenter::GetInstance());
  return client;
}

PagrinIpcClient::PagrinIpcClient(EventServiceCenter& center, support::Clock& clock)
    : center_(center),
      clock_(&clock),
      sendLoop_(std::make_unique<base::MessageLoop>()),
      pageOpens_([this](const std::string& text) {
        // The hook is copied under the lock and called after its release: lock_ is not recursive,
        // so a hook that calls back into the client would otherwise block on itself.
        std::function<void(const std::string&)> open;
        {
          std::lock_guard<std::mutex> lock(lock_);
          open = hooks_.openFileInPage;
        }
        if (open) open(text);
      }) {
  sendThread_ = std::thread([loop = sendLoop_.get()] {
    pthread_setname_np(pthread_self(), "ipc_sendmsg_thr");
    loop->Run();
  });
}

PagrinIpcClient::~PagrinIpcClient() {
  // Detaching first empties channel_, so send tasks that run later find no channel and write
  // nothing; the join then keeps them from touching a destroyed client.
  DetachChannel();
  sendLoop_->Quit();
  if (sendThread_.joinable()) sendThread_.join();
}

void PagrinIpcClient::SetHooks(IpcClientHooks hooks) {
  std::lock_guard<std::mutex> lock(lock_);
  hooks_ = std::move(hooks);
}

void PagrinIpcClient::SetClock(support::Clock& clock) {
  std::lock_guard<std::mutex> lock(lock_);
  clock_ = &clock;
}

bool PagrinIpcClient::HeartbeatStarted() const {
  std::lock_guard<std::mutex> lock(lock_);
  return heartbeat_.joinable();
}

void PagrinIpcClient::SetLaunchScene(int32_t scene) {
  std::lock_guard<std::mutex> lock(lock_);
  launchScene_ = scene;
}

int32_t PagrinIpcClient::LaunchScene() const {
  std::lock_guard<std::mutex> lock(lock_);
  return launchScene_;
}

void PagrinIpcClient::SetAppId(const std::string& appId) {
  std::lock_guard<std::mutex> lock(lock_);
  appId_ = appId;
}

std::string PagrinIpcClient::AppId() const {
  std::lock_guard<std::mutex> lock(lock_);
  return appId_;
}

std::string PagrinIpcClient::GetChannelName() const {
  std::lock_guard<std::mutex> lock(lock_);
  return channelName_;
}

bool PagrinIpcClient::IsConnected() const {
  std::lock_guard<std::mutex> lock(lock_);
  return connected_;
}

void PagrinIpcClient::Connect(const std::string& name) {
  const std::string channelName = name.empty() ? defaultChannelName() : name;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (connected_ || hasChannel_) return;
    // The name is kept even when the open below fails; it later serves as the hello's app id and
    // as the password of the answers.
    channelName_ = channelName;
  }
  int error = 0;
  std::shared_ptr<PipeChannel> channel(PipeChannel::Open(channelName, this, error));
  if (!channel) {
    if (error == platform::pipe::kErrorAccessDenied) {
      WriteLog(kLogInfo, kTag, "pipe of channel %s is served by another user, not connected",
               LogArg::fromString(channelName.c_str()));
    } else if (error != platform::pipe::kErrorFileNotFound) {
      WriteLog(kLogInfo, kTag, "channel name %s is no usable pipe name (error %d), not connected",
               LogArg::fromString(channelName.c_str()), LogArg::fromInt32(error));
    }
    return;
  }
  {
    // The channel is in place before Start, because the reader begins with OnChannelConnected,
    // which gives up while hasChannel_ is false.
    std::lock_guard<std::mutex> lock(lock_);
    channel_ = channel;
    hasChannel_ = true;
  }
  channel->Start();
}

bool PagrinIpcClient::SendRequest(const PagrinApiBaseRequest* request, int eventId) {
  if (!request) {
    WriteLog(kLogInfo, kTag, "request == nullptr send ipc err!");
    return false;
  }
  const std::string name = request->name();
  const std::string body = name.empty() ? std::string() : BuildHostRequestBody(request);
  if (name.empty() || body.empty()) {
    WriteLog(kLogInfo, kTag, "send ipc err!");
    return false;
  }
  // Other request names get an empty password, with which EncryptString returns the body
  // unchanged. Encrypting comes before the lock because deriving a key is slow.
  const std::string password = name == PagrinHostIpcCommonApiRequest::kName ? request->appId : std::string();
  std::string encrypted = EncryptString(password, body);

  std::lock_guard<std::mutex> lock(lock_);
  // The id is checked and recorded in one locked step ahead of the post, so no answer can come in
  // before its entry exists. With event id 12, task 7 is refused again until its answer arrives;
  // with event id 0 no entry is made and the answer is dropped.
  if (pendingTasks_.count(request->taskId) != 0) {
    WriteLog(kLogInfo, kTag, "task : %d , doing, return error", LogArg::fromInt32(request->taskId));
    return false;
  }
  if (eventId > 0) pendingTasks_[request->taskId] = eventId;
  if (connected_) {
    // Posted under the lock: requests leave in the order they were decided.
    IpcMessage message = MakeRemoteJsapiRequest(name, encrypted);
    sendLoop_->taskRunner()->PostTask([this, message = std::move(message)] {
      std::shared_ptr<PipeChannel> channel;
      {
        // The channel is looked up when the task runs, not when it is posted: after DetachChannel
        // it is null and the message is dropped. The shared pointer keeps it alive through the
        // write, which runs unlocked so that a slow pipe does not hold up other callers.
        std::lock_guard<std::mutex> inner(lock_);
        channel = channel_;
      }
      if (channel) channel->Send(message);
    });
  } else {
    queued_.emplace_back(std::move(encrypted), name);
  }
  return true;
}

void PagrinIpcClient::SendMessageToServer(IpcMessage message) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!connected_) return;
  sendLoop_->taskRunner()->PostTask([this, message = std::move(message)] {
    std::shared_ptr<PipeChannel> channel;
    {
      std::lock_guard<std::mutex> inner(lock_);
      channel = channel_;
    }
    if (channel) channel->Send(message);
  });
}

void PagrinIpcClient::OnChannelConnected(pid_t /*peer*/) {
  // The hello goes around SendRequest, which would queue it behind the waiting requests while
  // connected_ is false; it therefore has no entry in pendingTasks_.
  PagrinHostIpcCommonApiRequest hello;
  hello.taskId = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!hasChannel_) return;
    hello.appId = channelName_;
  }
  hello.reqData = kHelloText;
  hello.jsapiName = PagrinHostIpcCommonApiRequest::kName;
  const std::string helloBody = EncryptString(hello.appId, BuildHostRequestBody(&hello));

  std::lock_guard<std::mutex> lock(lock_);
  // Checked again because the body was built without the lock: had DetachChannel run meanwhile, a
  // heartbeat would start after it had looked for one to join.
  if (!hasChannel_) return;
  connected_ = true;
  // The hello first, then what waited, in the order it was made; no request
  // can slip in between while the lock is held.
  auto send = [this](IpcMessage message) {
    sendLoop_->taskRunner()->PostTask([this, message = std::move(message)] {
      std::shared_ptr<PipeChannel> channel;
      {
        std::lock_guard<std::mutex> inner(lock_);
        channel = channel_;
      }
      if (channel) channel->Send(message);
    });
  };
  send(MakeRemoteJsapiRequest(hello.name(), helloBody));
  center_.PostEvent(kEventChannelConnected);
  for (auto& [encrypted, name] : queued_) send(MakeRemoteJsapiRequest(name, encrypted));
  queued_.clear();
  if (!heartbeat_.joinable()) heartbeat_ = std::thread([this] { HeartbeatLoop(); });
}

void PagrinIpcClient::OnChannelError() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // After DetachChannel a failing pipe is expected and ends nothing. Otherwise lost_ makes
    // ClaimNormalEnd return false, and the cleared connected_ sends the heartbeat's next round
    // into EndProcess.
    if (!hasChannel_) return;
    connected_ = false;
    lost_ = true;
  }
  WriteLog(kLogInfo, kTag, "channel err,kill self");
  center_.PostEvent(kEventCloseViewer);
}

void PagrinIpcClient::OnMessageReceived(const IpcMessage& message) {
  if (message.type == kMsgRemoteJsapiResponse) {
    int32_t taskId = 0;
    std::string data;
    if (ReadRemoteJsapiResponse(message, taskId, data)) {
      OnRemoteJsapiResponse(taskId, data);
      return;
    }
  } else if (message.type == kMsgControlEvent) {
    PagrinControlEvent event;
    if (ReadControlEvent(message, event)) {
      OnControlEvent(event);
      return;
    }
  } else {
    return;
  }
  WriteLog(kLogInfo, kTag, "bad message,size=%d", LogArg::fromInt32(static_cast<int32_t>(message.payload.size())));
}

void PagrinIpcClient::OnRemoteJsapiResponse(int32_t taskId, const std::string& data) {
  int eventId = 0;
  std::string password;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = pendingTasks_.find(taskId);
    // Unrequested answers and second answers to one task stop here. The entry is erased before the
    // event is posted, so the receiver can reuse the id at once.
    if (it == pendingTasks_.end()) return;
    eventId = it->second;
    pendingTasks_.erase(it);
    password = channelName_;
  }
  auto payload = std::make_unique<EventPayload>();
  payload->taskId = taskId;
  // An answer that does not decrypt becomes an empty one; the event is posted all the same, so the
  // requester is not left waiting.
  payload->answer = DecryptString(password, data);
  center_.PostEvent(eventId, std::move(payload));
}

void PagrinIpcClient::OnControlEvent(const PagrinControlEvent& event) {
  switch (event.event) {
    case kControlHeartbeat: {
      std::lock_guard<std::mutex> lock(lock_);
      ++heartbeatAnswers_;
      break;
    }
    case kControlClose: center_.PostEvent(kEventCloseViewer); break;
    case kControlFront: {
      std::function<void()> front;
      {
        std::lock_guard<std::mutex> lock(lock_);
        front = hooks_.bringWindowToFront;
      }
      if (front) center_.RunTaskInJSThread(std::move(front));
      break;
    }
    case kControlOpenFile:
      // Never carried out here: the reader goes on to what follows at once.
      if (event.data.size() > kOpenFileTextLimit) {
        WriteLog(kLogInfo, kTag, "file text of %u bytes refused (at most %u)",
                 LogArg::fromUInt32(static_cast<uint32_t>(event.data.size())),
                 LogArg::fromUInt32(static_cast<uint32_t>(kOpenFileTextLimit)));
        break;
      }
      pageOpens_.Post(event.data);
      break;
    default: break;
  }
}

void PagrinIpcClient::HeartbeatLoop() {
  pthread_setname_np(pthread_self(), "pagrin_client_h");
  int misses = kHeartbeatMisses;
  std::unique_lock<std::mutex> lock(lock_);
  // Deadlines advance by whole periods from this start, so time spent sending does not shift the
  // beat: started at 0 s, rounds fall due at 1 s, 2 s and 3 s.
  int64_t deadline = clock_->nowUs() + kHeartbeatPeriodUs;
  while (!stopping_) {
    if (!clock_->waitUntil(heartbeatWake_, lock, deadline)) continue;
    if (stopping_) return;
    deadline += kHeartbeatPeriodUs;
    if (!connected_) {
      // Decided under the lock that ClaimNormalEnd takes: from here the end
      // is this thread's. The channel's reader has ended; it is joined first.
      ending_ = true;
      std::shared_ptr<PipeChannel> gone = channel_;
      lock.unlock();
      if (gone) gone->Close();
      WriteLog(kLogInfo, kTag, "heartbeat: channel down, ending");
      EndProcess();
      return;
    }
    PagrinControlEvent beat;
    beat.event = kControlHeartbeat;
    beat.channel = channelName_;
    beat.message = kHeartbeatText;
    std::shared_ptr<PipeChannel> channel = channel_;
    lock.unlock();
    if (channel) channel->Send(MakeControlEvent(beat));
    lock.lock();
    if (stopping_) return;
    // A round uses up one counted answer and refills misses; a surplus answer covers a later
    // round. With no answers misses goes from 3 to 2, 1 and 0, and the third round ends the
    // process.
    if (heartbeatAnswers_ > 0) {
      --heartbeatAnswers_;
      misses = kHeartbeatMisses;
    } else if (--misses <= 0) {
      ending_ = true;
      lock.unlock();
      WriteLog(kLogInfo, kTag, "heartbeat: no answer in %d rounds, ending", LogArg::fromInt32(kHeartbeatMisses));
      EndProcess();
      return;
    }
  }
}

void PagrinIpcClient::EndProcess() {
  std::function<void()> close;
  std::function<void(int)> end;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // A viewer that already closed is not asked again.
    if (!viewerClosed_) close = hooks_.closeViewer;
    end = hooks_.endProcess;
  }
  if (close) close();
  // Each step of the viewer's own end is waited for only so long: its close
  // (the window writes its place, the UI loop ends), then its ordered end up
  // to the channel's release, which stops this thread.
  bool closed = false;
  bool released = false;
  {
    std::unique_lock<std::mutex> lock(lock_);
    const auto waitFor = [&](const std::function<bool()>& done) {
      // Each wait gets its own deadline, so with 5 s apiece the viewer can hold off the end for
      // about 10 s in all. The condition is tested again after each wake because several events
      // share heartbeatWake_.
      const int64_t deadline = clock_->nowUs() + kCloseWaitUs;
      while (!done() && !clock_->waitUntil(heartbeatWake_, lock, deadline)) {
      }
      return done();
    };
    // With no close hook and no ViewerClosed there is nothing to wait for. Since ending_ makes
    // ClaimNormalEnd return false, it is DetachChannel that sets stopping_ here.
    if (close || viewerClosed_) {
      closed = waitFor([this] { return viewerClosed_ || stopping_; });
      if (closed) released = waitFor([this] { return stopping_; });
    }
  }
  // The viewer ends the process itself, its views and windows removed.
  if (released) return;
  if (close && !closed) {
    WriteLog(kLogError, kTag, "viewer did not close within %d s, ending",
             LogArg::fromInt32(static_cast<int32_t>(kCloseWaitUs / 1000000)));
  } else if (closed) {
    WriteLog(kLogError, kTag, "viewer did not end within %d s of its close, ending",
             LogArg::fromInt32(static_cast<int32_t>(kCloseWaitUs / 1000000)));
  }
  if (end) {
    end(kExitStatus);
    return;
  }
  // _exit runs no static destructors and no atexit handlers, so the log is closed by hand first.
  CloseLog();
  ::_exit(kExitStatus);
}

bool PagrinIpcClient::ClaimNormalEnd() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The heartbeat sets ending_ under this same lock, so one side gets the end: either stopping_
    // is set here first and the loop returns, or this call returns false.
    if (lost_ || ending_) return false;
    stopping_ = true;
  }
  heartbeatWake_.notify_all();
  return true;
}

void PagrinIpcClient::ViewerClosed() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    viewerClosed_ = true;
  }
  heartbeatWake_.notify_all();
}

bool PagrinIpcClient::ChannelLost() const {
  std::lock_guard<std::mutex> lock(lock_);
  return lost_;
}

void PagrinIpcClient::FlushSends() {
  auto written = std::make_shared<std::promise<void>>();
  std::future<void> done = written->get_future();
  // The marker task runs behind what was posted earlier, so its promise is fulfilled once those
  // tasks are through.
  if (!sendLoop_->taskRunner()->PostTask([written] { written->set_value(); })) return;
  done.wait();
}

void PagrinIpcClient::DetachChannel() {
  std::shared_ptr<PipeChannel> channel;
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
    hasChannel_ = false;
    connected_ = false;
    channel = std::move(channel_);
  }
  heartbeatWake_.notify_all();
  // Read without the lock: with hasChannel_ false, OnChannelConnected starts no heartbeat any
  // more. The join is outside it because the loop needs lock_ to see stopping_; on the heartbeat's
  // own thread a join would wait for itself, hence the detach.
  if (heartbeat_.joinable()) {
    if (heartbeat_.get_id() == std::this_thread::get_id())
      heartbeat_.detach();
    else
      heartbeat_.join();
  }
  if (channel) channel->Close();
  // After the reader: no request comes in any more.
  pageOpens_.Stop();
}

}  // namespace docviewer
