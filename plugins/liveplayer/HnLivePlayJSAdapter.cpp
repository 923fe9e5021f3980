/*
 * Drives one library player from the page's JSON and passes what the library reports to the
 * instance's callback. Init binds the listeners, parses the configuration with every setting
 * forced, checks the URL and may start playback; update parses again, compares with the stored
 * state and stops or restarts only where the URL or play type differs. The stored members mirror
 * what was last sent to the library, so they must be written after each comparison. Until init has
 * succeeded, update and the named operations are refused; uninit returns the adapter to that
 * state.
 */
#include "plugins/liveplayer/HnLivePlayJSAdapter.h"

#include <json/json.h>

#include <cinttypes>
#include <exception>
#include <utility>

#include "plugins/liveplayer/AdapterLog.h"
#include "plugins/liveplayer/HnLiveJsonKeys.h"
#include "plugins/liveplayer/HnLiveLoadSDKManage.h"

namespace liveplayer {

namespace {

// Status texts forwarded by all player adapters of the process; every 15th
// is logged.
std::atomic<uint32_t> g_netStatusForwards{0};

// The picture format the adapter asks the library for (I420, as LiveVideoFrame).
constexpr int32_t kRequestedFrameFormat = 1;
// Frames 500, 1000 and so on since init are logged, besides the first one and those that bring a
// new size.
constexpr int32_t kFrameLogInterval = 500;
constexpr uint32_t kNetStatusLogInterval = 15;
constexpr int32_t kVolumeIntervalMs = 300;
constexpr int kConnectRetries = 30;
// Events after which the library's player stops on its own.
constexpr int32_t kEventPlayEnd = 2006;
constexpr int32_t kEventPlayDisconnect = -2301;

AdapterResult failure(int32_t code, const char* message) { return AdapterResult{code, message}; }

// Matches anywhere in the text and is case-sensitive, so ".FLV" is not taken for ".flv".
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string roomUrlPrefix() { return std::string("room://") + kLiveServiceHost + "?"; }

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

// The library has to be loaded before this runs, for the adapter does not load it. Otherwise
// player_ stays null and init, update and the operations answer "m_player == null".
HnLivePlayJSAdapter::HnLivePlayJSAdapter(MainThreadPoster poster) : poster_(std::move(poster)) {
  const auto loader = HnLiveLoadSDKManage::getInstance();
  if (loader->isLoadDll() && loader->createHnLivePlayer2()) player_ = loader->createHnLivePlayer2()();
  ADAPTER_LOG("HnLivePlayJSAdapter construction: %" PRIXPTR ", %p", address(this), static_cast<void*>(player_));
}

HnLivePlayJSAdapter::~HnLivePlayJSAdapter() {
  const auto loader = HnLiveLoadSDKManage::getInstance();
  if (loader->isLoadDll() && player_) loader->destroyHnLivePlayer2()(&player_);
  ADAPTER_LOG("HnLivePlayJSAdapter destruction: %" PRIXPTR ", %p", address(this), static_cast<void*>(player_));
}

// The inner block ends the lock before the log line calls lockListener, which takes the same
// non-recursive mutex; holding it any longer would deadlock.
void HnLivePlayJSAdapter::setPlayListener(std::weak_ptr<IHnLiveAdapterCallback> listener) {
  {
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
  }
  ADAPTER_LOG("setPlayListener id:%d callback:0x%08" PRIXPTR, id_.load(), address(lockListener().get()));
}

// The weak pointer is copied under the lock and promoted outside it. The returned share keeps the
// callback alive for the length of one call, and it is null once the instance has gone. Callbacks
// thus run without the mutex held.
std::shared_ptr<IHnLiveAdapterCallback> HnLivePlayJSAdapter::lockListener() const {
  std::weak_ptr<IHnLiveAdapterCallback> listener;
  {
    std::lock_guard lock(listenerMutex_);
    listener = listener_;
  }
  return listener.lock();
}

// Wraps applyJsonParams so that conversion errors become a result; url and playType may already
// have been written when it fails.
AdapterResult HnLivePlayJSAdapter::parseJsonParams(const std::string& json, bool force, std::string& url,
                                                   int32_t& playType) {
  try {
    return applyJsonParams(json, force, url, playType);
  } catch (const std::exception& e) {
    // A value of the wrong kind (the JSON library throws on conversions it
    // cannot make) fails the operation; the page's bad input never ends the
    // process.
    ADAPTER_LOG("parseJsonParams value error: %s", e.what());
    return failure(-1, "jsonParams value error");
  }
}

AdapterResult HnLivePlayJSAdapter::applyJsonParams(const std::string& json, bool force, std::string& url,
                                                   int32_t& playType) {
  Json::CharReaderBuilder builder;
  // Text after the JSON value makes the parse fail, so "{} x" is refused instead of being read as
  // "{}".
  builder["failIfExtra"] = true;
  Json::Value root;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) {
    return failure(-1, "jsonParams parse error");
  }

