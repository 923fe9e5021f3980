// The event half of the adapter: the core's reports become SDK state changes
// and listener calls.
#include <memory>
#include <string>

#include "media/api/IRkPlayerAdapterListener.h"
#include "media/api/RkAudioFrameBuffer.h"
#include "media/api/RkPendingReleases.h"
#include "media/api/RkPlayerAdapter.h"
#include "media/api/RkPlayerAdapterMappings.h"
#include "media/api/RkValueTranslation.h"
#include "media/api/RkPlayerMsgParams.h"
#include "media/api/RkPlayerStateMgr.h"
#include "media/api/RkProcessManagerListener.h"
#include "media/api/RkScheduledFunction.h"
#include "media/api/RkSdkLog.h"
#include "media/api/RkVideoFrameBuffer.h"
#include "support/TextConv.h"

namespace {

// Core async call types and infos with handlers of their own.
constexpr int32_t kCallPrepare = 1;
constexpr int32_t kCallSeek = 2;
constexpr int32_t kInfoEndOfStream = 154;
constexpr int32_t kInfoVideoSize = 250;
constexpr int32_t kInfoPrivateHlsTag = 501;
constexpr int32_t kSdkInfoClipEnd = 152;
constexpr int32_t kSdkInfoAudioDecoder = 203;
constexpr int32_t kSdkInfoVideoDecoder = 204;

// Both ends are included. The test compares enum values, so it holds only while RkPlayerState
// keeps its states in playing order; a state inserted between two existing ones joins the ranges
// that span it.
bool inStates(RkPlayerState state, RkPlayerState first, RkPlayerState last) { return state >= first && state <= last; }

}  // namespace

#define RK_EVENT_LOG(level, function, ...) RK_SDK_LOG(level, Tag().c_str(), function, __VA_ARGS__)

// Moves a core report onto m_scheduler. The handler must own whatever it uses, since the core's
// call has returned by the time it runs; the posts below therefore capture their numbers by value.
void RkPlayerAdapter::Post(std::function<void(RkPlayerAdapter&)> handler) {
  // The task holds a reference: an adapter released right after posting
  // lives until its task has run.
  AddRef();
  // That reference may be the last, and its release ends the core player
  // after the host let go: counted until it is back (RkPendingReleases).
  auto pending = std::make_shared<RkPendingReleases::Token>(RkPendingReleases::Get().Begin());
  // The deleter runs Release first and End second, so the pending count still covers the adapter's
  // destruction if this was the last reference.
  std::shared_ptr<RkPlayerAdapter> holder(this, [pending](RkPlayerAdapter* adapter) {
    adapter->Release();
    pending->End();
  });
  // The lambda owns the holder, so the reference goes back when the task itself is destroyed, not
  // at the end of the handler.
  rk_lorvex::rkScheduleFunction(m_scheduler,
                                [holder = std::move(holder), handler = std::move(handler)] { handler(*holder); });
}

void RkPlayerAdapter::onASyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) {
  RK_EVENT_LOG(INFO, u"RkPlayerAdapter::onASyncCallResult",
               u"onASyncCallResult, call_type=%d, opaque=%lld, error_type=%d, error_code=%d", callType,
               static_cast<long long>(opaque), errorType, errorCode);
  // The state is not checked here but in the handler, because it may change between posting and
  // running.
  Post([=](RkPlayerAdapter& adapter) { adapter.HandleAsyncCallResult(callType, opaque, errorType, errorCode); });
}

void RkPlayerAdapter::onInfoLong(int32_t info, int64_t param1, int64_t param2) {
  RK_EVENT_LOG(INFO, u"RkPlayerAdapter::onInfoLong", u"onInfoLong, info=%d, param1=%lld, param2=%lld", info,
               static_cast<long long>(param1), static_cast<long long>(param2));
  Post([=](RkPlayerAdapter& adapter) { adapter.HandleInfoLong(info, param1, param2); });
}

// Unlike the numeric reports, this one is handled on the calling thread: the object is a bare
// pointer, and a posted task would read it only after the core's call had returned.
void RkPlayerAdapter::onInfoObject(int32_t info, void* object) {
  if (inStates(m_stateMgr->GetState(), RK_PLAYER_STATE_PREPARING, RK_PLAYER_STATE_PAUSED))
    NotifyObjectInfo(info, object);
}

