// The player's set-up operations: options, listeners, window, data source,
// extra tracks, track and program selection.
#include <utility>

#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAsset.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/RkHeldArgument.h"
#include "media/api/RkHeldObject.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerAdapterRelay.h"
#include "media/api/RkPlayerListenersMgr.h"
#include "media/api/RkPlayerLog.h"

namespace {

constexpr int32_t kSetupEventSelectTrack = 121;

}  // namespace

// The task may run after this call has returned, so it captures a held argument rather than the
// bare pointer. The key is read here only for the log, where null prints as 0.
void RkPlayer::SetPlayerOptionalParam(IRkOptionalParam* param) {
  RK_PLAYER_LOG(INFO, "SetPlayerOptionalParam", u"api call: SetPlayerOptionalParam, optoinal id=%d",
                param ? param->GetKey() : 0);
  Post(u"RkPlayer::SetPlayerOptionalParam", [held = rkHoldArgument(param)](RkPlayer& player) {
    // A null parameter skips the download proxy but still reaches the adapter.
    if (held) player.m_downloadProxy->SetOptionalParam(held.get());
    player.m_adapter->SetPlayerOptionalParam(held.get());
  });
}

// Reads the pointer on the API thread and waits for it, which is why the task may write to a local
// by reference. The answer is null when the task did not run. The pointer is borrowed:
// m_downloadProxy keeps ownership, so the caller must not delete it.
IRkPlayerDownloadProxy* RkPlayer::GetPlayerDownloadProxy() {
  IRkPlayerDownloadProxy* proxy = nullptr;
  if (!RunAndWait(u"RkPlayer::GetPlayerDownloadProxy",
                  [&proxy](RkPlayer& player) { proxy = player.m_downloadProxy.get(); }))
    return nullptr;
  return proxy;
}

// The host's listener goes to the listeners manager, while the adapter only gets the player's
// relay. The listener is captured as a bare pointer and the call does not wait, so the host must
// keep the object alive until the task that replaces or clears it has run.
void RkPlayer::SetPlayerListener(IRkPlayerListener* listener) {
  RK_PLAYER_LOG(INFO, "SetPlayerListener", u"api call: SetPlayerListener:%p", static_cast<void*>(listener));
  Post(u"RkPlayer::SetPlayerListener", [listener](RkPlayer& player) {
    // The manager is set first, so the new listener is in place before the adapter gets the relay.
    player.m_listenersMgr->SetPlayerListener(listener);
    player.m_adapter->SetPlayerListener(listener ? player.m_relay : nullptr);
    // Events reported off the API thread are taken again.
    if (listener) player.m_detachedFromAdapter = false;
  });
}

// Works in the same two steps as SetPlayerListener: the manager stores the listener, and the
// adapter has the relay for video frames only while a listener is set.
void RkPlayer::SetVideoFrameOutListener(IRkVideoFrameOutListener* listener) {
  RK_PLAYER_LOG(INFO, "SetVideoFrameOutListener", u"api call: SetVideoFrameOutListener:%p",
                static_cast<void*>(listener));
  Post(u"RkPlayer::SetVideoFrameOutListener", [listener](RkPlayer& player) {
    player.m_listenersMgr->SetVideoFrameOutListener(listener);
    player.m_adapter->SetPlayerVideoFrameListener(listener ? player.m_relay : nullptr);
  });
}

void RkPlayer::SetAudioFrameOutListener(IRkAudioFrameOutListener* listener) {
  Post(u"RkPlayer::SetAudioFrameOutListener", [listener](RkPlayer& player) {
    player.m_listenersMgr->SetAudioFrameOutListener(listener);
    player.m_adapter->SetPlayerAudioFrameListener(listener ? player.m_relay : nullptr);
  });
}

