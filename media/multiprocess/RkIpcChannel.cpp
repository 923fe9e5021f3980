#include "media/multiprocess/RkIpcChannel.h"

#include <pplx/pplx.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "media/multiprocess/IRkIpcListener.h"
#include "media/multiprocess/RkMultiProcessLog.h"
#include "platform/pipe/NamedPipe.h"
#include "platform/pipe/NamedPipeWriter.h"
#include "platform/pipe/PipeErrors.h"
#include "platform/pipe/StopEvent.h"

namespace {

constexpr const char* kChannelTag = "RkIpcChannel";

// The channel whose request this thread is handling, so that a listener may
// detach itself from inside its own OnRequest.
thread_local const RkIpcChannel* t_requestOf = nullptr;

}  // namespace

RkIpcChannel::RkIpcChannel(const std::string& baseName, bool server, support::Clock& clock)
    : server_(server),
      inboundName_(baseName + (server ? "-server" : "-client")),
      outboundName_(baseName + (server ? "-client" : "-server")),
      clock_(clock),
      peerCheck_(platform::pipe::isSameUser),
      pool_(pplx::get_ambient_scheduler()) {
  writeThread_ = std::make_unique<RkIoThread>();
  readThread_ = std::make_unique<RkIoThread>();
}

RkIpcChannel::~RkIpcChannel() {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    open_ = false;
  }
  if (stop_) stop_->set();
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listener_ = nullptr;
  }
  // Each stops and joins its thread, or detaches it when this runs there.
  writeThread_.reset();
  readThread_.reset();
}

int64_t RkIpcChannel::connectMessageId() {
  static std::atomic<int64_t> counter{0};
  return advanceIpcMessageId(counter);
}

void RkIpcChannel::SetPeerCheck(platform::pipe::PeerCheck check) { peerCheck_ = std::move(check); }

void RkIpcChannel::SetListener(IRkIpcListener* listener) {
  std::unique_lock<std::mutex> lock(listenerMutex_);
  listener_ = listener;
  // Request handlers still running in the old listener finish first (a
  // handler that detaches its own listener does not wait for itself).
  const int own = t_requestOf == this ? 1 : 0;
  requestsDone_.wait(lock, [&] { return requestsInListener_ <= own; });
  lock.unlock();
  // So does an OnConnected or OnError in progress, unless that is the caller.
  if (!readThread_->IsCurrent()) std::lock_guard<std::mutex> wait(callbackMutex_);
}

int RkIpcChannel::Init() {
  if (inbound_) return 0;
  if (!stop_) stop_ = std::make_unique<platform::pipe::StopEvent>();
  if (!stop_->valid()) return stop_->errorCode();
  if (int error = platform::pipe::NamedPipe::create(inboundName_, inbound_); error != 0) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "cannot create pipe %s: %d", inboundName_.c_str(), error);
    return error;
  }
  if (!server_) {
    if (int error = OpenOutbound(); error != 0) {
      inbound_.reset();
      return error;
    }
  }
  readThread_->Post([this] { ReadLoop(); });
  return 0;
}

int RkIpcChannel::OpenOutbound() {
  std::unique_ptr<platform::pipe::NamedPipeWriter> writer;
  int error = platform::pipe::NamedPipeWriter::open(outboundName_, writer);
  if (error == 0 && !peerCheck_(writer->peer())) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "pipe %s is served by pid %d of uid %u: refused",
             outboundName_.c_str(), static_cast<int>(writer->peer().pid), static_cast<unsigned>(writer->peer().uid));
    error = platform::pipe::kErrorAccessDenied;
  }
  if (error != 0) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "cannot open pipe %s: %d", outboundName_.c_str(), error);
    return error;
  }
  {
    std::lock_guard<std::mutex> lock(outboundMutex_);
    outbound_ = std::move(writer);
  }
  // What was held meanwhile goes out before any later write (unless the
  // channel is already on its way out).
  if (TryAddRef()) {
    writeThread_->Post([this] {
      FlushHeld();
      Release();
    });
  }
  return 0;
}

int RkIpcChannel::ConnectServer() {
  if (server_) return -1;
  RkIpcMessage connect;
  connect.kind = RK_IPC_MESSAGE_REQUEST;
  connect.id = connectMessageId();
  connect.category = RK_IPC_CATEGORY_CONNECT;
  connect.command = 0;
  connect.length = 0;
  connect.payload.clear();
  return SendMessage(connect);
}

int RkIpcChannel::SendMessage(const RkIpcMessage& message) { return QueueWrite(message, false); }

