// The player host's owner of the media SDK: sets the SDK up once, keeps one
// SDK player per player id and performs every player operation the
// messenger asks for. Everything but init runs on the UI thread, as tasks
// that the RPC handlers post; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "apps/player/host/LoaderCallbackKeeper.h"
#include "apps/player/host/PlayerEventPort.h"
#include "apps/player/host/SdkEntry.h"

class IRkPlayer;
class IRkPlayerListener;

namespace player_host {

class PlayerFrameOutCallback;
class FrameNoticeSink;

class PlayerMgr {
 public:
  PlayerMgr(const SdkEntry& sdk, PlayerEventPort& events);
  ~PlayerMgr();
  PlayerMgr(const PlayerMgr&) = delete;
  PlayerMgr& operator=(const PlayerMgr&) = delete;

  // 1 once the SDK is set up (at once when it already was), -1 when the SDK
  // refused the run mode; a later call tries again.
  int32_t init();

  // The new player's id, or -1. Ids count from 1; a failed creation uses its id up.
  int32_t ipc_createPlayerCore(bool isWindowRender);
  void ipc_destroyPlayerCore(int32_t playerId);
  void ipc_setDataSource(int32_t playerId, const std::u16string& mediaId, const std::u16string& filePath,
                         bool autoPrepare);
  void ipc_setLoaderSource(int32_t playerId, const std::u16string& mediaId, const std::u16string& filePath,
                           int64_t fileSize, bool autoPrepare);
  void ipc_prepareAsync(int32_t playerId);
  void ipc_start(int32_t playerId);
  void ipc_pause(int32_t playerId);
  void ipc_resume(int32_t playerId);
  void ipc_stop(int32_t playerId);
  void ipc_seekToAsync(int32_t playerId, int64_t posMs, int32_t mode, int64_t unused);
  void ipc_setAudioMute(int32_t playerId, bool isMute);
  void ipc_setVideoSurface(int32_t playerId, uint32_t window);
  void ipc_setAudioVolume(int32_t playerId, float volume);
  void ipc_setRepeat(int32_t playerId, bool isRepeat);
  void ipc_resize(int32_t playerId, int32_t newWidth, int32_t newHeight);
  void ipc_setPlaySpeedRatio(int32_t playerId, float speedRatio);
  // Milliseconds in 32 bits, or -1 for an unknown id.
  int32_t ipc_getDurationMs(int32_t playerId);
  int32_t ipc_getCurrentPositionMs(int32_t playerId);

  // Logs and sends "ipc_OnStateChange".
  void OnPlayerStateChange(int32_t playerId, int32_t state);

  bool initialised() const { return m_initialised; }
  // The frame-out listener of a frame-mode player, null otherwise. For tests.
  PlayerFrameOutCallback* frameOutCallback(int32_t playerId) const;
  // Loader listeners let go of whose loaders are still held elsewhere. For tests.
  size_t retiredLoaderCallbacks() const { return m_loaderKeeper.waiting(); }

  // Where the frame-mode players made from now on post their frame notices;
  // it outlives the manager.
  void setFrameNotices(FrameNoticeSink* notices) { m_frameNotices = notices; }

 private:
  struct PlayerContext;

  // The context of a known player, or null after logging "<operation>. playerId=%d not find.".
  PlayerContext* find(const char* operation, int32_t playerId) const;
  void setDefaultOptions(IRkPlayer* player);
  void stateNotice(int32_t playerId, IRkPlayer* player);
  // The context lets go of its loader and the loader's listener.
  void dropLoader(PlayerContext& context);

  SdkEntry m_sdk;
  PlayerEventPort& m_events;
  std::map<int32_t, std::unique_ptr<PlayerContext>> m_players;
  std::map<int32_t, std::unique_ptr<IRkPlayerListener>> m_listeners;
  LoaderCallbackKeeper m_loaderKeeper;
  int32_t m_lastPlayerId = 0;
  FrameNoticeSink* m_frameNotices = nullptr;
  bool m_initialised = false;
};

}  // namespace player_host
