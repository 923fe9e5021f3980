/*
 * Receives the messenger's requests on RPC threads and turns each player request into a task for
 * one UI loop, so the player manager sees them singly and in post order. A request reaches
 * playerServerRoutine, which passes it to the current instance; the operation bound in
 * registerHandlers then either posts and returns, or posts and waits on a shared answer. Image
 * requests skip the loop and run on the calling thread. Ids of created players are kept here under
 * their own mutex, because the end of the connection uses them to choose the exit status. The
 * loop's queue must exist before connecting, or early calls are refused.
 */
#include "apps/player/host/PlayerIpc.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "apps/player/host/ImageService.h"
#include "apps/player/host/PlayerMgr.h"
#include "apps/player/host/RpcLoggerImpl.h"
#include "base/loop/ExitManager.h"
#include "base/loop/MessageLoop.h"
#include "base/processlog/ProcessLog.h"
#include "crashreport/UinHandler.h"

namespace player_host {

namespace {

constexpr int kInfo = 2;
constexpr int kError = 4;

// Requests read this pointer from other threads while createInstance or the exit callback writes
// it. The release store pairs with the acquire load in instance(), so a thread that sees the
// pointer also sees a fully built object.
std::atomic<PlayerIpc*> g_instance{nullptr};

// The interface table takes a plain function, so the object is looked up on every request. Before
// createInstance, and after the exit callback has run, the answer is null.
char* playerServerRoutine(const unsigned char* data, int32_t len) {
  PlayerIpc* ipc = PlayerIpc::instance();
  return ipc ? ipc->serveRequest(data, len) : nullptr;
}

const platform::rpc::ServerInterface kPlayerInterface{rpc::kPlayerHostInterfaceId, playerServerRoutine};

void logEnter(const char* name, int32_t playerId) {
  writeProcessLog(kInfo, __FILE__, __LINE__, name, PlayerIpc::kTag, "ipc function %s enter playerId=%d",
                  LogArg::fromString(name), LogArg::fromInt32(playerId));
}

// What a blocking operation and its task share. The task may run after the
// handler gave up waiting: it writes here, never into the handler's frame.
struct BlockingAnswer {
  // Guards done and value, and is the mutex cond waits with. The value stays -1 unless the
  // operation returns one, so an operation that throws answers -1 as well.
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
  int32_t value = -1;
};

}  // namespace

PlayerIpc* PlayerIpc::instance() { return g_instance.load(std::memory_order_acquire); }

// The mutex makes check and creation one step: two threads calling together get the same object.
// Later calls ignore their arguments and return the first connection.
PlayerIpc* PlayerIpc::createInstance(PlayerMgr& players, ImageService& images) {
  static std::mutex creating;
  std::lock_guard<std::mutex> lock(creating);
  if (PlayerIpc* existing = instance()) return existing;
  if (!rpc::g_logger) rpc::g_logger = new RpcLoggerImpl;
  auto* ipc = new PlayerIpc(players, images);
  g_instance.store(ipc, std::memory_order_release);
  // The pointer is cleared before the object is deleted, so a request that looks it up afterwards
  // gets null instead of a deleted object. The callback goes to the exit manager current at this
  // moment, which therefore has to exist before this call.
  base::ExitManager::RegisterCallback([ipc] {
    g_instance.store(nullptr);
    delete ipc;
  });
  return ipc;
}

PlayerIpc::PlayerIpc(PlayerMgr& players, ImageService& images, support::Clock& clock)
    : SubProcessMgrBase(&kPlayerInterface, &rpc::g_messengerBinding, rpc::rpcClientCall),
      m_players(players),
      m_images(images),
      m_clock(clock) {}

PlayerIpc::~PlayerIpc() = default;

// The flag covers exactly the span of init, whatever its result, so connecting() tells a call
// failing during start-up from one failing later.
rpc::InitResult PlayerIpc::connect(int timeout, const std::string& parentPid, const std::string& processName) {
  m_connecting = true;
  rpc::InitResult r = init(timeout, parentPid, processName);
  m_connecting = false;
  return r;
}

// The process check comes first, so a dead messenger is a loss even with no players left. With a
// live one, 0 players gives kExitNormal, while 1 or more gives kExitMessengerLost.
PlayerIpc::Ending PlayerIpc::endingOf(bool messengerRuns, size_t playersLeft) {
  if (!messengerRuns) return {kExitMessengerLost, "the messenger's process is gone"};
  if (playersLeft != 0) return {kExitMessengerLost, "the messenger left players open"};
  return {kExitNormal, "the messenger destroyed its players and closed the connection: normal end"};
}

bool PlayerIpc::processRuns(const std::string& pid) {
  // Only digits get through, so the text can name nothing but a process directory below /proc.
  // Empty text, "-1" and "12/x" all answer false.
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The fields follow the command name, which sits in parentheses and may
  // hold anything, so they are read after the last ")": the state, then
  // five numbers, then the kernel's flags.
  const size_t close = text.rfind(')');
  // For "77 (a) b) S 1 77 77 0 -1 4194560 ..." the last ")" leaves " S 1 77 77 0 -1 4194560 ...":
  // state S, five numbers skipped, flags 4194560. That is 0x400100, whose bit 0x4 is clear, so the
  // process runs. The skipped numbers are read as signed because one of them can be -1.
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long long skipped = 0;
  unsigned long long flags = 0;
  fields >> state;
  for (int i = 0; i < 5; ++i) fields >> skipped;
  fields >> flags;
  // A line too short or not numeric leaves the stream failed and counts as not running, as do
  // zombie (Z) and dead (X) processes.
  if (!fields || state.empty() || state == "Z" || state == "X") return false;
  // A killed messenger closes its connection while it exits, before it is a
  // zombie: a process already exiting counts as gone.
  constexpr unsigned long long kExiting = 0x4;
  return (flags & kExiting) == 0;
}

// Counts what the messenger still holds, not what the manager still has: a destroy request lowers
// the count before the UI thread has carried it out.
size_t PlayerIpc::playersLeft() const {
  std::lock_guard<std::mutex> lock(m_heldMutex);
  return m_heldPlayers.size();
}

void PlayerIpc::onDisconnected() {
  writeProcessLog(kError, __FILE__, __LINE__, "PlayerIpc::onDisconnected", kTag, "onDisconnected. ");
  // Decided before the log is closed, since the reason and the status still have to be written to
  // it.
  const Ending ending = endingOf(processRuns(rpc::g_parentPid), playersLeft());
  writeProcessLog(ending.status == kExitNormal ? kInfo : kError, __FILE__, __LINE__, "PlayerIpc::onDisconnected", kTag,
                  "%s, exit code %d", LogArg::fromString(ending.reason), LogArg::fromInt32(ending.status));
  // The last block reaches the file and the cache is cleared; then leave from
  // this thread without running exit handlers other threads may be using.
  closeProcessLog();
  std::fflush(stderr);
  ::_exit(ending.status);
}

void PlayerIpc::registerHandlers() {
  // Without a server there is nothing to bind to, so the call has no effect. The names are those
  // used on the wire and must match the messenger's exactly.
  if (!m_server) return;
  m_server->bind("setUin", &setUinHandler);
  m_server->bind("ipc_initPlayer", &PlayerIpc::ipc_initPlayer, this);
  m_server->bind("ipc_createPlayerCore", &PlayerIpc::ipc_createPlayerCore, this);
  m_server->bind("ipc_destroyPlayerCore", &PlayerIpc::ipc_destroyPlayerCore, this);
  m_server->bind("ipc_start", &PlayerIpc::ipc_start, this);
  m_server->bind("ipc_pause", &PlayerIpc::ipc_pause, this);
  m_server->bind("ipc_resume", &PlayerIpc::ipc_resume, this);
  m_server->bind("ipc_stop", &PlayerIpc::ipc_stop, this);
  m_server->bind("ipc_prepareAsync", &PlayerIpc::ipc_prepareAsync, this);
  m_server->bind("ipc_setAudioMute", &PlayerIpc::ipc_setAudioMute, this);
  m_server->bind("ipc_seekToAsync", &PlayerIpc::ipc_seekToAsync, this);
  m_server->bind("ipc_getDurationMs", &PlayerIpc::ipc_getDurationMs, this);
  m_server->bind("ipc_getCurrentPositionMs", &PlayerIpc::ipc_getCurrentPositionMs, this);
  m_server->bind("ipc_setVideoSurface", &PlayerIpc::ipc_setVideoSurface, this);
  m_server->bind("ipc_setAudioVolume", &PlayerIpc::ipc_setAudioVolume, this);
  m_server->bind("ipc_setDataSource", &PlayerIpc::ipc_setDataSource, this);
  m_server->bind("ipc_setLoaderSource", &PlayerIpc::ipc_setLoaderSource, this);
  m_server->bind("ipc_setRepeat", &PlayerIpc::ipc_setRepeat, this);
  m_server->bind("ipc_resize", &PlayerIpc::ipc_resize, this);
  m_server->bind("ipc_setPlaySpeedRatio", &PlayerIpc::ipc_setPlaySpeedRatio, this);
  m_server->bind("ipc_resampleImage", &PlayerIpc::ipc_resampleImage, this);
  m_server->bind("ipc_decodeImage", &PlayerIpc::ipc_decodeImage, this);
  m_server->bind("ipc_scanQRCode", &PlayerIpc::ipc_scanQRCode, this);
  m_server->bind("IpcScanQRCode", &PlayerIpc::IpcScanQRCode, this);
}

// A second call keeps the first loop and with it the tasks already queued. The runner is stored
// separately because it outlives the loop.
void PlayerIpc::createUiLoop() {
  std::lock_guard<std::mutex> lock(m_loopMutex);
  if (m_loop) return;
  m_loop = std::make_unique<base::MessageLoop>();
  m_uiRunner = m_loop->taskRunner();
}

void PlayerIpc::runUiLoop() {
  createUiLoop();
  base::MessageLoop* loop = nullptr;
  {
    // Only the pointer is fetched under the lock. Run must go on without it, because posting and
    // quitting take the same mutex and would otherwise block for as long as the loop runs.
    std::lock_guard<std::mutex> lock(m_loopMutex);
    loop = m_loop.get();
  }
  loop->Run();
  // The runner stays, closed: later posts are refused.
  std::unique_ptr<base::MessageLoop> ended;
  // Locals are destroyed in reverse order: the lock is released first and the loop is torn down
  // after that. A task destroyed with the loop can therefore still take m_loopMutex.
  std::lock_guard<std::mutex> lock(m_loopMutex);
  ended = std::move(m_loop);
}

void PlayerIpc::quitUiLoop() {
  // Behind the tasks already posted, like a quit message in the queue.
  PostTaskToUIThread([this] {
    // Runs on the UI thread inside Run, which holds no lock, so taking the mutex here cannot
    // deadlock.
    std::lock_guard<std::mutex> lock(m_loopMutex);
    if (m_loop) m_loop->Quit();
  });
}

bool PlayerIpc::PostTaskToUIThread(std::function<void()> task) {
  std::shared_ptr<base::TaskRunner> runner;
  {
    // The runner is copied under the lock and used outside it; the copy keeps it alive even if the
    // loop ends in between.
    std::lock_guard<std::mutex> lock(m_loopMutex);
    runner = m_uiRunner;
  }
  return runner && runner->PostTask(std::move(task));
}

// Uses the client's time-out once there is a client, else the configured one if it is positive,
// else the default. A configured 0 thus means the default, not an endless or empty wait.
int PlayerIpc::blockingWaitMs() const {
  if (m_client) return m_client->timeoutMs();
  return m_timeout > 0 ? m_timeout : rpc::RpcEntity::kDefaultTimeoutMs;
}

void PlayerIpc::posted(const char* name, int32_t playerId, std::function<void()> task) {
  // Logged on the calling thread before posting, so the log shows when a request arrived even if
  // the UI thread is busy.
  logEnter(name, playerId);
  PostTaskToUIThread(std::move(task));
}

// Must not be called on the UI thread: the task could only run after this wait, which would then
// end by time-out with -1. The answer is shared by the waiter and the task, so whichever finishes
// last frees it.
int32_t PlayerIpc::blocking(const char* name, int32_t playerId, std::function<int32_t()> op) {
  logEnter(name, playerId);
  auto answer = std::make_shared<BlockingAnswer>();
  const bool posted = PostTaskToUIThread([answer, op = std::move(op)] {
    // Whatever happens, the waiting handler hears of it; the loop logs an exception.
    struct Signal {
      BlockingAnswer& a;
      ~Signal() {
        {
          std::lock_guard<std::mutex> lock(a.mutex);
          a.done = true;
        }
        a.cond.notify_all();
      }
    } signal{*answer};
    // The operation runs without the mutex, so a waiter can still time out meanwhile. The lock
    // below is declared after signal and is therefore released before it; in the other order,
    // Signal would lock a mutex its own thread already holds.
    const int32_t value = op();
    std::lock_guard<std::mutex> lock(answer->mutex);
    answer->value = value;
  });
  if (!posted) {
    writeProcessLog(kError, __FILE__, __LINE__, name, kTag, "%s, the UI loop is not running, return -1.",
                    LogArg::fromString(name));
    return -1;
  }
  // One fixed deadline, so early wake-ups do not lengthen the wait: 5000 ms becomes now plus
  // 5,000,000 microseconds. Widening before the multiplication keeps waits above 2,147,483 ms from
  // overflowing an int.
  const int64_t deadline = m_clock.nowUs() + int64_t{blockingWaitMs()} * 1000;
  std::unique_lock<std::mutex> lock(answer->mutex);
  while (!answer->done) {
    // The time-out counts only if done is still false, so an answer arriving just at the deadline
    // is returned.
    if (m_clock.waitUntil(answer->cond, lock, deadline) && !answer->done) {
      writeProcessLog(kError, __FILE__, __LINE__, name, kTag, "%s, no answer within %d ms, return -1.",
                      LogArg::fromString(name), LogArg::fromInt32(blockingWaitMs()));
      return -1;
    }
  }
  return answer->value;
}

// Breaks one request into the single operations, each logged and posted as if it had come alone.
// The source goes last: with autoPrepare it starts preparing at once, and mute, volume, window,
// repeat and speed must already be set by then.
void PlayerIpc::ipc_initPlayer(vantel_rpc::PlayerParam p) {
  if (p.playerId == -1) {
    writeProcessLog(kError, __FILE__, __LINE__, "ipc_initPlayer", kTag,
                    "ipc function ipc_initPlayer enter, playerId=-1, error return");
    return;
  }
  logEnter("ipc_initPlayer", p.playerId);
  ipc_setAudioMute(p.playerId, p.mute);
  ipc_setAudioVolume(p.playerId, p.volume);
  ipc_setVideoSurface(p.playerId, static_cast<uint32_t>(p.windowHandle));
  ipc_setRepeat(p.playerId, p.repeat);
  ipc_setPlaySpeedRatio(p.playerId, p.speedRatio);
  if (p.useLoaderSource)
    ipc_setLoaderSource(p.playerId, p.mediaId, p.filePath, p.fileSize, p.autoPrepare);
  else
    ipc_setDataSource(p.playerId, p.mediaId, p.filePath, p.autoPrepare);
}

int32_t PlayerIpc::ipc_createPlayerCore(bool isWindowRender) {
  PlayerMgr* players = &m_players;
  const int32_t id = blocking("ipc_createPlayerCore", -1,
                              [players, isWindowRender] { return players->ipc_createPlayerCore(isWindowRender); });
  // Only real ids are recorded; the -1 of a failure or time-out is not. This happens before the id
  // is returned, so the messenger cannot ask to destroy a player that is not yet in the set.
  if (id > 0) {
    std::lock_guard<std::mutex> lock(m_heldMutex);
    m_heldPlayers.insert(id);
  }
  return id;
}

// The answer is a 32-bit number widened to 64 bits. An unknown player, a stopped loop and a
// time-out give -1 alike.
int64_t PlayerIpc::ipc_getDurationMs(int32_t playerId) {
  PlayerMgr* players = &m_players;
  return blocking("ipc_getDurationMs", playerId, [players, playerId] { return players->ipc_getDurationMs(playerId); });
}

int64_t PlayerIpc::ipc_getCurrentPositionMs(int32_t playerId) {
  PlayerMgr* players = &m_players;
  return blocking("ipc_getCurrentPositionMs", playerId,
                  [players, playerId] { return players->ipc_getCurrentPositionMs(playerId); });
}

// The posted operations: each task holds copies of its arguments and the
// player manager, which lives until the process ends.
#define PLAYER_IPC_POST(name, ...)                                                                      \
  do {                                                                                                  \
    PlayerMgr* players = &m_players;                                                                    \
    posted(#name, playerId,                                                                             \
           [players, playerId, ##__VA_ARGS__] { players->name(playerId __VA_OPT__(, ) __VA_ARGS__); }); \
  } while (false)

// The id leaves the set now, on the calling thread, not when the task runs. A messenger that
// destroys its last player and disconnects at once is still seen as ending normally. Erasing an
// unknown id changes nothing.
void PlayerIpc::ipc_destroyPlayerCore(int32_t playerId) {
  {
    std::lock_guard<std::mutex> lock(m_heldMutex);
    m_heldPlayers.erase(playerId);
  }
  PLAYER_IPC_POST(ipc_destroyPlayerCore);
}
// The name given to the macro serves as both the log text and the manager's method, so both
// classes must keep the same operation names. Start followed by pause from one thread runs in that
// order.
void PlayerIpc::ipc_start(int32_t playerId) { PLAYER_IPC_POST(ipc_start); }
void PlayerIpc::ipc_pause(int32_t playerId) { PLAYER_IPC_POST(ipc_pause); }
void PlayerIpc::ipc_resume(int32_t playerId) { PLAYER_IPC_POST(ipc_resume); }
void PlayerIpc::ipc_stop(int32_t playerId) { PLAYER_IPC_POST(ipc_stop); }
void PlayerIpc::ipc_prepareAsync(int32_t playerId) { PLAYER_IPC_POST(ipc_prepareAsync); }
void PlayerIpc::ipc_setAudioMute(int32_t playerId, bool isMute) { PLAYER_IPC_POST(ipc_setAudioMute, isMute); }
// Both mode and the last argument travel on to the manager, which uses neither.
void PlayerIpc::ipc_seekToAsync(int32_t playerId, int64_t posMs, int32_t mode, int64_t unused) {
  PLAYER_IPC_POST(ipc_seekToAsync, posMs, mode, unused);
}
void PlayerIpc::ipc_setVideoSurface(int32_t playerId, uint32_t window) { PLAYER_IPC_POST(ipc_setVideoSurface, window); }
void PlayerIpc::ipc_setAudioVolume(int32_t playerId, float volume) { PLAYER_IPC_POST(ipc_setAudioVolume, volume); }
// The task copies both strings, as it may run after these parameters are gone.
void PlayerIpc::ipc_setDataSource(int32_t playerId, std::u16string mediaId, std::u16string filePath, bool autoPrepare) {
  PLAYER_IPC_POST(ipc_setDataSource, mediaId, filePath, autoPrepare);
}
void PlayerIpc::ipc_setLoaderSource(int32_t playerId, std::u16string mediaId, std::u16string filePath, int64_t fileSize,
                                    bool autoPrepare) {
  PLAYER_IPC_POST(ipc_setLoaderSource, mediaId, filePath, fileSize, autoPrepare);
}
void PlayerIpc::ipc_setRepeat(int32_t playerId, bool isRepeat) { PLAYER_IPC_POST(ipc_setRepeat, isRepeat); }
void PlayerIpc::ipc_resize(int32_t playerId, int32_t newWidth, int32_t newHeight) {
  PLAYER_IPC_POST(ipc_resize, newWidth, newHeight);
}
void PlayerIpc::ipc_setPlaySpeedRatio(int32_t playerId, float speedRatio) {
  PLAYER_IPC_POST(ipc_setPlaySpeedRatio, speedRatio);
}
#undef PLAYER_IPC_POST

// Works on the calling thread, so a long image job delays no player operation, needs no UI loop
// and is not cut short by blockingWaitMs.
int32_t PlayerIpc::ipc_resampleImage(std::u16string source, std::u16string outputBase, player_media::ImageSize target) {
  return m_images.resampleImage(source, outputBase, target);
}

int32_t PlayerIpc::ipc_decodeImage(std::u16string source, std::u16string mappingName, int32_t capacity) {
  return m_images.decodeImage(source, mappingName, capacity);
}

vantel_rpc::QRScanResultRpc PlayerIpc::ipc_scanQRCode(std::u16string path) { return m_images.scanImageFile(path); }

// Takes the grey pixels themselves, where ipc_scanQRCode takes the path of an image file.
vantel_rpc::QRScanResultRpc PlayerIpc::IpcScanQRCode(std::vector<uint8_t> grey, int32_t width, int32_t height) {
  return m_images.scanGreyPixels(grey, width, height);
}

}  // namespace player_host
