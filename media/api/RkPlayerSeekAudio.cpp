// The player's seek, audio, speed, loop and definition operations. None
// waits but GetPlaySpeedRatio; seeks and speed changes tell the plug-ins.
#include <string>

#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAsset.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/RkHeldArgument.h"
#include "media/api/RkHeldObject.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerLog.h"

namespace {

// Event numbers for DispatchPluginEvent. Both kinds of seek send 109, since both go through
// RecordSeek.
constexpr int32_t kSeekEventSeek = 109;
constexpr int32_t kSeekEventSpeed = 116;
constexpr int32_t kSeekEventSwitchDefinition = 119;

// The download proxy's play state while a seek is under way.
constexpr int32_t kProxySeeking = 1;

const char16_t* boolText(bool value) { return value ? u"true" : u"false"; }

}  // namespace

// The position is captured by value because the task may run after this call has returned. The
// adapter gets the seek first, then RecordSeek tells the download proxy and the plug-ins.
void RkPlayer::SeekToAsync(int64_t positionMs) {
  RK_PLAYER_LOG(INFO, "SeekToAsync", u"api call: SeekToAsync, pos_ms=%lld", static_cast<long long>(positionMs));
  Post(u"RkPlayer::SeekToAsync", [positionMs](RkPlayer& player) {
    player.m_adapter->SeekToAsync(positionMs);
    player.RecordSeek(positionMs, false);
  });
}

void RkPlayer::SeekWithModeAsync(int64_t positionMs, int32_t mode) {
  RK_PLAYER_LOG(INFO, "SeekWithModeAsync", u"api call: SeekToAsync, pos_ms=%lld, mode=%d",
                static_cast<long long>(positionMs), mode);
  Post(u"RkPlayer::SeekWithModeAsync", [positionMs, mode](RkPlayer& player) {
    player.m_adapter->SeekWithModeAsync(positionMs, mode);
    player.RecordSeek(positionMs, true);
  });
}

// Must run inside a posted task, as both seeks do, because it uses the adapter and the download
// proxy directly. Either way of reading the position ends at the adapter's getter; the player's
// own goes through RunAndWait and gives 0 if its task could not run. For a seek to 90000 the
// event's target is 90000, while its origin is whatever the adapter reports once the request is
// in.
void RkPlayer::RecordSeek(int64_t targetMs, bool throughPlayer) {
  m_downloadProxy->SetProxyPlayState(kProxySeeking);
  // Read after the request reached the adapter. The player's own getter runs
  // its task at once on this thread.
  const int64_t fromMs = throughPlayer ? GetCurrentPositionMs() : m_adapter->GetCurrentPositionMs();
  // The locals are captured by reference, so this relies on DispatchPluginEvent running the filler
  // before it returns; a filler kept for later would read dead variables.
  DispatchPluginEvent(kSeekEventSeek, [&](IRkMap& map) {
    map.SetInt64(u"RkEventInfoKeySeekFrom", fromMs);
    map.SetInt64(u"RkEventInfoKeySeekTo", targetMs);
    map.SetInt64(u"RkEventInfoKeyStartTime", CurrentTimeMs());
  });
}

void RkPlayer::SetAudioVolume(float volume) {
  RK_PLAYER_LOG(INFO, "SetAudioVolume", u"api call: SetAudioVolume, volume=%f", static_cast<double>(volume));
  // The volume goes on as given. Nothing is clamped or rejected here, so the adapter has to deal
  // with values out of range; the gain and speed ratios are passed on the same way.
  Post(u"RkPlayer::SetAudioVolume", [volume](RkPlayer& player) { player.m_adapter->SetAudioVolume(volume); });
}

void RkPlayer::SetOutputMute(bool mute) {
  RK_PLAYER_LOG(INFO, "SetOutputMute", u"api call: SetOutputMute, output_mute=%ls", boolText(mute));
  Post(u"RkPlayer::SetOutputMute", [mute](RkPlayer& player) { player.m_adapter->SetOutputMute(mute); });
}

void RkPlayer::SetAudioGainRatio(float ratio) {
  RK_PLAYER_LOG(INFO, "SetAudioGainRatio", u"api call: SetAudioGainRatio, gain_ratio=%f", static_cast<double>(ratio));
  Post(u"RkPlayer::SetAudioGainRatio", [ratio](RkPlayer& player) { player.m_adapter->SetAudioGainRatio(ratio); });
}

void RkPlayer::SetAudioNormalizeVolumeParams(const char16_t* params) {
  RK_PLAYER_LOG(INFO, "SetAudioNormalizeVolumeParams", u"api call: SetAudioNormalizeVolumeParams, params=%ls",
                params ? params : u"");
  // Copied now: the caller's text may be gone before the task runs.
  const bool present = params != nullptr;
  // The copy alone cannot tell null from empty text, as both become an empty string. The flag
  // keeps them apart: null reaches the adapter as nullptr, an empty text as a pointer to an empty
  // string. The text belongs to the task, so the pointer is good while the task runs.
  Post(u"RkPlayer::SetAudioNormalizeVolumeParams",
       [present, text = std::u16string(params ? params : u"")](RkPlayer& player) {
         player.m_adapter->SetAudioNormalizeVolumeParams(present ? text.c_str() : nullptr);
       });
}