// Errors are posted like the other reports, except for a host loss that was already announced
// through the shared flag.
void RkPlayerAdapter::onError(int32_t errorType, int32_t errorCode) {
  RK_EVENT_LOG(INFO, u"RkPlayerAdapter::onError", u"onError, error_type=%d, error_code=%d", errorType, errorCode);
  // A remote core player reports the lost host as the process manager does:
  // the SDK player hears it once.
  if (m_hostLossReported && errorType == kRkHostLostErrorType && errorCode == kRkHostLostErrorCode &&
      m_hostLossReported->exchange(true)) {
    // exchange returns the old value: the first reporter gets false and goes on to post, a later
    // one gets true and ends here. Other errors fail the comparisons first and so leave the flag
    // alone.
    return;
  }
  Post([=](RkPlayerAdapter& adapter) { adapter.HandleError(errorType, errorCode); });
}

// Detail reports are accepted and dropped; they change no state and reach no listener.
void RkPlayerAdapter::onDetailInfo(RkPlayerDetailInfo*) {}

// Runs as a posted task. Prepare and seek results become listener calls of their own; the other
// call types are passed on as infos.
void RkPlayerAdapter::HandleAsyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) {
  IRkPlayerAdapterListener* listener = m_listener.load(std::memory_order_acquire);
  if (callType == kCallPrepare) {
    bool prepared = false;
    {
      // The check and the change share one lock, so no other holder of it can move the state in
      // between. A prepare result that arrives after the player has left PREPARING changes nothing
      // and is not announced.
      const auto lock = m_stateMgr->Lock();
      if (m_stateMgr->GetState() == RK_PLAYER_STATE_PREPARING) {
        m_stateMgr->ChangeToState(RK_PLAYER_STATE_PREPARED);
        prepared = true;
      }
    }
    // Called after the lock's scope has ended, so host code does not run while the state lock is
    // held.
    if (prepared && listener) listener->OnPrepared();
  } else if (callType == kCallSeek) {
    // A seek changes no state, so reading it is enough. A result that comes outside PREPARED to
    // PAUSED is dropped.
    if (listener && inStates(m_stateMgr->GetState(), RK_PLAYER_STATE_PREPARED, RK_PLAYER_STATE_PAUSED)) {
      listener->OnSeekComplete();
    }
  } else {
    NotifyAsyncCallInfo(callType, opaque, errorType, errorCode);
  }
}

// Call types 3 to 6 keep their number as the info id and carry a parameter object: type 4 arrives
// as info 4 with params. Another type, say 9, arrives as info 0 with null params. The listener's
// two numeric arguments hold the core's error values unconverted, while the parameter object holds
// the converted error type.
void RkPlayerAdapter::NotifyAsyncCallInfo(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) {
  IRkPlayerAdapterListener* listener = m_listener.load(std::memory_order_acquire);
  if (!listener) return;
  const int32_t sdkInfo = rk_adapter_map::sdkInfoForAsyncCall(callType);
  IRkPlayerMsgParams* params = nullptr;
  if (callType >= 3 && callType <= 6) {
    // With nothrow, a failed allocation leaves params null and the info still goes out without
    // them.
    params = new (std::nothrow)
        RkPlayerAsyncCallMsgParams(rk_lorvex::ConvertCoreErrorType(errorType), errorCode, opaque, sdkInfo);
  }
  listener->OnInfo(sdkInfo, errorType, errorCode, params);
  // Gives back the creating reference; a listener that wants the object after OnInfo returns must
  // hold one of its own.
  if (params) params->Release();
}

