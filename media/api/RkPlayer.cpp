#include "media/api/RkPlayer.h"

#include <pplx/pplxtasks.h>

#include <exception>
#include <utility>

#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAsset.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkHeldObject.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerAdapterRelay.h"
#include "media/api/RkPlayerDownloadProxyInnerListenerImpl.h"
#include "media/api/RkPlayerIds.h"
#include "media/api/RkPlayerListenersMgr.h"
#include "media/api/RkPlayerPartCreators.h"
#include "media/api/RkPlayerWeakLink.h"
#include "media/api/RkPluginManager.h"
#include "media/api/RkSdkLog.h"
#include "media/common/RkThreadSafeScheduler.h"
#include "support/TextConv.h"

namespace {

// The plug-in events of the player's life.
constexpr int32_t kEventPlayerCreating = 100;
constexpr int32_t kEventPlayerCreated = 101;

void logFailure(const RkLogTag& tag, const char16_t* function, const char* what) {
  RK_SDK_LOG(ERROR, tag.GetTagStr(), function, u"%ls, the task failed: %ls", function,
             support::utf8ToUtf16(what).c_str());
}

}  // namespace

void RkPlayer::Releaser::operator()(IRkRoot* object) const {
  if (object) object->Release();
}

RkPlayer::RkPlayer() {
  m_playerId = rk_lorvex::rkNextPlayerId();
  m_playId = rk_lorvex::rkNextPlayId();
  m_logTag.SetLogContext(RkLogContext{u"RkPlayer", m_playerId, m_playId});

  m_pluginManager = std::make_unique<RkPluginManager>();
  m_pluginManager->DispatchEvent(kEventPlayerCreating, nullptr);

  m_apiScheduler = CreateThreadSafeScheduler();
  m_listenerScheduler = CreateThreadSafeScheduler();
  m_weakLink = std::make_shared<RkPlayerWeakLink>(this);
  auto relay = std::make_shared<RkPlayerAdapterRelay>(m_weakLink);
  m_relay = relay.get();
  m_adapter.reset(rk_lorvex::rkCreatePlayerAdapter(m_apiScheduler, RkLogContext{u"RkPlayer", m_playerId, m_playId}));
  m_adapter->KeepListenersAlive(std::move(relay));
  m_listenersMgr = std::make_unique<RkPlayerListenersMgr>(m_listenerScheduler);
  m_innerListener = std::make_shared<RkPlayerDownloadProxyInnerListenerImpl>(
      this, m_weakLink, m_listenersMgr.get(), m_apiScheduler, m_logTag.GetTagStr(), rk_lorvex::rkPlayerWaitClock());
  m_downloadProxy.reset(rk_lorvex::rkCreatePlayerDownloadProxy());
  m_downloadProxy->SetLogTag(m_logTag.GetTagStr());
  m_downloadProxy->SetInnerListener(m_innerListener.get());

  DispatchPluginEvent(kEventPlayerCreated,
                      [this](IRkMap& map) { map.SetInt32(u"RkEventInfoKeyPlayerId", m_playerId); });
  RK_SDK_LOG(INFO, m_logTag.GetTagStr(), u"RkPlayer::RkPlayer", u"RkPlayer constructor!");
}

RkPlayer::~RkPlayer() {
  // From the first player's end the library's teardown waits for the
  // releases still queued (RkPendingReleases).
  RkPendingReleases::ArmTeardownWait();
  // Another thread may end the process while this runs, wherever it runs.
  RkPendingReleases::Token ending = RkPendingReleases::Get().Begin();
  // From here the relay, the media asset request and the inner listener
  // find no player: the adapter's events and frames stop at the relay.
  m_weakLink->Clear();
  // No host callback starts any more; those running on other threads are
  // waited for (one running on this thread is ours and returns after us).
  m_listenersMgr->ClearListeners();
  m_listenersMgr->WaitForCallbacksInProgress();
  // Logged once no callback of this player runs elsewhere.
  RK_SDK_LOG(INFO, m_logTag.GetTagStr(), u"RkPlayer::~RkPlayer", u"RkPlayer destructor!");
  DetachFromAdapter();

  // The adapter's last reference goes on the API scheduler: its core player
  // must not end on one of the core's threads, which may be this one. The
  // task keeps the scheduler while queued; on the API thread it runs at once.
  // Elsewhere, but inside a call from the adapter (a core thread), it is not
  // waited for: the core player's end waits for this thread. Anywhere else
  // it is, so that the core player is gone when the last Release returns.
  if (IRkPlayerAdapter* adapter = m_adapter.release()) {
    try {
      // Counted until the core player is gone: nobody may wait for this task.
      auto pending = std::make_shared<RkPendingReleases::Token>(RkPendingReleases::Get().Begin());
      pplx::task<void> release = pplx::create_task(
          [adapter, pending] {
            adapter->Release();
            pending->End();
          },
          pplx::task_options(m_apiScheduler));
      if (!RkPlayerAdapterRelay::InsideAdapterCall()) release.wait();
    } catch (...) {
      RK_SDK_LOG(ERROR, m_logTag.GetTagStr(), u"RkPlayer::~RkPlayer", u"the adapter's release could not be queued");
    }
  }
  m_downloadProxy.reset();
  m_listenersMgr.reset();
  m_pluginManager.reset();
  rkDropObject(m_pendingDefinitionAsset);
  rkDropObject(m_currentAsset);
  m_captureScheduler.reset();
  m_listenerScheduler.reset();
  m_apiScheduler.reset();
}

