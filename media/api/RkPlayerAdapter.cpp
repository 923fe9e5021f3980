/*
 * Turns calls on the SDK player interface into calls on one core player, converting strings, ids
 * and modes into the core's forms on the way. Most operations first make sure that a core player
 * exists and that the state checker permits the call, then forward it. Those that move the state,
 * from SetDataSource to ReleasePlayer, go through RunStateChange, which records the new state
 * after the core has accepted. Init options gather in one config object that PrepareAsync hands to
 * the core, so they have to be set before it. Listeners and the values read back from other
 * threads are atomics, and the log tag has its own mutex.
 */
#include "media/api/RkPlayerAdapter.h"

#include <pplx/pplxtasks.h>

#include <limits>
#include <map>
#include <optional>
#include <string>

#include "media/api/IRkArray.h"
#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/IRkCoreLibrary.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAsset.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkPlayerAdapterListener.h"
#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkFrameOps.h"
#include "media/api/RkImage.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerAdapterMappings.h"
#include "media/api/RkValueTranslation.h"
#include "media/api/RkPlayerStateChecker.h"
#include "media/api/RkPlayerStateMgr.h"
#include "media/api/RkPresenter.h"
#include "media/api/RkProcessManagerAccess.h"
#include "media/api/RkProcessManagerListener.h"
#include "media/api/RkProgramInfo.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/RkSdkLog.h"
#include "media/api/RkTrackInfo.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/player/IRkWindowsPresenter.h"
#include "media/core/player/RkUrlForLog.h"
#include "media/core/utils/RkMediaTrackInfo.h"
#include "media/multiprocess/IRkProcessManager.h"
#include "support/TextConv.h"

namespace {

// Reset and release run in every state.
constexpr int32_t kNoApiCheck = -1;

// The core's BGRA pixel format, the form of every snapshot.
constexpr int32_t kSnapshotPixelFormat = 28;

// Null becomes an empty string, so callers can pass optional texts such as a missing name or URL
// without a check of their own.
std::string toUtf8(const char16_t* text) { return text ? support::utf16ToUtf8(text) : std::string(); }

const char16_t* boolText(bool value) { return value ? u"true" : u"false"; }

}  // namespace

// Works in member functions alone, because it calls Tag(). That call takes m_tagLock, so the macro
// must not be used while the same thread already holds that lock.
#define RK_ADAPTER_LOG(level, function, ...) RK_SDK_LOG(level, Tag().c_str(), function, __VA_ARGS__)

// The order of the steps matters: the tag comes before the first log line, and the state manager
// before the checker that points to it. A failure to get a core player does not throw; the object
// stays usable and its operations return early.
RkPlayerAdapter::RkPlayerAdapter(std::shared_ptr<pplx::scheduler_interface> scheduler, const RkLogContext& logContext)
    : m_scheduler(std::move(scheduler)) {
  // Written without m_tagLock, since no other thread can know the object yet.
  RkLogTag tag;
  tag.SetLogContext(logContext);
  tag.SetModule(u"RkPlayerAdapter");
  m_logTag = tag.GetTagStr();
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::RkPlayerAdapter", u"RkPlayerAdapter constructor enter");
  // The state exists before the core player that reports into it.
  m_stateMgr = std::make_unique<RkPlayerStateMgr>(m_logTag);
  // The checker gets a raw pointer to the state manager, so the manager has to outlive it; the
  // destructor resets the two in that order.
  m_stateChecker = std::make_unique<RkPlayerStateChecker>(m_stateMgr.get());
  CreatePlayerInternal();
  // Created even when there is no core player. The destructor therefore destroys it outside the
  // core player's branch.
  m_initConfig = rkCoreLibrary().CreateInitConfig();
  if (!m_corePlayer) {
    // Checked once here: without a core player every operation does nothing.
    RK_ADAPTER_LOG(ERROR, u"RkPlayerAdapter::RkPlayerAdapter", u"no core player could be created");
  }
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::RkPlayerAdapter", u"RkPlayerAdapter constructor leave");
}

// Private in the class, so the object ends through its reference count and not by a delete from
// outside. The core player goes first, while the members its callbacks reach are still alive.
RkPlayerAdapter::~RkPlayerAdapter() {
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::~RkPlayerAdapter", u"RkPlayerAdapter desctructor");
  if (m_corePlayer) {
    // Gives up the adapter's share of the process listener before the core player is destroyed.
    // The manager was handed a shared pointer to it as well, so this need not be the last one.
    m_processListener.reset();
    IRkProcessManager* manager = rkProcessManager();
    // Three endings are possible. A player in a running host is destroyed by the manager under its
    // id, an in-process one by the core library, and a proxy whose host no longer runs, or whose
    // manager is null, is deleted here.
    if (!m_inProcess && manager && manager->IsProcessLaunched()) {
      manager->DestroyPlayer(m_corePlayerId, m_corePlayer);
    } else if (m_inProcess) {
      rkCoreLibrary().DestroyPlayer(&m_corePlayer);
    } else {
      // The host is gone and took its players along; the proxy is ours.
      delete m_corePlayer;
    }
    m_corePlayer = nullptr;
  }
  m_presenter.reset();
  // The checker goes before the state manager it points to.
  m_stateChecker.reset();
  m_stateMgr.reset();
  // Destroyed after the core player, which was given this pointer in PrepareAsync.
  if (m_initConfig) rkCoreLibrary().DestroyInitConfig(&m_initConfig);
}