void RkPlayer::SetPlaySpeedRatio(float ratio) {
  RK_PLAYER_LOG(INFO, "SetPlaySpeedRatio", u"api call: SetPlaySpeedRatio, speed_ratio=%f", static_cast<double>(ratio));
  Post(u"RkPlayer::SetPlaySpeedRatio", [ratio](RkPlayer& player) {
    // The plug-ins hear of the new speed before the adapter gets it, the reverse of a seek, where
    // the adapter comes first.
    player.DispatchPluginEvent(kSeekEventSpeed,
                               [ratio](IRkMap& map) { map.SetFloat(u"RkEventInfoKeyPlayerSpeed", ratio); });
    player.m_adapter->SetPlaySpeedRatio(ratio);
  });
}

float RkPlayer::GetPlaySpeedRatio() {
  float ratio = 0.0f;
  // The task writes to a local of this frame, which works because the caller waits for it. A
  // result of 0.0 can mean that the task could not run.
  if (!RunAndWait(u"RkPlayer::GetPlaySpeedRatio",
                  [&ratio](RkPlayer& player) { ratio = player.m_adapter->GetPlaySpeedRatio(); }))
    return 0.0f;
  return ratio;
}

void RkPlayer::SetLoopback(bool loop) {
  RK_PLAYER_LOG(INFO, "SetLoopback", u"api call: SetLoopback, loop_back=%ls", boolText(loop));
  Post(u"RkPlayer::SetLoopback", [loop](RkPlayer& player) { player.m_adapter->SetLoopback(loop); });
}

void RkPlayer::SetLoopbackWithRange(bool loop, int64_t startMs, int64_t endMs) {
  RK_PLAYER_LOG(INFO, "SetLoopbackWithRange",
                u"api call: SetLoopbackWithRange, loop_back=%ls, start=%lldms, end=%lldms", boolText(loop),
                static_cast<long long>(startMs), static_cast<long long>(endMs));
  // The range is not checked: a start behind the end, or a range given with loop off, reaches the
  // adapter unchanged.
  Post(u"RkPlayer::SetLoopbackWithRange",
       [loop, startMs, endMs](RkPlayer& player) { player.m_adapter->SetLoopbackWithRange(loop, startMs, endMs); });
}

void RkPlayer::SwitchDefinitionAysnc(IRkMediaAsset* asset, int64_t opaque) {
  RK_PLAYER_LOG(INFO, "SwitchDefinitionAysnc", u"api call: SwitchDefinitionAysnc, opaque=%lld",
                static_cast<long long>(opaque));
  // Mode 0 is what a switch without a mode means. A null asset is caught by the callee, and a
  // valid call leaves two log lines, one from each method.
  SwitchDefinitionWithModeAysnc(asset, 0, opaque);
}

void RkPlayer::SwitchDefinitionWithModeAysnc(IRkMediaAsset* asset, int32_t mode, int64_t opaque) {
  // A null asset ends here with just a log line: no task is posted, the pending asset stays as it
  // was and no plug-in event goes out.
  if (!asset) {
    RK_PLAYER_LOG(ERROR, "SwitchDefinitionWithModeAysnc", u"api call: SwitchDefinitionWithModeAysnc, asset is null!");
    return;
  }
  RK_PLAYER_LOG(INFO, "SwitchDefinitionWithModeAysnc", u"api call: SwitchDefinitionWithModeAysnc, opaque=%lld",
                static_cast<long long>(opaque));
  // The held argument keeps the asset for the task, which may run after the caller has given up
  // its own reference.
  Post(u"RkPlayer::SwitchDefinitionWithModeAysnc", [held = rkHoldArgument(asset), mode, opaque](RkPlayer& player) {
    // Replaced here, on the API thread, where the finished switch swaps it.
    rkHoldObject(player.m_pendingDefinitionAsset, held.get());
    IRkMediaAsset* replacement = nullptr;
    player.m_downloadProxy->CreateSwitchDefinitionTask(held.get(), opaque, &replacement);
    // The download proxy may supply an asset of its own for the switch. If it leaves the
    // replacement null, the adapter gets the host's asset. The pending asset recorded above is the
    // host's in both cases.
    player.m_adapter->SwitchDefinitionAysnc(replacement ? replacement : held.get(), mode, opaque);
    // The replacement came with a reference for this task, given back once the adapter call is
    // over; releasing it earlier could leave the adapter with a dead object.
    if (replacement) replacement->Release();
    // A null filler: this event carries no entries from here, unlike the seek and speed events.
    player.DispatchPluginEvent(kSeekEventSwitchDefinition, nullptr);
  });
}
