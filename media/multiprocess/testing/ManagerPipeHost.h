// The host's end of the manager pipe, played by a test: a server channel on
// the manager pipe whose listener records what the child sends (log lines are
// answered with an empty reply), and the manager commands as calls.
#pragma once

#include <exception>
#include <string>

#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkProcessService.h"
#include "media/multiprocess/testing/RecordingIpcListener.h"

namespace rkmultiprocess::testing {

class ManagerPipeHost {
 public:
  ManagerPipeHost() : channel_(RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(kRkManagerPipeName, true))) {
    listener.SetHandler([](const RkIpcMessage& request) { return RkIpcMessage(RkIpcStreamMessage::ReplyTo(request)); });
    channel_->SetListener(&listener);
    initResult = channel_->Init();
  }
  ~ManagerPipeHost() { Close(); }

  // The host goes: the child's read of the manager pipe fails.
  void Close() {
    if (!channel_) return;
    channel_->SetListener(nullptr);
    channel_.reset();
  }

  // Sends a manager command with the values `fill` appends; the reply.
  template <class Fill>
  RkIpcMessage Command(int32_t command, Fill fill) {
    RkIpcStreamMessage request(RK_IPC_CATEGORY_MANAGER_COMMAND, command);
    request.id = nextIpcMessageId();
    fill(request);
    lastId = request.id;
    return channel_->SendMessageSync(request);
  }
  RkIpcMessage Command(int32_t command) {
    return Command(command, [](RkIpcStreamMessage&) {});
  }
  // The reply's one i32, or a marker when it has none.
  static std::string Result(const RkIpcMessage& reply) {
    if (reply.IsErrorMessage()) return "no reply";
    try {
      return std::to_string(RkIpcStreamMessage(reply).ReadInt32());
    } catch (const std::exception&) {
      return "unreadable";
    }
  }
  std::string CreatePlayer(const std::string& pipe) {
    return Result(Command(RK_MANAGER_CMD_CREATE_PLAYER, [&](RkIpcStreamMessage& r) { r.AppendString(pipe); }));
  }
  std::string DestroyPlayer(int32_t id) {
    return Result(Command(RK_MANAGER_CMD_DESTROY_PLAYER, [&](RkIpcStreamMessage& r) { r.AppendInt32(id); }));
  }

  RecordingIpcListener listener;
  int initResult = -1;
  int64_t lastId = 0;

 private:
  RkRefPtr<RkIpcChannel> channel_;
};

}  // namespace rkmultiprocess::testing
