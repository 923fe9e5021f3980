/*
 * Drives the SDK's players by number: each operation looks up the id, holds an extra reference on
 * the player during the SDK calls and logs what it does. State flows back through the event port,
 * either from the listener given to the player at creation or from a notice sent after start,
 * pause, resume and stop. A player either draws into a window or hands out its frames, chosen at
 * creation. Nothing here locks, so the calls have to come from one thread at a time. Teardown
 * follows a fixed order: ReleasePlayer must return before frame callback, loader and listener are
 * let go.
 */
#include "apps/player/host/PlayerMgr.h"

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "apps/player/host/PlayerFrameOutCallback.h"
#include "apps/player/host/PlayerHostConstants.h"
#include "apps/player/host/PlayerLogCallback.h"
#include "apps/player/host/RkProxyLoaderCallbackImpl.h"
#include "base/processlog/ProcessLog.h"
#include "media/api/IRkArray.h"
#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerFactory.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/IRkPlayerListeners.h"
#include "media/api/IRkPlayerManager.h"
#include "media/api/IRkPresenter.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkParamBuilders.h"
#include "support/TextConv.h"

namespace player_host {

namespace {

constexpr const char* kTag = "PlayerMgr";
constexpr int kInfo = 2;
constexpr int kError = 4;

// Takes the function name as text because the operations log under their wire names rather than
// under __func__.
#define PLAYER_MGR_LOG(level, function, ...) writeProcessLog(level, __FILE__, __LINE__, function, kTag, __VA_ARGS__)

// The value is sign-extended to 64 bits before it is stored unsigned, so -1 stays -1 when read
// back as an integer of either width.
LogArg num(int64_t v) { return LogArg{LogArg::kInteger, static_cast<uint64_t>(v)}; }
LogArg wide(const std::u16string& s) { return LogArg::fromWideString(s.c_str()); }

// The SDK's default player settings, as its settings record's constructor
// fills them; the host sets the players' options from them.
struct PlayerDefaultSettings {
  // The number in each field's name is the key under which setDefaultOptions hands the value to
  // the player. A change of value belongs here; a new field also needs its line there.
  int64_t option100 = 0;
  int64_t option1500 = 0;
  int64_t option102 = 6000;
  int64_t option117 = 40000;
  int64_t option103 = 800;
  int64_t option104 = 4000;
  int64_t option105 = 1000;
  int64_t option106 = 8000;
  int64_t option107 = 30000;
  int64_t option108 = 10000;
  int64_t option109 = 10;
  int64_t option200 = 80;
  bool option101 = false;
  bool option903 = true;
  // Not the option's whole value: it picks which entry of the list for key 411 comes first.
  int32_t preferredOption411 = 8;
  std::u16string option415;
};

// Built on first use and constant afterwards, so the players share one record.
const PlayerDefaultSettings& defaultSettings() {
  static const PlayerDefaultSettings settings;
  return settings;
}

// Hands one option to the player and lets go of it.
void setOption(IRkPlayer* player, IRkOptionalParam* param) {
  // A null parameter is skipped, and the player keeps whatever it has for that option.
  if (!param) return;
  player->SetPlayerOptionalParam(param);
  param->Release();
}

// An array option of 32-bit values: the list with `preferred` moved to its front.
void setArrayOption(IRkPlayer* player, int32_t key, std::vector<int32_t> list, int32_t preferred) {
  // With 101 preferred, {106, 105, 101} becomes {101, 106, 105}, the others keeping their order. A
  // value missing from the list is not added, and the list is used as it stands.
  if (auto it = std::find(list.begin(), list.end(), preferred); it != list.end()) {
    list.erase(it);
    list.insert(list.begin(), preferred);
  }
  // Without an array the option is left unset. Otherwise the array is released only after the
  // parameter built from it has been given to the player.
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  if (!array) return;
  for (int32_t v : list) array->AddInt32(v);
  setOption(player, RkBuildArrayParam(key, array));
  array->Release();
}

// One reference on the player for the length of an operation.
class HeldPlayer {
 public:
  // The player must not be null; find() ensures that for the operations. Used as a temporary, as
  // in HeldPlayer(p)->Pause(), the reference lasts to the end of that statement.
  explicit HeldPlayer(IRkPlayer* player) : m_player(player) { m_player->AddRef(); }
  ~HeldPlayer() { m_player->Release(); }
  // A copy would release a reference it never took.
  HeldPlayer(const HeldPlayer&) = delete;
  HeldPlayer& operator=(const HeldPlayer&) = delete;
  IRkPlayer* operator->() const { return m_player; }
  IRkPlayer* get() const { return m_player; }

