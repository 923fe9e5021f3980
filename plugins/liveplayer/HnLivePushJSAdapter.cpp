/*
 * Drives one library pusher: page JSON becomes encoder, device and sound settings, and named
 * commands start, stop or switch devices. Init parses with force and may start capture and then
 * the push; update compares with the stored state and restarts the stream only for a new URL.
 * Camera, microphone and push are started in that order. Library callbacks forward pictures and
 * texts at once, but work that changes the pusher is handed to the poster, behind a check that the
 * adapter still exists. The preview flag and the remembered camera tie the commands, the
 * configuration and the device events together.
 */
#include "plugins/liveplayer/HnLivePushJSAdapter.h"

#include <json/json.h>

#include <cinttypes>
#include <exception>
#include <utility>

#include "plugins/liveplayer/AdapterLog.h"
#include "plugins/liveplayer/HnLiveJsonKeys.h"
#include "plugins/liveplayer/HnLiveLoadSDKManage.h"
#include "plugins/liveplayer/HnLivePlayJSAdapter.h"

namespace liveplayer {

namespace {

// Status texts forwarded by all pusher adapters of the process; every 15th
// is logged.
std::atomic<uint32_t> g_pushNetStatusForwards{0};

constexpr int32_t kPushFrameLogInterval = 500;
constexpr uint32_t kPushNetStatusLogInterval = 15;
// The mode in which the encoder's size, aspect and bitrates apply.
constexpr int32_t kCustomMode = 6;
constexpr int32_t kMaxEncoderSide = 1920;
constexpr int32_t kBitrateCeiling = 18000;
constexpr int32_t kBitrateFloor = 200;
constexpr int32_t kDefaultQualityBitrate = 600;
constexpr int32_t kQualityFps = 15;
// Marks a bound the page has not given. It is below zero, so the lower limit, which is applied to
// values from 0 up, leaves it alone.
constexpr int32_t kBitrateUnset = -1;
// Events: the library stopped pushing on its own; a device came or went; no
// camera or microphone could be selected.
constexpr int32_t kEventPushStopped = -1307;
constexpr int32_t kEventPushFailed = -1313;
constexpr int32_t kEventDevicesChanged = 1023;
constexpr int32_t kEventDeviceChanged = 1024;
constexpr int32_t kEventNoCamera = -1301;
constexpr int32_t kEventNoMicrophone = -1302;

AdapterResult pushFailure(int32_t code, std::string message) { return AdapterResult{code, std::move(message)}; }

uintptr_t pointerValue(const void* p) { return reinterpret_cast<uintptr_t>(p); }

std::string orEmptyText(const char* value) { return value ? value : ""; }

// Both ends are included: 1 and 1920 pass, 0 and 1921 do not.
bool sideAllowed(int32_t side) { return side >= 1 && side <= kMaxEncoderSide; }

}  // namespace

// Without a loaded library pusher_ stays null, and init, update and the commands then answer with
// an error instead of calling it.
HnLivePushJSAdapter::HnLivePushJSAdapter(MainThreadPoster poster) : poster_(std::move(poster)) {
  const auto loader = HnLiveLoadSDKManage::getInstance();
  if (loader->isLoadDll() && loader->createHnLivePusher2()) pusher_ = loader->createHnLivePusher2()();
  ADAPTER_LOG("HnLivePushJSAdapter construction: %" PRIXPTR ", %p", pointerValue(this), static_cast<void*>(pusher_));
}

HnLivePushJSAdapter::~HnLivePushJSAdapter() {
  const auto loader = HnLiveLoadSDKManage::getInstance();
  if (loader->isLoadDll() && pusher_) loader->destroyHnLivePusher2()(&pusher_);
  ADAPTER_LOG("HnLivePushJSAdapter destruction: %" PRIXPTR ", %p", pointerValue(this), static_cast<void*>(pusher_));
}

void HnLivePushJSAdapter::setPushListener(std::weak_ptr<IHnLiveAdapterCallback> listener) {
  {
    // Held for the assignment only, because lockListener in the log line below takes the same
    // mutex.
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
  }
  ADAPTER_LOG("setPushListener callback:0x%08" PRIXPTR, pointerValue(lockListener().get()));
}

// Copies under the lock and promotes after it, so the callback runs without the mutex and cannot
// vanish during the call. The result is null when no listener is set or its owner has gone.
std::shared_ptr<IHnLiveAdapterCallback> HnLivePushJSAdapter::lockListener() const {
  std::weak_ptr<IHnLiveAdapterCallback> listener;
  {
    std::lock_guard lock(listenerMutex_);
    listener = listener_;
  }
  return listener.lock();
}

// Runs work through the poster, or at once on the calling thread when the poster is empty. The
// guard holds only a weak share of alive_, so queued work neither prolongs the adapter's life nor
// touches it afterwards. Callers may therefore capture this.
void HnLivePushJSAdapter::post(std::function<void()> work) {
  std::weak_ptr<const bool> alive = alive_;
  auto guarded = [alive, work = std::move(work)] {
    if (alive.lock()) work();
  };
  if (poster_) {
    poster_(std::move(guarded));
  } else {
    guarded();
  }
}

void HnLivePushJSAdapter::setConfig(const Json::Value& config) {
  Json::FastWriter writer;
  // The text is a temporary that lives until the end of this statement, so the pointer is valid
  // just for the call.
  pusher_->setConfig(writer.write(config).c_str());
}

// Turns conversion errors into code -1. Settings handled before the bad value have already reached
// the library and the members.
AdapterResult HnLivePushJSAdapter::parseJsonParams(const std::string& json, bool force, std::string& url,
                                                   bool& autopush) {
  try {
    return applyJsonParams(json, force, url, autopush);
  } catch (const std::exception& e) {
    // The JSON library throws on conversions it cannot make (a text for a
    // flag, an object for a number); the page's bad input fails the
    // operation and never ends the process.
    ADAPTER_LOG("parseJsonParams value error: %s", e.what());
    return pushFailure(-1, "jsonParams value error");
  }
}

AdapterResult HnLivePushJSAdapter::applyJsonParams(const std::string& json, bool force, std::string& url,
                                                   bool& autopush) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  Json::Value root;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // A valid text such as "[1]" parses but is no object; it is refused here because the member
  // lookups below need one.
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isObject()) {
    return pushFailure(-1, "jsonParams parse error");
  }
  if (!root.isMember(keys::kPushUrl)) return pushFailure(-2, "url can't not find");

  const std::string newUrl = root[keys::kPushUrl].asString();
  bool changed = force;
  // Listeners are bound together with a new URL. uninitLivePusher detaches them and clears url_,
  // so the next init with a non-empty URL differs from the stored one and binds them again.
  if (newUrl != url) {
    pusher_->setPushUrl(newUrl.c_str());
    pusher_->setEventListener(this);
    pusher_->setVideoFrameListener(this);
    changed = true;
  }
  url = newUrl;

  // Both callers pass the member itself, so the new value stays even if a later step of the
  // operation fails.
  if (root.isMember(keys::kAutoPush)) autopush = root[keys::kAutoPush].asBool();

  const int32_t aspect = root.isMember(keys::kAspect) ? root[keys::kAspect].asInt() : aspect_;
  // Mode falls back to 0, whereas the values around it fall back to what was stored. An update
  // that leaves mode out therefore moves a pusher from mode 6 to mode 0.
  const int32_t mode = root.isMember(keys::kPushMode) ? root[keys::kPushMode].asInt() : 0;
  int32_t minBitrate = root.isMember(keys::kMinBitrate) ? root[keys::kMinBitrate].asInt() : minBitrate_;
  int32_t maxBitrate = root.isMember(keys::kMaxBitrate) ? root[keys::kMaxBitrate].asInt() : maxBitrate_;
  const int32_t width = root.isMember(keys::kVideoWidth) ? root[keys::kVideoWidth].asInt() : videoWidth_;
  const int32_t height = root.isMember(keys::kVideoHeight) ? root[keys::kVideoHeight].asInt() : videoHeight_;

  if (changed || mode != mode_) pusher_->setPushMode(mode, 0);
  mode_ = mode;

  // The order matters: swap first, then limit. A minimum of 20000 with a maximum of 100 becomes
  // 100 and 20000, then 200 and 18000. With 500 and an unset maximum, the swap leaves the minimum
  // unset and 500 as the maximum.
  if (minBitrate > maxBitrate) std::swap(minBitrate, maxBitrate);
  if (maxBitrate > kBitrateCeiling) maxBitrate = kBitrateCeiling;
  if (minBitrate >= 0 && minBitrate < kBitrateFloor) minBitrate = kBitrateFloor;
  // In other modes these values are neither sent nor stored, so they must be given again when the
  // page changes to mode 6.
  if (mode == kCustomMode) applyEncoderSettings(changed, aspect, minBitrate, maxBitrate, width, height);

  if (root.isMember(keys::kLocalMirror)) {
    const std::string localMirror = root[keys::kLocalMirror].asString();
    // Only these two exact texts count. The call is made each time the key is present, without
    // comparing with the stored text.
    if (localMirror == "disable" || localMirror == "enable") {
      localMirror_ = localMirror;
      pusher_->setLocalMirror(localMirror == "enable");
    }
  }

  // Pairs a page key with the library's key and the member that remembers it, so both switches
  // share the loop below. Each is sent as a text of its own.
  const struct {
    const char* key;
    const char* libraryKey;
    bool* value;
  } switches[] = {{keys::kEnableAGC, keys::kEnableAgc, &enableAGC_}, {keys::kEnableANS, keys::kEnableAns, &enableANS_}};
  for (const auto& entry : switches) {
    if (!root.isMember(entry.key)) continue;
    const bool value = root[entry.key].asBool();
    if (changed || value != *entry.value) {
      Json::Value config(Json::objectValue);
      config[entry.libraryKey] = value;
      setConfig(config);
    }
    *entry.value = value;
  }

  if (root.isMember(keys::kEnableCamera)) {
    const bool camera = root[keys::kEnableCamera].asBool();
    if (camera != enableCamera_) {
      // Starting here means that the startCameraCapture call ahead of startPush finds previewing_
      // set and returns at once. Without a push, this is how the page gets its preview.
      if (camera && !previewing_) {
        startCameraCapture(true);
      } else if (!camera && previewing_) {
        stopCameraCapture();
      }
    }
    enableCamera_ = camera;
  }

  // Cleared when the microphone switch changes, since that already decides the mute state. Going
  // from microphone off to on with muted true in the same text therefore ends unmuted.
  bool readMuted = true;
  if (root.isMember(keys::kEnableMic)) {
    const bool mic = root[keys::kEnableMic].asBool();
    const bool micChanged = mic != enableMic_;
    if (micChanged) {
      if (mic) {
        pusher_->startAudioCapture();
      } else {
        pusher_->stopAudioCapture();
      }
      muted_ = !mic;
      readMuted = false;
    }
    // On a forced pass the mute call is made even if the microphone switch is unchanged; a muted
    // key read afterwards can still override it.
    if (changed || micChanged) pusher_->setMute(!mic);
    enableMic_ = mic;
  }
  if (readMuted && root.isMember(keys::kPushMuted)) {
    const bool muted = root[keys::kPushMuted].asBool();
    if (changed || muted != muted_) pusher_->setMute(muted);
    muted_ = muted;
  }

  bool mirror = mirror_;
  if (root.isMember(keys::kRemoteMirror)) mirror = root[keys::kRemoteMirror].asBool();
  // Comes second so that it overrides remoteMirror: remoteMirror true with mirror false gives no
  // mirroring.
  if (root.isMember(keys::kMirror)) mirror = root[keys::kMirror].asBool();
  if (mirror != mirror_) pusher_->setMirror(mirror);
  mirror_ = mirror;

  const int32_t beauty = root.isMember(keys::kBeauty) ? root[keys::kBeauty].asInt() : beauty_;
  const int32_t whiteness = root.isMember(keys::kWhiteness) ? root[keys::kWhiteness].asInt() : whiteness_;
  if (beauty != beauty_) pusher_->setBeautyStyle(0, beauty, whiteness, 2);
  beauty_ = beauty;
  whiteness_ = whiteness;

  if (root.isMember(keys::kPushDebug)) debug_ = root[keys::kPushDebug].asBool();
  if (root.isMember(keys::kPushNeedEvent)) needEvent_ = root[keys::kPushNeedEvent].asBool();
  return AdapterResult{};
}

