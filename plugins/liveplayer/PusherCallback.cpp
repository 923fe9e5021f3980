/*
 * Turns pusher events into page messages: dictionaries whose "command" entry names the event and
 * whose other entries carry its values. A dictionary is built inside the withInstance call, so
 * none is made once the instance is detached. The inherited mutex stays held until PostMessage
 * returns, so events on one callback object reach the page one after another.
 */
#include "plugins/liveplayer/PusherCallback.h"

#include "platform/pepper/VarDictionary.h"
#include "plugins/liveplayer/DebugLog.h"
#include "plugins/liveplayer/StreamVideoInstance.h"

namespace liveplayer {

void PusherCallback::onLivePusherBGMStart(int32_t id) {
  debugLog("onLivePusherBGMStart id=%d", id);
  // Capturing by reference works because withInstance runs the lambda before it returns and does
  // not store it.
  withInstance([&](StreamVideoInstance& instance) {
    pp::VarDictionary event;
    event.Set(pp::Var("command"), pp::Var("onLivePusherBGMStart"));
    event.Set(pp::Var("id"), pp::Var(id));
    instance.PostMessage(event);
  });
}

void PusherCallback::onLivePusherBGMProgress(int32_t id, int32_t, int32_t duration) {
  debugLog("onLivePusherBGMProgress id=%d, duration=%d", id, duration);
  withInstance([&](StreamVideoInstance& instance) {
    pp::VarDictionary event;
    event.Set(pp::Var("command"), pp::Var("onLivePusherBGMProgress"));
    event.Set(pp::Var("id"), pp::Var(id));
    event.Set(pp::Var("duration"), pp::Var(duration));
    instance.PostMessage(event);
  });
}

void PusherCallback::onLivePusherBGMComplete(int32_t id, int32_t errCode) {
  debugLog("onLivePusherBGMComplete id=%d, errCode=%d", id, errCode);
  withInstance([&](StreamVideoInstance& instance) {
    pp::VarDictionary event;
    event.Set(pp::Var("command"), pp::Var("onLivePusherBGMComplete"));
    event.Set(pp::Var("id"), pp::Var(id));
    // The code is passed on as it came; success and failure are posted alike.
    event.Set(pp::Var("errCode"), pp::Var(errCode));
    instance.PostMessage(event);
  });
}

void PusherCallback::onLivePusherError(int32_t id, int32_t errCode, const char* errMsg, const char* data) {
  // A std::string must not be built from a null pointer, so null is replaced before either the log
  // or the page uses the text.
  const std::string message = errMsg ? errMsg : "";
  const std::string text = data ? data : "";
  debugLog("onLivePusherError id=%d, errCode=%d, errMsg=%s,data=%s", id, errCode, message.c_str(), text.c_str());
  withInstance([&](StreamVideoInstance& instance) {
    pp::VarDictionary event;
    event.Set(pp::Var("command"), pp::Var("onLivePusherError"));
    event.Set(pp::Var("id"), pp::Var(id));
    event.Set(pp::Var("errCode"), pp::Var(errCode));
    event.Set(pp::Var("errMsg"), pp::Var(message));
    event.Set(pp::Var("data"), pp::Var(text));
    instance.PostMessage(event);
  });
}

}  // namespace liveplayer
