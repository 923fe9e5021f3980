// The player host's connection to the messenger: the operations it serves,
// the UI loop on the main thread that performs the player operations, and
// the end of the process when the messenger is lost.
//
// Player operations arrive on RPC threads, are logged there and posted to
// the UI thread, where the player manager performs them in post order. The
// three that answer a value wait for their task, at most the RPC time-out;
// the image operations run on the RPC thread itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "apps/player/media/ImageSize.h"
#include "apps/player/rpctypes/PlayerParam.h"
#include "apps/player/rpctypes/QRScanResultRpc.h"
#include "base/rpc/SubProcessMgrBase.h"
#include "support/Clock.h"

namespace base {
class TaskRunner;
class MessageLoop;
}  // namespace base

namespace player_host {

class ImageService;
class PlayerMgr;

class PlayerIpc : public rpc::SubProcessMgrBase {
 public:
  static constexpr const char* kTag = "PlayerIpc";
  // Exit status of a host whose messenger is gone.
  static constexpr int kExitMessengerLost = 3;
  // Exit status of a normal end: the messenger destroyed every player it
  // made and closed the connection while it still runs.
  static constexpr int kExitNormal = 0;

  // How the end of the connection ends the process: a normal end when the
  // messenger's process still runs and no player it made is left, otherwise
  // the messenger is lost. The reason goes into the log.
  struct Ending {
    int status;
    const char* reason;
  };
  static Ending endingOf(bool messengerRuns, size_t playersLeft);
  // Whether the process `pid` (decimal text) still runs: it exists and is no
  // zombie. False for text that names no process.
  static bool processRuns(const std::string& pid);
  // The players the messenger made and has not asked to destroy.
  size_t playersLeft() const;

  // The process's one connection, made by createInstance; null before.
  static PlayerIpc* instance();
  // Makes the process's connection once (later calls return the first) and
  // has the current exit manager delete it. Installs the process-log RPC
  // logger unless one is installed.
  static PlayerIpc* createInstance(PlayerMgr& players, ImageService& images);

  // A connection of its own, not the process's (tests).
  PlayerIpc(PlayerMgr& players, ImageService& images, support::Clock& clock = support::steadyClock());
  ~PlayerIpc() override;

  void onConnected() override {}
  // Logs "onDisconnected. " and how the process ends (endingOf), closes the
  // process log and ends the process with that status.
  [[noreturn]] void onDisconnected() override;
  void registerHandlers() override;

  // Connects as the base does; while it runs, a failed call makes start-up
  // fail instead of ending the process.
  rpc::InitResult connect(int timeout, const std::string& parentPid, const std::string& processName);
  bool connecting() const { return m_connecting; }

  // Makes the UI loop's queue, so that what is posted waits for runUiLoop.
  // The messenger may call as soon as it hears "onConnect": the queue exists
  // before connecting, or its first calls would find no loop and be refused.
  void createUiLoop();
  // Runs the UI loop (made now unless createUiLoop made it) on the calling
  // thread until quitUiLoop.
  void runUiLoop();
  // Ends the UI loop after its current task (the UI thread's quit message).
  void quitUiLoop();
  // False, the task dropped, while there is no UI loop (before it is made and after it ended).
  bool PostTaskToUIThread(std::function<void()> task);

  // The operations, named as on the wire.
  void ipc_initPlayer(vantel_rpc::PlayerParam param);
  int32_t ipc_createPlayerCore(bool isWindowRender);
  void ipc_destroyPlayerCore(int32_t playerId);
  void ipc_start(int32_t playerId);
  void ipc_pause(int32_t playerId);
  void ipc_resume(int32_t playerId);
  void ipc_stop(int32_t playerId);
  void ipc_prepareAsync(int32_t playerId);
  void ipc_setAudioMute(int32_t playerId, bool isMute);
  void ipc_seekToAsync(int32_t playerId, int64_t posMs, int32_t mode, int64_t unused);
  int64_t ipc_getDurationMs(int32_t playerId);
  int64_t ipc_getCurrentPositionMs(int32_t playerId);
  void ipc_setVideoSurface(int32_t playerId, uint32_t window);
  void ipc_setAudioVolume(int32_t playerId, float volume);
  void ipc_setDataSource(int32_t playerId, std::u16string mediaId, std::u16string filePath, bool autoPrepare);
  void ipc_setLoaderSource(int32_t playerId, std::u16string mediaId, std::u16string filePath, int64_t fileSize,
                           bool autoPrepare);
  void ipc_setRepeat(int32_t playerId, bool isRepeat);
  void ipc_resize(int32_t playerId, int32_t newWidth, int32_t newHeight);
  void ipc_setPlaySpeedRatio(int32_t playerId, float speedRatio);
  int32_t ipc_resampleImage(std::u16string source, std::u16string outputBase, player_media::ImageSize target);
  int32_t ipc_decodeImage(std::u16string source, std::u16string mappingName, int32_t capacity);
  vantel_rpc::QRScanResultRpc ipc_scanQRCode(std::u16string path);
  vantel_rpc::QRScanResultRpc IpcScanQRCode(std::vector<uint8_t> grey, int32_t width, int32_t height);

  // How long a blocking operation waits for the UI thread: the client's call
  // time-out.
  int blockingWaitMs() const;

 private:
  // Logs "ipc function <name> enter playerId=<id>" and posts `task`.
  void posted(const char* name, int32_t playerId, std::function<void()> task);
  // Runs `op` on the UI thread and waits for its answer; -1 when it cannot be
  // posted or does not answer within blockingWaitMs.
  int32_t blocking(const char* name, int32_t playerId, std::function<int32_t()> op);

  PlayerMgr& m_players;
  ImageService& m_images;
  support::Clock& m_clock;
  std::atomic<bool> m_connecting{false};
  std::mutex m_loopMutex;
  std::shared_ptr<base::TaskRunner> m_uiRunner;
  std::unique_ptr<base::MessageLoop> m_loop;
  // Ids that ipc_createPlayerCore handed out and no ipc_destroyPlayerCore
  // has named since: what the messenger still holds, whatever the UI
  // thread has done of it yet.
  mutable std::mutex m_heldMutex;
  std::set<int32_t> m_heldPlayers;
};

}  // namespace player_host