// Gathers size and bitrates in one configuration text and sends it once at the end. The arguments
// are compared with the stored values, so each group of members is updated only after its own
// comparison.
void HnLivePushJSAdapter::applyEncoderSettings(bool changed, int32_t aspect, int32_t minBitrate, int32_t maxBitrate,
                                               int32_t width, int32_t height) {
  Json::Value config(Json::objectValue);
  bool resolution = false;
  if ((sideAllowed(width) && sideAllowed(height) && (width != videoWidth_ || height != videoHeight_)) || changed) {
    config[keys::kVideoEncWidth] = width;
    config[keys::kVideoEncHeight] = height;
    resolution = true;
  }
  videoWidth_ = width;
  videoHeight_ = height;

  // An explicit size takes precedence: the quality chosen by aspect is used only when no size went
  // into the text above.
  if (!resolution && (changed || aspect != aspect_)) {
    // Resolution code and flag per aspect: 1 and 3 the smaller size, 2 and 4
    // the larger; 3 and 4 with the flag set.
    const int32_t bitrate = maxBitrate == 0 ? kDefaultQualityBitrate : maxBitrate;
    // With aspect 3 and a maximum of 1200 the call is setVideoQuality(62, 1, 1200, 15); a maximum
    // of 0 would put 600 in place of 1200. An aspect outside 1 to 4 is stored but makes no call.
    switch (aspect) {
      case 1: pusher_->setVideoQuality(62, 0, bitrate, kQualityFps); break;
      case 2: pusher_->setVideoQuality(108, 0, bitrate, kQualityFps); break;
      case 3: pusher_->setVideoQuality(62, 1, bitrate, kQualityFps); break;
      case 4: pusher_->setVideoQuality(108, 1, bitrate, kQualityFps); break;
      default: break;
    }
  }
  aspect_ = aspect;

  const bool bothSet = minBitrate != kBitrateUnset && maxBitrate != kBitrateUnset;
  // A change of either bound sends both. From 300 and 800, a new maximum of 1000 sends 300 and
  // 1000, while repeating 300 and 800 sends nothing unless changed is set.
  if ((bothSet && minBitrate <= maxBitrate && (minBitrate != minBitrate_ || maxBitrate != maxBitrate_)) || changed) {
    // A bound still unset is not sent: the library would take -1 for a rate.
    if (maxBitrate != kBitrateUnset) config[keys::kMaxVideoBitrate] = maxBitrate;
    if (minBitrate != kBitrateUnset) config[keys::kMinVideoBitrate] = minBitrate;
  }
  minBitrate_ = minBitrate;
  maxBitrate_ = maxBitrate;

  // An update that alters nothing leaves the text empty, and the library is not bothered with it.
  if (!config.empty()) setConfig(config);
}

