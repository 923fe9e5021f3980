#include "media/multiprocess/RkProcessManager.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <optional>
#include <pplx/pplxtasks.h>
#include <thread>
#include <utility>
#include <vector>

#include "media/common/RkLog.h"
#include "media/common/RkThreadSafeScheduler.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/multiprocess/IRkProcessManagerListener.h"
#include "media/multiprocess/IRkProcessService.h"
#include "media/multiprocess/RkChildProcess.h"
#include "media/multiprocess/RkCrashLogClassification.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkLaunchPeer.h"
#include "media/multiprocess/RkMultiProcessLog.h"
#include "media/multiprocess/RkMultiProcessMain.h"
#include "media/multiprocess/RkPlayerProxy.h"
#include "platform/module/Module.h"
#include "support/TextConv.h"

namespace {

constexpr char kManagerTag[] = "RkProcessManager";
constexpr char kManagerPipe[] = "\\\\.\\Pipe\\ManagerService";
constexpr char kPlayerPipePrefix[] = "\\\\.\\Pipe\\Player";
constexpr char kServiceLibrary[] = "RkMultiProcess.dll";
constexpr char kServiceEntry[] = "RkMutilProcessMain";

enum ManagerCommand : int32_t {
  kCreatePlayer = 0,
  kDestroyPlayer = 1,
  kLogCallbackState = 2,
  kLogLevel = 3,
  kChildLog = 5,
};

constexpr int32_t kErrorChannel = 11090002;
constexpr int32_t kErrorConnect = 11090003;
constexpr int32_t kErrorStartChild = 11090004;
constexpr int32_t kErrorLoadLibrary = 11090005;
constexpr int32_t kErrorNoEntry = 11090006;
constexpr int32_t kErrorNoReply = 11090100;
constexpr int32_t kErrorUnknownPlayer = 11090102;
constexpr int32_t kErrorNoPlayer = 11000012;
constexpr int32_t kErrorUnreadable = 11000001;

RkIpcStreamMessage ManagerRequest(ManagerCommand command) {
  RkIpcStreamMessage request(RK_IPC_CATEGORY_MANAGER_COMMAND, command);
  request.id = nextIpcMessageId();
  return request;
}

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) return ".";
  path.resize(static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::u16string TextOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

// One launch: its connect result, who may connect, its channel, and whether
// the owners of players have heard of its child's end. It listens to its own
// manager pipe, so a late callback of an earlier pipe never counts for a
// later launch; the manager detaches it before it goes.
struct RkProcessManager::Launch final : IRkIpcListener {
  explicit Launch(RkProcessManager* owner) : manager(owner) {}

  RkIpcMessage OnRequest(const RkIpcMessage& request) override { return manager->OnRequest(request); }
  void OnConnected(const RkIpcMessage&) override { manager->SetConnectResult(self.lock(), 0); }
  // 1: the child's pipe cannot be opened; 2: the pipe broke.
  void OnError(int code) override {
    if (code == 1) manager->SetConnectResult(self.lock(), kErrorConnect);
    if (code == 2) manager->ChildGone(self.lock());
  }

  RkProcessManager* const manager;
  std::weak_ptr<Launch> self;
  std::shared_ptr<RkLaunchPeer> peer = std::make_shared<RkLaunchPeer>();
  std::condition_variable connectDecided;
  std::optional<int32_t> connectResult;  // under the manager's state lock
  RkRefPtr<IRkIpcChannel> channel;       // under the manager's state lock
  std::atomic<bool> endReported{false};
};

// The service thread of start mode 1 says here when its entry has returned.
struct RkProcessManager::ServiceThread {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

// What a detached exit watcher and a queued stop hold: the manager, until its
// destructor cuts the link (waiting for one that is inside it).
struct RkProcessManager::Link {
  std::mutex mutex;
  RkProcessManager* manager = nullptr;
};

RkProcessManager::RkProcessManager() : RkProcessManager(Options{}) {}

RkProcessManager::RkProcessManager(Options options)
    : clock_(options.clock ? *options.clock : support::steadyClock()),
      options_(std::move(options)),
      link_(std::make_shared<Link>()),
      scheduler_(CreateThreadSafeScheduler()) {
  link_->manager = this;
  // The shared task pool that runs the pipes' requests comes into being at
  // its first task. Made here, it is gone only after this manager at exit,
  // so a request that a chatty child sends while the pipe is being released
  // still runs (a pool already stopped drops it).
  pplx::get_ambient_scheduler()->schedule([](void*) {}, nullptr);
}

RkProcessManager::~RkProcessManager() {
  {
    std::lock_guard lock(link_->mutex);
    link_->manager = nullptr;
  }
  std::shared_ptr<Launch> launch;
  {
    std::lock_guard lock(stateMutex_);
    launched_ = false;
    closing_ = true;
    launch = launch_;
  }
  // A launch still waiting gives up now; then the pipe goes, in order behind it.
  if (launch) SetConnectResult(launch, kErrorConnect);
  std::promise<void> released;
  Post([this, launch, &released] {
    if (launch) ReleaseChannel(launch);
    released.set_value();
  });
  released.get_future().wait();
  scheduler_.reset();
  // A service thread of this process ends once it sees its pipe go; at exit
  // it must be out of the service before the service's own end.
  std::shared_ptr<ServiceThread> service;
  {
    std::lock_guard lock(stateMutex_);
    service = serviceThread_;
  }
  if (service) {
    std::unique_lock lock(service->mutex);
    service->ended.wait_for(lock, std::chrono::microseconds(kConnectWaitUs), [&] { return service->done; });
  }
  std::lock_guard lock(tableMutex_);
  players_.clear();
}

void RkProcessManager::Post(std::function<void()> task) {
  pplx::create_task(std::move(task), pplx::task_options(scheduler_));
}

bool RkProcessManager::IsProcessLaunched() {
  std::lock_guard lock(stateMutex_);
  return launched_;
}

int32_t RkProcessManager::StartProcess(const RkProcessStartParams* params) {
  if (!params) return 0;
  StartRecord record{
      params->launchMode, TextOf(params->hostPath1), TextOf(params->hostPath2),
      RkLaunchTexts{TextOf(params->product), TextOf(params->version), TextOf(params->logDir), TextOf(params->logZip)}};
  Post([this, record] { LaunchTask(record); });
  return 0;
}

void RkProcessManager::LaunchTask(const StartRecord& record) {
  auto launch = std::make_shared<Launch>(this);
  launch->self = launch;
  auto channel = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(kManagerPipe, true));
  channel->SetPeerCheck(RkLaunchPeer::CheckFor(launch->peer));
  channel->SetListener(launch.get());
  int32_t result = kErrorChannel;
  if (channel->Init() == 0) {
    std::lock_guard lock(stateMutex_);
    if (!closing_) {
      // A child that connects at once finds its launch; no admission before
      // the start below has said who may connect.
      launch->peer->BeginStart();
      launch->channel = RkRefPtr<IRkIpcChannel>(channel.get());
      launch_ = launch;
      launched_ = false;
      result = 0;
    }
  }
  if (result != 0) {
    channel->SetListener(nullptr);
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kManagerTag, "the manager pipe cannot be served");
  } else if (record.launchMode == RK_PROCESS_LAUNCH_CHILD) {
    result = StartChildProgram(record, launch);
  } else if (record.launchMode == RK_PROCESS_LAUNCH_SERVICE_THREAD) {
    launch->peer->ExpectThisProcess();
    result = StartInProcess();
  } else {
    launch->peer->ExpectSameUser();
  }
  channel.reset();
  if (result == 0) result = WaitForChild(launch);
  if (result != 0) {
    launch->peer->ExpectNobody();
    ReleaseChannel(launch);
  } else {
    SendLogCallbackState();
    SetLogLevel();
  }
  RKMP_LOG(RK_PLAYER_LOG_LEVEL_INFO, kManagerTag, "Subprocess launch result: %d", result);
  if (options_.launchEnded) options_.launchEnded(result);
}