// Picks where the core player lives. With run mode 1 or 2 and a host already launched, the player
// is created there; in the other cases it is created in this process. The adapter that finds no
// host running starts one but does not wait for it, so its own player is in-process and a later
// adapter can use the host.
void RkPlayerAdapter::CreatePlayerInternal() {
  const RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  const int32_t runMode = settings.runMode;
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::CreatePlayerInternal", u"run mode=%d", runMode);
  if (runMode == 1 || runMode == 2) {
    IRkProcessManager* manager = rkProcessManager();
    // Without a manager m_inProcess keeps its default of true, and the creation below supplies an
    // in-process player.
    if (!manager) {
      RK_ADAPTER_LOG(WARNING, u"RkPlayerAdapter::CreatePlayerInternal",
                     u"no process manager, Create mainprocess player");
    } else if (manager->IsProcessLaunched()) {
      RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::CreatePlayerInternal",
                     u"Subprocess already launched, Create subprocess player");
      // The adapter and the process listener share this flag through the shared pointer, so both
      // see the same value and it lives as long as either holds it.
      m_hostLossReported = std::make_shared<std::atomic<bool>>(false);
      // Made before the player, because CreatePlayer takes it as its argument. SetPlayerListener
      // gives it the SDK listener later; until then it has none from this class.
      m_processListener = std::make_shared<RkProcessManagerListener>(m_hostLossReported);
      m_corePlayer = manager->CreatePlayer(m_processListener);
      // Set whether or not CreatePlayer returned a player. A null result is not replaced by an
      // in-process player: the adapter is then left without a core player.
      m_inProcess = false;
    } else {
      RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::CreatePlayerInternal", u"Subprocess not launched yet, launch subprocess");
      RkProcessStartParams params;
      // Just 1 and 2 reach this point, so run mode 1 launches the child process and 2 the service
      // thread.
      params.launchMode = runMode == 1 ? RK_PROCESS_LAUNCH_CHILD : RK_PROCESS_LAUNCH_SERVICE_THREAD;
      // These pointers refer to the strings inside the global settings and are not copies. The
      // settings must stay unchanged while StartProcess reads them.
      params.hostPath1 = settings.hostPath1.c_str();
      params.hostPath2 = settings.hostPath2.c_str();
      params.logDir = settings.hostLogDir.c_str();
      params.logZip = settings.hostLogZip.c_str();
      params.version = settings.appVersion.c_str();
      params.product = settings.appName.c_str();
      manager->StartProcess(&params);
      RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::CreatePlayerInternal", u"Create mainprocess player");
    }
  } else {
    RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::CreatePlayerInternal", u"Create mainprocess player");
  }
  // True here for run modes other than 1 and 2, for a missing manager and for a host that was only
  // just started.
  if (m_inProcess) m_corePlayer = rkCoreLibrary().CreatePlayer();
  if (m_corePlayer) {
    // Kept because the destructor passes the id to the process manager along with the pointer.
    m_corePlayerId = m_corePlayer->getPlayerId();
    m_presenter = std::make_unique<RkPresenter>(m_corePlayer->getPresenter());
  }
}

// Returns a copy made under the lock, so SetLogTag on another thread cannot change the text while
// a log line is being written.
std::u16string RkPlayerAdapter::Tag() const {
  std::lock_guard lock(m_tagLock);
  return m_logTag;
}

// Gives true without logging when the checker allows the id. Otherwise it writes invalidText,
// which needs one %d for the state number, as an error or as plain information depending on
// asError. The lock ends with this method, so a caller that needs the state to hold still until
// its core call must take the lock itself, as RunStateChange does.
bool RkPlayerAdapter::CheckApiAllowed(int32_t apiCheckId, const char16_t* function, const char16_t* invalidText,
                                      bool asError) {
  // The line shows the state the check refused.
  const auto lock = m_stateMgr->Lock();
  // RunStateChange calls in here with the state manager's lock already held on the same thread, so
  // that lock has to be re-entrant.
  if (m_stateChecker->IsApiAllowed(apiCheckId)) return true;
  const RkPlayerState state = m_stateMgr->GetState();
  if (asError) {
    RK_ADAPTER_LOG(ERROR, function, invalidText, static_cast<int>(state));
  } else {
    RK_ADAPTER_LOG(INFO, function, invalidText, static_cast<int>(state));
  }
  return false;
}