// Finds the room prefix anywhere in the URL and passes an empty URL; callers that start a push
// test for empty themselves.
AdapterResult HnLivePushJSAdapter::checkUrlFormat(const std::string& url) const {
  const std::string roomPrefix = std::string("room://") + kLiveServiceHost + "?";
  if (url.find(roomPrefix) == std::string::npos) return AdapterResult{};
  ADAPTER_LOG("checkUrlFormat format error, m_id:%d,url :%s", id_.load(), url.c_str());
  return pushFailure(-1, "url format error");
}

AdapterResult HnLivePushJSAdapter::startCameraCapture(bool enable) {
  ADAPTER_LOG("mIsCameraPreviewing:%d, enableCamera:%d, mCameraPid:%s", previewing_ ? 1 : 0, enable ? 1 : 0,
              cameraId_.c_str());
  // A running preview and a switched-off camera both count as success, so a push with sound only
  // can go on.
  if (previewing_ || !enable) return AdapterResult{};
  // A camera chosen earlier is kept. Otherwise the first in the list is remembered, which gives
  // switchCamera a place to step from and handleDeviceEvent a name to compare.
  if (cameraId_.empty()) {
    IHnLiveDeviceCollection* cameras = pusher_->cameraDevices();
    if (!cameras || cameras->count() <= 0) {
      // Goes through the library's own listener path, so the page sees the missing camera as an
      // event if it asked for events, in addition to the failed result.
      onEvent(kEventNoCamera, "can not find camera device", id_.load());
      return pushFailure(-1, "can not find camera device");
    }
    cameraId_ = orEmptyText(cameras->id(0));
    cameraName_ = orEmptyText(cameras->name(0));
  }
  pusher_->startCameraPreview();
  previewing_ = true;
  return AdapterResult{0, "start camera capture"};
}