 private:
  IRkPlayer* m_player;
};

// Widened without a sign, so a window number with its top bit set does not turn into a pointer
// with the upper half filled with ones. Zero becomes a null window.
void* windowPointer(uint32_t window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

}  // namespace

// Has no destructor that releases the raw pointers: whoever drops a context must first call
// dropLoader and release the player, as the manager's destructor and ipc_destroyPlayerCore do.
struct PlayerMgr::PlayerContext {
  IRkPlayer* player = nullptr;  // one reference
  // Null for a player that renders into a window. The player holds only the plain pointer, so this
  // object has to live until ReleasePlayer has returned.
  std::unique_ptr<PlayerFrameOutCallback> frameOut;
  bool isWindowRender = false;
  // The loader of a download-proxy source (one reference) and its listener,
  // shared with the keeper once the context lets go.
  IRkAssetResourceLoader* loader = nullptr;
  // The loader was made with a plain pointer to this object, so it must not be destroyed just
  // because the source changes; dropLoader passes both on together.
  std::shared_ptr<RkProxyLoaderCallbackImpl> loaderCallback;
};

PlayerMgr::PlayerMgr(const SdkEntry& sdk, PlayerEventPort& events) : m_sdk(sdk), m_events(events) {}

PlayerMgr::~PlayerMgr() {
  // Players the messenger never destroyed end with the manager; their
  // listeners only after ReleasePlayer has promised no further call.
  for (auto& [id, context] : m_players) {
    // Unlike ipc_destroyPlayerCore, this neither stops nor resets the player, and it sends no
    // state notice.
    context->player->ReleasePlayer();
    context->frameOut.reset();
    dropLoader(*context);
    context->player->Release();
  }
  m_players.clear();
  // Cleared last, once no player is left that could hold a pointer to one of the listeners.
  m_listeners.clear();
}

// Answers 1 when the SDK is set up, including on repeated calls, and -1 when the run mode is
// refused. In that case m_initialised stays false, so a later call goes through the set-up again.
int32_t PlayerMgr::init() {
  if (m_initialised) return 1;
  IRkPlayerManager* manager = m_sdk.playerManager();
  // The SDK keeps the sink for the rest of the process.
  static PlayerLogCallback logCallback;
  manager->SetLogCallback(&logCallback);
  manager->SetLogLevel(RK_PLAYER_LOG_LEVEL_INFO);
  manager->SetAppInfo(kAppName, kAppVersion, kAppBuildVersion);
  RkPlayerRunModeParams runMode;
  runMode.runMode = 0;
  runMode.hostPath1 = kChildProgram;
  runMode.hostPath2 = nullptr;
  runMode.hostLogDir = u"";
  runMode.hostLogZip = u"";
  // The one step whose result is checked; on failure the player and download set-up below is not
  // reached.
  if (const int32_t r = manager->SetPlayerRunModeParams(&runMode); r != 0) {
    PLAYER_MGR_LOG(kError, "PlayerMgr::init", "SetPlayerRunModeParams error, error code=%d", num(r));
    return -1;
  }
  manager->InitLorviPlayer(u"", kPlatformNumber);
  manager->SetDownloadProxyServiceType(kPlatformNumber);
  manager->SetDownloadProxyConfig(kPlatformNumber, u"", u"", kDownloadProxyConfig);
  m_initialised = true;
  return 1;
}

// The common entry check of the operations: an unknown id is logged under the operation's name and
// gives null, on which the caller returns. A context it returns has a non-null player.
PlayerMgr::PlayerContext* PlayerMgr::find(const char* operation, int32_t playerId) const {
  auto it = m_players.find(playerId);
  if (it != m_players.end() && it->second->player) return it->second.get();
  PLAYER_MGR_LOG(kError, operation, "%s. playerId=%d not find.", LogArg::fromString(operation), num(playerId));
  return nullptr;
}

int32_t PlayerMgr::ipc_createPlayerCore(bool isWindowRender) {
  // The number is taken before the player exists, so a failed creation uses it up: after 4, a
  // failure takes 5 and the next player gets 6. A late request for a destroyed id therefore never
  // hits a newer player.
  const int32_t id = ++m_lastPlayerId;
  PLAYER_MGR_LOG(kInfo, "ipc_createPlayerCore", "ipc_createPlayerCore. playerId=%d, isPostFrame=%d", num(id),
                 num(!isWindowRender));
  IRkPlayerFactory* factory = m_sdk.playerFactory();
  IRkPlayer* player = factory ? factory->CreatePlayer() : nullptr;
  if (!player) {
    PLAYER_MGR_LOG(kError, "ipc_createPlayerCore", "ipc_createPlayerCore failed, player is null.");
    return -1;
  }
  auto context = std::make_unique<PlayerContext>();
  context->player = player;
  // The context's own reference, beside the one that came with creation. The latter is released at
  // the end of this method, leaving the context's to keep the player alive.
  player->AddRef();

  // The player gets only a plain pointer; m_listeners owns the object under the same id. It is
  // kept outside the context so that it can outlive it during ipc_destroyPlayerCore.
  std::unique_ptr<IRkPlayerListener> listener = m_events.makePlayerListener(id);
  player->SetPlayerListener(listener.get());
  m_listeners[id] = std::move(listener);

  // Without a window of its own the player delivers pictures and sound to one callback object,
  // registered for both. The options in this branch are set for such players only.
  if (!isWindowRender) {
    context->frameOut = std::make_unique<PlayerFrameOutCallback>(m_frameNotices);
    player->SetVideoFrameOutListener(context->frameOut.get());
    player->SetAudioFrameOutListener(context->frameOut.get());
    setOption(player, RkBuildBoolParam(403, true));
    setOption(player, RkBuildBoolParam(402, true));
    setOption(player, RkBuildLongParam(310, 3));
    setOption(player, RkBuildLongParam(405, -1));
    setArrayOption(player, 203, {106, 105, 101}, 101);
  } else {
    // Here the player draws by itself, so no frame callback is made and context->frameOut stays
    // null.
    player->SetVideoFrameOutListener(nullptr);
    setOption(player, RkBuildBoolParam(417, false));
    player->SetVideoGravity(1);
  }
  // The keys set above and the default keys do not overlap, so neither group overwrites the other.
  setDefaultOptions(player);
  player->SetCaptureVideoListener(nullptr);

  context->isWindowRender = isWindowRender;
  // The player becomes known to find() only now, fully configured. From here on the map owns the
  // context.
  m_players[id] = std::move(context);
  player->Release();
  return id;
}

void PlayerMgr::setDefaultOptions(IRkPlayer* player) {
  const PlayerDefaultSettings& s = defaultSettings();
  // These twelve options are handed over as 64-bit values; the boolean, string and array options
  // follow with builders of their own.
  for (auto [key, value] : std::initializer_list<std::pair<int32_t, int64_t>>{{100, s.option100},
                                                                              {1500, s.option1500},
                                                                              {102, s.option102},
                                                                              {117, s.option117},
                                                                              {103, s.option103},
                                                                              {104, s.option104},
                                                                              {105, s.option105},
                                                                              {106, s.option106},
                                                                              {107, s.option107},
                                                                              {108, s.option108},
                                                                              {109, s.option109},
                                                                              {200, s.option200}})
    setOption(player, RkBuildLongParam(key, value));
  setOption(player, RkBuildBoolParam(101, s.option101));
  setOption(player, RkBuildBoolParam(903, s.option903));
  setOption(player, RkBuildStringParam(415, s.option415.c_str()));
  setArrayOption(player, 411, {8, 10, 9}, s.preferredOption411);
}

void PlayerMgr::ipc_destroyPlayerCore(int32_t playerId) {
  // An unknown id ends here with one log line, before ipc_stop would report it a second time.
  if (!find("ipc_destroyPlayerCore", playerId)) return;
  // Stopping first detaches the listeners and sends the final state. For a player already stopping
  // or stopped it returns early, and the teardown below goes on regardless.
  ipc_stop(playerId);
  PLAYER_MGR_LOG(kInfo, "ipc_destroyPlayerCore", "ipc_destroyPlayerCore. playerId=%d", num(playerId));
  auto it = m_players.find(playerId);
  // Taken out of the map before the SDK calls, so the id counts as unknown from here on, while the
  // local pointer keeps the context alive to the end of the teardown.
  std::unique_ptr<PlayerContext> context = std::move(it->second);
  m_players.erase(it);
  {
    HeldPlayer player(context->player);
    player->Reset();
    player->ReleasePlayer();
  }
  // Once ReleasePlayer has returned the SDK calls none of the listeners again.
  context->frameOut.reset();
  dropLoader(*context);
  // Gives back the context's reference, the counterpart of the AddRef at creation.
  context->player->Release();
  context.reset();
  // The listener goes last, after the host has let go of the player that pointed to it.
  m_listeners.erase(playerId);
}

// Plays a file directly, without a resource loader. Success is not returned; a refused source
// shows up only in the log.
void PlayerMgr::ipc_setDataSource(int32_t playerId, const std::u16string& mediaId, const std::u16string& filePath,
                                  bool autoPrepare) {
  PlayerContext* context = find("ipc_setDataSource", playerId);
  if (!context) return;
  HeldPlayer player(context->player);
  // A finished download sits beside the file under the same name plus "_d".
  std::u16string path = filePath + u"_d";
  // For "/v/a.mp4" it tries "/v/a.mp4_d" and falls back to "/v/a.mp4" if that does not exist. F_OK
  // tests existence only, not whether the file can be read.
  if (::access(support::utf16ToUtf8(path).c_str(), F_OK) != 0) path = filePath;
  PLAYER_MGR_LOG(kInfo, "ipc_setDataSource", "ipc_setDataSource. playerId=%d, media_id=%ls, file_path=%ls",
                 num(playerId), wide(mediaId), wide(path));
  IRkUrlMediaAsset* asset = m_sdk.assetFactory()->CreateUrlMediaAsset(path.c_str());
  // Returning before dropLoader leaves the previous source and its loader as they were.
  if (!asset) return;
  asset->SetUrlType(2);
  // A loader of an earlier source is no longer needed. For a player that never had one, this
  // passes on nulls.
  dropLoader(*context);
  // Zero is success. Preparing a player whose source was refused is avoided by the else.
  if (const int32_t r = player->SetDataSource(asset); r != 0) {
    PLAYER_MGR_LOG(kInfo, "ipc_setDataSource", "ipc_setDataSource, failed. playerId=%d, error code=%d", num(playerId),
                   num(r));
  } else if (autoPrepare) {
    ipc_prepareAsync(playerId);
  }
  asset->Release();
}

// Plays a file that is still being fetched through a resource loader, whose callback gets the
// media id, path, size and player id along with the port to the messenger. Asset, parameters and
// loader are released on each way out, once they have been created.
void PlayerMgr::ipc_setLoaderSource(int32_t playerId, const std::u16string& mediaId, const std::u16string& filePath,
                                    int64_t fileSize, bool autoPrepare) {
  PlayerContext* context = find("ipc_setLoaderSource", playerId);
  if (!context) return;
  HeldPlayer player(context->player);
  PLAYER_MGR_LOG(kInfo, "ipc_setLoaderSource",
                 "ipc_setLoaderSource. playerId=%d, file_size=%lld, media_id=%ls, file_path=%ls", num(playerId),
                 num(fileSize), wide(mediaId), wide(filePath));
  IRkMediaAssetFactory* assets = m_sdk.assetFactory();
  IRkPlayerDownloadProxyFactory* proxies = RkGetDownloadProxyFactory();
  IRkUrlMediaAsset* asset = assets ? assets->CreateUrlMediaAsset(u"") : nullptr;
  IRkDownloadParamData* params = proxies ? proxies->CreateDownloadParamData() : nullptr;
  // Releases its arguments from left to right and skips nulls, so it also serves when only some of
  // the objects were made.
  auto release = [](auto*... objects) { (..., (objects ? objects->Release() : 0)); };
  // Either object may be missing, for instance when a factory is null. The old source is still
  // untouched at this point.
  if (!asset || !params) {
    PLAYER_MGR_LOG(kError, "ipc_setLoaderSource", "ipc_setLoaderSource, failed. playerId=%d, error code=%d",
                   num(playerId), num(-1));
    release(asset, params);
    return;
  }
  params->SetPlayKeyId(mediaId.c_str());
  params->SetDataType(11);
  asset->SetDownloadParamData(params);

  // Must come before the new callback is assigned: the assignment would otherwise drop the old one
  // while its loader may still be calling it.
  dropLoader(*context);
  context->loaderCallback =
      std::make_shared<RkProxyLoaderCallbackImpl>(mediaId, filePath, fileSize, playerId, m_events.loaderMessenger());
  // The callback is made first and owned by the context, since the loader receives just the plain
  // pointer. The reference that comes with creation is released at the end, apart from the
  // context's own.
  IRkAssetResourceLoader* loader = assets->CreateAssetResourceLoader(context->loaderCallback.get());
  if (loader) {
    loader->AddRef();  // the context's own, until it lets go
    context->loader = loader;
  }
  // A loader that could not be created is treated as error -1 and shares the failure path. The
  // callback then stays in the context until the next dropLoader.
  if (const int32_t r = loader ? asset->SetResourceLoader(loader) : -1; r != 0) {
    PLAYER_MGR_LOG(kInfo, "ipc_setLoaderSource", "SetResourceLoader, failed. playerId=%d, error code=%d", num(playerId),
                   num(r));
    release(loader, asset, params);
    return;
  }
  if (const int32_t r = player->SetDataSource(asset); r != 0) {
    PLAYER_MGR_LOG(kError, "ipc_setLoaderSource", "ipc_setLoaderSource, failed. playerId=%d, error code=%d",
                   num(playerId), num(r));
  } else if (autoPrepare) {
    ipc_prepareAsync(playerId);
  }
  release(loader, asset, params);
}

void PlayerMgr::dropLoader(PlayerContext& context) {
  // Both members are moved out and left null, so a second call cannot release the same loader
  // twice. Loader and callback go to the keeper as a pair because the one points to the other.
  std::shared_ptr<RkProxyLoaderCallbackImpl> callback = std::move(context.loaderCallback);
  // Also frees what the SDK has let go of since the last change of source.
  m_loaderKeeper.retire(std::exchange(context.loader, nullptr), std::move(callback));
}

// Returns as soon as preparation has been requested, so a return from here does not mean the
// player is ready.
void PlayerMgr::ipc_prepareAsync(int32_t playerId) {
  PlayerContext* context = find("ipc_prepareAsync", playerId);
  if (!context) return;
  PLAYER_MGR_LOG(kInfo, "ipc_prepareAsync", "ipc_prepareAsync. playerId=%d", num(playerId));
  HeldPlayer(context->player)->PrepareAsync();
}

// Reads the state back from the player instead of assuming the operation worked: after a start
// that did not take effect, the notice carries the state the player is really in.
void PlayerMgr::stateNotice(int32_t playerId, IRkPlayer* player) {
  OnPlayerStateChange(playerId, static_cast<int32_t>(player->GetPlayerState()));
}

void PlayerMgr::ipc_start(int32_t playerId) {
  PlayerContext* context = find("ipc_start", playerId);
  if (!context) return;
  HeldPlayer player(context->player);
  PLAYER_MGR_LOG(kInfo, "ipc_start", "ipc_start. playerId=%d", num(playerId));
  // Checked in both modes: without a presenter the player is not started and no state notice goes
  // out.
  IRkPresenter* presenter = player->GetPresenter();
  if (!presenter) {
    PLAYER_MGR_LOG(kError, "ipc_start", "ipc_start, failed. presenter is null, playerId=%d", num(playerId));
    return;
  }
  // Only window players have a picture to draw, and the render thread is asked for before playback
  // starts. Frame-out players skip this.
  if (context->isWindowRender) presenter->StartRenderThread();
  player->Start();
  stateNotice(playerId, player.get());
}

void PlayerMgr::ipc_pause(int32_t playerId) {
  PlayerContext* context = find("ipc_pause", playerId);
  if (!context) return;
  HeldPlayer player(context->player);
  PLAYER_MGR_LOG(kInfo, "ipc_pause", "ipc_pause. playerId=%d", num(playerId));
  player->Pause();
  // Pausing playback does not cover the download, so that is paused separately; ipc_resume undoes
  // both.
  player->PauseDownload();
  stateNotice(playerId, player.get());
}

void PlayerMgr::ipc_resume(int32_t playerId) {
  PlayerContext* context = find("ipc_resume", playerId);
  if (!context) return;
  HeldPlayer player(context->player);
  PLAYER_MGR_LOG(kInfo, "ipc_resume", "ipc_resume. playerId=%d", num(playerId));
  // Resuming is a plain Start. Unlike ipc_start it neither checks the presenter nor starts the
  // render thread.
  player->Start();
  player->ResumeDownload();
  stateNotice(playerId, player.get());
}

// Also the first step of ipc_destroyPlayerCore. The listeners removed here are not attached again
// by ipc_start or ipc_resume.
void PlayerMgr::ipc_stop(int32_t playerId) {
  PlayerContext* context = find("ipc_stop", playerId);
  if (!context) return;
  HeldPlayer player(context->player);
  PLAYER_MGR_LOG(kInfo, "ipc_stop", "ipc_stop. playerId=%d", num(playerId));
  // Compared as a number, so the test depends on the order of the SDK's state values: anything
  // from STOPPING upwards is refused, with ERROR as the one exception.
  const int32_t state = static_cast<int32_t>(player->GetPlayerState());
  // Stopping, stopped and released players are left alone; one in error may stop.
  if (state >= RK_PLAYER_STATE_STOPPING && state != RK_PLAYER_STATE_ERROR) {
    PLAYER_MGR_LOG(kError, "ipc_stop", "ipc_stop, playerId=%d, playerState=%d, state error, return.", num(playerId),
                   num(state));
    return;
  }
  // After a stop the messenger hears nothing more from this player.
  player->SetPlayerListener(nullptr);
  // Only the player's pointers are cleared; the callback objects stay alive until the player is
  // destroyed.
  player->SetVideoFrameOutListener(nullptr);
  player->SetAudioFrameOutListener(nullptr);
  player->SetCaptureVideoListener(nullptr);
  player->Stop();
  // Goes straight to the event port, not through the listener removed above, so the messenger
  // still learns the state after the stop.
  stateNotice(playerId, player.get());
}

void PlayerMgr::ipc_seekToAsync(int32_t playerId, int64_t posMs, int32_t /*mode*/, int64_t /*unused*/) {
  PlayerContext* context = find("ipc_seekToAsync", playerId);
  if (!context) return;
  PLAYER_MGR_LOG(kInfo, "ipc_seekToAsync", "ipc_seekToAsync. playerId=%d, posMs=%lld", num(playerId), num(posMs));
  // Whatever mode the messenger asks for, the host seeks with mode 2.
  HeldPlayer(context->player)->SeekWithModeAsync(posMs, 2);
}

// Mute is set apart from the volume, which this call leaves as it was.
void PlayerMgr::ipc_setAudioMute(int32_t playerId, bool isMute) {
  PlayerContext* context = find("ipc_setAudioMute", playerId);
  if (!context) return;
  PLAYER_MGR_LOG(kInfo, "ipc_setAudioMute", "ipc_setAudioMute. playerId=%d, isMute=%d", num(playerId), num(isMute));
  HeldPlayer(context->player)->SetOutputMute(isMute);
}

void PlayerMgr::ipc_setVideoSurface(int32_t playerId, uint32_t window) {
  PlayerContext* context = find("ipc_setVideoSurface", playerId);
  if (!context) return;
  PLAYER_MGR_LOG(kInfo, "ipc_setVideoSurface", "ipc_setVideoSurface. playerId=%d, window=%d", num(playerId),
                 num(window));
  // The window is passed to the player in both modes; a frame-out player's callback is told as
  // well, because it handles that player's pictures. A later call replaces the target.
  HeldPlayer(context->player)->SetWindow(windowPointer(window));
  if (!context->isWindowRender && context->frameOut) context->frameOut->setTargetWindow(window);
}

void PlayerMgr::ipc_setAudioVolume(int32_t playerId, float volume) {
  PlayerContext* context = find("ipc_setAudioVolume", playerId);
  if (!context) return;
  PLAYER_MGR_LOG(kInfo, "ipc_setAudioVolume", "ipc_setAudioVolume. playerId=%d, volume=%f", num(playerId),
                 LogArg::fromDouble(volume));
  HeldPlayer(context->player)->SetAudioVolume(volume);
}

// Sets looping for the whole source; no start or end position is given.
void PlayerMgr::ipc_setRepeat(int32_t playerId, bool isRepeat) {
  PlayerContext* context = find("ipc_setRepeat", playerId);
  if (!context) return;
  PLAYER_MGR_LOG(kInfo, "ipc_setRepeat", "ipc_setRepeat. playerId=%d, isRepeat=%d", num(playerId), num(isRepeat));
  HeldPlayer(context->player)->SetLoopback(isRepeat);
}

void PlayerMgr::ipc_resize(int32_t playerId, int32_t newWidth, int32_t newHeight) {
  PlayerContext* context = find("ipc_resize", playerId);
  if (!context) return;
  HeldPlayer player(context->player);
  // The two sizes are used for this log line only.
  PLAYER_MGR_LOG(kInfo, "ipc_resize", "ipc_resize. playerId=%d, newWidth=%d, newHeight=%d", num(playerId),
                 num(newWidth), num(newHeight));
  IRkPresenter* presenter = player->GetPresenter();
  // No presenter means nothing can be redrawn, so the request ends with a log line.
  if (!presenter) {
    PLAYER_MGR_LOG(kError, "ipc_resize", "ipc_resize. failed, presenter is null, playerId=%d", num(playerId));
    return;
  }
  // The presenter reads the window's new size itself.
  presenter->Resize();
  // A paused picture is not drawn again by playback: paint it now.
  if (player->GetPlayerState() == RK_PLAYER_STATE_PAUSED) presenter->RePaint();
}

// The ratio goes to the SDK as received, with no range check and no state notice.
void PlayerMgr::ipc_setPlaySpeedRatio(int32_t playerId, float speedRatio) {
  PlayerContext* context = find("ipc_setPlaySpeedRatio", playerId);
  if (!context) return;
  PLAYER_MGR_LOG(kInfo, "ipc_setPlaySpeedRatio", "ipc_setPlaySpeedRatio. playerId=%d, speed_ratio=%f", num(playerId),
                 LogArg::fromDouble(speedRatio));
  HeldPlayer(context->player)->SetPlaySpeedRatio(speedRatio);
}

// Answers -1 for an unknown player, which the messenger receives just like a time-out in
// PlayerIpc.
int32_t PlayerMgr::ipc_getDurationMs(int32_t playerId) {
  PlayerContext* context = find("ipc_getDurationMs", playerId);
  if (!context) return -1;
  // Cut to 32 bits for the wire: 90 minutes are 5,400,000 ms, and the signed range reaches about
  // 24.8 days. A -1 from the SDK remains -1.
  const auto duration = static_cast<int32_t>(static_cast<uint32_t>(HeldPlayer(context->player)->GetDurationMs()));
  PLAYER_MGR_LOG(kInfo, "ipc_getDurationMs", "ipc_getDurationMs. playerId=%d, duration=%d", num(playerId),
                 num(duration));
  return duration;
}

int32_t PlayerMgr::ipc_getCurrentPositionMs(int32_t playerId) {
  PlayerContext* context = find("ipc_getCurrentPositionMs", playerId);
  if (!context) return -1;
  // Cut to 32 bits in the same way as the duration, so the two can be compared directly.
  const auto pos = static_cast<int32_t>(static_cast<uint32_t>(HeldPlayer(context->player)->GetCurrentPositionMs()));
  PLAYER_MGR_LOG(kInfo, "ipc_getCurrentPositionMs", "ipc_getCurrentPositionMs. playerId=%d, pos=%d", num(playerId),
                 num(pos));
  return pos;
}

// Logs the state and sends it on under the player's id. It looks nothing up, so the id need not be
// in the map.
void PlayerMgr::OnPlayerStateChange(int32_t playerId, int32_t state) {
  PLAYER_MGR_LOG(kInfo, "OnPlayerStateChange", "OnPlayerStateChange. playerId=%d, playerState=%d", num(playerId),
                 num(state));
  m_events.sendStateChange(playerId, state);
}

// Null both for an unknown id and for a window player, without a log line. The manager keeps
// ownership, and the pointer is valid only until that player is destroyed.
PlayerFrameOutCallback* PlayerMgr::frameOutCallback(int32_t playerId) const {
  auto it = m_players.find(playerId);
  return it == m_players.end() ? nullptr : it->second->frameOut.get();
}

}  // namespace player_host

#undef PLAYER_MGR_LOG