int RkIpcChannel::QueueWrite(const RkIpcMessage& message, bool synchronous) {
  if (!writeThread_) return -1;
  if (std::min<size_t>(message.length, message.payload.size()) > kRkIpcMaxPayload) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "message of %zu bytes not sent on %s (at most %u)",
             message.payload.size(), outboundName_.c_str(), kRkIpcMaxPayload);
    return -1;
  }
  AddRef();  // the caller holds one, so the count is not 0
  writeThread_->Post([this, message, synchronous] {
    Write(message, synchronous);
    Release();
  });
  return 0;
}

void RkIpcChannel::Write(const RkIpcMessage& message, bool synchronous) {
  {
    std::lock_guard<std::mutex> lock(outboundMutex_);
    if (!outbound_) {
      held_.push_back({message, synchronous});
      return;
    }
  }
  FlushHeld();
  WriteNow(message);
}

void RkIpcChannel::FlushHeld() {
  std::deque<HeldWrite> held;
  {
    std::lock_guard<std::mutex> lock(outboundMutex_);
    if (!outbound_) return;
    held.swap(held_);
  }
  for (const HeldWrite& write : held)
    if (!write.synchronous || StillWaitedFor(write.message.id)) WriteNow(write.message);
}

bool RkIpcChannel::StillWaitedFor(int64_t id) {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  auto it = pending_.find(id);
  return it != pending_.end() && !it->second->answered;
}

void RkIpcChannel::WriteNow(const RkIpcMessage& message) {
  // Only the write thread writes, and the way out never changes once open.
  const auto header = message.EncodeHeader();
  const size_t length = std::min<size_t>(message.length, message.payload.size());
  // A failed write is lost like any write to a gone peer; the reader notices.
  (void)outbound_->write(header.data(), header.size(), message.payload.data(), length);
}

RkIpcMessage RkIpcChannel::SendMessageSync(const RkIpcMessage& request) {
  AddRef();  // the caller holds one; the channel outlives the wait
  auto slot = std::make_shared<Pending>();
  RkIpcMessage result;
  {
    std::unique_lock<std::mutex> lock(pendingMutex_);
    if (open_) {
      pending_[request.id] = slot;
      if (QueueWrite(request, true) == 0) {
        const int64_t deadline = clock_.nowUs() + kReplyWaitUs;
        while (!slot->answered && !clock_.waitUntil(replied_, lock, deadline)) {
        }
        if (slot->answered) result = std::move(slot->reply);
      }
      auto it = pending_.find(request.id);
      if (it != pending_.end() && it->second == slot) pending_.erase(it);
    }
  }
  Release();
  return result;
}

void RkIpcChannel::ReadLoop() {
  const int error = ReadConversation();
  // A channel serves one conversation. Once it has ended the pipe goes at
  // once, before anyone hears of the end: the name is free for the next
  // owner even while pool tasks still hold this channel.
  inbound_.reset();
  if (error != 0) RaiseError(error);
}

int RkIpcChannel::ReadConversation() {
  auto check = [this](const platform::pipe::PeerCredentials& peer) {
    if (peerCheck_(peer)) return true;
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "pipe %s: peer pid %d of uid %u refused", inboundName_.c_str(),
             static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
    return false;
  };
  using Status = platform::pipe::NamedPipe::Status;
  Status status = inbound_->connect(*stop_, check);
  SetPeerState(status == Status::kOk);
  if (status == Status::kStopped) return 0;
  if (status == Status::kFailed) return 1;
  for (;;) {
    std::array<unsigned char, kRkIpcHeaderSize> header;
    status = inbound_->readExact(header.data(), header.size(), *stop_);
    if (status == Status::kStopped) return 0;
    if (status == Status::kFailed) return 2;
    RkIpcMessage message = RkIpcMessage::DecodeHeader(header.data());
    if (message.length > kRkIpcMaxPayload) {
      // Checked before anything is allocated for it.
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "pipe %s: payload of %u bytes announced (at most %u)",
               inboundName_.c_str(), message.length, kRkIpcMaxPayload);
      inbound_->disconnect();
      return 2;
    }
    if (message.length != 0) {
      message.payload.resize(message.length);
      status = inbound_->readExact(message.payload.data(), message.length, *stop_);
      if (status == Status::kStopped) return 0;
      if (status == Status::kFailed) return 2;
    }
    const bool alive = message.category == RK_IPC_CATEGORY_CONNECT && message.command == 0
                           ? HandleConnect(message)
                           : Dispatch(std::move(message));
    if (!alive) return 0;
  }
}

