/*
 * Turns a player adapter's reports into dictionary messages for the page and pictures for the
 * renderer. The handlers reach the instance through withInstance, so the mutex that detach takes
 * stays held until PostMessage or pushFrame returns.
 */
#include "plugins/liveplayer/PlayerCallback.h"

#include "platform/pepper/VarDictionary.h"
#include "plugins/liveplayer/DebugLog.h"
#include "plugins/liveplayer/StreamVideoInstance.h"

namespace liveplayer {

void PlayerCallback::detach() {
  // The mutex is not recursive, so nothing that runs inside withInstance may call detach.
  std::lock_guard lock(mutex_);
  instance_ = nullptr;
}

void PlayerCallback::onNetStatus(int32_t id, std::string msg) {
  debugLog("onNetStatus id=%d ,msg =%s", id, msg.c_str());
  withInstance([&](StreamVideoInstance& instance) {
    pp::VarDictionary event;
    event.Set(pp::Var("command"), pp::Var("onNetStatus"));
    event.Set(pp::Var("id"), pp::Var(id));
    event.Set(pp::Var("msg"), pp::Var(msg));
    instance.PostMessage(event);
  });
}

void PlayerCallback::onEventMsg(int32_t id, int32_t evtID, std::string msg) {
  debugLog("onEventMsg id=%d ,msg =%s", id, msg.c_str());
  withInstance([&](StreamVideoInstance& instance) {
    pp::VarDictionary event;
    event.Set(pp::Var("command"), pp::Var("onEventMsg"));
    event.Set(pp::Var("id"), pp::Var(id));
    event.Set(pp::Var("evtID"), pp::Var(evtID));
    event.Set(pp::Var("msg"), pp::Var(msg));
    instance.PostMessage(event);
  });
}

void PlayerCallback::onVideoFrame(int32_t, const LiveVideoFrame* frame) {
  if (!frame) return;
  withInstance([&](StreamVideoInstance& instance) {
    // pushFrame copies the bytes before it returns, as they are valid only during this call. Its
    // result is ignored: a refused picture is lost.
    instance.pushFrame(frame->width, frame->height, frame->data, frame->length);
  });
}

}  // namespace liveplayer