int32_t RkProcessManager::StartChildProgram(const StartRecord& record, const std::shared_ptr<Launch>& launch) {
  for (const std::u16string* path : {&record.path2, &record.path1}) {
    launch->peer->BeginStart();
    RkSpawnedChild child = SpawnChild(SplitCommandLine(BuildCommandLine(*path, record.texts)));
    if (child.pipeError != 0) {
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kManagerTag, "Create pipe failed: error_code:%d ", child.pipeError);
    }
    if (child.error != 0) {
      launch->peer->ExpectNobody();
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kManagerTag, "Create process failed: %d ", child.error);
      continue;
    }
    launch->peer->ExpectChild(child.pid);
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_INFO, kManagerTag, "Create process complete.");
    std::thread([link = link_, launch, pid = child.pid, errorOut = std::move(child.errorOut)] {
      const std::string text = ReadChildErrorText(errorOut.get());
      const int exitCode = WaitForChildExit(pid);
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_INFO, kManagerTag, "Process exit: %d ----%s ", exitCode, text.c_str());
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kManagerTag, "Crash reason: %d", ClassifyCrashLog(text));
      std::lock_guard lock(link->mutex);
      if (link->manager) link->manager->ChildGone(launch);
    }).detach();
    return 0;
  }
  return kErrorStartChild;
}