// Makes the library call even when no preview is running; clearing the flag is what allows
// startCameraCapture to act again.
void HnLivePushJSAdapter::stopCameraCapture() {
  pusher_->stopCameraPreview();
  previewing_ = false;
}

void HnLivePushJSAdapter::startMicrophone(bool enable) {
  if (enable) pusher_->startAudioCapture();
}

// The steps are ordered: settings, URL check, camera, microphone, push. A failure in any checked
// step returns before inited_ is set, so update and the commands stay refused until an init
// succeeds.
AdapterResult HnLivePushJSAdapter::initLivePusher(int32_t id, const std::string& jsonParams) {
  ADAPTER_LOG("initLivePusher id:%d, jsonParams:%s", id, jsonParams.c_str());
  id_ = id;
  frameCount_ = 0;
  firstFrame_ = true;
  if (!pusher_) {
    ADAPTER_LOG("initLivePusher m_pusher == null");
    return pushFailure(-1, "m_pusher can't create sucess");
  }
  pusher_->setPusherId(id);
  AdapterResult result = parseJsonParams(jsonParams, true, url_, autopush_);
  if (result.code != 0) return result;
  result = checkUrlFormat(url_);
  if (result.code != 0) return result;
  const bool pushing = pusher_->isPushing();
  ADAPTER_LOG("mAutoPush:%d, isPushing:%d", autopush_ ? 1 : 0, pushing ? 1 : 0);
  // Without autopush, or with an empty URL, init still succeeds and the push waits for an update
  // or the "start" command.
  if (autopush_ && !url_.empty() && !pushing) {
    result = startCameraCapture(enableCamera_);
    if (result.code != 0) return result;
    startMicrophone(enableMic_);
    pusher_->startPush(url_.c_str());
  }
  inited_ = true;
  return AdapterResult{};
}