// Three outcomes reach the caller: nullopt when the state check refused and the core was not
// called, a nonzero code when the core refused, and 0 when the state is now next. For example,
// Start in a state that the checker refuses gives nullopt, while a core that answers 5 gives 5 and
// leaves the state as it was.
std::optional<int32_t> RkPlayerAdapter::RunStateChange(int32_t apiCheckId, const char16_t* function,
                                                       const char16_t* invalidText, bool invalidAsError,
                                                       const std::function<int32_t()>& coreCall, RkPlayerState next) {
  // Held until the method returns, so two operations on different threads cannot both pass the
  // check on the same old state. coreCall runs under it too and should not wait for another thread
  // that needs this lock.
  const auto lock = m_stateMgr->Lock();
  // A negative id goes straight to the core call. In that case invalidText is not read and may be
  // null, as Reset and ReleasePlayer pass it.
  if (apiCheckId >= 0 && !CheckApiAllowed(apiCheckId, function, invalidText, invalidAsError)) return std::nullopt;
  const int32_t result = coreCall();
  if (result != 0) {
    RK_ADAPTER_LOG(ERROR, function, u"the core refused, code=%d; state stays %d", result,
                   static_cast<int>(m_stateMgr->GetState()));
    return result;
  }
  // Done after the core call, so a refused operation needs no rollback.
  m_stateMgr->ChangeToState(next);
  return 0;
}

// Splits the options by key: 999 and below go into the init config, 1000 and above straight to the
// core player. A key for which the conversion gives a negative id is dropped without a log line.
void RkPlayerAdapter::SetPlayerOptionalParam(IRkOptionalParam* option) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetPlayerOptionalParam";
  if (!option) {
    RK_ADAPTER_LOG(ERROR, kFunction, u"optional_param is nullptr!");
    return;
  }
  const int32_t key = option->GetKey();
  RK_ADAPTER_LOG(INFO, kFunction, u"SetPlayerOptionalParam, optoinal id=%d", key);
  if (!m_corePlayer) return;
  if (!CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"SetPlayerOptionalParam, invalid state, cur state=%d", true))
    return;
  // Config options are stored and take effect no earlier than the setInitConfig call in
  // PrepareAsync.
  if (key < 1000) {
    const int32_t configKey = rk_lorvex::ConvertOptionalParamKey(key);
    if (configKey >= 0) ApplyInitConfigOption(option, configKey);
  } else {
    const int32_t optionId = rk_adapter_map::runtimeOptionId(key);
    if (optionId >= 0) ApplyRuntimeOption(option, optionId);
  }
}

// Stores one option under the config key, with the setter that fits its parameter type. A type
// without a case here changes nothing.
void RkPlayerAdapter::ApplyInitConfigOption(IRkOptionalParam* option, int32_t key) {
  if (!m_initConfig) return;
  switch (option->GetParamType()) {
    case RK_OPTIONAL_PARAM_TYPE_BOOL: m_initConfig->setBool(key, option->GetBoolParam().value); break;
    case RK_OPTIONAL_PARAM_TYPE_LONG: {
      const int64_t value = option->GetLongParam().value;
      // The option interface has one integer type, the config two. Keys that the mapping marks as
      // int must go through setInt; the others keep their full 64 bits.
      if (!rk_adapter_map::isIntConfigKey(key)) {
        m_initConfig->setLong(key, value);
      } else if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        // Cutting it to 32 bits would set some other value; the key stays unset.
        RK_ADAPTER_LOG(ERROR, u"RkPlayerAdapter::ApplyInitConfigOption",
                       u"option value %lld of key %d does not fit 32 bits, ignored", static_cast<long long>(value),
                       key);
      } else {
        // Within range by the test above: 2147483647 arrives here, while 2147483648 is logged and
        // left out.
        m_initConfig->setInt(key, static_cast<int32_t>(value));
      }
      break;
    }
    case RK_OPTIONAL_PARAM_TYPE_FLOAT: m_initConfig->setFloat(key, option->GetFloatParam().value); break;
    case RK_OPTIONAL_PARAM_TYPE_STRING: m_initConfig->setString(key, toUtf8(option->GetStringParam().value)); break;
    case RK_OPTIONAL_PARAM_TYPE_ARRAY:
      // Elements are added one at a time in array order. A null array adds nothing.
      if (IRkArray* array = option->GetArrayParam()) {
        for (int32_t index = 0; index < array->GetCount(); ++index) {
          // Reset for each element, so one that GetInt32 does not fill in is added as 0 and not as
          // its predecessor's value.
          int32_t value = 0;
          array->GetInt32(static_cast<uint32_t>(index), &value);
          m_initConfig->addQueueInt(key, value);
        }
      }
      break;
    case RK_OPTIONAL_PARAM_TYPE_STRING_ARRAY:
      if (IRkArray* array = option->GetStringArrayParam()) {
        for (int32_t index = 0; index < array->GetCount(); ++index) {
          const char16_t* text = nullptr;
          array->GetString(static_cast<uint32_t>(index), &text);
          // An element without text is still added, as an empty string, so the positions of those
          // after it do not shift.
          m_initConfig->addQueueString(key, toUtf8(text));
        }
      }
      break;
    default: break;
  }
}