  if (!root.isMember(keys::kPlayUrl)) return failure(-2, "url can't not find");
  const std::string newUrl = root[keys::kPlayUrl].asString();
  // Init passes force, so the settings compared against this flag go to the library even when they
  // equal the stored values. On update an unchanged URL leaves only real differences to send.
  const bool changed = newUrl != url || force;
  // Written before the mode is checked, so a missing mode returns -3 with the new URL already in
  // the caller's variable. Update passes copies for that reason among others; init passes the
  // members.
  url = newUrl;
  playType = 0;

  if (!root.isMember(keys::kPlayMode)) return failure(-3, "mode can't not find");
  mode_ = root[keys::kPlayMode].asInt();
  if (mode_ == 1) {
    if ((contains(url, "http://") || contains(url, "https://")) && contains(url, ".flv")) playType = 1;
  } else if (mode_ == 2) {
    playType = 2;
  }

  if (root.isMember(keys::kAutoPlay)) autoplay_ = root[keys::kAutoPlay].asBool();

  // Starts from the stored state, so a page that names neither key changes nothing. With muteAudio
  // true and muted false the result is unmuted.
  bool mute = muted_;
  if (root.isMember(keys::kMuteAudio)) mute = root[keys::kMuteAudio].asBool();
  if (root.isMember(keys::kPlayMuted)) mute = root[keys::kPlayMuted].asBool();
  if (changed || mute != muted_) player_->setMute(mute);
  muted_ = mute;

  bool muteVideo = muteVideo_;
  if (root.isMember(keys::kMuteVideo)) muteVideo = root[keys::kMuteVideo].asBool();
  if (changed || muteVideo != muteVideo_) player_->setMuteVideo(muteVideo);
  muteVideo_ = muteVideo;

  std::string objectFit = objectFit_;
  if (root.isMember(keys::kObjectFit)) objectFit = root[keys::kObjectFit].asString();
  // An unknown text makes no call but is stored, so a later return to "contain" counts as a change
  // and is sent.
  if (changed || objectFit != objectFit_) {
    if (objectFit == "fillCrop") {
      player_->setRenderMode(2);
    } else if (objectFit == "contain") {
      player_->setRenderMode(1);
    }
  }
  objectFit_ = objectFit;

  // With only maxCache 3 sent and the other bound still at its default, the library gets 3 and
  // about 0.2. These settings are sent whenever a key is present, without comparing.
  if (root.isMember(keys::kMaxCache) || root.isMember(keys::kMinCache)) {
    if (root.isMember(keys::kMaxCache)) maxCache_ = root[keys::kMaxCache].asFloat();
    if (root.isMember(keys::kMinCache)) minCache_ = root[keys::kMinCache].asFloat();
    Json::Value cache(Json::objectValue);
    // The library adjusts the cache time between the two bounds by itself.
    cache[keys::kAutoAdjustCacheTime] = true;
    cache[keys::kMaxAutoAdjustCacheTime] = static_cast<double>(maxCache_);
    cache[keys::kMinAutoAdjustCacheTime] = static_cast<double>(minCache_);
    cache[keys::kConnectRetryCount] = kConnectRetries;
    Json::FastWriter writer;
    player_->setConfig(writer.write(cache).c_str());
  }

  if (root.isMember(keys::kPlayDebug)) debug_ = root[keys::kPlayDebug].asBool();
  if (root.isMember(keys::kPlayNeedEvent)) needEvent_ = root[keys::kPlayNeedEvent].asBool();

  bool volume = needAudioVolumeNotify_;
  if (root.isMember(keys::kNeedAudioVolumeNotify)) volume = root[keys::kNeedAudioVolumeNotify].asBool();
  // Not tied to the changed flag: an init that leaves the switch at its stored value makes no
  // call.
  if (volume != needAudioVolumeNotify_) player_->enableAudioVolumeEvaluation(volume ? kVolumeIntervalMs : 0);
  needAudioVolumeNotify_ = volume;