AdapterResult HnLivePushJSAdapter::updateLivePusher(const std::string& jsonParams) {
  ADAPTER_LOG("updateLivePusher id:%d, jsonParams:%s", id_.load(), jsonParams.c_str());
  if (!pusher_) return pushFailure(-1, "m_pusher == null");
  if (!inited_) return pushFailure(-2, "uninited livePusher");
  // A copy, so that the old URL remains for the comparison and survives a refused configuration.
  std::string url = url_;
  AdapterResult result = parseJsonParams(jsonParams, false, url, autopush_);
  if (result.code != 0) {
    ADAPTER_LOG("updateLivePusher bRet.errorCode:%d, errorStr:%s", result.code, result.message.c_str());
    return result;
  }
  result = checkUrlFormat(url);
  if (result.code != 0) return result;
  bool pushing = pusher_->isPushing();
  // An empty new URL does not stop a running push. For a real change, capture is stopped as well,
  // because the restart below begins with the camera again.
  if (!url.empty() && !url_.empty() && url != url_ && pushing) {
    ADAPTER_LOG("updateLivePusher old_url:%s, new_url:%s", url_.c_str(), url.c_str());
    stopCameraCapture();
    pusher_->stopAudioCapture();
    pusher_->stopPush();
    pushing = false;
  }
  url_ = url;
  // If autopush is off, a push stopped for a new URL stays stopped until the page sends "start".
  if (autopush_ && !url_.empty() && !pushing) {
    result = startCameraCapture(enableCamera_);
    if (result.code != 0) return result;
    startMicrophone(enableMic_);
    pusher_->startPush(url_.c_str());
  }
  return AdapterResult{};
}