bool RkIpcChannel::HandleConnect(const RkIpcMessage& message) {
  {
    std::lock_guard<std::mutex> lock(outboundMutex_);
    if (outbound_) {
      // Opening the way again would end the conversation that runs on it.
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_WARNING, kChannelTag, "pipe %s: connect message on an open conversation ignored",
               inboundName_.c_str());
      return true;
    }
  }
  if (OpenOutbound() != 0) {
    RaiseError(1);
    return false;
  }
  return NotifyListener([&message](IRkIpcListener* listener) { listener->OnConnected(message); });
}

bool RkIpcChannel::Dispatch(RkIpcMessage message) {
  if (message.id == 0 || message.kind == RK_IPC_MESSAGE_NONE) return true;
  if (message.kind == RK_IPC_MESSAGE_REPLY) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    auto it = pending_.find(message.id);
    if (it != pending_.end() && !it->second->answered) {
      it->second->answered = true;
      it->second->reply = std::move(message);
      replied_.notify_all();
    }
    return true;
  }
  // Any other kind is a request. It runs on the shared pool and keeps the
  // channel alive until it has been answered. Without a listener it is
  // dropped here: a released channel whose peer keeps talking queues no work
  // on the pool (work still queued there when the process exits is lost).
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    if (listener_ == nullptr) return true;
  }
  if (!TryAddRef()) return false;
  {
    std::lock_guard<std::mutex> lock(queuedMutex_);
    queued_.push_back(std::move(message));
  }
  pool_->schedule(
      [](void* context) {
        auto* channel = static_cast<RkIpcChannel*>(context);
        channel->RunQueuedRequest();
        channel->Release();
      },
      this);
  return true;
}

void RkIpcChannel::RunQueuedRequest() {
  RkIpcMessage request;
  {
    std::lock_guard<std::mutex> lock(queuedMutex_);
    if (queued_.empty()) return;
    request = std::move(queued_.front());
    queued_.pop_front();
  }
  RunRequest(request);
}

void RkIpcChannel::RunRequest(const RkIpcMessage& request) {
  IRkIpcListener* listener;
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listener = listener_;
    if (listener == nullptr) return;  // dropped without a reply
    ++requestsInListener_;
  }
  bool answered = false;
  RkIpcMessage reply;
  t_requestOf = this;
  try {
    reply = listener->OnRequest(request);
    answered = true;
  } catch (const std::exception& e) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "request %d/%d failed: %s", request.category, request.command,
             e.what());
  } catch (...) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "request %d/%d failed", request.category, request.command);
  }
  t_requestOf = nullptr;
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    --requestsInListener_;
  }
  requestsDone_.notify_all();
  if (answered) SendMessage(reply);
}

void RkIpcChannel::SetPeerState(bool connected) {
  {
    std::lock_guard<std::mutex> lock(peerMutex_);
    (connected ? peerConnected_ : peerGone_) = true;
  }
  peerChanged_.notify_all();
}

bool RkIpcChannel::WaitForServer(int64_t waitUs) {
  const int64_t deadline = clock_.nowUs() + waitUs;
  std::unique_lock<std::mutex> lock(peerMutex_);
  while (!peerConnected_ && !peerGone_) {
    if (clock_.waitUntil(peerChanged_, lock, deadline) && !peerConnected_) return false;
  }
  return peerConnected_;
}

void RkIpcChannel::RaiseError(int code) {
  if (code == 2) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    for (auto& [id, pending] : pending_) {
      if (pending->answered) continue;
      pending->answered = true;
      pending->reply = RkIpcMessage();
    }
    open_ = false;
    replied_.notify_all();
  }
  NotifyListener([code](IRkIpcListener* listener) { listener->OnError(code); });
}

template <class Call>
bool RkIpcChannel::NotifyListener(Call call) {
  if (!TryAddRef()) return false;
  {
    std::lock_guard<std::mutex> callback(callbackMutex_);
    IRkIpcListener* listener;
    {
      std::lock_guard<std::mutex> lock(listenerMutex_);
      listener = listener_;
    }
    try {
      if (listener != nullptr) call(listener);
    } catch (const std::exception& e) {
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "listener of %s threw: %s", inboundName_.c_str(), e.what());
    } catch (...) {
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kChannelTag, "listener of %s threw", inboundName_.c_str());
    }
  }
  // The listener may have let the channel go; then this was the last reference.
  return Release() != 0;
}