  return AdapterResult{};
}

// The prefix is searched for in the whole URL, not just at its start. An empty URL passes.
AdapterResult HnLivePlayJSAdapter::checkUrlFormat(const std::string& url) const {
  if (url.find(roomUrlPrefix()) == std::string::npos) return AdapterResult{};
  ADAPTER_LOG("checkUrlFormat format error, m_id:%d,url :%s", id_.load(), url.c_str());
  return failure(-1, "url format error");
}

// A parse error or refused URL returns before inited_ is set, so update and the named operations
// stay refused until an init succeeds. The listeners are bound before the parse and remain bound
// after such a failure.
AdapterResult HnLivePlayJSAdapter::initLivePlayer(int32_t id, const std::string& jsonParams) {
  ADAPTER_LOG("initLivePlayer id:%d, jsonParams:%s", id, jsonParams.c_str());
  if (!player_) return failure(-1, "m_player == null");
  frameCount_ = 0;
  firstFrame_ = true;
  id_ = id;
  player_->setPlayerId(id);
  player_->setEventListener(this);
  player_->setVideoFrameListener(this, kRequestedFrameFormat);
  player_->setAudioVolumeEvaluationListener(this);
  AdapterResult result = parseJsonParams(jsonParams, true, url_, playType_);
  if (result.code != 0) return result;
  result = checkUrlFormat(url_);
  if (result.code != 0) return result;
  if (autoplay_) {
    player_->startPlay(url_.c_str(), playType_);
    // Each start in this class is followed by the stored mute state, which keeps the library in
    // step with muted_.
    player_->setMute(muted_);
  }
  inited_ = true;
  return AdapterResult{};
}

AdapterResult HnLivePlayJSAdapter::updateLivePlayer(const std::string& jsonParams) {
  ADAPTER_LOG("updateLivePlayer id:%d, m_bInited:%d, jsonParams:%s", id_.load(), inited_ ? 1 : 0, jsonParams.c_str());
  if (!player_) return failure(-1, "m_player == null");
  if (!inited_) return failure(-2, "uninited livePlayer");
  // Copies, so that the old URL and play type are still there to compare with, and stay untouched
  // when the parse fails. Other settings are applied directly by the parse.
  std::string url = url_;
  int32_t playType = playType_;
  const AdapterResult result = parseJsonParams(jsonParams, false, url, playType);
  if (result.code != 0) return result;

  bool playing = player_->isPlaying();
  if (url != url_ && !url.empty() && playing) {
    ADAPTER_LOG("updateLivePlayer old_url:%s, new_url:%s", url_.c_str(), url.c_str());
    player_->stopPlay();
    playing = false;
  }
  url_ = url;
  // playing is already false if the URL change stopped the player, so a change of both URL and
  // type stops it once.
  if (playType != playType_ && playing) {
    ADAPTER_LOG("updateLivePlayer old_type:%d, new_type:%d", playType_, playType);
    player_->stopPlay();
    playing = false;
  }
  playType_ = playType;
  // A refused URL only keeps the player from starting.
  if (checkUrlFormat(url_).code == 0 && autoplay_ && !playing) {
    player_->startPlay(url_.c_str(), playType_);
    player_->setMute(muted_);
  }
  return AdapterResult{};
}

// Checks run in a fixed order: player, name, init state. A known command that is not supported
// answers -1, an unknown one -4.
AdapterResult HnLivePlayJSAdapter::operateLivePlayer(const std::string& operateName, const std::string& jsonParams) {
  ADAPTER_LOG("operateLivePlayer id:%d, m_bInited:%d, operateName:%s, jsonParams:%s", id_.load(), inited_ ? 1 : 0,
              operateName.c_str(), jsonParams.c_str());
  if (!player_) return failure(-1, "m_player == null");
  if (operateName.empty()) return failure(-1, "operateName == ");
  if (!inited_) return failure(-1, "uninited livePlayer");
  if (operateName == "play") {
    AdapterResult result = checkUrlFormat(url_);
    if (result.code != 0) return result;
    player_->startPlay(url_.c_str(), playType_);
    player_->setMute(muted_);
    return AdapterResult{};
  }
  if (operateName == "stop") {
    player_->stopPlay();
    return AdapterResult{};
  }
  if (operateName == "pause") return failure(-1, "window not support pause");
  if (operateName == "resume") return failure(-1, "window not support resume");
  if (operateName == "mute") {
    // A toggle: the command carries no target state, so two calls restore the first one.
    muted_ = !muted_;
    player_->setMute(muted_);
    return AdapterResult{};
  }
  if (operateName == "snapshot") return failure(-1, "window not support snapshot");
  return failure(-4, "invalid operate command");
}

void HnLivePlayJSAdapter::uninitLivePlayer() {
  ADAPTER_LOG("uninitLivePlayer id:%d", id_.load());
  if (player_) {
    // The listeners are detached before the stop, so the library no longer holds this adapter as a
    // listener while it shuts playback down.
    player_->setEventListener(nullptr);
    player_->setVideoFrameListener(nullptr, kRequestedFrameFormat);
    player_->setAudioVolumeEvaluationListener(nullptr);
    player_->stopPlay();
  }
  // Makes a stop that is still queued return at the init check instead of reaching the player.
  inited_ = false;
  id_ = -1;
  url_.clear();
  mode_ = 1;
  autoplay_ = false;
  muted_ = false;
  objectFit_ = "fillCrop";
  maxCache_ = 1.0f;
  minCache_ = 0.2f;
  needEvent_ = false;
  frameWidth_ = 0;
  frameHeight_ = 0;
}

void HnLivePlayJSAdapter::logFrame(const HnLiveSdkVideoFrame& frame) const {
  ADAPTER_LOG("HnLivePlayJSAdapter onVideoFrame m_bFirstVideoFrame id:%d, this: %" PRIXPTR
              ", length:%d, width:%d, height:%d, format:%d",
              id_.load(), address(this), frame.length, frame.width, frame.height, frame.format);
}

void HnLivePlayJSAdapter::onVideoFrame(const HnLiveSdkVideoFrame* frame, int32_t) {
  if (!frame) return;
  // The size is remembered here, so a stream going from 640x360 to 1280x720 logs one line at the
  // switch and not one per frame.
  if (firstFrame_.load() || frame->width != frameWidth_.load() || frame->height != frameHeight_.load()) {
    frameWidth_ = frame->width;
    frameHeight_ = frame->height;
    firstFrame_ = false;
    logFrame(*frame);
  }
  if (++frameCount_ % kFrameLogInterval == 0) logFrame(*frame);
  if (const auto listener = lockListener()) {
    // The picture is a local that points at the library's data, so the callback must not keep the
    // pointer after it returns.
    const LiveVideoFrame picture{frame->data, frame->length, frame->width, frame->height};
    listener->onVideoFrame(id_.load(), &picture);
  }
}

void HnLivePlayJSAdapter::onEvent(int32_t eventId, const char* msg, int32_t) {
  // This reaction does not depend on needEvent_; the event is still forwarded below if the page
  // asked for it.
  if (eventId == kEventPlayEnd || eventId == kEventPlayDisconnect) {
    // The stop runs on the main thread, where every other operation runs.
    std::weak_ptr<const bool> alive = alive_;
    // The weak share is tested before this is touched, which holds as long as the adapter is
    // destroyed on the thread that runs the posted work.
    auto stop = [this, alive] {
      if (alive.lock()) operateLivePlayer("stop", "");
    };
    if (poster_) {
      poster_(std::move(stop));
    } else {
      stop();
    }
  }
  if (!needEvent_.load()) return;
  if (const auto listener = lockListener()) {
    // A null message becomes an empty text, since constructing a std::string from null is
    // undefined.
    const std::string text = msg ? msg : "";
    listener->onEventMsg(id_.load(), eventId, text);
    ADAPTER_LOG("HnLivePlayJSAdapter onEvent id:%d, eventId:%d, msg:%s", id_.load(), eventId, text.c_str());
  }
}

void HnLivePlayJSAdapter::onNetStatus(const char* msg, int32_t) {
  if (!needEvent_.load()) return;
  if (const auto listener = lockListener()) {
    const std::string text = msg ? msg : "";
    listener->onNetStatus(id_.load(), text);
    // Counts only texts that reached a callback; the counter is shared, so with two players the
    // 15th may come from either.
    if (++g_netStatusForwards % kNetStatusLogInterval == 0) {
      ADAPTER_LOG("HnLivePlayJSAdapter onNetStatus id:%d, msg:%s", id_.load(), text.c_str());
    }
  }
}

void HnLivePlayJSAdapter::onAudioVolumeEvaluation(int32_t volume, int32_t) {
  if (!needAudioVolumeNotify_.load()) return;
  if (const auto listener = volumeListener_.lock()) listener->onVolume(volume, id_.load());
}

// The interface requires a body; operateLivePlayer refuses "snapshot", so there is nothing to
// deliver.
void HnLivePlayJSAdapter::onSnapshot(int32_t, int32_t) {}

}  // namespace liveplayer