// The codes tell the refusals apart: -1 no pusher or not supported, -2 no name, -3 not
// initialised, -4 unknown command. params is only logged.
AdapterResult HnLivePushJSAdapter::operateLivePusher(const std::string& operateName, const std::string& params) {
  ADAPTER_LOG("operateLivePusher id:%d, operateName:%s, params:%s", id_.load(), operateName.c_str(), params.c_str());
  if (!pusher_) return pushFailure(-1, "m_pusher == null");
  if (operateName.empty()) return pushFailure(-2, "operateName == null");
  if (!inited_) return pushFailure(-3, "uninited livePusher");

  if (operateName == "start") {
    AdapterResult result = checkUrlFormat(url_);
    if (result.code != 0) return result;
    const bool pushing = pusher_->isPushing();
    ADAPTER_LOG("isPushing:%d", pushing ? 1 : 0);
    if (!url_.empty() && !pushing) {
      // The result is not examined, so a missing camera does not hold back the push here, whereas
      // init and update return that failure.
      startCameraCapture(enableCamera_);
      startMicrophone(enableMic_);
      pusher_->startPush(url_.c_str());
    }
    return AdapterResult{};
  }
  if (operateName == "stop") {
    stopCameraCapture();
    pusher_->stopAudioCapture();
    pusher_->stopPush();
    return AdapterResult{};
  }
  if (operateName == "switchCamera") {
    IHnLiveDeviceCollection* cameras = pusher_->cameraDevices();
    if (!cameras) return AdapterResult{};
    const int32_t count = cameras->count();
    if (count <= 0) return pushFailure(-1, "not find camera device");
    // Steps to the camera after the remembered one and wraps: with three cameras, index 2 leads to
    // 0. If none is remembered, or the remembered one is no longer listed, the first is taken.
    int32_t next = 0;
    if (!cameraId_.empty()) {
      for (int32_t i = 0; i < count; ++i) {
        if (orEmptyText(cameras->id(i)) == cameraId_) {
          next = (i + 1) % count;
          break;
        }
      }
    }
    cameraId_ = orEmptyText(cameras->id(next));
    cameraName_ = orEmptyText(cameras->name(next));
    pusher_->setCurrentCamera(cameraId_.c_str());
    return AdapterResult{};
  }
  if (operateName == "startPreview" || operateName == "stopPreview") {
    // Both commands begin by stopping the camera, which would take the picture away from a running
    // push.
    if (pusher_->isPushing()) return pushFailure(-1, "do not support " + operateName + " when pushing");
    // Needed before a start as well, since startCameraCapture does nothing while previewing_ is
    // set.
    stopCameraCapture();
    if (operateName == "startPreview") startCameraCapture(enableCamera_);
    return AdapterResult{};
  }
  // Known commands of the page that this platform does not offer get -1 with their name, so a page
  // can tell them from a misspelt command, which gets -4.
  for (const char* refused :
       {"pause", "resume", "snapshot", "toggleTorch", "playBGM", "stopBGM", "pauseBGM", "resumeBGM", "setBGMVolume"}) {
    if (operateName == refused) return pushFailure(-1, "window not support " + operateName);
  }
  return pushFailure(-4, "invalid operate command");
}

void HnLivePushJSAdapter::uninitLivePusher() {
  ADAPTER_LOG("uninitLivePusher m_id:%d, m_bInited:%d", id_.load(), inited_ ? 1 : 0);
  if (pusher_) {
    pusher_->stopCameraPreview();
    previewing_ = false;
    pusher_->stopAudioCapture();
    // The listeners go before the push is stopped, so the library holds no listener on this
    // adapter during the stop.
    pusher_->setEventListener(nullptr);
    pusher_->setVideoFrameListener(nullptr);
    pusher_->stopPush();
  }
  // From here a command that was posted earlier, such as a stop, is refused by the init check. The
  // chosen camera, the device switches, size and bitrates are not reset and serve as fallbacks for
  // the next init.
  inited_ = false;
  id_ = -1;
  url_.clear();
  mode_ = 1;
  autopush_ = false;
  muted_ = false;
  needEvent_ = false;
  debug_ = false;
  frameCount_ = 0;
  frameWidth_ = 0;
  frameHeight_ = 0;
}