// The core takes runtime options as longs with one extra long, so booleans go over as 1 or 0 in
// both places. Types other than bool and long are ignored. The caller has already checked that
// m_corePlayer is not null.
void RkPlayerAdapter::ApplyRuntimeOption(IRkOptionalParam* option, int32_t optionId) {
  switch (option->GetParamType()) {
    case RK_OPTIONAL_PARAM_TYPE_BOOL: {
      const RkBoolParamBlock block = option->GetBoolParam();
      m_corePlayer->setOptionLong(optionId, block.value ? 1 : 0, block.param1 ? 1 : 0);
      break;
    }
    case RK_OPTIONAL_PARAM_TYPE_LONG: {
      const RkLongParamBlock block = option->GetLongParam();
      m_corePlayer->setOptionLong(optionId, block.value, block.param1);
      break;
    }
    default: break;
  }
}

// The listener is held as a bare pointer without a reference. It has to stay valid until it is
// replaced, or until the owner given to KeepListenersAlive is let go.
void RkPlayerAdapter::SetPlayerListener(IRkPlayerAdapterListener* listener) {
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::SetPlayerListener", u"SetPlayerListener:%p", static_cast<void*>(listener));
  // Stored before the core gets its callback, so that a report arriving at once already finds the
  // listener. With null the pointer is cleared first, so code that runs before the callback is
  // gone must expect a null listener.
  m_listener.store(listener, std::memory_order_release);
  // Exists for players in the host alone.
  if (m_processListener) m_processListener->SetListener(listener);
  if (m_corePlayer) m_corePlayer->setMessageCallback(listener ? this : nullptr);
}

void RkPlayerAdapter::SetPlayerAudioFrameListener(IRkPlayerAdapterAudioFrameListener* listener) {
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::SetPlayerAudioFrameListener", u"SetPlayerAudioFrameListener:%p",
                 static_cast<void*>(listener));
  m_audioFrameListener.store(listener, std::memory_order_release);
  if (m_corePlayer) m_corePlayer->setAudioFrameCallback(listener ? this : nullptr);
}

// Follows the same order as the other two listeners: the pointer first, then the core callback,
// which is switched off by passing null. Each of the three can be set or cleared without touching
// the others.
void RkPlayerAdapter::SetPlayerVideoFrameListener(IRkPlayerAdapterVideoFrameListener* listener) {
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::SetPlayerVideoFrameListener", u"SetPlayerVideoFrameListener:%p",
                 static_cast<void*>(listener));
  m_videoFrameListener.store(listener, std::memory_order_release);
  if (m_corePlayer) m_corePlayer->setVideoFrameCallback(listener ? this : nullptr);
}

void RkPlayerAdapter::SetWindow(void* window) {
  if (!m_corePlayer || !CheckApiAllowed(RK_API_CHECK_SET_WINDOW, u"RkPlayerAdapter::SetWindow",
                                        u"SetWindow, invalid state, cur state=%d", true))
    return;
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::SetWindow", u"SetWindow: %p", window);
  m_corePlayer->setHwnd(window);
}

void RkPlayerAdapter::SetVideoGravity(int32_t gravity) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetVideoGravity";
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"SetVideoGravity, invalid state, cur state=%d", true))
    return;
  RK_ADAPTER_LOG(INFO, kFunction, u"SetVideoGravity: %d", gravity);
  // The presenter is asked for on each call and may be null, in which case the gravity is dropped
  // and not kept for later.
  if (IRkWindowsPresenter* presenter = m_corePlayer->getPresenter()) {
    presenter->SetLayerScaleMode(0, rk_lorvex::ConvertVideoGravity(gravity));
  }
}

// Tells the caller why it failed: a null asset, a missing core player or a refusal by the core
// gives RK_ADAPTER_REFUSED, a state that does not permit the call gives RK_ADAPTER_INVALID_STATE.
// The asset is first read inside the core call, so after the state check.
int32_t RkPlayerAdapter::SetDataSource(IRkMediaAsset* asset) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetDataSource";
  if (!asset || !m_corePlayer) return RK_ADAPTER_REFUSED;
  const std::optional<int32_t> result = RunStateChange(
      RK_API_CHECK_SET_DATA_SOURCE, kFunction, u"SetDataSource, invalid state, cur state=%d", true,
      [&] {
        const std::string url = toUtf8(asset->GetUrl());
        // Signed URLs carry tokens and a description document a DRM asset's
        // cookie and licence URLs: the log shows the URL without its query
        // and a document by its type and size only.
        RK_ADAPTER_LOG(INFO, kFunction, u"SetDataSource: type=%d, %hs", asset->GetMediaAssetType(),
                       rkDataSourceForLog(url).c_str());
        return m_corePlayer->setDataSource(url.c_str());
      },
      RK_PLAYER_STATE_INITIALIZED);
  // An empty result means that the check refused and setDataSource was not called.
  if (!result) return RK_ADAPTER_INVALID_STATE;
  return *result == 0 ? RK_ADAPTER_OK : RK_ADAPTER_REFUSED;
}

