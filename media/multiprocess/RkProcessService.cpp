#include "media/multiprocess/RkProcessService.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "media/common/RkLog.h"
#include "media/multiprocess/IRkStubCore.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkMultiProcessLog.h"
#include "media/multiprocess/RkPlayerStub.h"

namespace {

constexpr const char* kServiceTag = "RkProcessService";

}  // namespace

IRkProcessService* IRkProcessService::GetInstance() {
  // Never destroyed: in start mode 1 the entry's Run may still be waiting on a
  // detached thread of the host while the process exits, and must not meet a
  // destroyed service.
  static RkProcessService* const service = new RkProcessService(rkCoreExportsForStubs());
  return service;
}

RkProcessService::RkProcessService(IRkStubCore& core, support::Clock& clock) : core_(core), clock_(clock) {}

RkProcessService::~RkProcessService() { DeleteAllStubs(); }

int RkProcessService::Run() {
  {
    // An earlier Run ended on a channel error; this one serves afresh.
    std::lock_guard<std::mutex> lock(endedMutex_);
    ended_ = false;
  }
  auto channel = RkRefPtr<RkIpcChannel>::Adopt(new (std::nothrow) RkIpcChannel(kRkManagerPipeName, false, clock_));
  if (!channel) return -1;
  channel->SetListener(this);
  if (const int error = channel->Init(); error != 0) {
    channel->SetListener(nullptr);
    return error;
  }
  {
    std::lock_guard<std::mutex> lock(channelMutex_);
    channel_ = RkRefPtr<IRkIpcChannel>(channel.get());
  }
  // The host's manager counts the child as launched once this arrives.
  channel->ConnectServer();
  // A host that dies (or hangs) after this process opened its pipe and
  // before it opens this one would leave the child waiting for good.
  int result = 1;
  if (!channel->WaitForServer(kHostConnectWaitUs)) {
    std::lock_guard<std::mutex> lock(endedMutex_);
    if (!ended_) {
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kServiceTag,
               "the host did not open the way back within %d s of the connect message: the child ends",
               static_cast<int>(kHostConnectWaitUs / 1000000));
      ended_ = true;
      result = kRkErrorHostNeverConnected;
    }
  }
  {
    std::unique_lock<std::mutex> lock(endedMutex_);
    endedChanged_.wait(lock, [this] { return ended_; });
  }
  {
    std::lock_guard<std::mutex> lock(channelMutex_);
    channel_.reset();
  }
  channel->SetListener(nullptr);  // waits for the requests running here
  channel.reset();
  DeleteAllStubs();
  return result;
}

void RkProcessService::OnError(int) {
  std::lock_guard<std::mutex> lock(endedMutex_);
  ended_ = true;
  endedChanged_.notify_all();
}

void RkProcessService::DeleteAllStubs() {
  std::map<int32_t, std::unique_ptr<RkPlayerStub>> stubs;
  {
    std::lock_guard<std::mutex> lock(stubsMutex_);
    stubs.swap(stubs_);
  }
  // Each stub destroys its core player here, outside the table's lock.
  stubs.clear();
}

std::vector<int32_t> RkProcessService::PlayerIds() {
  std::lock_guard<std::mutex> lock(stubsMutex_);
  std::vector<int32_t> ids;
  for (const auto& entry : stubs_) ids.push_back(entry.first);
  return ids;
}

RkIpcMessage RkProcessService::OnRequest(const RkIpcMessage& request) {
  // The handlers read their values from the reply, which reads the
  // request's payload; one that cannot read them throws and no reply goes.
  // The category is not examined; an unknown command gets an empty reply.
  RkIpcStreamMessage reply = RkIpcStreamMessage::ReplyTo(request);
  switch (request.command) {
    case RK_MANAGER_CMD_CREATE_PLAYER: CreatePlayerCommand(reply); break;
    case RK_MANAGER_CMD_DESTROY_PLAYER: DestroyPlayerCommand(reply); break;
    // The host's log settings: read and kept nowhere (the child's lines all
    // go to the host, which filters them).
    case RK_MANAGER_CMD_LOG_CALLBACK_STATE: reply.ReadBool(); break;
    case RK_MANAGER_CMD_LOG_LEVEL: reply.ReadInt32(); break;
    case RK_MANAGER_CMD_HEARTBEAT: break;
    default: break;
  }
  return reply;
}

void RkProcessService::CreatePlayerCommand(RkIpcStreamMessage& reply) {
  const std::string baseName = reply.ReadString();
  auto stub = std::make_unique<RkPlayerStub>(core_);
  const int32_t result = stub->Init(baseName);
  if (result == 0) {
    const int32_t id = stub->PlayerId();
    std::unique_ptr<RkPlayerStub> replaced;
    {
      std::lock_guard<std::mutex> lock(stubsMutex_);
      replaced = std::exchange(stubs_[id], std::move(stub));
    }
    // A core player never repeats an id; should one come twice, the older
    // stub goes rather than leaking.
  }
  reply.AppendInt32(result);
}

void RkProcessService::DestroyPlayerCommand(RkIpcStreamMessage& reply) {
  int32_t id = -1;
  try {
    id = reply.ReadInt32();
  } catch (const std::exception&) {
    // Nothing to read: no player of id -1 is destroyed, the reply is 0.
  }
  std::unique_ptr<RkPlayerStub> stub;
  {
    std::lock_guard<std::mutex> lock(stubsMutex_);
    auto it = stubs_.find(id);
    if (it != stubs_.end()) {
      stub = std::move(it->second);
      stubs_.erase(it);
    }
  }
  stub.reset();
  reply.AppendInt32(0);
}

void RkProcessService::SendLogMessage(int32_t coreLevel, const char* tag, const char* text) {
  RkRefPtr<IRkIpcChannel> channel;
  {
    std::lock_guard<std::mutex> lock(channelMutex_);
    channel = channel_;
  }
  if (!channel) return;  // not connected: the line is dropped
  RkIpcStreamMessage request(RK_IPC_CATEGORY_MANAGER_COMMAND, RK_MANAGER_CMD_LOG_MESSAGE);
  request.id = nextIpcMessageId();
  request.AppendInt32(coreLevel);
  request.AppendString(tag ? tag : "");
  request.AppendString(text ? text : "");
  if (channel->SendMessageSync(request).IsErrorMessage()) {
    RkLog::GetInstance().DoLogA(RK_PLAYER_LOG_LEVEL_ERROR, "RkProcessService", __FILE__, __LINE__,
                                "RkProcessService::SendLogMessage", "send message failed");
  }
}