int32_t RkProcessManager::StartInProcess() {
  const std::string folder = options_.libraryFolder.empty() ? ExecutableFolder() : options_.libraryFolder;
  platform::module::ModuleHandle module = platform::module::LoadLibraryFrom(kServiceLibrary, folder);
  if (!module) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kManagerTag, "LoadLibrary failed: %s ",
             platform::module::lastLoadError().c_str());
    return kErrorLoadLibrary;
  }
  auto entry = reinterpret_cast<RkMutilProcessMainFunction>(platform::module::GetProcAddress(module, kServiceEntry));
  if (!entry) {
    platform::module::FreeLibrary(module);
    return kErrorNoEntry;
  }
  // The library stays loaded: the service runs in it until the process ends.
  auto service = std::make_shared<ServiceThread>();
  {
    std::lock_guard lock(stateMutex_);
    serviceThread_ = service;
  }
  std::thread([entry, service] {
    char16_t argument[] = u"test";
    char16_t* arguments[] = {argument, nullptr};
    entry(1, arguments);
    {
      std::lock_guard lock(service->mutex);
      service->done = true;
    }
    service->ended.notify_all();
  }).detach();
  return 0;
}

int32_t RkProcessManager::WaitForChild(const std::shared_ptr<Launch>& launch) {
  std::unique_lock lock(stateMutex_);
  const int64_t deadline = clock_.nowUs() + kConnectWaitUs;
  while (!launch->connectResult) {
    if (clock_.waitUntil(launch->connectDecided, lock, deadline) && !launch->connectResult) {
      launch->connectResult = kErrorConnect;
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kManagerTag, "the child did not connect in time");
    }
  }
  return *launch->connectResult;
}

void RkProcessManager::SetConnectResult(const std::shared_ptr<Launch>& launch, int32_t value) {
  if (!launch) return;
  {
    std::lock_guard lock(stateMutex_);
    if (launch->connectResult) return;
    launch->connectResult = value;
    if (launch == launch_) launched_ = value == 0 && !closing_;
  }
  launch->connectDecided.notify_all();
}

std::shared_ptr<RkProcessManager::Launch> RkProcessManager::CurrentLaunch() {
  std::lock_guard lock(stateMutex_);
  return launch_;
}

int32_t RkProcessManager::StopProcess() {
  std::shared_ptr<Launch> launch = CurrentLaunch();
  if (launch) StopLaunch(launch);
  return 0;
}

void RkProcessManager::StopLaunch(const std::shared_ptr<Launch>& launch) {
  {
    std::lock_guard lock(stateMutex_);
    if (launch == launch_) launched_ = false;
  }
  // Through the link: a stop queued while the manager is being destroyed
  // finds it gone (its destructor releases the pipe itself).
  Post([link = link_, launch] {
    std::lock_guard lock(link->mutex);
    if (link->manager) link->manager->ReleaseChannel(launch);
  });
}

void RkProcessManager::ReleaseChannel(const std::shared_ptr<Launch>& launch) {
  RkRefPtr<IRkIpcChannel> channel;
  {
    std::lock_guard lock(stateMutex_);
    channel = std::move(launch->channel);
    launch->channel = RkRefPtr<IRkIpcChannel>();
  }
  if (channel) channel->SetListener(nullptr);
}

void RkProcessManager::ChildGone(const std::shared_ptr<Launch>& launch) {
  if (!launch) return;
  // A child that never connected ends its launch's wait now.
  SetConnectResult(launch, kErrorConnect);
  StopLaunch(launch);
  if (!launch->endReported.exchange(true)) NotifySubprocessExited();
}

void RkProcessManager::NotifySubprocessExited() {
  // The owners are told outside the table's lock, from a copy: an owner may
  // destroy its player or make a new one from inside its notice, which
  // changes the table. One whose player was destroyed before its turn is not
  // told; one made meanwhile belongs to no child that is gone.
  std::vector<std::pair<int32_t, std::weak_ptr<IRkProcessManagerListener>>> listed;
  {
    std::lock_guard lock(tableMutex_);
    listed.assign(players_.begin(), players_.end());
  }
  for (const auto& [id, weak] : listed) {
    std::shared_ptr<IRkProcessManagerListener> listener;
    {
      std::lock_guard lock(tableMutex_);
      const auto entry = players_.find(id);
      if (entry == players_.end() || entry->second.owner_before(weak) || weak.owner_before(entry->second)) continue;
      listener = weak.lock();
    }
    if (listener) listener->OnSubprocessExited();
  }
}