// Only the manager learns of this listener. The adapter's relay is neither attached nor detached
// here, unlike with the frame listeners.
void RkPlayer::SetCaptureVideoListener(IRkCaptureVideoListener* listener) {
  RK_PLAYER_LOG(INFO, "SetCaptureVideoListener", u"api call: SetCaptureVideoListener:%p", static_cast<void*>(listener));
  Post(u"RkPlayer::SetCaptureVideoListener",
       [listener](RkPlayer& player) { player.m_listenersMgr->SetCaptureVideoListener(listener); });
}

void RkPlayer::SetMediaAssetExpiredListener(IRkMediaAssetExpiredListener* listener) {
  RK_PLAYER_LOG(INFO, "SetMediaAssetExpiredListener", u"api call: SetMediaAssetExpiredListener:%p",
                static_cast<void*>(listener));
  Post(u"RkPlayer::SetMediaAssetExpiredListener",
       [listener](RkPlayer& player) { player.m_listenersMgr->SetMediaAssetExpiredListener(listener); });
}

// The handle goes to the adapter as given, null included, and the call returns without waiting for
// the adapter to take it.
void RkPlayer::SetWindow(void* window) {
  RK_PLAYER_LOG(INFO, "SetWindow", u"api call: SetWindow:%p", window);
  Post(u"RkPlayer::SetWindow", [window](RkPlayer& player) { player.m_adapter->SetWindow(window); });
}

void RkPlayer::SetVideoGravity(int32_t gravity) {
  RK_PLAYER_LOG(INFO, "SetVideoGravity", u"api call: SetVideoGravity:%d", gravity);
  Post(u"RkPlayer::SetVideoGravity", [gravity](RkPlayer& player) { player.m_adapter->SetVideoGravity(gravity); });
}

// Waits for the task and answers with the adapter's own result, or with RK_PLAYER_FAILED when the
// task did not run.
int32_t RkPlayer::SetDataSource(IRkMediaAsset* asset) {
  RK_PLAYER_LOG(INFO, "SetDataSource", u"api call: SetDataSource");
  // Refused before a task is made, so a null asset leaves m_currentAsset as it was.
  if (!asset) {
    RK_PLAYER_LOG(ERROR, "SetDataSource", u"api call: SetDataSource, asset is null!");
    return RK_PLAYER_NULL_ASSET;
  }
  int32_t result = RK_PLAYER_FAILED;
  // The current asset is replaced in the task, on the API thread, where a
  // finished definition switch swaps it too; still before the adapter call.
  const bool ran = RunAndWait(u"RkPlayer::SetDataSource", [&result, held = rkHoldArgument(asset)](RkPlayer& player) {
    // Keeps the caller's asset, not the replacement that the adapter may be given below.
    rkHoldObject(player.m_currentAsset, held.get());
    IRkMediaAsset* replacement = nullptr;
    player.m_downloadProxy->CreatePlayTask(held.get(), &replacement);
    // Without a replacement from the download proxy, the adapter plays the caller's asset
    // directly.
    result = player.m_adapter->SetDataSource(replacement ? replacement : held.get());
    // The reference to the replacement belongs to this task and is dropped only after the adapter
    // call, so an adapter that keeps the asset needs its own reference.
    if (replacement) replacement->Release();
  });
  return ran ? result : RK_PLAYER_FAILED;
}

// Runs without waiting, so the caller gets no result, neither from the download proxy nor from the
// adapter.
void RkPlayer::AddSubtitleSource(IRkMediaAsset* asset) {
  RK_PLAYER_LOG(INFO, "AddSubtitleSource", u"api call: AddSubtitleSource");
  Post(u"RkPlayer::AddSubtitleSource", [held = rkHoldArgument(asset)](RkPlayer& player) {
    IRkMediaAsset* replacement = nullptr;
    const int32_t taskId = player.m_downloadProxy->CreateTrackDownloadTask(held.get(), &replacement);
    // The replacement counts only with a task id of 1 or more. With id 0 and a replacement set,
    // the caller's asset is used, and the replacement is still released below.
    IRkMediaAsset* source = taskId >= 1 && replacement ? replacement : held.get();
    // The cast gives null when the source is not a subtitle asset, and the adapter is called with
    // that null.
    player.m_adapter->AddSubtitleSource(dynamic_cast<IRkSubtitleMediaAsset*>(source));
    if (replacement) replacement->Release();
  });
}

