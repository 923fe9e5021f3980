/*
 * Turns the page's messages into calls on the SDK loader and a player adapter, and posts each
 * outcome back as a dictionary. The adapter and its callback are made by the first command that
 * needs them and kept for later ones. Events come in on the library's threads and go to the page
 * through the callback, which holds a plain pointer to the instance behind a mutex. The destructor
 * therefore ends the adapter first and then cuts that pointer.
 */
#include "plugins/liveplayer/testing/RecordingInstance.h"

#include <utility>

#include "platform/pepper/Module.h"
#include "plugins/liveplayer/DebugLog.h"
#include "plugins/liveplayer/HnLiveLoadSDKManage.h"

namespace liveplayer::testing {

// Taking the mutex waits for an event that is just being posted. Once this returns, later events
// find a null pointer and are dropped.
void RecordingCallback::detach() {
  std::lock_guard lock(mutex_);
  instance_ = nullptr;
}

// The lock is held through PostMessage, so that detach() cannot return, and the instance cannot go
// on being destroyed, in the middle of a post.
void RecordingCallback::onNetStatus(int32_t id, std::string msg) {
  std::lock_guard lock(mutex_);
  if (!instance_) return;
  pp::VarDictionary event;
  event.Set(pp::Var("command"), pp::Var("onNetStatus"));
  event.Set(pp::Var("id"), pp::Var(id));
  event.Set(pp::Var("msg"), pp::Var(msg));
  instance_->PostMessage(event);
}

void RecordingCallback::onEventMsg(int32_t id, int32_t evtID, std::string msg) {
  std::lock_guard lock(mutex_);
  if (!instance_) return;
  pp::VarDictionary event;
  event.Set(pp::Var("command"), pp::Var("onEventMsg"));
  event.Set(pp::Var("id"), pp::Var(id));
  event.Set(pp::Var("evtID"), pp::Var(evtID));
  event.Set(pp::Var("msg"), pp::Var(msg));
  instance_->PostMessage(event);
}

// The picture itself is not looked at; only its arrival counts. The counter is atomic because
// "frames" reads it without this mutex.
void RecordingCallback::onVideoFrame(int32_t, const LiveVideoFrame*) {
  std::lock_guard lock(mutex_);
  if (instance_) instance_->countFrame();
}

RecordingInstance::RecordingInstance(PP_Instance instance, std::string kind)
    : pp::Instance(instance), pp::Graphics3DClient(this), kind_(std::move(kind)), factory_(this) {}

// The adapter goes before the callback is detached, so events raised while it stops still find a
// living instance.
RecordingInstance::~RecordingInstance() {
  if (adapter_) {
    adapter_->uninitLivePlayer();
    adapter_.reset();
  }
  if (callback_) callback_->detach();
  callback_.reset();
}

bool RecordingInstance::Init(uint32_t argc, const char*[], const char*[]) {
  pp::VarDictionary created;
  created.Set(pp::Var("command"), pp::Var("created"));
  created.Set(pp::Var("kind"), pp::Var(kind_));
  created.Set(pp::Var("argc"), pp::Var(static_cast<int32_t>(argc)));
  PostMessage(created);
  return true;
}

// Only the size is told; the position of the rectangle is left out.
void RecordingInstance::DidChangeView(const pp::View& view) {
  const pp::Rect rect = view.GetRect();
  pp::VarDictionary reply;
  reply.Set(pp::Var("command"), pp::Var("view"));
  reply.Set(pp::Var("width"), pp::Var(rect.width));
  reply.Set(pp::Var("height"), pp::Var(rect.height));
  PostMessage(reply);
}

void RecordingInstance::postResult(const std::string& op, const AdapterResult& result) {
  pp::VarDictionary reply;
  reply.Set(pp::Var("command"), pp::Var("result"));
  reply.Set(pp::Var("op"), pp::Var(op));
  reply.Set(pp::Var("code"), pp::Var(result.code));
  reply.Set(pp::Var("message"), pp::Var(result.message));
  PostMessage(reply);
}

// A task whose callback completes with anything but PP_OK is dropped without being run.
void RecordingInstance::runPosted(int32_t result, std::function<void()> task) {
  if (result == PP_OK) task();
}

// Does nothing while an adapter exists. The loader is called before the adapter is built, and its
// answer is not looked at here; "loadSdk" is the command that reports it.
void RecordingInstance::ensureAdapter() {
  if (adapter_) return;
  HnLiveLoadSDKManage::getInstance()->loadPeloraPlugin();
  adapter_ = std::make_unique<HnLivePlayJSAdapter>([this](std::function<void()> task) {
    pp::Module::Get()->core()->CallOnMainThread(0,
                                                factory_.NewCallback(&RecordingInstance::runPosted, std::move(task)));
  });
  callback_ = std::make_shared<RecordingCallback>(this);
  adapter_->setPlayListener(callback_);
}

// A message that is no dictionary gets no reply, and an unknown command only a debug line.
void RecordingInstance::HandleMessage(const pp::Var& message) {
  if (!message.is_dictionary()) return;
  const pp::VarDictionary dict(message);
  const std::string command = dict.Get(pp::Var("command")).AsString();
  if (command == "loadSdk") {
    const auto loader = HnLiveLoadSDKManage::getInstance();
    const bool loaded = loader->loadPeloraPlugin();
    pp::VarDictionary reply;
    reply.Set(pp::Var("command"), pp::Var("loadSdk"));
    reply.Set(pp::Var("loaded"), pp::Var(loaded));
    reply.Set(pp::Var("isLoadDll"), pp::Var(loader->isLoadDll()));
    PostMessage(reply);
  } else if (command == "initPlayer") {
    ensureAdapter();
    postResult(command, adapter_->initLivePlayer(dict.Get(pp::Var("player_id")).AsInt(),
                                                 dict.Get(pp::Var("config")).AsString()));
  } else if (command == "updatePlayer") {
    ensureAdapter();
    postResult(command, adapter_->updateLivePlayer(dict.Get(pp::Var("config")).AsString()));
  } else if (command == "operatePlayer") {
    ensureAdapter();
    postResult(command, adapter_->operateLivePlayer(dict.Get(pp::Var("operate")).AsString(),
                                                    dict.Get(pp::Var("data")).AsString()));
  } else if (command == "uninitPlayer") {
    // The adapter object stays, so the next "initPlayer" uses it again. The reply is the default
    // result even when there was no adapter.
    if (adapter_) adapter_->uninitLivePlayer();
    postResult(command, AdapterResult{});
  } else if (command == "deletePlayer") {
    if (adapter_) adapter_->uninitLivePlayer();
    adapter_.reset();
    postResult(command, AdapterResult{});
  } else if (command == "releaseCallback") {
    // While the adapter lives, ensureAdapter() makes no new callback; only after "deletePlayer"
    // does the next player command bring one.
    callback_.reset();
    postResult(command, AdapterResult{});
  } else if (command == "frames") {
    pp::VarDictionary reply;
    reply.Set(pp::Var("command"), pp::Var("frames"));
    // A pp::Var has no 64-bit integer, so the count travels as a double, exact up to 2^53.
    reply.Set(pp::Var("count"), pp::Var(static_cast<double>(frames_.load())));
    PostMessage(reply);
  } else {
    debugLog("recording instance: unknown command %s", command.c_str());
  }
}

}  // namespace liveplayer::testing