void RkPlayerAdapter::AddSubtitleSource(IRkSubtitleMediaAsset* asset) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::AddSubtitleSource";
  if (!asset) {
    RK_ADAPTER_LOG(INFO, kFunction, u"AddSubtitleSource, asset is nullptr");
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"AddSubtitleSource, name=%ls", asset->GetName());
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"AddSubtitleSource, invalid state, cur state=%d", true)) {
    return;
  }
  // The converted strings are temporaries that end with this statement, so the pointers are good
  // for the duration of the call alone.
  m_corePlayer->addSubtitleTrackSource(toUtf8(asset->GetUrl()).c_str(), toUtf8(asset->GetName()).c_str());
}

void RkPlayerAdapter::AddAudioTrackSource(IRkAudioMediaAsset* asset) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::AddAudioTrackSource";
  if (!asset) {
    RK_ADAPTER_LOG(ERROR, kFunction, u"AddAudioTrackSource, asset is nullptr");
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"AddAudioTrackSource, name=%ls", asset->GetName());
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"AddAudioTrackSource, invalid state, cur state=%d", true)) {
    return;
  }
  m_corePlayer->addAudioTrackSource(toUtf8(asset->GetUrl()).c_str(), toUtf8(asset->GetName()).c_str());
}

// Hands the caller a new array with one object per track. Without a core player, tracks or an
// array, *out is left as it was, so the caller should set it to null beforehand.
void RkPlayerAdapter::GetTrackInfo(IRkArray** out) {
  if (!out || !m_corePlayer) return;
  const int32_t count = m_corePlayer->getTrackCount();
  if (count <= 0) return;
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  if (!array) return;
  for (int32_t index = 0; index < count; ++index) {
    RkMediaTrackInfo record;
    m_corePlayer->getTrackInfo(index, &record);
    // The core's record is turned into an SDK object: the type is mapped and the UTF-8 name
    // becomes UTF-16.
    auto* track = new RkTrackInfo(rk_adapter_map::sdkTrackType(record.trackType), support::utf8ToUtf16(record.name),
                                  record.isSelected, record.isInternal, record.isExclusive);
    array->AddInterface(track);
    // Drops the reference from new. The object lives on through the one the array holds, and goes
    // away with the array.
    track->Release();
  }
  *out = array;
}

// Asks the checker directly instead of using CheckApiAllowed, because its refusal line shows the
// track index and the opaque value, not the state. The opaque value goes to the core unchanged.
// The adapter's own state does not move.
void RkPlayerAdapter::SelectTrackAsync(int32_t trackIndex, int64_t opaque) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SelectTrackAsync";
  if (!m_corePlayer) return;
  const long long shownOpaque = opaque;
  if (!m_stateChecker->IsApiAllowed(RK_API_CHECK_SELECT_TRACK)) {
    RK_ADAPTER_LOG(ERROR, kFunction, u"SelectTrackAsync, invalid state, track index=%d, opaque=%lld", trackIndex,
                   shownOpaque);
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"SelectTrackAsync, track index=%d, opaque=%lld", trackIndex, shownOpaque);
  m_corePlayer->selectTrackAsync(trackIndex, opaque);
}

void RkPlayerAdapter::DeselectTrackAsync(int32_t trackIndex, int64_t opaque) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::DeselectTrackAsync";
  if (!m_corePlayer) return;
  const long long shownOpaque = opaque;
  if (!m_stateChecker->IsApiAllowed(RK_API_CHECK_DESELECT_TRACK)) {
    RK_ADAPTER_LOG(ERROR, kFunction, u"DeselectTrackAsync, invalid state, track index=%d, opaque=%lld", trackIndex,
                   shownOpaque);
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"DeselectTrackAsync, track index=%d, opaque=%lld", trackIndex, shownOpaque);
  m_corePlayer->deselectTrackAsync(trackIndex, opaque);
}

// Works like GetTrackInfo, with *out untouched when there is nothing to return; a null out is
// logged here.
void RkPlayerAdapter::GetProgramInfo(IRkArray** out) {
  if (!out) {
    RK_ADAPTER_LOG(ERROR, u"RkPlayerAdapter::GetProgramInfo", u"GetProgramInfo, invalid parameter");
    return;
  }
  if (!m_corePlayer) return;
  const int32_t count = m_corePlayer->getProgramCount();
  if (count <= 0) return;
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  if (!array) return;
  for (int32_t index = 0; index < count; ++index) {
    ::RkProgramInfo record;
    m_corePlayer->getProgramInfo(index, &record);
    // Two types share this name: the global one is the core's plain record, the one in rk_lorvex
    // the reference-counted object that the SDK caller receives.
    auto* program =
        new rk_lorvex::RkProgramInfo(record.active != 0, record.programId, record.bandwidth,
                                     support::utf8ToUtf16(record.url), support::utf8ToUtf16(record.resolution));
    array->AddInterface(program);
    program->Release();
  }
  *out = array;
}