// Runs as a posted task. End of stream and video size have their own listener calls and return
// early, so neither also arrives as OnInfo.
void RkPlayerAdapter::HandleInfoLong(int32_t info, int64_t param1, int64_t param2) {
  IRkPlayerAdapterListener* listener = m_listener.load(std::memory_order_acquire);
  if (info == kInfoEndOfStream) {
    bool completed = false;
    {
      const auto lock = m_stateMgr->Lock();
      // A second end of stream finds the state already changed and is not announced again.
      if (inStates(m_stateMgr->GetState(), RK_PLAYER_STATE_PREPARED, RK_PLAYER_STATE_PAUSED)) {
        m_stateMgr->ChangeToState(RK_PLAYER_STATE_COMPLETE);
        completed = true;
      }
    }
    if (completed && listener) listener->OnCompletion();
    return;
  }
  const bool active = inStates(m_stateMgr->GetState(), RK_PLAYER_STATE_PREPARING, RK_PLAYER_STATE_PAUSED);
  if (info == kInfoVideoSize) {
    if (active && listener) {
      listener->OnVideoSizeChanged(static_cast<int32_t>(param1), static_cast<int32_t>(param2));
    }
    return;
  }
  if (!active) return;
  const int32_t sdkInfo = rk_lorvex::ConvertCoreInfoType(info);
  // param1 is the index of the clip that ended, so the next one is playing: clip 0 ending stores
  // 1. It is stored before the listener is told, and also when there is no listener.
  if (sdkInfo == kSdkInfoClipEnd) m_playingClipIndex.store(static_cast<int32_t>(param1) + 1, std::memory_order_release);
  if (sdkInfo == kSdkInfoAudioDecoder || sdkInfo == kSdkInfoVideoDecoder) {
    // Limits the value to the decoder types the SDK reports: 101 stays 101, 102 becomes -1. param2
    // goes on unchanged.
    param1 = rk_adapter_map::sdkDecoderType(static_cast<int32_t>(param1));
  }
  if (listener) listener->OnInfo(sdkInfo, param1, param2, nullptr);
}

// Outside INITIALIZED to PAUSED the error is dropped, with neither a state change nor a listener
// call. Otherwise the state is already ERROR when the listener hears of it, and the lock is free
// again.
void RkPlayerAdapter::HandleError(int32_t errorType, int32_t errorCode) {
  {
    const auto lock = m_stateMgr->Lock();
    if (!inStates(m_stateMgr->GetState(), RK_PLAYER_STATE_INITIALIZED, RK_PLAYER_STATE_PAUSED)) return;
    m_stateMgr->ChangeToState(RK_PLAYER_STATE_ERROR);
  }
  if (IRkPlayerAdapterListener* listener = m_listener.load(std::memory_order_acquire)) {
    listener->OnError(rk_lorvex::ConvertCoreErrorType(errorType), errorCode);
  }
}

// Only the HLS tag info reads the object; infos 500 and 503 are forwarded with null params, and an
// unlisted one arrives as info 0.
void RkPlayerAdapter::NotifyObjectInfo(int32_t info, void* object) {
  const int32_t sdkInfo = rk_adapter_map::sdkInfoForObject(info);
  IRkPlayerMsgParams* params = nullptr;
  if (info == kInfoPrivateHlsTag && object) {
    // The cast cannot be checked: for this info the core must pass a std::string holding UTF-8
    // text. The text is copied into the params, so the string is not needed after this call.
    const auto* tag = static_cast<const std::string*>(object);
    params = new (std::nothrow) RkPlayerPrivateHlsTagMsgParams(support::utf8ToUtf16(*tag));
  }
  if (IRkPlayerAdapterListener* listener = m_listener.load(std::memory_order_acquire)) {
    listener->OnInfo(sdkInfo, 0, 0, params);
  }
  if (params) params->Release();
}

namespace {
// Frames are still accepted while stopping, which the range alone would leave out.
bool takesFrames(RkPlayerState state) {
  return inStates(state, RK_PLAYER_STATE_PREPARED, RK_PLAYER_STATE_PAUSED) || state == RK_PLAYER_STATE_STOPPING;
}
}  // namespace

// Video frames, told from audio ones by the second integer argument. They are delivered on the
// calling thread without Post; the wrapper's creating reference is dropped right after the
// listener returns.
void RkPlayerAdapter::onRkFrame(RkFrame* frame, int32_t arg1, int32_t arg2) {
  IRkPlayerAdapterVideoFrameListener* listener = m_videoFrameListener.load(std::memory_order_acquire);
  if (!frame || !listener || !takesFrames(m_stateMgr->GetState())) return;
  auto* buffer = new RkVideoFrameBuffer(frame, arg1, arg2);
  listener->OnVideoFrame(buffer);
  buffer->Release();
}

// Audio frames take the same path as video, with a listener and a buffer type of their own.
void RkPlayerAdapter::onRkFrame(RkFrame* frame, int32_t arg1) {
  IRkPlayerAdapterAudioFrameListener* listener = m_audioFrameListener.load(std::memory_order_acquire);
  if (!frame || !listener || !takesFrames(m_stateMgr->GetState())) return;
  auto* buffer = new RkAudioFrameBuffer(frame, arg1);
  listener->OnAudioFrame(buffer);
  buffer->Release();
}

#undef RK_EVENT_LOG