std::shared_ptr<RkPlayer> RkPlayer::HoldSelf() {
  AddRef();
  // The deleter also runs when the shared owner cannot be made.
  return std::shared_ptr<RkPlayer>(this, [](RkPlayer* player) { player->Release(); });
}

void RkPlayer::Post(const char16_t* function, Body body) {
  try {
    // The task library calls a const function object: the captures it lets
    // go of sit behind a pointer.
    auto captures =
        std::make_shared<TaskCaptures>(TaskCaptures{HoldSelf(), std::move(body), RkPendingReleases::Get().Begin()});
    pplx::create_task(
        [captures, function] {
          RunBody(captures->self, function, captures->body);
          // The player, when this task held its last reference, has ended.
          captures->pending.End();
        },
        pplx::task_options(m_apiScheduler));
  } catch (const std::exception& error) {
    logFailure(m_logTag, function, error.what());
  }
}

bool RkPlayer::RunBody(std::shared_ptr<RkPlayer>& self, const char16_t* function, Body& body) {
  bool ran = false;
  try {
    body(*self);
    ran = true;
  } catch (const std::exception& error) {
    logFailure(self->m_logTag, function, error.what());
  } catch (...) {
    logFailure(self->m_logTag, function, "unknown exception");
  }
  // The captures go back now, not whenever the task library lets go of the
  // task: the next task, and a caller waiting for this one, see them back.
  // The player may end here, on the API thread.
  body = nullptr;
  self.reset();
  return ran;
}

bool RkPlayer::RunAndWait(const char16_t* function, Body body) {
  try {
    auto captures = std::make_shared<TaskCaptures>(TaskCaptures{HoldSelf(), std::move(body), {}});
    auto ran = std::make_shared<bool>(false);
    pplx::task<void> task =
        pplx::create_task([captures, ran, function] { *ran = RunBody(captures->self, function, captures->body); },
                          pplx::task_options(m_apiScheduler));
    task.get();
    return *ran;
  } catch (const std::exception& error) {
    logFailure(m_logTag, function, error.what());
  } catch (...) {
    logFailure(m_logTag, function, "unknown exception");
  }
  return false;
}

void RkPlayer::DispatchPluginEvent(int32_t eventId, const std::function<void(IRkMap&)>& fill) {
  // A null fill: the event carries no map.
  IRkMap* map = fill ? rk_lorvex::rkCreateEventMap() : nullptr;
  if (map) fill(*map);
  m_pluginManager->DispatchEvent(eventId, map);
  if (map) map->Release();
}

int64_t RkPlayer::CurrentTimeMs() { return rk_lorvex::rkPlayerWallTimeMs(); }

void RkPlayer::DetachFromAdapter() {
  m_adapter->SetPlayerListener(nullptr);
  m_adapter->SetPlayerVideoFrameListener(nullptr);
  m_adapter->SetPlayerAudioFrameListener(nullptr);
  m_audioTrackTasks.clear();
  m_selectedAudioTrack.clear();
  m_detachedFromAdapter = true;
}

bool RkPlayer::TryAddRefTarget() { return TryAddRef(); }

void RkPlayer::ReleaseTarget() { Release(); }

int32_t RkPlayer::ReservedQuery() { return 0; }