// The index is passed on without a range check against getProgramCount.
void RkPlayerAdapter::SelectProgramAsync(int32_t programIndex, int64_t opaque) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SelectProgramAsync";
  if (!m_corePlayer) return;
  const long long shownOpaque = opaque;
  if (!m_stateChecker->IsApiAllowed(RK_API_CHECK_SELECT_PROGRAM)) {
    RK_ADAPTER_LOG(ERROR, kFunction, u"SelectProgramAsync, invalid state, program_index=%d, opaque=%lld", programIndex,
                   shownOpaque);
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"SelectProgramAsync, program_index=%d, opaque=%lld", programIndex, shownOpaque);
  m_corePlayer->selectProgram(programIndex, opaque);
}

// Hands over the collected init options and starts preparing. A call refused by the state check is
// only logged; a refusal by the core is also sent to the listener as an error.
void RkPlayerAdapter::PrepareAsync() {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::PrepareAsync";
  if (!m_corePlayer) return;
  const std::optional<int32_t> result = RunStateChange(
      RK_API_CHECK_PREPARE, kFunction, u"PrepareAsync, invalid state, cur state=%d", true,
      [&] {
        RK_ADAPTER_LOG(INFO, kFunction, u"PrepareAsync");
        if (m_initConfig) {
          const int32_t configResult = m_corePlayer->setInitConfig(m_initConfig);
          // A config that the core rejects does not stop the call: the failure is logged and
          // prepareAsync still runs, and its result alone decides about the state.
          if (configResult != 0) RK_ADAPTER_LOG(ERROR, kFunction, u"setInitConfig failed, code=%d", configResult);
        }
        return m_corePlayer->prepareAsync();
      },
      RK_PLAYER_STATE_PREPARING);
  // An empty result is left out on purpose of the test: the state check refused, the core was not
  // asked, and the listener gets no error.
  if (result && *result != 0) {
    // No prepare result will come: the host hears of the refusal instead of
    // waiting for OnPrepared.
    const int32_t code = *result;
    Post([code](RkPlayerAdapter& adapter) {
      // Read when the task runs, not when it is posted, so a listener replaced or cleared in
      // between is respected.
      if (IRkPlayerAdapterListener* listener = adapter.m_listener.load(std::memory_order_acquire)) {
        listener->OnError(-1, code);
      }
    });
  }
}

// Returns nothing to the caller: a refusal by the state check is logged as information, one by the
// core as an error with its code. Pause and Stop behave the same way.
void RkPlayerAdapter::Start() {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::Start";
  if (!m_corePlayer) return;
  RunStateChange(
      RK_API_CHECK_START, kFunction, u"Start, invalid state, cur state=%d", false,
      [&] {
        RK_ADAPTER_LOG(INFO, kFunction, u"Start");
        return m_corePlayer->start();
      },
      RK_PLAYER_STATE_STARTED);
}

void RkPlayerAdapter::Pause() {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::Pause";
  if (!m_corePlayer) return;
  RunStateChange(
      RK_API_CHECK_PAUSE, kFunction, u"Pause, invalid state, cur state=%d", false,
      [&] {
        RK_ADAPTER_LOG(INFO, kFunction, u"Pause");
        return m_corePlayer->pause();
      },
      RK_PLAYER_STATE_PAUSED);
}

void RkPlayerAdapter::Stop() {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::Stop";
  if (!m_corePlayer) return;
  RunStateChange(
      RK_API_CHECK_STOP, kFunction, u"Stop, invalid state, cur state=%d", false,
      [&] {
        RK_ADAPTER_LOG(INFO, kFunction, u"Stop");
        return m_corePlayer->stop();
      },
      RK_PLAYER_STATE_STOPPED);
}

// Skips the state check but still takes the state manager's lock, and the state becomes idle only
// if the core's reset returns 0. The init config and the play speed ratio held here are not
// touched by this method.
void RkPlayerAdapter::Reset() {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::Reset";
  if (!m_corePlayer) return;
  RunStateChange(
      kNoApiCheck, kFunction, nullptr, false,
      [&] {
        RK_ADAPTER_LOG(INFO, kFunction, u"Reset");
        return m_corePlayer->reset();
      },
      RK_PLAYER_STATE_IDLE);
}

// Releases the core player but keeps the object and its pointer; the destructor destroys it. Later
// calls therefore still find a core player and depend on the state check to be turned away.
void RkPlayerAdapter::ReleasePlayer() {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::ReleasePlayer";
  if (!m_corePlayer) return;
  RunStateChange(
      kNoApiCheck, kFunction, nullptr, false,
      [&] {
        RK_ADAPTER_LOG(INFO, kFunction, u"Release");
        return m_corePlayer->release();
      },
      RK_PLAYER_STATE_RELEASED);
}

// A seek with mode 0. The state check is left to SeekWithModeAsync, so a refused seek still leaves
// this first log line.
void RkPlayerAdapter::SeekToAsync(int64_t positionMs) {
  RK_ADAPTER_LOG(INFO, u"RkPlayerAdapter::SeekToAsync", u"SeekToAsync, pos=%lldms", static_cast<long long>(positionMs));
  static_cast<IRkPlayerAdapter*>(this)->SeekWithModeAsync(positionMs, 0);
}