// Null gives "{}", an empty collection gives the list key with a null value, and otherwise the key
// holds an array of name and pid pairs. Cameras are listed under the same key as microphones, so a
// page reads both replies alike.
std::string HnLivePushJSAdapter::deviceList(IHnLiveDeviceCollection* devices) const {
  if (!devices) return "{}";
  Json::Value root(Json::objectValue);
  const int32_t count = devices->count();
  if (count <= 0) {
    root[keys::kMicDeviceList] = Json::Value();
  } else {
    Json::Value list(Json::arrayValue);
    for (int32_t i = 0; i < count; ++i) {
      Json::Value entry(Json::objectValue);
      entry[keys::kDeviceName] = orEmptyText(devices->name(i));
      entry[keys::kDevicePid] = orEmptyText(devices->id(i));
      list.append(entry);
    }
    root[keys::kMicDeviceList] = list;
  }
  Json::FastWriter writer;
  // FastWriter ends its text with a line feed, which the "{}" reply above does not have.
  return writer.write(root);
}

std::string HnLivePushJSAdapter::enumCameraDevices() {
  // Needs a pusher but no init, so a page can list devices before it configures anything.
  const std::string list = pusher_ ? deviceList(pusher_->cameraDevices()) : "{}";
  ADAPTER_LOG("enumCameraDevices id:%d, deviceInfo:%s", id_.load(), list.c_str());
  return list;
}

std::string HnLivePushJSAdapter::enumMicrophoneDevices() {
  const std::string list = pusher_ ? deviceList(pusher_->microphoneDevices()) : "{}";
  ADAPTER_LOG("enumMicrophoneDevices id:%d, deviceInfo:%s", id_.load(), list.c_str());
  return list;
}

// Accepts only an id in the library's current list, and stores it together with the name so that
// the two always describe the same camera.
AdapterResult HnLivePushJSAdapter::switchCamera(const std::string& pid) {
  ADAPTER_LOG("switchCamera id:%d, pid:%s", id_.load(), pid.c_str());
  if (!pusher_) return pushFailure(-1, "switchCamera m_pusher == null");
  if (!inited_) return pushFailure(-1, "switchCamera err, m_bInited == false");
  if (pid.empty()) return pushFailure(-1, "switchCamera err, select device pid == ");
  if (IHnLiveDeviceCollection* cameras = pusher_->cameraDevices()) {
    for (int32_t i = 0; i < cameras->count(); ++i) {
      if (orEmptyText(cameras->id(i)) != pid) continue;
      cameraId_ = pid;
      cameraName_ = orEmptyText(cameras->name(i));
      pusher_->setCurrentCamera(pid.c_str());
      return AdapterResult{0, "switchCamera suc!"};
    }
  }
  // Reached when the list is null, empty or lacks the id; the remembered camera is left as it was.
  onEvent(kEventNoCamera, "switchCamera err, pid is not exit", id_.load());
  return pushFailure(-1, "switchCamera err, pid is not exit");
}

// Works like switchCamera, but remembers only the id and reports a miss as event -1302.
AdapterResult HnLivePushJSAdapter::switchMicrophone(const std::string& pid) {
  ADAPTER_LOG("switchMicrophone id:%d, pid:%s", id_.load(), pid.c_str());
  if (!pusher_) return pushFailure(-1, "switchMicrophone m_pusher == null");
  if (!inited_) return pushFailure(-1, "switchMicrophone err, m_bInited == false");
  if (pid.empty()) return pushFailure(-1, "switchMicrophone err, select device pid == ");
  if (IHnLiveDeviceCollection* microphones = pusher_->microphoneDevices()) {
    for (int32_t i = 0; i < microphones->count(); ++i) {
      if (orEmptyText(microphones->id(i)) != pid) continue;
      microphoneId_ = pid;
      pusher_->setCurrentMicrophone(pid.c_str());
      return AdapterResult{0, "switchMicrophone suc!"};
    }
  }
  onEvent(kEventNoMicrophone, "switchMicrophone err, pid is not exit", id_.load());
  return pushFailure(-1, "switchMicrophone err, pid is not exit");
}