void RkPlayer::AddAudioTrackSource(IRkMediaAsset* asset) {
  RK_PLAYER_LOG(INFO, "AddAudioTrackSource", u"api call: AddAudioTrackSource");
  Post(u"RkPlayer::AddAudioTrackSource", [held = rkHoldArgument(asset)](RkPlayer& player) {
    IRkMediaAsset* replacement = nullptr;
    const int32_t taskId = player.m_downloadProxy->CreateTrackDownloadTask(held.get(), &replacement);
    IRkMediaAsset* source = taskId >= 1 && replacement ? replacement : held.get();
    player.m_adapter->AddAudioTrackSource(dynamic_cast<IRkAudioMediaAsset*>(source));
    if (taskId >= 1) {
      // The name comes from the caller's asset, not from the replacement, so the task is filed
      // under the name the host knows. If one name is added with task 5 and again with task 8, the
      // entry stays 5.
      auto* audio = dynamic_cast<IRkAudioMediaAsset*>(held.get());
      const char16_t* name = audio ? audio->GetName() : nullptr;
      // An existing entry keeps its task id.
      player.m_audioTrackTasks.emplace(name ? name : u"", taskId);
    }
    if (replacement) replacement->Release();
  });
}

// Waits, so the adapter's answer is in `out` on return. If the task does not run, `out` is left
// untouched, so the caller should set its pointer to null beforehand.
void RkPlayer::GetTrackInfo(IRkArray** out) {
  RunAndWait(u"RkPlayer::GetTrackInfo", [out](RkPlayer& player) { player.m_adapter->GetTrackInfo(out); });
}

void RkPlayer::SelectTrackAsync(int32_t trackIndex, int64_t opaque) {
  RK_PLAYER_LOG(INFO, "SelectTrackAsync", u"api call: SelectTrackAsync, track_index=%d, opaque=%lld", trackIndex,
                static_cast<long long>(opaque));
  Post(u"RkPlayer::SelectTrackAsync", [trackIndex, opaque](RkPlayer& player) {
    // Plug-ins are told before the adapter starts the selection. The start time is read inside the
    // task, so time spent queued is not part of it.
    player.DispatchPluginEvent(kSetupEventSelectTrack,
                               [](IRkMap& map) { map.SetInt64(u"RkEventInfoKeyStartTime", CurrentTimeMs()); });
    player.m_adapter->SelectTrackAsync(trackIndex, opaque);
  });
}

// Unlike SelectTrackAsync, this sends no plug-in event; `opaque` goes to the adapter unchanged.
void RkPlayer::DeselectTrackAsync(int32_t trackIndex, int64_t opaque) {
  RK_PLAYER_LOG(INFO, "DeselectTrackAsync", u"api call: DeselectTrackAsync, track_index=%d, opaque=%lld", trackIndex,
                static_cast<long long>(opaque));
  Post(u"RkPlayer::DeselectTrackAsync",
       [trackIndex, opaque](RkPlayer& player) { player.m_adapter->DeselectTrackAsync(trackIndex, opaque); });
}

// Waits like GetTrackInfo, with the same rule for `out`.
void RkPlayer::GetProgramInfo(IRkArray** out) {
  RunAndWait(u"RkPlayer::GetProgramInfo", [out](RkPlayer& player) { player.m_adapter->GetProgramInfo(out); });
}

void RkPlayer::SelectProgramAsync(int32_t programIndex, int64_t opaque) {
  RK_PLAYER_LOG(INFO, "SelectProgramAsync", u"api call: SelectProgramAsync, program_index=%d, opaque=%lld",
                programIndex, static_cast<long long>(opaque));
  Post(u"RkPlayer::SelectProgramAsync",
       [programIndex, opaque](RkPlayer& player) { player.m_adapter->SelectProgramAsync(programIndex, opaque); });
}