void RkPlayerAdapter::SeekWithModeAsync(int64_t positionMs, int32_t mode) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SeekWithModeAsync";
  RK_ADAPTER_LOG(INFO, kFunction, u"SeekToAsync, pos=%lldms, mode=%d", static_cast<long long>(positionMs), mode);
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_SEEK, kFunction, u"SeekWithModeAsync, invalid state, cur state=%d", true)) {
    return;
  }
  // The SDK's mode number is mapped to the core's. The seek runs asynchronously and leaves the
  // adapter's state as it is.
  m_corePlayer->seekToAsync(positionMs, rk_adapter_map::coreSeekMode(mode), 0);
}

void RkPlayerAdapter::SetAudioVolume(float volume) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetAudioVolume";
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"SetAudioVolume, invalid state, cur state=%d", true)) {
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"SetAudioVolume: %f", static_cast<double>(volume));
  m_corePlayer->setAudioVolume(volume);
}

void RkPlayerAdapter::SetOutputMute(bool mute) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetOutputMute";
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"SetOutputMute, invalid state, cur state=%d", true)) {
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"SetOutputMute: %ls", boolText(mute));
  m_corePlayer->setAudioMute(mute);
}

void RkPlayerAdapter::SetAudioGainRatio(float ratio) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetAudioGainRatio";
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"SetAudioGainRatio, invalid state, cur state=%d", true)) {
    return;
  }
  m_corePlayer->setAudioVolume(ratio);
}

void RkPlayerAdapter::SetAudioNormalizeVolumeParams(const char16_t* params) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetAudioNormalizeVolumeParams";
  if (!m_corePlayer || !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction,
                                        u"SetAudioNormalizeVolumeParams, invalid state, cur state=%d", true)) {
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"SetAudioNormalizeVolumeParams: %ls", params ? params : u"");
  // Null parameters reach the core as an empty string, not as a null pointer.
  m_corePlayer->setAudioNormalizeVolumeParams(toUtf8(params).c_str());
}

void RkPlayerAdapter::SetPlaySpeedRatio(float ratio) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetPlaySpeedRatio";
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"SetPlaySpeedRatio, invalid state, cur state=%d", true)) {
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"SetPlaySpeedRatio: %f", static_cast<double>(ratio));
  const int32_t result = m_corePlayer->setPlaybackRate(ratio);
  if (result == 0) {
    // Kept only after the core accepted it. If 1.5 was accepted and 9.0 is then refused,
    // GetPlaySpeedRatio still returns 1.5.
    m_playSpeedRatio.store(ratio, std::memory_order_release);
  } else {
    RK_ADAPTER_LOG(ERROR, kFunction, u"the core refused the ratio, code=%d", result);
  }
}

// Answers from the stored value without asking the core or checking the state; it is 1.0 until a
// ratio has been accepted.
float RkPlayerAdapter::GetPlaySpeedRatio() { return m_playSpeedRatio.load(std::memory_order_acquire); }

// Passes 0 and -1 as the range. The checks and the log line are those of SetLoopbackWithRange.
void RkPlayerAdapter::SetLoopback(bool loop) {
  static_cast<IRkPlayerAdapter*>(this)->SetLoopbackWithRange(loop, 0, -1);
}

void RkPlayerAdapter::SetLoopbackWithRange(bool loop, int64_t startMs, int64_t endMs) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SetLoopbackWithRange";
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_CONFIGURE, kFunction, u"SetLoopbackWithRange, invalid state, cur state=%d", true)) {
    return;
  }
  RK_ADAPTER_LOG(INFO, kFunction, u"SetLoopbackWithRange, loop=%ls, start=%lldms, end=%lldms", boolText(loop),
                 static_cast<long long>(startMs), static_cast<long long>(endMs));
  m_corePlayer->setLoopback(loop, startMs, endMs);
}

// Changes the source of a running player without going through RunStateChange, so the state stays
// as it is. The null test on the asset comes last: in a refused state the log line is written even
// for a null asset.
void RkPlayerAdapter::SwitchDefinitionAysnc(IRkMediaAsset* asset, int32_t mode, int64_t opaque) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::SwitchDefinitionAysnc";
  if (!m_corePlayer ||
      !CheckApiAllowed(RK_API_CHECK_SWITCH_DEFINITION, kFunction, u"SwitchDefinitionAysnc, invalid state, cur state=%d",
                       true) ||
      !asset) {
    return;
  }
  const std::string url = toUtf8(asset->GetUrl());
  RK_ADAPTER_LOG(INFO, kFunction, u"SwitchDefinitionAysnc, url=%hs", rkDataSourceForLog(url).c_str());
  // Filled from the asset's headers and local to this call.
  IRkWindowsPlayer::HeaderMap headers;
  rk_lorvex::ConvertHeaderMap(asset->GetUrlHeader(), headers);
  m_corePlayer->switchDefinitionAsync(url.c_str(), headers, rk_adapter_map::coreSwitchMode(mode), opaque);
}

// Has no state check. Without a core player it returns 0, which a caller cannot tell from a
// property whose value is 0.
int64_t RkPlayerAdapter::GetPropertyLong(int32_t id) {
  return m_corePlayer ? m_corePlayer->getPropertyLong(rk_lorvex::ConvertPropertyId(id)) : 0;
}