// Restarts the preview when the library reports a change for the camera in use. Event 1023 is
// routed here too but ends at the first line; only 1024 carries the camera name that is needed.
void HnLivePushJSAdapter::handleDeviceEvent(int32_t event, const std::string& eventText) {
  if (event != kEventDeviceChanged) return;
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    if (!reader->parse(eventText.data(), eventText.data() + eventText.size(), &root, &errors) || !root.isObject()) {
      return;
    }
    // A missing key yields a null value and so an empty name, which normally differs from the
    // remembered one and ends the handling.
    const Json::Value& camera = root[keys::kEventParam1];
    const std::string name = camera.isNull() ? std::string() : camera.asString();
    if (name != cameraName_ || !previewing_) return;
  } catch (const std::exception& e) {
    ADAPTER_LOG("handleDeviceEvent value error: %s", e.what());
    return;
  }
  // Select, stop, start: the stop clears previewing_, without which startCameraCapture would
  // return without doing anything.
  pusher_->setCurrentCamera(cameraId_.c_str());
  stopCameraCapture();
  startCameraCapture(enableCamera_);
}

void HnLivePushJSAdapter::logFrame(const char* format, const HnLiveSdkVideoFrame& frame) const {
  ADAPTER_LOG("%s id:%d, this: %" PRIXPTR ", length:%d, width:%d, height:%d, format:%d", format, id_.load(),
              pointerValue(this), frame.length, frame.width, frame.height, frame.format);
}

void HnLivePushJSAdapter::onVideoFrame(const HnLiveSdkVideoFrame* frame, int32_t) {
  if (!frame) return;
  // Holds for the first frame after init and for each change of size, for example when a
  // phone-shaped 360x640 picture turns into 640x360.
  if (firstFrame_.load() || frame->width != frameWidth_.load() || frame->height != frameHeight_.load()) {
    frameWidth_ = frame->width;
    frameHeight_ = frame->height;
    firstFrame_ = false;
    logFrame("HnLivePushJSAdapter onVideoFrame m_bFirstVideoFrame", *frame);
  }
  if (++frameCount_ % kPushFrameLogInterval == 0) logFrame("HnLivePushJSAdapter onVideoFrame", *frame);
  if (const auto listener = lockListener()) {
    // Lives on this stack and borrows the library's data; the callback has to copy what it wants
    // to keep.
    const LiveVideoFrame picture{frame->data, frame->length, frame->width, frame->height};
    listener->onVideoFrame(id_.load(), &picture);
  }
}

void HnLivePushJSAdapter::onEvent(int32_t eventId, const char* msg, int32_t) {
  // Copied up front because the posted work below may run after the library's text has gone; null
  // becomes an empty text.
  const std::string eventText = orEmptyText(msg);
  if (eventId == kEventPushStopped || eventId == kEventPushFailed) {
    // The library has ended the push itself, and the regular stop also ends camera and microphone
    // capture and clears previewing_. It is refused harmlessly if the adapter has been
    // uninitialised meanwhile.
    post([this] { operateLivePusher("stop", ""); });
  } else if (eventId == kEventDevicesChanged || eventId == kEventDeviceChanged) {
    post([this, eventId, eventText] { handleDeviceEvent(eventId, eventText); });
  }
  // Only forwarding depends on the page's wish; the reactions above have already been queued or
  // run.
  if (!needEvent_.load()) return;
  if (const auto listener = lockListener()) {
    listener->onEventMsg(id_.load(), eventId, eventText);
    ADAPTER_LOG("HnLivePushJSAdapter onEvent id:%d, eventId:%d, msg:%s", id_.load(), eventId, eventText.c_str());
  }
}

void HnLivePushJSAdapter::onNetStatus(const char* msg, int32_t) {
  if (!needEvent_.load()) return;
  if (const auto listener = lockListener()) {
    const std::string statusText = orEmptyText(msg);
    listener->onNetStatus(id_.load(), statusText);
    // Forwarded texts alone advance the counter, so nothing is logged for a page that did not ask
    // for events.
    if (++g_pushNetStatusForwards % kPushNetStatusLogInterval == 0) {
      ADAPTER_LOG("HnLivePushJSAdapter onNetStatus id:%d, msg:%s", id_.load(), statusText.c_str());
    }
  }
}

}  // namespace liveplayer
