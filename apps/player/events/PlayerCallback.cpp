/*
 * Turns the SDK's player callbacks into named calls to the messenger. A forwarded event passes
 * through send, which puts the player id before the event's own arguments; all but plain info
 * events first write a log line through logInfo. Info and error types are translated to text on
 * the way, and the end of a loop is rerouted to the completion handler.
 */
#include "apps/player/events/PlayerCallback.h"

#include <string>

#include "apps/player/events/PlayerEventTexts.h"
#include "base/log/LogCore.h"
#include "base/processlog/ProcessLog.h"
#include "base/rpc/RpcEntity.h"
#include "base/rpc/SubProcessMgrBase.h"

namespace player {

namespace {

constexpr const char* kCallbackTag = "PlayerCallback";
constexpr int32_t kInfoLoopEnd = 151;

// One info line of the listener; nothing is formatted below the log's level.
template <class... L>
void logInfo(int line, const char* function, const char* format, L... args) {
  // The callers build their LogArg values before this test, so only the formatting and writing are
  // saved.
  if (hlogIsEnabledFor(kLevelInfo))
    writeProcessLog(kLevelInfo, __FILE__, line, function, kCallbackTag, format, args...);
}

}  // namespace

PlayerCallback::PlayerCallback(int32_t playerId, const rpc::SubProcessMgrBase& ipc)
    : m_playerId(playerId), m_ipc(ipc) {}

// A private template used only in this file, so its definition can stay out of the header. For
// player 7, a size of 640 by 360 travels as 7, 640, 360.
template <class... A>
void PlayerCallback::send(const char* name, const A&... args) {
  // The client is asked for on each event, so a listener made before the connection starts sending
  // once a client exists.
  if (rpc::RpcEntity* client = m_ipc.client()) client->callAsync<void>(name, {}, m_playerId, args...);
}

void PlayerCallback::OnPrepared(IRkPlayer*) {
  logInfo(__LINE__, __func__, "OnPrepared, playerId=%d", LogArg::fromInt32(m_playerId));
  send("ipc_OnPrepared");
}

void PlayerCallback::OnCompletion(IRkPlayer*) {
  logInfo(__LINE__, __func__, "OnCompletion, playerId=%d", LogArg::fromInt32(m_playerId));
  send("ipc_OnCompletion");
}

void PlayerCallback::OnSeekComplete(IRkPlayer*) {
  logInfo(__LINE__, __func__, "OnSeekComplete, playerId=%d", LogArg::fromInt32(m_playerId));
  send("ipc_OnSeekComplete");
}

void PlayerCallback::OnStateChange(IRkPlayer*, int32_t, int32_t) {}

void PlayerCallback::OnStopAsyncComplete(IRkPlayer*) {
  logInfo(__LINE__, __func__, "OnStopAsyncComplete, playerId=%d", LogArg::fromInt32(m_playerId));
  send("ipc_OnStopAsyncComplete");
}

void PlayerCallback::OnVideoSizeChanged(IRkPlayer*, int32_t width, int32_t height) {
  logInfo(__LINE__, __func__, "OnVideoSizeChanged, playerId=%d, width=%d, height=%d", LogArg::fromInt32(m_playerId),
          LogArg::fromInt32(width), LogArg::fromInt32(height));
  send("ipc_OnVideoSizeChanged", width, height);
}

void PlayerCallback::OnInfo(IRkPlayer* player, int32_t infoType, int64_t param1, int64_t param2, IRkPlayerMsgParams*) {
  // Returning here keeps the event from going out a second time as ipc_OnInfo. Both parameters are
  // dropped, and OnCompletion writes its usual log line.
  if (infoType == kInfoLoopEnd) {
    OnCompletion(player);
    return;
  }
  send("ipc_OnInfo", std::u16string(playerInfoText(infoType)), param1, param2);
}

void PlayerCallback::OnError(IRkPlayer*, int32_t errorType, int32_t errorCode, int32_t, int32_t) {
  const char16_t* text = playerErrorText(errorType);
  logInfo(__LINE__, __func__, "OnError, playerId=%d, error=%ls, error_type=%d, error_code=%d",
          LogArg::fromInt32(m_playerId), LogArg::fromWideString(text), LogArg::fromInt32(errorType),
          LogArg::fromInt32(errorCode));
  send("ipc_OnError", std::u16string(text), errorType, errorCode);
}

}  // namespace player