// The caller owns the returned BSTR and frees it with SysFreeString. Without a core player *out is
// not written; a property that the core leaves unfilled comes back as an empty string.
void RkPlayerAdapter::GetPropertyString(int32_t id, platform::com::BSTR* out) {
  if (!out || !m_corePlayer) return;
  std::string text;
  m_corePlayer->getPropertyString(rk_lorvex::ConvertPropertyId(id), &text);
  *out = platform::com::SysAllocString(support::utf8ToUtf16(text).c_str());
}

// A refusal by the state check gives 0, the same as a missing core player, and is logged as an
// error.
int64_t RkPlayerAdapter::GetDurationMs() {
  if (!m_corePlayer || !CheckApiAllowed(RK_API_CHECK_DURATION, u"RkPlayerAdapter::GetDurationMs",
                                        u"GetDurationMs, invalid state, cur state=%d", true)) {
    return 0;
  }
  return m_corePlayer->getDurationMs();
}

int64_t RkPlayerAdapter::GetCurrentPositionMs() {
  if (!m_corePlayer || !CheckApiAllowed(RK_API_CHECK_POSITION, u"RkPlayerAdapter::GetCurrentPositionMs",
                                        u"GetCurrentPositionMs, invalid state, cur state=%d", true)) {
    return 0;
  }
  return m_corePlayer->getCurrentPositionMs();
}

int64_t RkPlayerAdapter::GetAvailablePlayDurationMs() {
  if (!m_corePlayer || !CheckApiAllowed(RK_API_CHECK_AVAILABLE_DURATION, u"RkPlayerAdapter::GetAvailablePlayDurationMs",
                                        u"GetAvailablePlayDurationMs, invalid state, cur state=%d", true)) {
    return 0;
  }
  // The sum of two core values: with 12000 available and a position of 30000 it returns 42000. The
  // two are read one after the other, so the position may move on slightly in between.
  return m_corePlayer->getAvailablePlayDurationMs() + m_corePlayer->getCurrentPositionMs();
}

RkPlayerState RkPlayerAdapter::GetPlayerState() { return m_stateMgr->GetState(); }

// Unlike the duration and position getters, this one asks the checker directly, so a refusal
// returns 0 without a log line.
int32_t RkPlayerAdapter::GetVideoWidth() {
  if (!m_corePlayer || !m_stateChecker->IsApiAllowed(RK_API_CHECK_VIDEO_SIZE)) return 0;
  return m_corePlayer->getVideoWidth();
}

int32_t RkPlayerAdapter::GetVideoHeight() {
  if (!m_corePlayer || !m_stateChecker->IsApiAllowed(RK_API_CHECK_VIDEO_SIZE)) return 0;
  return m_corePlayer->getVideoHeight();
}

int32_t RkPlayerAdapter::GetPlayingClipIndex() { return m_playingClipIndex.load(std::memory_order_acquire); }

// Takes the snapshot during the call, without a state check. The opaque value is only logged. When
// the core has no frame, *out stays as it was, so the caller should set it to null first.
void RkPlayerAdapter::CaptureVideo(int64_t opaque, IRkImage** out) {
  constexpr const char16_t* kFunction = u"RkPlayerAdapter::CaptureVideo";
  if (!out || !m_corePlayer) return;
  RK_ADAPTER_LOG(INFO, kFunction, u"CaptureVideo, opaque=%lld", static_cast<long long>(opaque));
  RkFrame* frame = m_corePlayer->getSnapshot(kSnapshotPixelFormat, 0, 0);
  if (!frame) {
    RK_ADAPTER_LOG(INFO, kFunction, u"CaptureVideo failed!");
    return;
  }
  *out = new RkImage(frame);
  // Gives back the reference that getSnapshot returned. The image must hold its own by now, as it
  // goes on using the frame.
  rk_lorvex::rkFrameRelease(frame);
}

// Asks the core player each time; -1 means that there is none.
int32_t RkPlayerAdapter::GetPlayerId() { return m_corePlayer ? m_corePlayer->getPlayerId() : -1; }

// A borrowed pointer: the adapter keeps ownership, so it is valid no longer than the adapter. It
// is null when there is no core player.
IRkPresenter* RkPlayerAdapter::GetPresenter() { return m_presenter.get(); }

// Appends a suffix, so "demo" becomes "demo_Adapter"; null keeps the current tag. The state
// manager received its tag at construction and is not told of the new one.
void RkPlayerAdapter::SetLogTag(const char16_t* tag) {
  if (!tag) return;
  // No logging below this point: RK_ADAPTER_LOG would lock the same non-recursive mutex again
  // through Tag().
  std::lock_guard lock(m_tagLock);
  m_logTag = std::u16string(tag) + u"_Adapter";
}

// Holds one owner. A second call lets go of the first at once, so the listeners that it kept alive
// must no longer be set by then.
void RkPlayerAdapter::KeepListenersAlive(std::shared_ptr<void> owner) { m_listenersOwner = std::move(owner); }

#undef RK_ADAPTER_LOG
