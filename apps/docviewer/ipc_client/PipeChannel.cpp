/*
 * Wraps one named pipe client in a channel with its own reading thread. Open makes the channel and
 * Start launches ReadLoop; from there the listener hears first of the connection, then of each
 * complete frame, and last of an error, unless the channel was stopped. Send writes on the
 * caller's thread. Close sets stop_, which both ends the loop and keeps it from reporting the
 * shutdown as an error.
 */
#include "apps/docviewer/ipc_client/PipeChannel.h"

#include <pthread.h>

#include "apps/docviewer/log/ViewerLog.h"
#include "platform/pipe/NamedPipeClient.h"
#include "platform/pipe/StopEvent.h"

namespace docviewer {

namespace {
constexpr const char* kChannelTag = "PagrinIpcClient";
}  // namespace

std::unique_ptr<PipeChannel> PipeChannel::Open(const std::string& name, IpcChannelListener* listener, int& error) {
  std::unique_ptr<platform::pipe::NamedPipeClient> pipe;
  error = platform::pipe::NamedPipeClient::open(kPipePrefix + name, pipe);
  if (error != 0) return nullptr;
  std::unique_ptr<PipeChannel> channel(new PipeChannel(std::move(pipe), listener));
  if (!channel->stop_->valid()) {
    error = channel->stop_->errorCode();
    return nullptr;
  }
  return channel;
}

void PipeChannel::Start() {
  if (!reader_.joinable()) reader_ = std::thread([this] { ReadLoop(); });
}

// The listener is kept as a bare pointer and must outlive the reading thread.
PipeChannel::PipeChannel(std::unique_ptr<platform::pipe::NamedPipeClient> pipe, IpcChannelListener* listener)
    : pipe_(std::move(pipe)), stop_(std::make_unique<platform::pipe::StopEvent>()), listener_(listener) {}

PipeChannel::~PipeChannel() { Close(); }

void PipeChannel::Close() {
  // Set before the shutdown: a read that fails because of it then finds stop_ set and returns
  // without OnChannelError.
  stop_->set();
  pipe_->shutdown();
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id())
      reader_.detach();
    else
      reader_.join();
  }
}

bool PipeChannel::Send(const IpcMessage& message) {
  if (message.payload.size() > kIpcMaxPayload) return false;
  const auto header = message.EncodeHeader();
  return pipe_->write(header.data(), header.size(), message.payload.data(), message.payload.size());
}

void PipeChannel::ReadLoop() {
  pthread_setname_np(pthread_self(), "ipc_thread");
  using Status = platform::pipe::NamedPipeClient::Status;
  if (stop_->isSet()) return;
  listener_->OnChannelConnected(pipe_->peer().pid);
  for (;;) {
    unsigned char header[kIpcHeaderSize];
    Status status = pipe_->readExact(header, sizeof header, *stop_);
    // stop_ is tested besides the status, so a header that was read just as Close began leads to
    // no further call.
    if (status == Status::kStopped || stop_->isSet()) return;
    if (status == Status::kFailed) break;
    IpcMessage message;
    const uint32_t size = message.DecodeHeader(header);
    if (size > kIpcMaxPayload) {
      WriteLog(kLogInfo, kChannelTag, "frame of %u bytes announced (at most %u), channel closed",
               LogArg::fromUInt32(size), LogArg::fromUInt32(kIpcMaxPayload));
      break;
    }
    message.payload.resize(size);
    // A frame may be a header alone; it is delivered with an empty payload.
    if (size > 0) {
      status = pipe_->readExact(message.payload.data(), size, *stop_);
      if (status == Status::kStopped || stop_->isSet()) return;
      if (status == Status::kFailed) break;
    }
    listener_->OnMessageReceived(message);
  }
  if (!stop_->isSet()) listener_->OnChannelError();
}

}  // namespace docviewer