RkRefPtr<IRkIpcChannel> RkProcessManager::Channel() {
  std::lock_guard lock(stateMutex_);
  return launch_ ? launch_->channel : RkRefPtr<IRkIpcChannel>();
}

int32_t RkProcessManager::SendMessageForResult(const RkIpcStreamMessage& request) {
  RkRefPtr<IRkIpcChannel> channel = Channel();
  if (!channel) return kErrorChannel;
  const RkIpcMessage reply = channel->SendMessageSync(request);
  if (reply.IsErrorMessage()) return kErrorNoReply;
  try {
    RkIpcStreamMessage values(reply);
    return values.ReadInt32();
  } catch (const std::exception&) {
    return kErrorUnreadable;
  }
}

void RkProcessManager::SetMessageNoReturn(const RkIpcStreamMessage& request) {
  RkRefPtr<IRkIpcChannel> channel = Channel();
  if (!channel) return;
  if (channel->SendMessageSync(request).IsErrorMessage()) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kManagerTag, "send message failed");
  }
}

void RkProcessManager::SendLogCallbackState() {
  RkIpcStreamMessage request = ManagerRequest(kLogCallbackState);
  request.AppendBool(RkLog::GetInstance().GetLogCallback() == nullptr);
  SetMessageNoReturn(request);
}

void RkProcessManager::SetLogLevel() {
  RkIpcStreamMessage request = ManagerRequest(kLogLevel);
  request.AppendInt32(RkGetCoreLogLevelFromLorviLogLevel(RkLog::GetInstance().GetLogOutputLevel()));
  SetMessageNoReturn(request);
}

IRkWindowsPlayer* RkProcessManager::CreatePlayer(std::shared_ptr<IRkProcessManagerListener> listener) {
  const uint32_t number = playerCounter_.fetch_add(1) % 2147483647u + 1;
  const std::string baseName = kPlayerPipePrefix + std::to_string(number);
  std::shared_ptr<Launch> launch = CurrentLaunch();
  auto proxy = std::make_unique<RkPlayerProxy>();
  // Only the child of the current launch may serve as the player's stub.
  proxy->SetPeerCheck(launch ? RkLaunchPeer::CheckFor(launch->peer)
                             : [](const platform::pipe::PeerCredentials&) { return false; });
  if (proxy->Init(baseName) != 0) return nullptr;
  RkIpcStreamMessage request = ManagerRequest(kCreatePlayer);
  request.AppendString(baseName);
  if (SendMessageForResult(request) != 0) return nullptr;
  const int32_t id = proxy->getPlayerId();
  std::lock_guard lock(tableMutex_);
  players_[id] = listener;
  return proxy.release();
}

int32_t RkProcessManager::DestroyPlayer(int32_t playerId, IRkWindowsPlayer* player) {
  std::lock_guard lock(tableMutex_);
  if (!player) return kErrorNoPlayer;
  delete player;
  auto entry = players_.find(playerId);
  if (entry == players_.end()) return kErrorUnknownPlayer;
  RkIpcStreamMessage request = ManagerRequest(kDestroyPlayer);
  request.AppendInt32(playerId);
  const int32_t result = SendMessageForResult(request);
  players_.erase(entry);
  return result;
}

RkIpcMessage RkProcessManager::OnRequest(const RkIpcMessage& request) {
  if (request.command != kChildLog) return RkIpcMessage();  // the child drops it
  RkIpcStreamMessage reply = RkIpcStreamMessage::ReplyTo(request);
  try {
    const int32_t level = reply.ReadInt32();
    const std::string tag = reply.ReadString();
    const std::string text = reply.ReadString();
    RkLog::GetInstance().DoLogA(RkGetLorviLogLevelFromCoreLogLevel(level), tag.c_str(), text.c_str());
  } catch (const std::exception&) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_WARNING, kManagerTag, "a child log line cannot be read");
  }
  return reply;
}

IRkProcessManager* IRkProcessManager::GetInstance() {
  // The service of start mode 1 is made first so that it goes last at exit:
  // the manager's end breaks the pipe that ends the service's run.
  IRkProcessService::GetInstance();
  static RkProcessManager manager;
  return &manager;
}
